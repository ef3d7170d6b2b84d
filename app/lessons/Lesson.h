// A lesson: a scripted, narrated walk through the instrument, one JSON file in the lesson folder.
// Its steps carry the narration and the cues that act on the sound and the song; its riffs and
// performances are the music it plays. Lessons are only read, never written: readLesson applies every
// rule of the format and refuses the whole file at the first broken one, with the path of the
// offending value and a message for the lesson's writer (LessonReadError).
//
// Plain values; the readers are pure and run on any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/lessons/LessonAction.h"
#include "app/lessons/LessonMusic.h"
#include "app/lessons/LessonReadError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct Lesson {
    using Riff = LessonRiff;
    using Notes = LessonNotes;
    using Performance = LessonPerformance;
    using Action = LessonAction;
    using Cue = LessonCue;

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

    // The library of the application's lesson folder in menu order, read once on first use; the
    // files that do not read are left out (LessonLibrary.h).
    static const std::vector<Lesson>& all();

    // Reads a lesson file's text; throws LessonReadError at the first broken rule.
    static Lesson read(std::string_view bytes);

    // The sound the lesson starts from: `start`, else the start sound's design compiled with the id
    // "lesson." + id, else the default lesson sound (id "lesson.start"). Never fails.
    Patch startPatch() const;
    // The sound a lesson without `start` or a start sound begins from (id "lesson.start", name
    // "Lesson"): a basic oscillator into an amplifier at 0.3, the voices straight into the master.
    static const Patch& defaultLessonPatch();
    // The steps that play on `platform`: those with no `only`, with `only` equal to it, or "video"
    // while a video is recorded; in order.
    std::vector<Step> filterSteps(std::string_view platform, bool recordingVideo) const;
    // Whether any cue of any step (played here or not) acts on the song.
    bool usesSong() const;
    // Whether any cue adds a plug-in whose first wanted component is not an effect.
    bool needsInstrumentPlugin() const;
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
