// The sidebar's song sections over a real transport, song model, sound model and clips folder on a
// temporary folder under a manual clock: track rows and their menus, the add menu's limit, earlier
// songs and what loading one does.
#include "SidebarFixtures.h"
#include "app/clips/SongStore.h"
#include "app/songs/DemoSongs.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using vl::SidebarModel;
using vl::SidebarSection;

// Collects the entries' titles in menu order, so a whole menu can be compared against one expected
// list.
std::vector<QString> titles(const std::vector<vl::SidebarMenuEntry>& menu) {
    std::vector<QString> out;
    for (const auto& entry : menu) out.push_back(entry.title);
    return out;
}

class SidebarSongs : public vltest::SidebarSongTest {
protected:
    void openSong(int tracks, std::string name = "Numbers") { SidebarSongTest::openSong(tracks, std::move(name)); }
    // Refreshes sections_ from the sidebar on every call and returns a reference into it, so a
    // reference taken here stays valid only until the next call to section. A missing kind records
    // a test failure and returns a shared empty section instead, so the test goes on rather than
    // crashing.
    const SidebarSection& section(SidebarSection::Kind kind) {
        sections_ = sidebar_->sections();
        for (const auto& s : sections_)
            if (s.kind == kind) return s;
        static const SidebarSection none;
        ADD_FAILURE() << "no such section";
        return none;
    }

    // Holds the latest copy of the sections, so the references section() hands out outlive that
    // call.
    std::vector<SidebarSection> sections_;
};

TEST_F(SidebarSongs, TheSongComesFirstWithOneRowATrack) {
    openSong(3);
    const auto sections = sidebar_->sections();
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(sections[0].header, QStringLiteral("Song · Numbers"));
    // Index 1 holds earlier songs only because opening Numbers replaced a song the fixture already
    // had loaded.
    EXPECT_EQ(sections[1].kind, SidebarSection::Kind::earlierSongs) << "the song it replaced";
    EXPECT_EQ(sections[2].header, QStringLiteral("Songs to start from"));
    EXPECT_TRUE(sections[2].note.isEmpty());
    const auto& tracks = sections[0].tracks;
    ASSERT_EQ(tracks.size(), 3u);
    // Rows count from zero throughout: the third row anchors as track.2, and the second is named
    // T1 and plays Sound 1.
    EXPECT_EQ(tracks[2].anchor(), QStringLiteral("track.2"));
    EXPECT_EQ(tracks[1].name, QStringLiteral("T1"));
    EXPECT_EQ(tracks[1].patchName, QStringLiteral("Sound 1"));
    EXPECT_TRUE(tracks[0].selected);
    EXPECT_FALSE(tracks[1].selected);
}

TEST_F(SidebarSongs, RowsSelectSoloAndMuteTheirTrack) {
    openSong(3);
    sidebar_->selectTrack(2);
    EXPECT_EQ(transport_->song().selected(), 2);
    sidebar_->toggleSolo(1);
    sidebar_->toggleMute(0);
    const auto& tracks = section(SidebarSection::Kind::song).tracks;
    EXPECT_TRUE(tracks[2].selected);
    EXPECT_TRUE(tracks[1].solo);
    EXPECT_TRUE(tracks[0].muted);
    // Track 2 is neither solo nor muted, yet it is not heard because track 1 is solo, so audible
    // depends on the other rows' solo state as well as the row's own.
    EXPECT_FALSE(tracks[2].audible) << "another track is solo";
    EXPECT_TRUE(tracks[1].audible);
    // An index past the last track must change nothing; the track count staying at three is the
    // check.
    sidebar_->toggleSolo(7); // no such track
    EXPECT_EQ(transport_->song().song().tracks.size(), 3u);
}

