// The open song over a real sound model and audio host: loading songs into the eight parts, the live
// song, selecting tracks, which replaced songs are worth keeping, settings, and the track edits.
#include "SongModelFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/songs/DemoSongs.h"

#include <QSignalSpy>
#include <cmath>
#include <limits>

namespace {

using vl::Patch;
using vl::Song;
using vl::SongModel;
using vltest::numberedSong;
using vltest::trackSound;

// Builds the SongModel over the sound model that ModelTest makes. Every onChange call is counted
// in changes_, and a copy of each song handed to onReplace is kept in offered_, so tests can check
// how many edits took effect and which replaced songs were offered.
class SongModelTest : public vltest::SongTest {
protected:
    // The sound model must exist before the SongModel, which is built over it. The callbacks are
    // attached only after construction, so nothing the constructor does can reach changes_ or
    // offered_. Settling afterwards lets the parts take the first song's sounds before any test
    // checks them.
    SongModel& makeSongModel(std::optional<Song> stored = std::nullopt) {
        makeModel();
        songModel_ = std::make_unique<SongModel>(model(), std::move(stored));
        songModel_->onChange = [this] { ++changes_; };
        songModel_->onReplace = [this](const Song& song) { offered_.push_back(song); };
        settleParts();
        return *songModel_;
    }
    SongModel& songModel() { return *songModel_; }
    // Loads a song of `count` numbered tracks, selecting `select`, and lets the parts take it.
    void load(int count, int select = 0, bool keepCurrent = false) {
        songModel().loadSong(numberedSong(count), select, keepCurrent);
        // Without this render pass, partHolds would still see the sounds the parts held before the
        // load.
        settleParts();
    }
    // Copies the host's part gains into a vector so that a whole set of eight parts can be
    // compared with one braced list.
    std::vector<float> gains() {
        const auto& held = host().partGains();
        return {held.begin(), held.end()};
    }

    // songModel_ is declared before changes_ and offered_, so member order would destroy it after
    // them. Resetting it here keeps both alive for as long as its callbacks can still write to
    // them.
    ~SongModelTest() override { songModel_.reset(); }

    std::unique_ptr<SongModel> songModel_;
    int changes_ = 0;
    std::vector<Song> offered_;
};

// ---- Creation and loading ----------------------------------------------------------------------

TEST_F(SongModelTest, StartsAsMySongOfTheOpenSoundAndLoadsAStoredSongWithTracks) {
    SongModel& songs = makeSongModel();
    ASSERT_EQ(songs.song().tracks.size(), 1u);
    EXPECT_EQ(songs.song().name, "My song");
    EXPECT_EQ(songs.song().tracks[0].patch, model().patch());
    // A model made without a stored song has one track that holds the open sound at volume 0.8.
    EXPECT_EQ(songs.song().tracks[0].volume, 0.8);
    // Zero, because the callbacks were attached after the constructor had already run.
    EXPECT_EQ(changes_, 0);

    SongModel stored(model(), numberedSong(3));
    EXPECT_EQ(trackNames(stored.song()), (std::vector<std::string>{"T0", "T1", "T2"}));
    EXPECT_EQ(stored.selected(), 0);
    // Song{} has no tracks, so the default "My song" is used, just as if nothing were stored.
    SongModel empty(model(), Song{});
    EXPECT_EQ(empty.song().name, "My song") << "a stored song without tracks is not loaded";
}

TEST_F(SongModelTest, ALoadPutsTrackIInPartIWithItsVolumeAndSilencesTheRest) {
    makeSongModel();
    // Three tracks with track 1 selected: part i gets volume 0.1 × (i + 1), giving 0.1, 0.2 and
    // 0.3. Parts 3 to 7 stay at zero gain.
    load(3, 1);
    EXPECT_EQ(gains(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0}));
    EXPECT_EQ(songModel().selected(), 1);
    EXPECT_EQ(host().selectedPart(), 1);
    for (int part : {0, 1, 2}) EXPECT_TRUE(partHolds(part, trackSound(part))) << part;
    EXPECT_EQ(model().patch(), trackSound(1).withTrackNotes()) << "the selected track opens in the sound model";
    EXPECT_EQ(model().clip(), numberedSong(3).tracks[1].clip);
    // The whole load counts as exactly one change.
    EXPECT_EQ(changes_, 1);

