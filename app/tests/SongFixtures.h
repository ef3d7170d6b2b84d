// Small songs for the tests of songs, the pattern notation, the harmony check and the song store:
// tracks of the default sound or of a sound of a given kind, a sound that plays by itself, and songs
// made of such tracks.
#pragma once

#include "ClipFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/clips/Song.h"

#include <string>
#include <utility>
#include <vector>

namespace vl::fixtures {

// The default sound, tagged with a kind ("drums", "lead" ...) when one is given.
inline Patch soundOfKind(const std::string& kind = "") {
    Patch sound = Patch::defaultPatch();
    if (!kind.empty()) sound.meta.tags = {kind};
    return sound;
}

// A sound whose voice takes its notes from a euclidean rhythm, not from the track's clip.
inline Patch selfPlayingSound() {
    return patch({node("euclid", "euclid@1"), node("voice", "voice@1")}, {link("l1", "euclid.notes", "voice.notes")});
}

// A track of a clip of some bars with these notes, playing the default sound.
inline Song::Track trackOf(std::string name, int bars, std::vector<Clip::Note> notes, Patch sound = soundOfKind()) {
    Song::Track track;
    track.name = std::move(name);
    track.patch = std::move(sound);
    track.clip = clipOf(bars, std::move(notes));
    return track;
}

inline Song::Track muted(Song::Track track) {
    track.muted = true;
    return track;
}

inline Song::Track solo(Song::Track track) {
    track.solo = true;
    return track;
}

// A song of these tracks at 120 BPM, with a key and scale when given and these chords.
inline Song songOf(std::vector<Song::Track> tracks, std::vector<std::string> chords = {},
                   std::optional<std::string> key = std::nullopt, std::optional<std::string> scale = std::nullopt) {
    Song song;
    song.name = "Test song";
    song.key = std::move(key);
    song.scale = std::move(scale);
    song.chords = std::move(chords);
    song.tracks = std::move(tracks);
    return song;
}

// A note of a quarter beat, at full velocity.
inline Clip::Note note(double start, int pitch, double length = 0.25) {
    return {start, length, pitch, 1.0};
}

} // namespace vl::fixtures
