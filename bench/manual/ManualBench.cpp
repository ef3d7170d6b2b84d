// The manual's costs against the work it cannot avoid, on the shipped manual (the build's
// share/vellora/manual/manual.md, or the file MANUAL_BENCH_FILE names):
// - BM_ManualParse: Manual::parse of the whole text (sections, blocks, links, search texts and their
//   folded forms) against md4c parsing the same text with tables and strike-through; "ratio" is
//   the reader's time over md4c's, to stay within 3;
// - BM_ManualSearch: a two-word query over it, ranked with snippets; to stay under 2 ms.
#include "app/manual/Manual.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const std::string& manualText() {
    static const std::string text = [] {
        // MANUAL_BENCH_FILE measures another text (a draft of the manual) instead.
        const char* other = std::getenv("MANUAL_BENCH_FILE");
        std::ifstream file(other != nullptr && *other != '\0' ? other : VL_MANUAL_FILE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return text;
}

int ignoreBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int ignoreSpan(MD_SPANTYPE, void*, void*) {
    return 0;
}
int countText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* userdata) {
    *static_cast<std::size_t*>(userdata) += size;
    return 0;
}

std::size_t parseWithMD4C(const std::string& text) {
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = ignoreBlock;
    parser.leave_block = ignoreBlock;
    parser.enter_span = ignoreSpan;
    parser.leave_span = ignoreSpan;
    parser.text = countText;
    std::size_t characters = 0;
    md_parse(text.data(), MD_SIZE(text.size()), &parser, &characters);
    return characters;
}

// Seconds per call of the work, over enough calls to last about 0.2 s.
template <class Work>
double secondsPerCall(Work work) {
    int calls = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration spent{};
    while (spent < std::chrono::milliseconds(200)) {
        work();
        ++calls;
        spent = Clock::now() - start;
    }
    return std::chrono::duration<double>(spent).count() / calls;
}

void BM_ManualParse(benchmark::State& state) {
    const std::string& text = manualText();
    if (text.empty()) return state.SkipWithError("the shipped manual is missing: build vl_manual_text");
    std::size_t sections = 0;
    for (auto _ : state) {
        const vl::Manual manual = vl::Manual::parse(text);
        sections = manual.sections.size();
        benchmark::DoNotOptimize(sections);
    }
    const double reader = secondsPerCall([&] { benchmark::DoNotOptimize(vl::Manual::parse(text)); });
    const double md4c = secondsPerCall([&] { benchmark::DoNotOptimize(parseWithMD4C(text)); });
    state.counters["bytes"] = double(text.size());
    state.counters["sections"] = double(sections);
    state.counters["md4c_us"] = md4c * 1e6;
    state.counters["ratio"] = reader / md4c;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ManualParse)->Unit(benchmark::kMicrosecond);

void BM_MD4CParse(benchmark::State& state) {
    const std::string& text = manualText();
    for (auto _ : state) benchmark::DoNotOptimize(parseWithMD4C(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_MD4CParse)->Unit(benchmark::kMicrosecond);

void BM_ManualSearch(benchmark::State& state) {
    const std::string& text = manualText();
    if (text.empty()) return state.SkipWithError("the shipped manual is missing: build vl_manual_text");
    const vl::Manual manual = vl::Manual::parse(text);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = manual.search("filter cutoff").size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
    state.counters["sections"] = double(manual.sections.size());
}
BENCHMARK(BM_ManualSearch)->Unit(benchmark::kMicrosecond);

} // namespace

// The figures are of the reader's work: glibc gives the memory of a parsed manual back to the system
// after each iteration (its trim threshold), and on a virtual machine taking it again page by page
// costs more than the parse itself. The application reads the manual once, so the benchmark keeps
// the freed memory, for both parsers alike.
int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
