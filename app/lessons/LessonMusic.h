// The music of a lesson: riffs, the notes of a "play" action and performances, each made into clips
// for the clip player. Plain values; any thread.
#pragma once

#include "app/clips/Clip.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl {

// A pattern of bars on a sixteenth-note grid, looped under the narration or played some times.
struct LessonRiff {
    // One sixteenth: the notes that start on it (MIDI 0–127); empty for a rest.
    struct Step {
        std::vector<int> notes;
        bool operator==(const Step&) const = default;
    };
    double tempo = 120;                      // beats per minute, 20–400
    std::vector<std::vector<Step>> bars;     // steps of each bar; step 0 starts the bar
    std::vector<std::int64_t> accents;       // accented step numbers, in every bar
    double length = 0.2;                     // beats a note lasts, unless held
    std::map<std::int64_t, double> holds;    // step number to the beats its notes last
    bool operator==(const LessonRiff&) const = default;

    // "Lesson riff": the bars `times` times over (at least once), four beats to a bar at the
    // riff's tempo; each note lasts its step's hold, else `length`; accented steps play at
    // velocity 1, the others at 0.7. Never fails.
    Clip makeClip(int times) const;
};

// The notes of a "play" action, sounded at once or strummed.
struct LessonNotes {
    std::vector<int> pitches; // MIDI 0–127, at least one, in the order they sound
    double seconds = 2;       // how long each sounds: above 0, at most 30
    double strum = 0;         // seconds from one note to the next: 0–1
    double velocity = 0.85;
    bool operator==(const LessonNotes&) const = default;

    // "Lesson notes" at 60 BPM, so that a beat is a second: 1–16 bars. Never fails.
    Clip makeClip() const;
};

// Notes timed in seconds: one unnamed part and named parts. A note is [time, pitch, duration,
// velocity, …]; one with fewer than four numbers is passed over when played.
struct LessonPerformance {
    using Note = std::vector<double>;
    std::vector<Note> notes;
    std::map<std::string, std::vector<Note>> parts;
    std::optional<double> grid;  // seconds a bar, 0.05–4; one beat to a bar
    std::optional<double> tempo; // 20–400 BPM, only without a grid
    bool operator==(const LessonPerformance&) const = default;

    // A part as played: its name (none for the unnamed part) and its notes, each [t, p, d, v].
    struct Part {
        std::optional<std::string> name;
        std::vector<Note> notes;
        bool operator==(const Part&) const = default;
    };
    // The parts to play: the unnamed part (when it has notes), then the named parts by name;
    // with `tracks`, the unnamed part and the named parts listed there. Each keeps its notes
    // from `from` (0 when absent) up to before `to`, moved to start at `from` and cut to end at
    // most 1.5 s after `to`. Notes with fewer than four numbers, a time below 0, a pitch outside
    // 0–127 once its fraction is dropped or a duration not above 0 are passed over. A part
    // stays in the list when none of its notes does.
    std::vector<Part> selectedParts(std::optional<double> from = std::nullopt,
                                    std::optional<double> to = std::nullopt,
                                    const std::optional<std::vector<std::string>>& tracks = std::nullopt) const;

    struct Clips {
        std::vector<std::pair<std::optional<std::string>, Clip>> parts; // one clip a part, in order
        double seconds = 0; // the length of the selection: the latest end of a kept note
    };
    // One "Lesson performance" clip a selected part: with a grid, a beat lasts the grid and a
    // bar is one beat; with a tempo, four beats a bar at that tempo; else four one-second beats
    // a bar, 1–16 bars. Pitches drop their fraction; velocities are held to 0–1. Never fails.
    Clips makeClips(std::optional<double> from = std::nullopt, std::optional<double> to = std::nullopt,
                    const std::optional<std::vector<std::string>>& tracks = std::nullopt) const;
};

} // namespace vl
