// vellora-lesson-voice SOURCE OUTPUT CACHE: builds the lesson folder OUTPUT from the lesson files in
// SOURCE, with a narration clip for every step (LessonVoiceBuild.h). Says what it made, kept and
// removed; a lesson that does not read, or a voice that cannot speak, ends with its message and
// status 1.
#include "tools/lesson-voice/LessonVoiceBuild.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vellora-lesson-voice SOURCE OUTPUT CACHE\n");
        return 2;
    }
    try {
        vl::lessonvoice::Speaker speaker;
        const auto report = vl::lessonvoice::buildLessonContent(argv[1], argv[2], argv[3], speaker);
        std::printf("lesson voice: %d clips made, %d kept, %d files removed\n", report.made, report.kept,
                    report.removed);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vellora-lesson-voice: %s\n", error.what());
        return 1;
    }
}
