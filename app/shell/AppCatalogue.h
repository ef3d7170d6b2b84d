// The application's catalogue of lessons and tutorials: the lessons of the catalogue it is given
// (none by default), and the sixteen built-in tutorials with the user's saved progress, whose
// runners it makes.
//
// Threads: main thread.
#pragma once

#include "app/shell/LessonRunner.h"

#include <memory>

namespace vl {

class Settings;
class TutorialProgress;

class AppCatalogue final : public LessonCatalogue {
public:
    // The progress over the settings (none stored with "-VLLibraryDirectory"); lessons from the
    // catalogue given, else none.
    explicit AppCatalogue(Settings& settings, std::shared_ptr<LessonCatalogue> lessons = nullptr);
    ~AppCatalogue() override;

    std::vector<LessonEntry> lessons() const override;
    std::vector<TutorialEntry> tutorials() const override;
    std::shared_ptr<LessonRunner> makeLesson(const LessonEntry& lesson, LessonSetup setup) override;
    // A BuiltInTutorialRunner over the shared progress, in phase offer when the setup asks.
    std::shared_ptr<TutorialRunner> makeTutorial(std::string_view id, TutorialSetup setup) override;

    TutorialProgress& progress() const { return *progress_; }

private:
    std::unique_ptr<TutorialProgress> progress_;
    std::shared_ptr<LessonCatalogue> lessons_;
};

} // namespace vl
