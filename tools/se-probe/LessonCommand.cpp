// se-probe lesson: lesson files through the same reader and clip conversions the application uses.
//   lesson check [PATH…]        a file: "OK MENU TITLE", or "FILE: PATH: MESSAGE" and exit status 1;
//                               a folder: "MENU TITLE<TAB>FILE" per lesson in menu order, then
//                               "FILE: MESSAGE" per file left out (status 1 when one was); no path:
//                               the application's lesson folder
//   lesson folder               the application's lesson folder (status 1 when it has none)
//   lesson text TEXT            "spoken: ", "card: " and "clip: " lines for a step's text
//   lesson riff FILE [--name N] [--times K]
//                               the clip of the lesson's riff (or its riff named N), K times over
//                               (at most 16, as a lesson's "riff" action)
//   lesson perform FILE [--name N] [--from S] [--to S] [--tracks A,B]
//                               {"seconds": …, "parts": [{"name": …, "clip": …}]} of its performance
//   lesson start FILE           the JSON of the sound the lesson starts from
//   lesson run FILE [--timing live|instant] [--steps N] [--learner STEP] [--turn S] [--press OP@T,…]
//                   [--record OUT.wav] [-o OUT.vlpatch]
//                               the lesson played by the lesson runner (LessonRunCommand.cpp)
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "app/lessons/Lesson.h"
#include "app/lessons/LessonLibrary.h"
#include "app/lessons/LessonNarration.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace probe {

namespace {

// The lesson in FILE; none (said on standard output for check, else standard error) when it does
// not read.
std::optional<vl::Lesson> readLessonFile(std::string_view path, bool quietOnStandardOutput) {
    std::string bytes;
    if (!readFileBytes(path, vl::Lesson::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return std::nullopt;
    }
    try {
        return vl::Lesson::read(bytes);
    } catch (const vl::LessonReadError& error) {
        std::FILE* out = quietOnStandardOutput ? stdout : stderr;
        std::fprintf(out, "%.*s: %s\n", int(path.size()), path.data(), error.what());
        return std::nullopt;
    }
}

// The value of "--key VALUE" among the options after the file; none when absent. False when an
// option is unknown or lacks its value.
struct Options {
    std::optional<std::string> name, times, from, to, tracks;
};

bool readOptions(Args args, Options& options) {
    for (std::size_t index = 0; index < args.size(); index += 2) {
        if (index + 1 >= args.size())
            return false;
        const std::string value(args[index + 1]);
        if (args[index] == "--name") options.name = value;
        else if (args[index] == "--times") options.times = value;
        else if (args[index] == "--from") options.from = value;
        else if (args[index] == "--to") options.to = value;
        else if (args[index] == "--tracks") options.tracks = value;
        else return false;
    }
    return true;
}

std::optional<double> number(const std::optional<std::string>& text, bool& ok) {
    if (!text)
        return std::nullopt;
    double value = 0;
    if (!parseNumber(*text, value))
        ok = false;
    return value;
}

std::vector<std::string> commaSeparated(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// One path of "lesson check": a folder's library or one file. False when anything was left out.
bool checkPath(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        const auto lesson = readLessonFile(path.string(), true);
        if (lesson)
            std::printf("OK %s\n", lesson->menuTitle().c_str());
        return lesson.has_value();
    }
    const vl::LessonLibrary library = vl::LessonLibrary::load(path);
    for (const auto& entry : library.lessons)
        std::printf("%s\t%s\n", entry.lesson.menuTitle().c_str(), entry.file.string().c_str());
    for (const auto& leftOut : library.leftOut)
        std::printf("%s: %s\n", leftOut.file.string().c_str(), leftOut.message.c_str());
    return library.leftOut.empty();
}

} // namespace

int lessonCommand(Args args) {
    if (args.empty())
        return 2;
    const std::string_view what = args[0];
    if (what == "check") {
        if (args.size() == 1) {
            const auto& folder = vl::lessonContentFolder();
            if (!folder) {
                std::fprintf(stderr, "se-probe: there is no lesson folder\n");
                return 1;
            }
            return checkPath(*folder) ? 0 : 1;
        }
        bool allRead = true;
        for (const std::string_view path : args.subspan(1))
            allRead = checkPath(std::filesystem::path(path)) && allRead;
        return allRead ? 0 : 1;
    }
    if (what == "folder") {
        if (args.size() != 1)
            return 2;
        const auto& folder = vl::lessonContentFolder();
        if (!folder) {
            std::fprintf(stderr, "se-probe: there is no lesson folder\n");
            return 1;
        }
        std::printf("%s\n", folder->string().c_str());
        return 0;
    }
    if (what == "text") {
        if (args.size() != 2)
            return 2;
        const std::string spoken = vl::spokenText(args[1]);
        std::printf("spoken: %s\ncard: %s\nclip: %s\n", spoken.c_str(), vl::cardText(args[1]).c_str(),
                    vl::narrationFileName(spoken).c_str());
        return 0;
    }
    if (what == "run")
        return lessonRunCommand(args.subspan(1));
    if (args.size() < 2)
        return 2;
    const std::string_view path = args[1];
    Options options;
    if (!readOptions(args.subspan(2), options))
        return 2;
    if (what == "riff") {
        int times = 1;
        if (options.times && !parseNumber(*options.times, times))
            return 2;
        const auto lesson = readLessonFile(path, false);
        if (!lesson)
            return 1;
        const vl::Lesson::Riff& riff = options.name ? lesson->riffNamed(*options.name) : lesson->riff;
        // Held to what a lesson's "riff" action may ask: a clip holds every repetition.
        times = int(std::min<std::int64_t>(times, vl::LessonAction::maxRiffTimes));
        std::printf("%s\n", riff.makeClip(times).jsonData().c_str());
        return 0;
    }
    if (what == "perform") {
        bool ok = true;
        const auto from = number(options.from, ok);
        const auto to = number(options.to, ok);
        if (!ok)
            return 2;
        std::optional<std::vector<std::string>> tracks;
        if (options.tracks)
            tracks = commaSeparated(*options.tracks);
        const auto lesson = readLessonFile(path, false);
        if (!lesson)
            return 1;
        const vl::Lesson::Performance* performance = lesson->performance ? &*lesson->performance : nullptr;
        if (options.name) {
            performance = nullptr;
            if (lesson->performances)
                if (const auto found = lesson->performances->find(*options.name); found != lesson->performances->end())
                    performance = &found->second;
        }
        if (!performance) {
            std::fprintf(stderr, "se-probe: the lesson has no performance%s%s\n", options.name ? " named " : "",
                         options.name.value_or("").c_str());
            return 1;
        }
        const auto clips = performance->makeClips(from, to, tracks);
        nlohmann::ordered_json out;
        out["seconds"] = clips.seconds;
        out["parts"] = nlohmann::ordered_json::array();
        for (const auto& [name, clip] : clips.parts)
            out["parts"].push_back({{"name", name ? nlohmann::ordered_json(*name) : nullptr},
                                    {"clip", nlohmann::ordered_json::parse(clip.jsonData())}});
        std::printf("%s\n", out.dump(2).c_str());
        return 0;
    }
    if (what == "start") {
        if (args.size() != 2)
            return 2;
        const auto lesson = readLessonFile(path, false);
        if (!lesson)
            return 1;
        std::printf("%s\n", lesson->startPatch().encoded().c_str());
        return 0;
    }
    return 2;
}

} // namespace probe
