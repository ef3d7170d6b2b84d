// The lesson library: every lesson file directly inside the lesson folder, "LessonContent" in the
// application's resource folder, read and put in menu order. A file that cannot be read or breaks a
// rule of the format is left out without a word to the user (the probe and the tests see why).
//
// Threads: any. The application's folder and library are each found and read once per run, under
// run-once initialisation; lesson files added during a run are seen at the next start.
#pragma once

#include "app/lessons/Lesson.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct LessonLibrary {
    struct Entry {
        Lesson lesson;
        std::filesystem::path file;
    };
    // A file left out and why: "The file is larger than 4 MiB.", the reader's "PATH: MESSAGE", or
    // "The file cannot be read.".
    struct LeftOut {
        std::filesystem::path file;
        std::string message;
    };

    std::vector<Entry> lessons;  // in library order
    std::vector<LeftOut> leftOut; // in listing order

    // Reads the files of a folder whose extension is exactly ".json" (not ".JSON"), in file-name
    // order; other entries (narration clips, plug-in states, folders) are passed over. Never fails:
    // a folder that cannot be listed gives an empty library.
    static LessonLibrary load(const std::filesystem::path& folder);
};

// The lesson folder, "LessonContent" in the resource folder, when it exists; found once.
const std::optional<std::filesystem::path>& lessonContentFolder();

// Library order: by series (none counts as the empty text), then number (none counts as 0), then
// title, texts compared by code points after canonical composition (NFC), so "Zebra" comes before
// "apple". Lessons equal in all three keep their listing order.
bool lessonComesBefore(const Lesson& a, const Lesson& b);
// The comparison of texts the library orders by: negative, zero or positive.
int compareLessonTexts(std::string_view a, std::string_view b);

} // namespace vl