TEST_F(SidebarSongs, TheSongsLimitsHideAndDisableWhatWouldBreakThem) {
    struct Case {
        int tracks;
        bool addEnabled;
        std::vector<QString> menu;
    };
    const QString noEditor = QString::fromUtf8(vl::noNotesEditorText);
    // Worked cases: at one track there is no Delete, from two to seven tracks both Duplicate and
    // Delete appear, and at eight Duplicate is gone and adding is disabled. The last entry is
    // always the greyed note about the notes editor.
    const Case cases[] = {
        {1, true, {"Duplicate track", noEditor}},
        {2, true, {"Duplicate track", "Delete track", noEditor}},
        {7, true, {"Duplicate track", "Delete track", noEditor}},
        {8, false, {"Delete track", noEditor}},
    };
    for (const Case& c : cases) {
        // Each case opens a fresh song, so tracks from one case never carry into the next.
        openSong(c.tracks, "Song of " + std::to_string(c.tracks));
        EXPECT_EQ(section(SidebarSection::Kind::song).addTrackEnabled, c.addEnabled) << c.tracks;
        for (int i = 0; i < c.tracks; ++i) {
            const auto menu = sidebar_->trackMenu(i);
            EXPECT_EQ(titles(menu), c.menu) << c.tracks << " " << i;
            // The word about the notes is there to read, never to choose.
            EXPECT_FALSE(menu.back().enabled);
            EXPECT_FALSE(menu.back().action);
        }
        const auto add = sidebar_->addTrackMenu();
        // The add menu's first entry, Empty, follows the same eight-track limit as the section's
        // add button.
        EXPECT_EQ(add.front().enabled, c.addEnabled);
    }
}

TEST_F(SidebarSongs, TheAddMenuAddsAnEmptyTrackAndListsTheKindsButBasic) {
    openSong(2);
    const auto menu = sidebar_->addTrackMenu();
    EXPECT_EQ(titles(menu), (std::vector<QString>{"Empty", "Generative", "Drums", "Bass", "Lead", "Pad", "Keys", "Pluck",
                                                  "Bell", "Brass", "FX"}));
    // Every entry after Empty opens a submenu; Empty alone acts directly.
    for (std::size_t i = 1; i < menu.size(); ++i) EXPECT_TRUE(menu[i].submenu) << menu[i].title.toStdString();
    // On a two-track song the new track goes in at index 2, is named Track 3 after the new count,
    // and becomes the selected track.
    menu.front().action();
    const auto& tracks = section(SidebarSection::Kind::song).tracks;
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[2].name, QStringLiteral("Track 3"));
    EXPECT_TRUE(tracks[2].selected);

    // Duplicate and delete from the track's menu.
    sidebar_->trackMenu(0).front().action();
    EXPECT_EQ(transport_->song().song().tracks.size(), 4u);
    const auto menu0 = sidebar_->trackMenu(0);
    // Delete is second only because Duplicate is still listed at four tracks; the assert checks
    // that order before the action runs.
    ASSERT_EQ(menu0[1].title, QStringLiteral("Delete track"));
    menu0[1].action();
    EXPECT_EQ(transport_->song().song().tracks.size(), 3u);
}

TEST_F(SidebarSongs, TheAddMenuOffersTheSongPartsAndTheFactoryDesignsByKind) {
    openSong(2);
    const auto menu = sidebar_->addTrackMenu();
    // Eleven entries: Empty, Generative, then the nine kinds that counts lists.
    ASSERT_EQ(menu.size(), 11u);
    EXPECT_EQ(titles(*menu[1].submenu),
              (std::vector<QString>{"Euclid Kick", "Backbeat Clap", "Off-beat Hat", "Euclid Hats", "Root Bass",
                                    "Chord Stabs", "Wandering Bells", "Riff on 7", "Bell on 9"}));
    // Drums, bass, lead, pad, keys, pluck, bell, brass, fx: the base designs of each kind, in list order.
    const std::vector<std::size_t> counts{22, 16, 19, 15, 20, 14, 8, 6, 6};
    // The kind menus start at index 2, so i - 2 indexes counts: Drums at i = 2 takes counts[0] =
    // 22, and FX at i = 10 takes counts[8] = 6.
    for (std::size_t i = 2; i < menu.size(); ++i) EXPECT_EQ(menu[i].submenu->size(), counts[i - 2]) << i;
    EXPECT_EQ(menu[3].submenu->front().title, QStringLiteral("Round Saw Bass"));
    EXPECT_EQ(menu[4].submenu->back().title, QStringLiteral("Cello (concert hall)"));
    EXPECT_EQ(menu[2].submenu->at(10).title, QStringLiteral("909 Kick"));

    // Riff on 7 adds a track with no notes whose sound plays its own riff.
    const auto& generative = *menu[1].submenu;
    // Index 7 is Riff on 7 in the generative titles checked above.
    generative[7].action();
    const vl::Song& song = transport_->song().song();
    ASSERT_EQ(song.tracks.size(), 3u);
    EXPECT_EQ(song.tracks[2].name, "Riff on 7");
    EXPECT_EQ(song.tracks[2].patch.id, "factory.riff-on-7");
    EXPECT_TRUE(song.tracks[2].clip.notes.empty());
    EXPECT_EQ(song.tracks[2].patch.nodes.front().type, "euclid@1");
    EXPECT_TRUE(section(SidebarSection::Kind::song).tracks[2].selected);

    // A kind's design adds a track with its own notes.
    menu[3].submenu->front().action();
    ASSERT_EQ(transport_->song().song().tracks.size(), 4u);
    EXPECT_EQ(transport_->song().song().tracks[3].patch.id, "factory.round-saw-bass");
    EXPECT_FALSE(transport_->song().song().tracks[3].clip.notes.empty());
}

