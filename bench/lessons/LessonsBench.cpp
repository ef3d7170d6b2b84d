// The lesson library against the work it cannot avoid, on a folder of 50 lesson files of 40 steps
// (each step a narrated text with marks and two or three cues of the common verbs; a riff, named
// riffs and a performance a lesson):
// - BM_LessonLibrary: LessonLibrary::load of the folder: every file read, parsed, checked into
//   typed records and sorted into menu order; "ratio" is its time over BM_LessonJsonParse's, to stay
//   within 1.5;
// - BM_LessonJsonParse: the same files read and parsed with nlohmann-json alone;
// - BM_LessonLibraryShipped: LessonLibrary::load of the lesson folder the build makes (the ten
//   lessons among their narration clips), which Help › Lessons waits for: well under 10 ms.
#include "app/lessons/LessonLibrary.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int lessonCount = 50;
constexpr int stepCount = 40;

json cuesOf(int step) {
    const std::string module = "filter" + std::to_string(step % 3);
    switch (step % 8) {
    case 0: return json::array({{{"loop", "start"}}, {{"point", module}, {"at", "here"}}});
    case 1: return json::array({{{"set", module + ".cutoff"}, {"values", {300, 1200, 800}}, {"over", 2.5}},
                                {{"pause", 1}}});
    case 2: return json::array({{{"add", "filter.svf@1"}, {"as", "f2"}, {"params", {{"cutoff", 900}, {"resonance", 0.3}}}},
                                {{"connect", {"osc1.out", "f2.in"}}, {"quick", true}}});
    case 3: return json::array({{{"play", {48, 55, 60, 64}}, {"for", 3}, {"strum", 0.15}}, {{"narration", true}}});
    case 4: return json::array({{{"insert", "delay@1"}, {"on", {"vca2.out", "out.in"}}, {"instant", true}},
                                {{"analyzer", "out"}, {"view", "spectrum"}, {"hz", 440}, {"label", "A"}},
                                {{"rest", true}}});
    case 5: return json::array({{{"track", "empty"}, {"name", "Drums"}, {"params", {{"osc.wave", 2}}}},
                                {{"mute", "Drums"}, {"on", false}}, {{"transport", "play"}}});
    case 6: return json::array({{{"useRiff", "slow"}, {"bar", true}}, {{"perform", true}, {"from", 0}, {"to", 4}}});
    default: return json::array({{{"code", "type"}, {"text", "cutoff: 800"}, {"pace", 0.05}},
                                 {{"hover", "node." + module}}});
    }
}

std::string lessonFile(int index) {
    json steps = json::array();
    for (int step = 0; step < stepCount; ++step)
        steps.push_back({{"text", "Step " + std::to_string(step) + " of this lesson shows one more thing "
                                  "about the sound. {here}Listen to how it [gently] changes."},
                         {"marks", {{"here", 1.5}}},
                         {"duck", step % 2 == 0},
                         {"actions", cuesOf(step + index)}});
    json riff = {{"tempo", 110},
                 {"bars", json::array({json::array({36, nullptr, json::array({36, 43}), nullptr, 48, nullptr, 36,
                                                    nullptr, 39, nullptr, 36, nullptr, 43, nullptr, 41, nullptr})})},
                 {"accents", {0, 8}},
                 {"holds", {{"4", 0.5}}}};
    json performance = {{"grid", 0.5}, {"notes", json::array()}};
    for (int note = 0; note < 64; ++note)
        performance["notes"].push_back({note * 0.25, 48 + note % 12, 0.2, 0.8});
    return json{{"id", "lesson" + std::to_string(index)},
                {"title", "Lesson " + std::to_string(index)},
                {"series", index % 2 ? "Basics" : "Sound design"},
                {"number", index % 7},
                {"summary", "What this lesson teaches."},
                {"patchName", "My sound"},
                {"startSound", "round-saw-bass"},
                {"riff", riff},
                {"riffs", {{"slow", riff}}},
                {"performance", performance},
                {"steps", steps}}
        .dump(1);
}

const std::filesystem::path& lessonFolder() {
    static QTemporaryDir dir;
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = dir.path().toStdString();
        for (int index = 0; index < lessonCount; ++index)
            std::ofstream(path / ("lesson-" + std::to_string(index) + ".json"), std::ios::binary) << lessonFile(index);
        return path;
    }();
    return folder;
}

// Every lesson file of the folder read and parsed with nlohmann-json alone.
std::size_t parseWithJsonAlone(const std::filesystem::path& folder) {
    std::size_t values = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        values += json::parse(bytes).size();
    }
    return values;
}

// The time of `first` over the time of `second`, the two run in turn for a second in all, so that a
// change of the machine's load between them weighs on both alike.
template <class First, class Second>
double interleavedRatio(First first, Second second, double& secondSeconds) {
    Clock::duration firstSpent{}, secondSpent{};
    int rounds = 0;
    while (firstSpent + secondSpent < std::chrono::seconds(1) || rounds < 5) {
        Clock::time_point start = Clock::now();
        first();
        firstSpent += Clock::now() - start;
        start = Clock::now();
        second();
        secondSpent += Clock::now() - start;
        ++rounds;
    }
    secondSeconds = std::chrono::duration<double>(secondSpent).count() / rounds;
    return std::chrono::duration<double>(firstSpent).count() / std::chrono::duration<double>(secondSpent).count();
}

void BM_LessonLibrary(benchmark::State& state) {
    const std::filesystem::path& folder = lessonFolder();
    std::size_t lessons = 0;
    for (auto _ : state) {
        const vl::LessonLibrary library = vl::LessonLibrary::load(folder);
        lessons = library.lessons.size();
        benchmark::DoNotOptimize(lessons);
    }
    if (lessons != lessonCount)
        return state.SkipWithError("a generated lesson did not read");
    double parse = 0;
    const double ratio = interleavedRatio([&] { benchmark::DoNotOptimize(vl::LessonLibrary::load(folder)); },
                                          [&] { benchmark::DoNotOptimize(parseWithJsonAlone(folder)); }, parse);
    state.counters["lessons"] = double(lessons);
    state.counters["json_ms"] = parse * 1e3;
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_LessonLibrary)->Unit(benchmark::kMillisecond);

void BM_LessonLibraryShipped(benchmark::State& state) {
    const std::filesystem::path folder = VL_SHIPPED_LESSONS;
    std::size_t lessons = 0;
    for (auto _ : state) {
        const vl::LessonLibrary library = vl::LessonLibrary::load(folder);
        lessons = library.lessons.size();
        benchmark::DoNotOptimize(lessons);
    }
    if (lessons == 0)
        return state.SkipWithError("no lessons in the built lesson folder");
    state.counters["lessons"] = double(lessons);
}
BENCHMARK(BM_LessonLibraryShipped)->Unit(benchmark::kMillisecond);

void BM_LessonJsonParse(benchmark::State& state) {
    const std::filesystem::path& folder = lessonFolder();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseWithJsonAlone(folder));
}
BENCHMARK(BM_LessonJsonParse)->Unit(benchmark::kMillisecond);

} // namespace

// As in the manual's benchmark: glibc would give the memory of each read library back to the system
// after every iteration, and taking it again page by page costs a virtual machine more than the
// reading itself. The application reads the library once; both readers keep the freed memory alike.
int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