    // Ten tracks are cut to the eight parts, so gain i is 0.1 × (i + 1) all the way to 0.8.
    load(10);
    EXPECT_EQ(songModel().song().tracks.size(), 8u) << "the ninth and tenth tracks are gone";
    EXPECT_EQ(gains(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}));
}

TEST_F(SongModelTest, TheSelectionIsClampedIntoTheTracks) {
    makeSongModel();
    // With three tracks, a selection of −3 becomes 0, 12 becomes 2 (the last track), and 2 stays
    // as it is.
    for (const auto& [select, expected] : {std::pair{-3, 0}, {12, 2}, {2, 2}}) {
        load(3, select);
        EXPECT_EQ(songModel().selected(), expected) << select;
        EXPECT_EQ(host().selectedPart(), expected) << select;
    }
}

TEST_F(SongModelTest, ASongWithoutTracksChangesNothing) {
    makeSongModel();
    load(2);
    const Song before = songModel().song();
    const int changes = changes_;
    // keepCurrent is true, yet an empty song neither replaces the current one nor calls onChange.
    songModel().loadSong(Song{}, 0, true);
    EXPECT_EQ(songModel().song(), before);
    EXPECT_EQ(changes_, changes);
}

TEST_F(SongModelTest, APartThatDoesNotLoadIsLoggedAndTheSongLoadsOn) {
    makeSongModel();
    Song song = numberedSong(3);
    // A node of an unknown kind makes track 2's sound fail in its part. Track 0 is the selected
    // one, so the sound model never tries to open it.
    song.tracks[2].patch.nodes.push_back(vl::fixtures::node("odd", "unknown.kind@1"));
    songModel().loadSong(song, 0, false);
    const auto lines = log_.texts("songs");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith("Part 2 didn't load Sound 2: ")) << lines[0].toStdString();
    // The failed part still gets track 2's volume of 0.3.
    EXPECT_EQ(gains()[2], 0.3f) << "the gain is set all the same";
    EXPECT_EQ(songModel().song().tracks.size(), 3u);
}

TEST_F(SongModelTest, ATrackThatDoesNotOpenLeavesTheDefaultSoundAndKeepsItsPatchUntilEdited) {
    makeSongModel();
    Song song = numberedSong(2);
    // This time the broken sound belongs to the selected track, so the failure happens when the
    // sound model opens it.
    song.tracks[1].patch.nodes.push_back(vl::fixtures::node("odd", "unknown.kind@1"));
    songModel().loadSong(song, 1, false);
    settleParts();
    const auto lines = log_.texts("songs");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith("Track T1 didn't load: ")) << lines[0].toStdString();
    // The sound model falls back to the default sound, with the track's notes wired in, and still
    // takes the track's own clip.
    EXPECT_EQ(model().patch(), Patch::defaultPatch().withTrackNotes());
    EXPECT_EQ(model().clip(), song.tracks[1].clip);
    EXPECT_EQ(songModel().liveSong().tracks[1].patch, song.tracks[1].patch)
        << "a save must not put the default sound in the track's place";

    // Once the fallback sound is edited, the live song takes the model's patch in place of the
    // stored one.
    model().commitChecked(withSetting("vca", "level", 0.5f), "Level");
    EXPECT_EQ(songModel().liveSong().tracks[1].patch, model().patch()) << "edited, the sound is the track's";
}

// ---- The live song and selection ---------------------------------------------------------------

TEST_F(SongModelTest, TheLiveSongTakesTheSoundModelsPatchClipAndTempo) {
    makeSongModel();
    load(2, 1);
    // Edits to the sound model's patch and clip, including the clip's tempo of 97, show up in
    // liveSong() straight away.
    model().commitChecked(withSetting("vca", "level", 0.9f), "Level");
    vl::Clip clip = model().clip();
    clip.tempo = 97;
    model().setClip(clip);
    const Song live = songModel().liveSong();
    EXPECT_EQ(live.tracks[1].patch, model().patch());
    EXPECT_EQ(live.tracks[1].clip, clip);
    EXPECT_EQ(live.tempo, 97);
    // Tracks that are not selected read straight from the stored song.
    EXPECT_EQ(live.tracks[0], songModel().song().tracks[0]);
    EXPECT_EQ(songModel().song().tracks[1].patch, trackSound(1)) << "the song itself is behind until committed";
}

