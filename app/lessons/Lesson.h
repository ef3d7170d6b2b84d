// A lesson: a scripted, narrated walk through the instrument, one JSON file in the lesson folder.
// Its steps carry the narration and the cues that act on the sound and the song; its riffs and
// performances are the music it plays. Lessons are only read, never written: readLesson applies every
// rule of the format and refuses the whole file at the first broken one, with the path of the
// offending value and a message for the lesson's writer (LessonReadError).
//
// Plain values; the readers are pure and run on any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/clips/Clip.h"
#include "app/lessons/LessonReadError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct Lesson {
    // A pattern of bars on a sixteenth-note grid, looped under the narration or played some times.
    struct Riff {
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
        bool operator==(const Riff&) const = default;

        // "Lesson riff": the bars `times` times over (at least once), four beats to a bar at the
        // riff's tempo; each note lasts its step's hold, else `length`; accented steps play at
        // velocity 1, the others at 0.7. Never fails.
        Clip makeClip(int times) const;
    };

    // The notes of a "play" action, sounded at once or strummed.
    struct Notes {
        std::vector<int> pitches; // MIDI 0–127, at least one, in the order they sound
        double seconds = 2;       // how long each sounds: above 0, at most 30
        double strum = 0;         // seconds from one note to the next: 0–1
        double velocity = 0.85;
        bool operator==(const Notes&) const = default;

        // "Lesson notes" at 60 BPM, so that a beat is a second: 1–16 bars. Never fails.
        Clip makeClip() const;
    };

    // Notes timed in seconds: one unnamed part and named parts. A note is [time, pitch, duration,
    // velocity, …]; one with fewer than four numbers is passed over when played.
    struct Performance {
        using Note = std::vector<double>;
        std::vector<Note> notes;
        std::map<std::string, std::vector<Note>> parts;
        std::optional<double> grid;  // seconds a bar, 0.05–4; one beat to a bar
        std::optional<double> tempo; // 20–400 BPM, only without a grid
        bool operator==(const Performance&) const = default;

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

    // One cue of a step: its timing keys and the action it holds. The action's object is kept as
    // compact JSON text here; reading it into one of the lesson actions is the action reader's.
    struct Cue {
        std::string actionJson;
        std::optional<std::string> at; // a mark of the step
        bool onBar = false;            // "bar"
        bool quick = false;
        bool instant = false;
        bool operator==(const Cue&) const = default;
    };

    struct Step {
        std::string text;
        std::optional<std::string> chapter;
        std::optional<std::string> only; // the one platform it plays on, or "video"
        std::vector<Cue> actions;
        std::map<std::string, double> marks; // seconds into the narration
        std::optional<bool> duck;
        std::optional<std::string> yourTurn;
        std::optional<bool> keep;
        std::optional<std::string> videoText;
        bool operator==(const Step&) const = default;
    };

    std::string id;
    std::string title;
    std::optional<std::string> series;
    std::optional<std::int64_t> number;
    std::string summary;
    std::string patchName;
    std::optional<Patch> start;
    std::optional<std::string> startSound; // the slug of a factory sound design
    Riff riff;
    std::optional<std::map<std::string, Riff>> riffs;
    std::optional<Performance> performance;
    std::optional<std::map<std::string, Performance>> performances;
    std::vector<Step> steps;

    bool operator==(const Lesson&) const = default;

    // The platform name that steps may be kept to.
    static constexpr std::string_view platformName = "linux";
    // What a lesson file may be before it is left out unread, and how deep it may nest.
    static constexpr std::size_t maxFileBytes = std::size_t(4) << 20;
    static constexpr int maxDepth = 64;

    // Reads a lesson file's text; throws LessonReadError at the first broken rule.
    static Lesson read(std::string_view bytes);

    // The sound the lesson starts from: `start`, else the start sound's design compiled with the id
    // "lesson." + id, else the default lesson sound (id "lesson.start"). Never fails.
    Patch startPatch() const;
    // The steps that play on `platform`: those with no `only`, with `only` equal to it, or "video"
    // while a video is recorded; in order.
    std::vector<Step> filterSteps(std::string_view platform, bool recordingVideo) const;
    // The riff of that name in `riffs`, else the main riff.
    const Riff& riffNamed(std::string_view name) const;
    // "Basics 3" with a series and a number, "Basics" with a series alone, none without a series.
    std::optional<std::string> seriesLabel() const;
    // The series label and the title joined by " · ", else the title.
    std::string menuTitle() const;
};

// The readers of the music records, over a value of a lesson file (for tests and the probe): the
// text of one riff or performance object, with errors at paths from that object.
Lesson::Riff readLessonRiff(std::string_view bytes);
Lesson::Performance readLessonPerformance(std::string_view bytes);

} // namespace vl
