// A song: several sounds playing together under one tempo, key, scale and chord progression. Each
// track is a whole sound (a Patch) with its own looping clip, a volume, mute and solo flags and a
// random seed; track i plays in engine part i. The song file ("vlsong", JSON) holds it, and the
// song's own questions are answered here: which tracks are heard, whether it would sound at all, the
// loop of the audible tracks for the clip player, the chords it can read and the harmony the engines
// are given.
//
// A plain value; everything here is a pure function of its arguments. Any thread.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"
#include "app/clips/Chord.h"
#include "app/clips/Clip.h"
#include "app/clips/ClipScheduler.h"
#include "app/values/SoundID.h"
#include "app/visuals/Visual.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct Song {
    struct Track {
        static constexpr double defaultVolume = 0.8;

        std::string id = newSoundID(); // a UUID in upper case; a new one for every track made
        std::string name;
        Patch patch = Patch::defaultPatch();
        Clip clip;
        double volume = defaultVolume; // gain of the track's part
        bool muted = false;
        bool solo = false;
        std::uint32_t seed = 0; // the part's random seed; 0 while none is chosen

        bool operator==(const Track&) const = default;
    };

    // The file version this code writes; files of a newer one are refused.
    static constexpr int currentSchemaVersion = 1;
    // What a song file may be before it is refused unread: eight sounds with their pictures and
    // clips fit many times over.
    static constexpr std::size_t maxFileBytes = std::size_t(64) << 20;
    static constexpr int maxFileDepth = Patch::maxFileDepth + 3; // a sound's own, under three levels
    static constexpr std::size_t maxFileValues = 2'000'000;
    // The most tracks a song plays, one an engine part; the document itself holds any number.
    static constexpr std::size_t maxTracks = 8;
    // The most bars a clip counts for in the song's loop. Clips in songs are not validated (a checked
    // clip has up to 16 bars), and a file's clip of a billion bars must not make a loop in which the
    // other clips repeat a billion times.
    static constexpr int maxLoopClipBars = 1024;

    int schemaVersion = currentSchemaVersion;
    std::string name;                // may be empty
    double tempo = 120;              // beats per minute
    std::optional<std::string> key;  // the key's root ("A", "C#"), or a whole key ("Am") without scale
    std::optional<std::string> scale; // the scale's name ("minor", "harmonic minor")
    std::vector<std::string> chords; // chord symbols, one a bar, repeating
    std::optional<Visual> visual;
    std::vector<Track> tracks; // in part order

    bool operator==(const Song&) const = default;

    // Reads a song file. Throws ClipError: "This song needs a newer Vellora (song format v2)." for a
    // newer version (checked before anything else), else "not a valid song: " and what is wrong and
    // where (malformed JSON, a file past the limits above, a required key missing, a value of the
    // wrong type, a track's sound or clip that does not read, their own newer versions included).
    // Unknown keys are ignored and null counts as absent for the optional ones. A track without "id"
    // gets a new one, without "volume" 0.8. Nothing is validated.
    static Song decode(std::string_view bytes);
    // The song file: pretty-printed JSON with the keys of every object sorted; "key", "scale" and
    // "visual" only when present, a track's "seed" only when not 0. Throws ClipError, writing
    // nothing, for a number that JSON cannot hold (a tempo, volume or clip number that is not finite).
    std::string jsonData() const;

    // Whether the track is heard: when any track of the song is solo, exactly the solo tracks (muted
    // or not); otherwise the tracks that are not muted.
    bool isAudible(const Track& track) const;
    // Whether playing would sound: an audible track has notes in its clip or a sound that plays by
    // itself. False without tracks.
    bool canPlay() const;
    // The chord symbols that read, in order; the others are left out.
    std::vector<Chord> readableChords() const;
    // The loop of the audible tracks for the clip player: each clip on its track's part (counting
    // for at most maxLoopClipBars bars), the beats a bar of track 0's clip (4 without tracks), at
    // least as many bars as there are readable chords when an audible track's sound plays by itself;
    // the seeds of every track by part.
    ClipScheduler::Pattern playPattern() const;
    // The length in bars of that loop, without building it.
    std::int64_t loopBars() const;
    // The beats a bar of the song: track 0's clip's, 4 without tracks.
    int beatsPerBar() const;
};

// The harmony the engines are given for a key, a scale and chord symbols: the key and scale read as
// MusicalScale::parse reads them (C major when they do not read or are both absent); the chords that
// read, as roots and the intervals of their qualities (a slash bass is not passed on); without any,
// one chord of the scale's 1st, 3rd and 5th degrees on its root.
SynthEngine::Harmony makeHarmony(const std::optional<std::string>& key, const std::optional<std::string>& scale,
                                 const std::vector<std::string>& chords);

} // namespace vl