TEST_F(SongModelTest, SelectingCommitsTheEditsAndOpensTheOtherTrack) {
    makeSongModel();
    load(3, 0);
    model().commitChecked(withSetting("vca", "level", 0.9f), "Level");
    const Patch edited = model().patch();
    // The spy is made after the load, so it counts only the selections below.
    QSignalSpy selected(&songModel(), &SongModel::selectedChanged);
    const int changes = changes_;

    // With three tracks selected at 0, index 0 is already selected, and 3 and −1 are out of range.
    songModel().selectTrack(0);
    songModel().selectTrack(3);
    songModel().selectTrack(-1);
    EXPECT_EQ(changes_, changes) << "the same index or one outside does nothing";

    // A real selection commits the edited patch into track 0, then opens track 2. This gives one
    // signal and one change.
    songModel().selectTrack(2);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(changes_, changes + 1);
    EXPECT_EQ(host().selectedPart(), 2);
    EXPECT_EQ(songModel().song().tracks[0].patch, edited);
    EXPECT_EQ(model().patch(), trackSound(2).withTrackNotes());
    EXPECT_TRUE(partHolds(0, edited)) << "the track left keeps its sound in its part";
}

// ---- Songs worth keeping -----------------------------------------------------------------------

TEST_F(SongModelTest, TheBuiltInSongsAreTheSongsToStartFrom) {
    makeSongModel();
    // builtInSongs is a callable that, by default, gives the demo songs.
    EXPECT_EQ(songModel().builtInSongs(), vl::demoSongs());
    // A song to start from loaded unedited is pristine and not kept when replaced; a copy renamed is
    // no built-in song.
    songModel().loadSong(vl::demoSongs()[0], 0, true);
    settleParts();
    EXPECT_TRUE(songModel().pristine().has_value());
    // Cleared so that only the next replacement is checked. A pristine built-in song is not
    // offered when replaced.
    offered_.clear();
    songModel().loadSong(numberedSong(2), 0, true);
    EXPECT_TRUE(offered_.empty());
    Song renamed = vl::demoSongs()[0];
    renamed.name = "Sunset House 2";
    songModel().loadSong(renamed, 0, true);
    settleParts();
    EXPECT_FALSE(songModel().pristine().has_value());
}

TEST_F(SongModelTest, AReplacedSongIsOfferedOnlyWhenItCouldSoundAndIsNoUneditedBuiltInSong) {
    makeSongModel();
    const Song builtIn = numberedSong(2, "Built in");
    // The callable is swapped so that this one song is the only one that counts as built in.
    songModel().builtInSongs = [builtIn] { return std::vector<Song>{builtIn}; };

    songModel().loadSong(builtIn, 0, true);
    settleParts();
    ASSERT_TRUE(songModel().pristine().has_value());
    offered_.clear();
    songModel().loadSong(numberedSong(3), 0, true);
    EXPECT_TRUE(offered_.empty()) << "loaded and not edited";
    // The numbered song that replaces it is not built in, so it is not pristine.
    EXPECT_FALSE(songModel().pristine().has_value());

    songModel().loadSong(builtIn, 0, true);
    settleParts();
    offered_.clear();
    // One edit is enough to make the built-in song worth keeping, and the copy offered carries the
    // edited patch.
    model().commitChecked(withSetting("vca", "level", 0.9f), "Level");
    const Patch edited = model().patch();
    songModel().loadSong(numberedSong(3), 0, true);
    ASSERT_EQ(offered_.size(), 1u) << "an edited built-in song is kept";
    EXPECT_EQ(offered_[0].tracks[0].patch, edited);

    // Equal to a built-in song but for the track's notes in its sounds: not offered.
    Song sameButNotes = Song(builtIn);
    // withTrackNotes on every track. keepBeforeReplacing still treats the song as the unedited
    // built-in one.
    for (auto& track : sameButNotes.tracks) track.patch = track.patch.withTrackNotes();
    songModel().loadSong(sameButNotes, 0, false);
    settleParts();
    offered_.clear();
    // Called directly, so only the song already loaded is judged, with no new load involved.
    songModel().keepBeforeReplacing();
    EXPECT_TRUE(offered_.empty());

    // A song that cannot sound: every track muted.
    Song silent = numberedSong(2, "Silent");
    // With every track muted, the song can make no sound, so it is not offered.
    for (auto& track : silent.tracks) track.muted = true;
    songModel().loadSong(silent, 0, false);
    settleParts();
    offered_.clear();
    songModel().keepBeforeReplacing();
    EXPECT_TRUE(offered_.empty());
}

