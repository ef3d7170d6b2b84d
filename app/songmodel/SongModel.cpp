/*
 * Keeps the open song in step with the sound model and the audio host's parts. Loading a song puts
 * each unselected track's patch into its part and opens the selected track through the sound model
 * in loadTrack. From then on, the selected track's patch and clip live in the sound model, and
 * liveSong reads them back. Changes pass through storeSong and storeSelected, which signal only on
 * a real change, and end with changed(), which runs onChange.
 */
#include "app/songmodel/SongModel.h"

#include "app/audio/AudioHost.h"
#include "app/clips/Chord.h"
#include "app/songs/DemoSongs.h"
#include "app/values/PatchKind.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl {

SongModel::SongModel(SynthModel& model, std::optional<Song> stored, QObject* parent)
    : QObject(parent), model_(model) {
    // Set first, because loadSong below consults it to tell built-in songs apart.
    builtInSongs = [] { return demoSongs(); };
    const Clip& clip = model_.clip();
    song_.name = "My song";
    song_.tempo = clip.tempo;
    song_.key = clip.key;
    song_.scale = clip.scale;
    Song::Track track;
    track.name = defaultTrackName(model_.patch());
    track.patch = model_.patch();
    track.clip = clip;
    track.volume = Song::Track::defaultVolume;
    song_.tracks.push_back(std::move(track));
    // onReplace and onChange are still empty here, so loading the stored song offers nothing and
    // reports nothing. A stored song without tracks leaves the one-track song built above.
    if (stored && !stored->tracks.empty()) loadSong(std::move(*stored), 0, true);
}

// ---- Observed state ----------------------------------------------------------------------------

void SongModel::storeSong(Song song) {
    // An equal song is still stored, so the copy passed in is the one kept, but no signal goes
    // out.
    if (song == song_) {
        song_ = std::move(song);
        return;
    }
    song_ = std::move(song);
    Q_EMIT songChanged();
}

void SongModel::storeSelected(int index) {
    if (index == selected_) return;
    selected_ = index;
    Q_EMIT selectedChanged();
}

void SongModel::changed() {
    if (onChange) onChange();
}

// ---- The live song -----------------------------------------------------------------------------

bool SongModel::liveSongKeepsTrackPatch() const {
    if (!isValidIndex(selected_)) return false;
    // While the default patch stands in for a track that did not open, the track keeps its own.
    return standIn_ && standIn_->trackID == song_.tracks[std::size_t(selected_)].id &&
           model_.opened() == standIn_->opened && model_.sharedPatch() == standIn_->patch;
}

Song SongModel::liveSong() const {
    Song live = song_;
    if (!isValidIndex(selected_)) return live;
    Song::Track& track = live.tracks[std::size_t(selected_)];
    if (!liveSongKeepsTrackPatch()) track.patch = model_.patch();
    track.clip = model_.clip();
    // The song's tempo follows the sound model's clip, so a tempo set on the clip reaches the
    // whole song.
    live.tempo = model_.clip().tempo;
    return live;
}

void SongModel::commitLiveEdits() {
    storeSong(liveSong());
}

// ---- Loading -----------------------------------------------------------------------------------

void SongModel::loadSong(Song newSong, int select, bool keepCurrent) {
    // Checked before anything is replaced: a live song equal to the incoming one is not offered
    // for keeping.
    if (keepCurrent && !(liveSong() == newSong)) keepBeforeReplacing();
    const std::vector<Song> builtIn = builtInSongs ? builtInSongs() : std::vector<Song>{};
    // Compared before the track list is cut to maxTracks, so a built-in song is recognised as
    // given.
    const bool isBuiltIn = std::find(builtIn.begin(), builtIn.end(), newSong) != builtIn.end();
    if (newSong.tracks.size() > Song::maxTracks) newSong.tracks.resize(Song::maxTracks);
    if (newSong.tracks.empty()) return;

    const int count = int(newSong.tracks.size());
    // With three tracks, select 5 gives 2 and select -1 gives 0.
    const int chosen = std::clamp(select, 0, count - 1);
    for (int part = 0; part < count; ++part)
        if (part != chosen) loadPart(part, newSong.tracks[std::size_t(part)].patch);
    AudioHost& audio = model_.audio();
    for (int part = 0; part < int(AudioHost::partCount); ++part)
        audio.setPartGain(part, part < count ? float(newSong.tracks[std::size_t(part)].volume) : 0.0f);

    // Copied out before newSong is moved into the model.
    std::optional<Visual> visual = newSong.visual;
    storeSong(std::move(newSong));
    storeSelected(chosen);
    audio.selectPart(chosen);
    loadTrack(visual ? std::move(visual) : std::optional<Visual>(model_.visual()));
    // Taken after loadTrack, so the pristine song holds the opened patch and clip that
    // keepBeforeReplacing later compares with the live song.
    pristine_ = isBuiltIn ? std::optional<Song>(liveSong()) : std::nullopt;
    changed();
}

void SongModel::loadPart(int part, const Patch& patch) {
    try {
        model_.audio().load(patch, part);
    } catch (const std::exception& error) {
        qCCritical(songsLog, "Part %ld didn't load %s: %s", long(part), patch.name.c_str(), error.what());
    }
}