TEST_F(SidebarSongs, FifteenEarlierSongsListTwelveNewestFirst) {
    // Each open replaces the one before, so Song 15 stays open and Song 0 to Song 14 join whatever
    // song the fixture had open. That gives at least fifteen kept songs, of which twelve are
    // listed, newest first. The one-second steps give each kept song a distinct time.
    for (int i = 0; i < 16; ++i) {
        clock_.advance(1s);
        // 1 + i % 2 alternates between songs of one track and two.
        openSong(1 + i % 2, "Song " + std::to_string(i));
    }
    ASSERT_GE(transport_->earlierSongs().size(), 15u);
    const auto& earlier = section(SidebarSection::Kind::earlierSongs);
    EXPECT_EQ(earlier.header, QStringLiteral("Earlier songs"));
    ASSERT_EQ(earlier.songs.size(), 12u);
    EXPECT_EQ(earlier.songs[0].name, QStringLiteral("Song 14"));
    EXPECT_EQ(earlier.songs[0].identifier, QStringLiteral("sidebar.earlier.Song 14"));
    EXPECT_EQ(earlier.songs[0].value, QStringLiteral("now"));
    // Only the manual clock moves; section() rereads the sidebar, so the same row now reads three
    // days.
    clock_.advance(3 * 24h);
    EXPECT_EQ(section(SidebarSection::Kind::earlierSongs).songs[0].value, QStringLiteral("3 days ago"));
}

// An earlier song is dated by its file's name, which may hold any number: one kept in 1970 reads its
// years, one dated past what the wall clock holds shows no date.
TEST_F(SidebarSongs, EarlierSongsDatedByTheirFileNamesShowTheirAgeOrNoDate) {
    openSong(1, "First");
    ASSERT_FALSE(transport_->earlierSongs().empty());
    // The folder is taken from a kept song's path, so the two files written below join the same
    // list.
    const std::filesystem::path folder = transport_->earlierSongs().front().url.parent_path();
    std::ofstream(folder / "9223372036854775807.vlsong", std::ios::binary) << vltest::numberedSong(1, "Far ahead").jsonData();
    std::ofstream(folder / "0.vlsong", std::ios::binary) << vltest::numberedSong(1, "Long ago").jsonData();
    // Opening Second keeps First, giving three known rows: Far ahead first, First next, Long ago
    // last, ordered by the numbers in their file names.
    openSong(2, "Second");
    const auto& songs = section(SidebarSection::Kind::earlierSongs).songs;
    ASSERT_GE(songs.size(), 3u);
    EXPECT_EQ(songs.front().name, QStringLiteral("Far ahead"));
    // A song with no usable date shows an empty value rather than an age.
    EXPECT_EQ(songs.front().value, QString());
    EXPECT_EQ(songs[1].name, QStringLiteral("First"));
    EXPECT_EQ(songs[1].value, QStringLiteral("now"));
    EXPECT_EQ(songs.back().name, QStringLiteral("Long ago"));
    EXPECT_EQ(songs.back().value, QStringLiteral("60 years ago"));
}

TEST_F(SidebarSongs, AnEarlierSongLoadsPlaysAndCallsOnPick) {
    openSong(2, "First");
    openSong(3, "Second");
    ASSERT_EQ(transport_->earlierSongs().front().name, "First");
    keepOutputStopped();
    // Entry 0 is the newest earlier song, First.
    sidebar_->openEarlierSong(0);
    EXPECT_EQ(transport_->song().song().name, "First");
    EXPECT_EQ(transport_->song().selected(), 0);
    EXPECT_TRUE(transport_->isPlaying());
    EXPECT_EQ(picks_, 1);
    EXPECT_EQ(transport_->earlierSongs().front().name, "Second") << "the song it replaced is kept";
}