// ---- Settings and new songs --------------------------------------------------------------------

TEST_F(SongModelTest, SettingsRoundTheTempoAndDropChordsThatDoNotRead) {
    makeSongModel();
    load(2);
    // Tempo cases: 19.5 is raised to 20, 300.5 is lowered to 300, 87.5 rounds to 88, and both
    // −87.5 and NaN become 20.
    const std::pair<double, double> tempos[] = {
        {19.5, 20}, {300.5, 300}, {87.5, 88}, {-87.5, 20}, {std::numeric_limits<double>::quiet_NaN(), 20}};
    for (const auto& [given, stored] : tempos) {
        SongModel::Settings settings;
        settings.tempo = given;
        songModel().applySettings(settings);
        EXPECT_EQ(songModel().song().tempo, stored) << given;
        // The tempo is written into every track's clip and into the sound model's clip as well.
        for (const auto& track : songModel().song().tracks) EXPECT_EQ(track.clip.tempo, stored) << given;
        EXPECT_EQ(model().clip().tempo, stored) << given;
    }
    SongModel::Settings settings;
    // "Xq" and the empty string are dropped, and the chords that are left keep their order.
    settings.chords = std::vector<std::string>{"Am", "Xq", "F", "", "G7"};
    settings.name = "Renamed";
    settings.visual = vltest::otherVisual();
    songModel().applySettings(settings);
    EXPECT_EQ(songModel().song().chords, (std::vector<std::string>{"Am", "F", "G7"}));
    EXPECT_EQ(songModel().song().name, "Renamed");
    EXPECT_EQ(model().visual(), vltest::otherVisual());
    // The visual change reaches the sound model as an undoable step under this name.
    EXPECT_EQ(model().undoManager().undoActionName(), "Visual Glow");
}

TEST_F(SongModelTest, NewSongWithThisTrackKeepsTheSelectedTrackAloneInPartZero) {
    makeSongModel();
    Song song = numberedSong(5);
    // The selected track is muted and at volume 0.2, which shows that both are reset in the new
    // song.
    song.tracks[3].muted = true;
    song.tracks[3].volume = 0.2;
    songModel().loadSong(song, 3, false);
    settleParts();
    model().commitChecked(withSetting("vca", "level", 0.9f), "Level");
    const Patch live = model().patch();
    // The single new track keeps the name, the live edited patch and the seed (100 + 3) of track
    // 3. Its volume goes back to 0.8 and it is unmuted. The loads before used keepCurrent false
    // and offered nothing, so the one song in offered_ is the song being left.
    songModel().newSongWithTrack();
    settleParts();

    ASSERT_EQ(songModel().song().tracks.size(), 1u);
    const Song::Track& track = songModel().song().tracks[0];
    EXPECT_EQ(track.name, "T3");
    EXPECT_EQ(track.patch, live);
    EXPECT_EQ(track.volume, 0.8);
    EXPECT_FALSE(track.muted);
    EXPECT_EQ(track.seed, 103u);
    EXPECT_EQ(songModel().song().name, "My song");
    EXPECT_EQ(songModel().song().key, "A");
    EXPECT_EQ(gains(), (std::vector<float>{0.8f, 0, 0, 0, 0, 0, 0, 0}));
    for (int part = 1; part < 8; ++part) EXPECT_TRUE(partHolds(part, Patch::defaultPatch())) << part;
    EXPECT_EQ(host().selectedPart(), 0);
    EXPECT_EQ(offered_.size(), 1u) << "the old song is offered";
}

