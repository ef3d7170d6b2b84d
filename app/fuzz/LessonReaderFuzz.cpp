// Feeds arbitrary bytes to the lesson reader. Whatever it is given, the reader must return a lesson or
// throw LessonReadError (nothing else, no crash, no undefined behaviour); a lesson it returns must
// give its clips, steps, titles, narration texts and clip names without failing.
#include "app/lessons/Lesson.h"
#include "app/lessons/LessonNarration.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <optional>

namespace {

constexpr const char* target = "lesson_reader_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<vl::Lesson> lesson;
    try {
        lesson = vl::Lesson::read(vlfuzz::textOf(data, size));
    } catch (const vl::LessonReadError&) {
        return 0;
    }
    (void)lesson->menuTitle();
    (void)lesson->filterSteps(vl::Lesson::platformName, size % 2 == 0);
    (void)lesson->usesSong();
    (void)lesson->needsInstrumentPlugin();
    for (const vl::Lesson::Step& step : lesson->steps) {
        const std::string spoken = vl::spokenText(step.text);
        (void)vl::cardText(step.text);
        (void)vl::narrationFileName(spoken);
        for (const vl::Lesson::Cue& cue : step.actions)
            if (const auto* play = cue.action.get<vl::LessonAction::Play>())
                (void)play->notes.makeClip();
    }
    // A riff's clip holds every note of every bar once a repetition: two passes at most here.
    (void)lesson->riff.makeClip(2);
    if (lesson->performance) {
        (void)lesson->performance->makeClips();
        (void)lesson->performance->makeClips(1.0, 4.0, std::vector<std::string>{"lead"});
    }
    return 0;
}
