/*
 * Lessons come from the wrapped catalogue, and tutorials come from Tutorial::all() with a finished
 * flag taken from the TutorialProgress built over the settings. Each runner it makes for a
 * tutorial is given that same progress object.
 */
#include "app/shell/AppCatalogue.h"

#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialProgress.h"

namespace vl {

AppCatalogue::AppCatalogue(Settings& settings, std::shared_ptr<LessonCatalogue> lessons)
    : progress_(TutorialProgress::forApplication(settings)),
      lessons_(lessons ? std::move(lessons) : std::make_shared<EmptyLessonCatalogue>()) {}

AppCatalogue::~AppCatalogue() = default;

std::vector<LessonEntry> AppCatalogue::lessons() const { return lessons_->lessons(); }

std::vector<TutorialEntry> AppCatalogue::tutorials() const {
    std::vector<TutorialEntry> entries;
    for (const Tutorial& tutorial : Tutorial::all())
        entries.push_back({tutorial.id, tutorial.title, progress_->finished().contains(tutorial.id)});
    return entries;
}

std::shared_ptr<LessonRunner> AppCatalogue::makeLesson(const LessonEntry& lesson, LessonSetup setup) {
    return lessons_->makeLesson(lesson, std::move(setup));
}

std::shared_ptr<TutorialRunner> AppCatalogue::makeTutorial(std::string_view id, TutorialSetup setup) {
    const Tutorial* tutorial = Tutorial::find(id);
    // An unknown id gives nullptr, and every caller in the session checks for it before replacing
    // the running tutorial.
    if (tutorial == nullptr) return nullptr;
    // The runner gets a plain pointer to the progress this catalogue owns.
    return std::make_shared<BuiltInTutorialRunner>(
        *tutorial, setup.offer ? BuiltInTutorialRunner::Phase::offer : BuiltInTutorialRunner::Phase::step, setup.model,
        std::move(setup.perform), progress_.get(), std::move(setup.sideBySide),
        setup.clock != nullptr ? *setup.clock : Clock::current());
}

} // namespace vl