TEST_F(SongModelTest, TheFirstTracksNameFollowsTheSoundsKind) {
    // Each tag given to the patch maps to the track name shown. The default patch, which has none
    // of these tags, falls back to its own name.
    const std::pair<std::string, std::string> cases[] = {
        {"basic", "Plain"}, {"fx", "FX"}, {"lead", "Lead"}, {"pad", "Pad"}, {"drums", "Drums"}, {"bell", "Bell"}};
    for (const auto& [tag, name] : cases) {
        Patch patch = vltest::sound("k", "Plain");
        patch.meta.tags = {tag};
        EXPECT_EQ(SongModel::defaultTrackName(patch), name) << tag;
    }
    EXPECT_EQ(SongModel::defaultTrackName(Patch::defaultPatch()), Patch::defaultPatch().name);
}

// ---- Finding, opening and renaming tracks ------------------------------------------------------

TEST_F(SongModelTest, TracksAreFoundByExactNameThenByWholeIndex) {
    makeSongModel();
    Song song = numberedSong(3);
    song.tracks[0].name = "Bass";
    song.tracks[1].name = "2";
    songModel().loadSong(song, 0, false);
    // Track 1 is named "2", so the exact name wins over index 2. Matching is case-sensitive.
    // Numbers are read only as a whole: signs are allowed on zero, but spaces, a fraction, a
    // negative index, an out-of-range index and a number too large to read all give nothing.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"Bass", 0}, {"bass", std::nullopt}, {"2", 1}, {"1", 1}, {"0", 0}, {"+0", 0},  {"-0", 0},
        {"3", std::nullopt}, {" 2", std::nullopt}, {"1 ", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"1.0", std::nullopt}};
    for (const auto& [text, index] : cases) EXPECT_EQ(songModel().trackIndex(text), index) << '"' << text << '"';
}

TEST_F(SongModelTest, OpeningANamedTrackSelectsTakesOverAPlaceholderOrAddsOne) {
    makeSongModel();
    Song song = numberedSong(3);
    song.tracks[1].name = "Lesson sound";
    song.tracks[2].name = "Tutorial";
    songModel().loadSong(song, 0, false);
    settleParts();
    const std::set<std::string> placeholders{"Lesson sound", "Tutorial"};

    // "T0" names an existing track, so it is simply selected.
    songModel().openTrack("T0", placeholders);
    EXPECT_EQ(songModel().selected(), 0);
    // No track is called "Strings", so the last track whose name is a placeholder ("Tutorial", at
    // index 2) is renamed and selected.
    songModel().openTrack("Strings", placeholders);
    EXPECT_EQ(songModel().selected(), 2) << "the last placeholder track is taken over";
    EXPECT_EQ(trackNames(songModel().song()), (std::vector<std::string>{"T0", "Lesson sound", "Strings"}));
    settleParts();

    // With no placeholders to take over, a new track is added. Both the track and its patch are
    // named "Brass", and the patch is the default track sound.
    songModel().openTrack("Brass", {});
    settleParts();
    ASSERT_EQ(songModel().song().tracks.size(), 4u);
    EXPECT_EQ(songModel().selected(), 3);
    EXPECT_EQ(songModel().song().tracks[3].name, "Brass");
    EXPECT_EQ(songModel().song().tracks[3].patch.name, "Brass");
    EXPECT_EQ(model().patch().nodes.size(), SongModel::defaultTrackPatch().withTrackNotes().nodes.size());

    songModel().loadSong(numberedSong(8), 0, false);
    settleParts();
    const int changes = changes_;
    // The song is full at eight tracks and has no placeholder track, so the open does nothing.
    songModel().openTrack("Nobody", placeholders);
    EXPECT_EQ(songModel().song().tracks.size(), 8u);
    EXPECT_EQ(changes_, changes);
}

