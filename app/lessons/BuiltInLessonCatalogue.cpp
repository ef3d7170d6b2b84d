/*
 * Offers the built-in lessons as menu entries and builds a runner for the one chosen. The
 * constructor takes lessons from a given folder's library, or from the compiled-in list with the
 * default content folder. lessons() turns each lesson into a LessonEntry. makeLesson finds a
 * lesson by id and assembles a BuiltInLessonRunner from the session's LessonSetup and the
 * catalogue's options: clock, narration, performer and a hook that sees every runner made.
 */
#include "app/lessons/BuiltInLessonCatalogue.h"

#include "app/audio/AudioHost.h"

#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LessonLibrary.h"
#include "app/lessons/LessonNarration.h"

#include <algorithm>

namespace vl {

BuiltInLessonCatalogue::BuiltInLessonCatalogue(Options options)
    : folder_(options.folder ? std::move(options.folder) : lessonContentFolder()), clock_(options.clock),
      performer_(std::move(options.performer)), silent_(options.silent), made_(std::move(options.made)) {
    // With a folder, the library loaded from it supplies the lessons; otherwise Lesson::all()
    // does.
    if (options.folder) {
        for (LessonLibrary::Entry& entry : LessonLibrary::load(*folder_).lessons)
            lessons_.push_back(std::move(entry.lesson));
    } else {
        lessons_ = Lesson::all();
    }
}

BuiltInLessonCatalogue::BuiltInLessonCatalogue() : BuiltInLessonCatalogue(Options{}) {}

LessonEntry BuiltInLessonCatalogue::entry(const Lesson& lesson) {
    LessonEntry entry;
    entry.id = lesson.id;
    entry.title = lesson.title;
    entry.menuTitle = lesson.menuTitle();
    entry.patchName = lesson.patchName;
    entry.needsInstrumentPlugin = lesson.needsInstrumentPlugin();
    entry.usesSong = lesson.usesSong();
    entry.startPatch = lesson.startPatch();
    return entry;
}

std::vector<LessonEntry> BuiltInLessonCatalogue::lessons() const {
    std::vector<LessonEntry> entries;
    entries.reserve(lessons_.size());
    for (const Lesson& lesson : lessons_) entries.push_back(entry(lesson));
    return entries;
}

std::shared_ptr<LessonRunner> BuiltInLessonCatalogue::makeLesson(const LessonEntry& entry, LessonSetup setup) {
    auto found = std::find_if(lessons_.begin(), lessons_.end(), [&](const Lesson& lesson) { return lesson.id == entry.id; });
    // An id not in this catalogue yields no runner.
    if (found == lessons_.end()) return nullptr;
    BuiltInLessonRunner::Setup runnerSetup{.model = setup.model};
    runnerSetup.transport = &setup.transport;
    // The catalogue's clock is used when one was given, else Clock::current().
    runnerSetup.voice = std::make_unique<EngineLessonVoice>(setup.audio, clock_ ? *clock_ : Clock::current());
    runnerSetup.timing = BuiltInLessonRunner::Timing::live;
    runnerSetup.recording = setup.recording;
    // Narration clips are only looked up when not silent; the folder is captured by value.
    if (!silent_)
        runnerSetup.audio = [folder = folder_](const Lesson::Step&, const std::string& text) {
            return narrationClipPath(text, folder);
        };
    runnerSetup.folder = folder_;
    runnerSetup.duck = std::move(setup.duck);
    runnerSetup.show = std::move(setup.show);
    // The session's audio host outlives every runner it makes.
    runnerSetup.setListenAs = [audio = &setup.audio](EngineMixer::Monitor mode) { audio->setListenAs(mode); };
    runnerSetup.clock = clock_;
    // The window is asked for the rack through the runner's signal; the flow canvas never leaves.
    auto self = std::make_shared<LessonRunner*>(nullptr);
    runnerSetup.show = [self, show = std::move(runnerSetup.show)](BuiltInLessonRunner::Screen screen) {
        if (show) show(screen);
        if (screen == BuiltInLessonRunner::Screen::knobs && *self != nullptr) Q_EMIT (*self)->knobsWanted();
    };
    // The performer factory is called once for each runner made.
    if (performer_) runnerSetup.performer = performer_();
    auto runner = std::make_shared<BuiltInLessonRunner>(*found, std::move(runnerSetup));
    *self = runner.get();
    // The hook sees the runner before the caller receives it.
    if (made_) made_(*runner);
    return runner;
}

} // namespace vl
