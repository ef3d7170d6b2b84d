/*
 * Loads the lesson files of a folder into a library in a fixed order and records each file it
 * leaves out with a reason. load takes only .json entries, reads each whole within
 * Lesson::maxFileBytes and parses it with Lesson::read. It then sorts the lessons by series, then
 * number, then title, comparing texts as code points after canonical composition. Lesson::all
 * loads the bundled LessonContent folder once and keeps its lessons in that order.
 */
#include "app/lessons/LessonLibrary.h"

#include "platform/foundation/Resources.h"

#include <QString>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <tuple>

namespace vl {

namespace {

// The text as code points after canonical composition.
std::u32string composed(std::string_view text) {
    // NFC makes a precomposed letter and its base-plus-combining-mark spelling compare equal.
    return QString::fromUtf8(text.data(), qsizetype(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdU32String();
}

// The whole file, or none when it cannot be read or is past the limit (then `tooLarge`).
std::optional<std::string> fileBytes(const std::filesystem::path& file, bool& tooLarge) {
    tooLarge = false;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file whose size cannot be read counts as unreadable, with tooLarge left false.
    if (error)
        return std::nullopt;
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (size > Lesson::maxFileBytes) {
        tooLarge = true;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(size, '\0');
    in.read(bytes.data(), std::streamsize(size));
    // A short read, such as a file that shrank after file_size, counts as unreadable rather than
    // yielding a truncated text.
    if (std::size_t(in.gcount()) != size)
        return std::nullopt;
    return bytes;
}

} // namespace

int compareLessonTexts(std::string_view a, std::string_view b) {
    // Byte-equal texts skip normalization.
    if (a == b)
        return 0;
    const std::u32string left = composed(a), right = composed(b);
    // Comparison is by code point value, not by locale: "Z" comes before "a".
    return left < right ? -1 : left > right ? 1 : 0;
}

bool lessonComesBefore(const Lesson& a, const Lesson& b) {
    // A missing series sorts as the empty text, so lessons without one come first; a missing
    // number sorts as 0.
    if (const int series = compareLessonTexts(a.series.value_or(""), b.series.value_or("")); series != 0)
        return series < 0;
    if (const auto left = a.number.value_or(0), right = b.number.value_or(0); left != right)
        return left < right;
    return compareLessonTexts(a.title, b.title) < 0;
}

LessonLibrary LessonLibrary::load(const std::filesystem::path& folder) {
    LessonLibrary library;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().extension() == ".json")
            files.push_back(entry->path());
    // Any error while listing the folder yields an empty library with no left-out entries.
    if (error)
        return {};
    // Sorting paths first makes leftOut's order, and the order of lessons with equal keys, follow
    // the file paths.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        bool tooLarge = false;
        const auto bytes = fileBytes(file, tooLarge);
        if (!bytes) {
            library.leftOut.push_back({file, tooLarge ? "The file is larger than 4 MiB." : "The file cannot be read."});
            continue;
        }
        try {
            library.lessons.push_back({Lesson::read(*bytes), file});
        } catch (const LessonReadError& refusal) {
            // A refused file is kept aside with the reader's message, which includes the value's
            // path when there is one.
            library.leftOut.push_back({file, refusal.what()});
        }
    }
    // Each lesson's texts composed once, not at every comparison.
    struct Key {
        std::u32string series;
        std::int64_t number;
        std::u32string title;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(library.lessons.size());
    for (std::size_t index = 0; index < library.lessons.size(); ++index) {
        const Lesson& lesson = library.lessons[index].lesson;
        keys.push_back({composed(lesson.series.value_or("")), lesson.number.value_or(0), composed(lesson.title), index});
    }
    // The same order as lessonComesBefore; the index is left out of the comparison, and
    // stable_sort keeps equal keys in path order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.series, a.number, a.title) < std::tie(b.series, b.number, b.title);
    });
    std::vector<Entry> sorted;
    sorted.reserve(keys.size());
    // Entries move out by index into the new order, leaving moved-from entries in the old vector
    // until it is replaced.
    for (const Key& key : keys)
        sorted.push_back(std::move(library.lessons[key.index]));
    library.lessons = std::move(sorted);
    return library;
}

const std::optional<std::filesystem::path>& lessonContentFolder() {
    // Resolved once per process; a missing resource or one that is not a directory gives none, and
    // then all() is empty.
    static const std::optional<std::filesystem::path> folder = [] {
        const QString path = resourcePath(QStringLiteral("LessonContent"));
        std::error_code error;
        if (path.isEmpty() || !std::filesystem::is_directory(path.toStdString(), error))
            return std::optional<std::filesystem::path>();
        return std::optional<std::filesystem::path>(path.toStdString());
    }();
    return folder;
}

const std::vector<Lesson>& Lesson::all() {
    // Loaded on the first call and never reloaded; the files left out are dropped here without a
    // report.
    static const std::vector<Lesson> library = [] {
        std::vector<Lesson> lessons;
        if (const auto& folder = lessonContentFolder())
            for (LessonLibrary::Entry& entry : LessonLibrary::load(*folder).lessons)
                lessons.push_back(std::move(entry.lesson));
        return lessons;
    }();
    return library;
}

} // namespace vl