TEST_F(SongModelTest, RenamingTrimsSpacesAndTabsAndRefusesAnEmptyName) {
    makeSongModel();
    load(2);
    // Spaces and tabs are trimmed from both ends.
    songModel().renameTrack(1, " \tLead  ");
    EXPECT_EQ(songModel().song().tracks[1].name, "Lead");
    const int changes = changes_;
    // A name that is blank once trimmed, index 2 of two tracks, and index −1 are all ignored, with
    // no change counted.
    for (const auto& [index, text] : {std::pair{1, std::string("   ")}, {2, std::string("Pad")}, {-1, std::string("Pad")}})
        songModel().renameTrack(index, text);
    EXPECT_EQ(trackNames(songModel().song()), (std::vector<std::string>{"T0", "Lead"}));
    EXPECT_EQ(changes_, changes);
    // The newline inside the name stays; only the trailing space goes.
    songModel().renameTrack(0, "Two\nlines ");
    EXPECT_EQ(songModel().song().tracks[0].name, "Two\nlines");
}

// ---- Adding, inserting, duplicating and removing -----------------------------------------------

TEST_F(SongModelTest, AnEmptyTrackHasABarAChordAndTheNextNumber) {
    makeSongModel();
    load(2);
    // A name left out gives "Track " followed by the new count, here 3. The patch is named
    // "Empty", the volume is 0.7, and the clip has no notes in the song's key.
    songModel().addTrack(std::nullopt, SongModel::defaultTrackPatch());
    settleParts();
    ASSERT_EQ(songModel().song().tracks.size(), 3u);
    const Song::Track& added = songModel().song().tracks[2];
    EXPECT_EQ(added.name, "Track 3");
    EXPECT_EQ(added.patch.name, "Empty");
    EXPECT_EQ(added.volume, 0.7);
    // The song has no chords, so A minor's four default chords set four bars.
    EXPECT_EQ(added.clip.lengthBars, 4) << "A minor without chords: its four default chords";
    EXPECT_EQ(added.clip.key, "A");
    EXPECT_EQ(added.clip.scale, "minor");
    EXPECT_TRUE(added.clip.notes.empty());
    EXPECT_GE(added.seed, 1u);
    EXPECT_EQ(songModel().selected(), 2);
    EXPECT_EQ(gains()[2], 0.7f);
    EXPECT_TRUE(partHolds(2, added.patch));

    SongModel::Settings settings;
    // With two chords the next empty track's clip is two bars long. A given name also names its
    // patch.
    settings.chords = std::vector<std::string>{"C", "G"};
    songModel().applySettings(settings);
    songModel().addTrack(std::string("Keys"), SongModel::defaultTrackPatch());
    EXPECT_EQ(songModel().song().tracks[3].clip.lengthBars, 2);
    EXPECT_EQ(songModel().song().tracks[3].patch.name, "Keys");
}

TEST_F(SongModelTest, DuplicatingCopiesTheLiveTrackUnmutedWithItsSeed) {
    makeSongModel();
    Song song = numberedSong(2);
    song.tracks[1].name = "Keys";
    song.tracks[1].muted = true;
    song.tracks[1].solo = true;
    songModel().loadSong(song, 1, false);
    settleParts();
    model().commitChecked(withSetting("vca", "level", 0.9f), "Level");
    const Patch live = model().patch();
    // The copy takes the live, edited patch and keeps seed 101. Mute and solo are cleared, it gets
    // a new id and the name "Keys 2", and it becomes the selected track.
    songModel().duplicateTrack(1);
    settleParts();
    ASSERT_EQ(songModel().song().tracks.size(), 3u);
    const Song::Track& copy = songModel().song().tracks[2];
    EXPECT_EQ(copy.name, "Keys 2");
    EXPECT_FALSE(copy.muted);
    EXPECT_FALSE(copy.solo);
    EXPECT_EQ(copy.seed, 101u);
    EXPECT_EQ(copy.patch, live);
    EXPECT_NE(copy.id, songModel().song().tracks[1].id);
    EXPECT_EQ(songModel().selected(), 2);

    songModel().duplicateTrack(0, std::string("Bass"));
    EXPECT_EQ(songModel().song().tracks[3].name, "Bass");
    EXPECT_EQ(songModel().song().tracks[3].patch.name, "Bass");
    // Index 7 is out of range for four tracks, so nothing is added.
    songModel().duplicateTrack(7);
    EXPECT_EQ(songModel().song().tracks.size(), 4u);
}