TEST_F(SidebarSongs, AnUnreadableEarlierSongLoadsNothingAndStillCallsOnPick) {
    openSong(2, "First");
    openSong(3, "Second");
    // Overwriting the newest kept file with text that is not a song makes it unreadable. Opening
    // it must leave Second loaded and not start playback.
    std::ofstream(transport_->earlierSongs().front().url, std::ios::binary | std::ios::trunc) << "{ not a song";
    sidebar_->openEarlierSong(0);
    EXPECT_EQ(transport_->song().song().name, "Second");
    EXPECT_FALSE(transport_->isPlaying());
    EXPECT_EQ(picks_, 1);
    // Even an index with no entry calls onPick, so picks goes from 1 to 2.
    sidebar_->openEarlierSong(40); // no such entry
    EXPECT_EQ(picks_, 2);
}

// ---- Songs to start from -----------------------------------------------------------------------

TEST_F(SidebarSongs, SongsToStartFromListEveryBuiltInSongInOrderWithItsGenre) {
    // No song is opened here; the built-in list does not depend on one.
    const auto& rows = section(SidebarSection::Kind::songsToStartFrom).songs;
    ASSERT_EQ(rows.size(), 21u);
    struct Row {
        int index;
        const char* name;
        const char* genre;
    };
    for (const Row& row : {Row{0, "Sunset House", "House"}, Row{5, "Liquid", "Drum & bass"},
                           Row{19, "Odd Hours", "Melodic house"}, Row{20, "909 Groove", "Drum machine"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rows[row.index].name, QString::fromUtf8(row.name));
        EXPECT_EQ(rows[row.index].value, QString::fromUtf8(row.genre));
        // Each identifier is sidebar.song. followed by the song's name, and each row's index is
        // its position.
        EXPECT_EQ(rows[row.index].identifier, QStringLiteral("sidebar.song.") + QString::fromUtf8(row.name));
        EXPECT_EQ(rows[row.index].index, row.index);
    }
    // Every row follows the order of demoSongs, not just the four rows sampled above.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].name.toStdString(), vl::demoSongs()[i].name);
}

TEST_F(SidebarSongs, ASongToStartFromLoadsKeepsTheReplacedSongPicksAndThenPlays) {
    openSong(3, "Numbers");
    openSong(2, "Mine");
    keepOutputStopped();
    bool playingAtPick = true;
    // Replacing onPick records whether playback had started at the moment of the pick, which
    // proves the order: pick first, then play.
    sidebar_->onPick = [this, &playingAtPick] {
        ++picks_;
        playingAtPick = transport_->isPlaying();
    };
    sidebar_->openBuiltInSong(0);
    settleParts();
    const vl::Song& song = transport_->song().song();
    EXPECT_EQ(song.name, "Sunset House");
    ASSERT_EQ(song.tracks.size(), 7u);
    EXPECT_EQ(song.tracks[6].name, "Strings");
    EXPECT_EQ(transport_->song().selected(), 0);
    EXPECT_TRUE(transport_->song().pristine().has_value());
    EXPECT_EQ(picks_, 1);
    EXPECT_FALSE(playingAtPick) << "onPick comes before playing";
    EXPECT_TRUE(transport_->isPlaying());
    EXPECT_EQ(transport_->earlierSongs().front().name, "Mine") << "the song it replaced is kept";

    // Another while playing: loaded, still playing; the unedited built-in song is not kept.
    sidebar_->openBuiltInSong(20);
    settleParts();
    EXPECT_EQ(transport_->song().song().name, "909 Groove");
    EXPECT_TRUE(transport_->isPlaying());
    // The front is still Mine, because the unedited Sunset House was not kept when 909 Groove
    // replaced it.
    EXPECT_EQ(transport_->earlierSongs().front().name, "Mine");
    EXPECT_EQ(picks_, 2);

    // With 21 built-in songs the valid indexes are 0 to 20, so 21 and -1 both load nothing. Unlike
    // openEarlierSong, they also do not call onPick, and picks stays at 2.
    sidebar_->openBuiltInSong(21); // no such song
    sidebar_->openBuiltInSong(-1);
    EXPECT_EQ(transport_->song().song().name, "909 Groove");
    EXPECT_EQ(picks_, 2);
}

} // namespace
