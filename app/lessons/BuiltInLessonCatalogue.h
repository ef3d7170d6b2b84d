// The lessons the application ships: those of the lesson folder in menu order, each played by a
// BuiltInLessonRunner over the session's model, transport and audio host. The session cannot make
// these runners itself (the runner is built over the session's model), so the program hands this
// catalogue to the session (AppSession::Options::builtInLessons). It lists no tutorials: the
// application's catalogue makes those.
//
// Threads: main thread.
#pragma once

#include "app/lessons/Lesson.h"
#include "app/shell/LessonRunner.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

class LessonPerformer;
class BuiltInLessonRunner;

class BuiltInLessonCatalogue final : public LessonCatalogue {
public:
    struct Options {
        // The lesson folder (its lessons and their narration clips); none: the application's.
        std::optional<std::filesystem::path> folder;
        // The clock the runners' steps and waits run on; none: the current one.
        Clock* clock = nullptr;
        // Makes the performer that acts a runner's live cues out over the window; none: live cues
        // wait their lead time and apply.
        std::function<std::unique_ptr<LessonPerformer>()> performer{};
        // Narration timed silently at reading pace, its clips left unplayed (the probe's pictures).
        bool silent = false;
        // Told of every runner made, before it starts (the probe follows its events).
        std::function<void(BuiltInLessonRunner&)> made{};
    };

    explicit BuiltInLessonCatalogue(Options options);
    BuiltInLessonCatalogue();

    std::vector<LessonEntry> lessons() const override;
    std::vector<TutorialEntry> tutorials() const override { return {}; }
    // A BuiltInLessonRunner for the lesson with the entry's id, live, its narration clips from the
    // lesson folder played on the audio host's narrator, its listening mode the audio host's; none
    // when the catalogue has no such lesson.
    std::shared_ptr<LessonRunner> makeLesson(const LessonEntry& lesson, LessonSetup setup) override;
    std::shared_ptr<TutorialRunner> makeTutorial(std::string_view, TutorialSetup) override { return nullptr; }

    // The entry the menu shows for a lesson.
    static LessonEntry entry(const Lesson& lesson);

private:
    std::optional<std::filesystem::path> folder_;
    Clock* clock_ = nullptr;
    std::function<std::unique_ptr<LessonPerformer>()> performer_;
    bool silent_ = false;
    std::function<void(BuiltInLessonRunner&)> made_;
    std::vector<Lesson> lessons_;
};

} // namespace vl