void SongModel::loadTrack(std::optional<Visual> visual) {
    const Song::Track& track = song_.tracks.at(std::size_t(selected_));
    standIn_.reset();
    try {
        model_.open(track.patch, visual);
    } catch (const std::exception& error) {
        qCCritical(songsLog, "Track %s didn't load: %s", track.name.c_str(), error.what());
        try {
            model_.open(Patch::defaultPatch(), visual);
            standIn_ = StandIn{track.id, model_.opened(), model_.sharedPatch()};
        } catch (const std::exception&) {
        }
    }
    Clip clip = track.clip;
    // The clip plays at the song's tempo, whatever tempo was saved with the track.
    clip.tempo = song_.tempo;
    model_.setClip(clip);
}

void SongModel::selectTrack(int index) {
    if (index == selected_ || !isValidIndex(index)) return;
    // Committed before the selection moves, so the outgoing track's edits, held in the sound
    // model, land in its own slot rather than the new one.
    commitLiveEdits();
    storeSelected(index);
    model_.audio().selectPart(index);
    loadTrack(model_.visual());
    changed();
}

// ---- Keeping the song that is replaced ---------------------------------------------------------

void SongModel::keepBeforeReplacing() {
    const Song live = liveSong();
    if (!live.canPlay()) return;
    // An unedited built-in song that was just loaded is not offered.
    if (pristine_ && *pristine_ == live) return;
    std::optional<Song> liveWithNotes;
    for (const Song& builtIn : builtInSongs ? builtInSongs() : std::vector<Song>{}) {
        if (builtIn.name != live.name || builtIn.tracks.size() != live.tracks.size()) continue;
        // Built lazily, only once some built-in song has the same name and track count.
        if (!liveWithNotes) liveWithNotes = withTrackNotes(live);
        if (withTrackNotes(builtIn) == *liveWithNotes) return;
    }
    if (onReplace) onReplace(live);
}

Song SongModel::withTrackNotes(Song song) {
    for (Song::Track& track : song.tracks) track.patch = track.patch.withTrackNotes();
    return song;
}

// ---- Settings and new songs --------------------------------------------------------------------

double SongModel::wholeTempo(double tempo) {
    // Also catches NaN, for which every comparison is false. For example, 7 gives 20, 119.5 gives
    // 120 and 450 gives 300.
    if (!(tempo > 20)) return 20; // not a number too
    return std::min(std::round(tempo), 300.0);
}

void SongModel::applySettings(const Settings& settings) {
    // Committed first, so the copy taken below includes the selected track's current patch and
    // clip.
    commitLiveEdits();
    Song song = song_;
    if (settings.name) {
        song.name = *settings.name;
        // Each setting is stored as it is applied, so each one that changes the song emits
        // songChanged.
        storeSong(song);
    }
    if (settings.key) {
        song.key = *settings.key;
        storeSong(song);
    }
    if (settings.scale) {
        song.scale = *settings.scale;
        storeSong(song);
    }
    if (settings.chords) {
        song.chords.clear();
        for (const std::string& symbol : *settings.chords)
            if (Chord::parse(symbol)) song.chords.push_back(symbol);
        storeSong(song);
    }
    if (settings.visual) {
        song.visual = *settings.visual;
        storeSong(song);
        model_.setVisual(*settings.visual, "Visual " + settings.visual->shader().name);
    }
    if (settings.tempo) {
        const double tempo = wholeTempo(*settings.tempo);
        song.tempo = tempo;
        storeSong(song);
        // Every track's clip takes the tempo, then the sound model's clip does too, since liveSong
        // reads the song's tempo from it.
        for (Song::Track& track : song.tracks) track.clip.tempo = tempo;
        storeSong(song);
        Clip clip = model_.clip();
        clip.tempo = tempo;
        model_.setClip(clip);
    }
    changed();
}

void SongModel::newSongWithTrack() {
    const Song live = liveSong();
    if (!isValidIndex(selected_)) return;
    Song::Track track = live.tracks[std::size_t(selected_)];
    track.muted = false;
    track.solo = false;
    track.volume = Song::Track::defaultVolume;
    model_.audio().selectPart(0);
    // Part 0 is selected, and the other parts get the default patch, because loadSong only sets
    // their gains to 0.
    for (int part = 1; part < int(AudioHost::partCount); ++part) loadPart(part, Patch::defaultPatch());

    Song song;
    song.name = "My song";
    song.tempo = live.tempo;
    song.key = track.clip.key;
    song.scale = track.clip.scale;
    song.visual = model_.visual();
    song.tracks.push_back(std::move(track));
    // keepCurrent offers the song being left to onReplace.
    loadSong(std::move(song), 0, true);
}

std::string SongModel::defaultTrackName(const Patch& patch) {
    const PatchKind kind = PatchKind::guess(patch);
    if (kind == PatchKind::fx) return "FX";
    if (kind == PatchKind::basic) return patch.name;
    // The first ASCII character of the kind's raw value is upper-cased.
    std::string name(kind.rawValue());
    name[0] = toUpperAscii(name[0]);
    return name;
}

} // namespace vl
