// What the song model's and the transport's tests share: the editing model's fixture (a library on a
// temporary folder, an audio host on the null output that is never started, a manual clock) with
// songs of numbered tracks, and a way to let every part engine take what was loaded.
#pragma once

#include "ModelFixtures.h"
#include "SongFixtures.h"
#include "app/clips/Song.h"
#include "app/songmodel/SongModel.h"
#include "platform/foundation/LogCapture.h"

#include <string>
#include <vector>

namespace vltest {

// Track i's sound: the default sound as "s<i>" with its amplifier at a level of its own, so that
// every part's patch can be told apart.
inline vl::Patch trackSound(int i) {
    vl::Patch patch = sound("s" + std::to_string(i), "Sound " + std::to_string(i));
    patch.setParam("vca", "level", 0.1f + 0.01f * float(i));
    return patch;
}

// A clip of one bar with one note, at 120 BPM in A minor.
inline vl::Clip oneNoteClip(int pitch = 57) {
    vl::Clip clip;
    clip.lengthBars = 1;
    clip.key = "A";
    clip.scale = "minor";
    clip.notes = {{0, 1, pitch, 0.8}};
    return clip;
}

// A song of `count` tracks named "T0", "T1" …, track i with trackSound(i), volume 0.1 × (i + 1).
inline vl::Song numberedSong(int count, std::string name = "Numbers") {
    vl::Song song;
    song.name = std::move(name);
    song.key = "A";
    song.scale = "minor";
    for (int i = 0; i < count; ++i) {
        vl::Song::Track track;
        track.name = "T" + std::to_string(i);
        track.patch = trackSound(i);
        track.clip = oneNoteClip(57 + i);
        track.volume = 0.1 * (i + 1);
        track.seed = std::uint32_t(100 + i);
        song.tracks.push_back(std::move(track));
    }
    return song;
}

class SongTest : public ModelTest {
protected:
    // Every part's engine takes the newest sound loaded into it and hands back the ones before.
    void settleParts() {
        std::array<float, 64> left{}, right{};
        for (const auto& engine : host().mixer()->parts())
            se_engine_render(engine->handle(), left.data(), right.data(), 64);
    }
    // Whether part p holds the sound (the selected part holds it with the track's notes wired in).
    bool partHolds(int part, const vl::Patch& patch) {
        const vl::Patch& held = host().partPatches()[std::size_t(part)];
        return held == patch || held == patch.withTrackNotes();
    }
    std::vector<std::string> trackNames(const vl::Song& song) {
        std::vector<std::string> names;
        for (const auto& track : song.tracks) names.push_back(track.name);
        return names;
    }

    vl::LogCapture log_;
};

} // namespace vltest