TEST_F(SongModelTest, AFullSongTakesNoMoreTracks) {
    makeSongModel();
    load(8);
    const Song before = songModel().song();
    const int changes = changes_;
    // At eight tracks, adding, inserting and duplicating are all refused, and no change is
    // counted.
    songModel().addTrack(std::nullopt, SongModel::defaultTrackPatch());
    songModel().insertTrack(Song::Track{});
    songModel().duplicateTrack(0);
    EXPECT_EQ(songModel().song(), before);
    EXPECT_EQ(changes_, changes);
}

TEST_F(SongModelTest, RemovingATrackReselectsAndClearsThePartsAfterTheSong) {
    makeSongModel();
    struct Case {
        int selected, removed, expected;
    };
    // Each case is {selected, removed, expected selection}. Removing a track before the selection
    // moves the selection down by one, as in 2 with 0 removed giving 1. Removing the selected last
    // track selects the one before it, as in 2 with 2 removed giving 1.
    for (const Case& c : {Case{0, 0, 0}, Case{2, 0, 1}, Case{1, 2, 1}, Case{2, 2, 1}}) {
        load(3, c.selected);
        songModel().removeTrack(c.removed);
        settleParts();
        EXPECT_EQ(songModel().song().tracks.size(), 2u);
        EXPECT_EQ(songModel().selected(), c.expected) << c.selected << " " << c.removed;
        EXPECT_EQ(host().selectedPart(), c.expected);
        // Part 2 now lies past the song's two tracks, so it is given the default sound and zero
        // gain.
        for (int part = 2; part < 8; ++part) EXPECT_TRUE(partHolds(part, Patch::defaultPatch())) << part;
        EXPECT_EQ(gains()[2], 0.0f);
    }
    load(1);
    songModel().removeTrack(0);
    EXPECT_EQ(songModel().song().tracks.size(), 1u) << "the last track stays";
}

// ---- Clips, volume, mute and solo --------------------------------------------------------------

TEST_F(SongModelTest, VolumeIsKeptWithinItsRangeAndReachesThePart) {
    makeSongModel();
    load(2);
    // Volume is held between 0 and 1.5, and NaN becomes 0. The part's gain follows the stored
    // volume.
    const std::pair<double, float> cases[] = {
        {2.0, 1.5f}, {-1, 0}, {0.25, 0.25f}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [given, kept] : cases) {
        songModel().setVolume(1, given);
        EXPECT_EQ(songModel().song().tracks[1].volume, double(kept)) << given;
        EXPECT_EQ(gains()[1], kept) << given;
    }
}

TEST_F(SongModelTest, MuteAndSoloChangeOnlyTheFlags) {
    makeSongModel();
    load(2);
    const Patch sound = model().patch();
    const int changes = changes_;
    // Muting an already muted track counts no change, and toggleSolo on index 5 of two tracks does
    // nothing. That leaves two changes in all.
    songModel().setMuted(true, 0);
    songModel().setMuted(true, 0);
    songModel().setSolo(true, 1);
    songModel().toggleSolo(5);
    EXPECT_EQ(changes_, changes + 2);
    EXPECT_TRUE(songModel().song().tracks[0].muted);
    EXPECT_TRUE(songModel().song().tracks[1].solo);
    // Muting leaves the part's gain at the track's volume of 0.1.
    EXPECT_EQ(gains()[0], 0.1f);
    EXPECT_EQ(model().patch(), sound);
}

TEST_F(SongModelTest, ASelectedTracksNewClipIsTheSoundModelsToo) {
    makeSongModel();
    load(2, 1);
    const vl::Clip clip = vltest::oneNoteClip(70);
    // Only a clip set on the selected track (1) is copied into the sound model. Setting the clip
    // on track 0 changes that track alone.
    songModel().setTrackClip(clip, 1);
    EXPECT_EQ(model().clip(), clip);
    songModel().setTrackClip(vltest::oneNoteClip(40), 0);
    EXPECT_EQ(model().clip(), clip);
    EXPECT_EQ(songModel().song().tracks[0].clip, vltest::oneNoteClip(40));
}

} // namespace
