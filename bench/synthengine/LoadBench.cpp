// How loading grows with the size of a sound: sound files and patch texts come from other people,
// and the threads that load them are ones the interface waits for, so every step from a file to a
// playing sound must take time in proportion to what it is given. Each benchmark runs at sizes ten
// and a hundred times apart and prints the time per element ("per_element"), which should stay flat.
//
// The files are written twice: as the application writes them (indented, every key) and as an
// attacker would (the "Compact" benchmarks: no whitespace, short ids, nothing the reader does not
// require), the form that packs the most elements into a byte. Every load also reports the memory
// it takes beyond what loading a sound ten times smaller takes, per byte of file added
// ("marginal_per_byte"), beside its whole peak ("peak_MiB"). A refused size stays a point of its
// own, labelled with the refusal.
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "AllocationCount.h"
#include "ResidentMemory.h"
#include "testsupport/LoadShapes.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cctype>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using vl::Patch;
using vl::testsupport::chainOf;
using vl::testsupport::Ids;
using vl::testsupport::link;
using vl::testsupport::nested;
using vl::testsupport::node;
using vl::testsupport::parallelLinks;

// XY plots in a chain fed by the voices, its links listed from the last plot back to the first: each
// plot takes its section from the one before it, which a link further down the list decides.
Patch plotsLinkedBackwards(std::size_t count) {
    Patch sound;
    sound.id = "bench";
    sound.name = "Backwards";
    sound.nodes = {node("voices", "voices@1"), node("master", "master@1"), node("out", "out@1")};
    for (std::size_t i = 0; i < count; ++i) sound.nodes.push_back(node("xy" + std::to_string(i), "xyplot@1"));
    for (std::size_t i = count - 1; i > 0; --i)
        sound.links.push_back(link("l" + std::to_string(i), "xy" + std::to_string(i - 1), "x", "xy" + std::to_string(i), "x"));
    sound.links.push_back(link("in", "voices", "left", "xy0", "x"));
    sound.links.push_back(link("l", "voices", "left", "master", "left"));
    sound.links.push_back(link("r", "voices", "right", "master", "right"));
    return sound;
}

// Modules nested `depth` deep, each passing its input on through two parallel links: the paths
// double at every level, up to the most links a sound may join.
Patch doubling(int depth) {
    Patch::Node inner = node("m", "vca@1");
    std::string to = "m", port = "in";
    for (int level = 0; level < depth; ++level) {
        Patch::Group group{{node("in", std::string(Patch::groupInputType)), std::move(inner)}, {}, std::nullopt,
                           std::nullopt};
        for (int c = 0; c < 2; ++c) group.links.push_back(link("l" + std::to_string(c), "in", "out", to, port));
        inner = node("g", std::string(Patch::groupType));
        inner.setGroup(std::move(group));
        to = "g";
        port = "in";
    }
    Patch sound;
    sound.id = "bench";
    sound.name = "Doubling";
    sound.nodes = {node("x", "osc.sine@1"), std::move(inner), node("out", "out@1")};
    for (int c = 0; c < 2; ++c) sound.links.push_back(link("x" + std::to_string(c), "x", "out", to, port));
    return sound;
}

using vlbench::countPeakMemory;
using vlbench::residentBytes;
using vlbench::resetPeakMemory;

std::size_t elementsOf(const Patch& sound) {
    const Patch flat = sound.flattened();
    return flat.nodes.size() + flat.links.size();
}

// How a sound file is written: as the application writes it (two-space indentation, every key), or
// as compact as the reader takes it (no whitespace, and no "meta", whose absence reads as empty).
enum class Encoding { written, compact };

std::string fileOf(const Patch& sound, Encoding encoding) {
    if (encoding == Encoding::written) return sound.encoded();
    vl::Json document = sound.encodeToEncoder();
    document.erase("meta");
    return document.dump();
}

// The most memory one load of a file makes resident in a fresh engine, beyond the file itself: the
// file read, flattened, built and compiled, and the graph it hands over. The median of three.
double loadPeakBytes(const std::string& file) {
    std::array<double, 3> peaks{};
    for (double& peak : peaks) {
        vl::SynthEngine engine(256, 48000);
        resetPeakMemory();
        const std::size_t before = residentBytes("VmRSS");
        try {
            engine.load(Patch::decode(file));
        } catch (const vl::PatchError&) {
        }
        const std::size_t most = residentBytes("VmHWM");
        peak = most > before ? double(most - before) : 0.0;
    }
    std::sort(peaks.begin(), peaks.end());
    return peaks[1];
}

// A generated sound of a given size; the load benchmarks also load the size ten times smaller.
using Sound = std::function<Patch(std::size_t size)>;

// The whole load: reading the file, flattening, the builder and the compile. "peak_MiB" is the most
// memory a load of the file takes in a fresh engine and "marginal_per_byte" what that grows by per
// byte of file from the sound ten times smaller (none when `tenthToo` is false: a sound whose size
// does not scale so). "read" is the file read alone.
void loadFile(benchmark::State& state, const Sound& make, std::size_t size, Encoding encoding = Encoding::written,
              bool tenthToo = true) {
    const Patch sound = make(size);
    const std::string file = fileOf(sound, encoding);
    vl::SynthEngine engine(256, 48000);
    bool refused = false;
    for (auto _ : state) {
        try {
            engine.load(Patch::decode(file));
        } catch (const vl::PatchError& error) {
            if (!refused) state.SetLabel(error.what()); // why, so that a refusal is never mistaken for speed
            refused = true;
        }
        state.PauseTiming();
        engine.renderOffline(256, 256); // the audio thread takes the graph over, so the ring never fills
        state.ResumeTiming();
    }
    // One load more, its allocations counted: unlike the time, a figure the machine's load leaves
    // alone, and one that stays flat per element when the work does.
    double allocations = 0;
    {
        const vlbench::AllocationCount count;
        try {
            engine.load(Patch::decode(file));
        } catch (const vl::PatchError&) {
        }
        allocations = double(count.allocations());
    }
    engine.renderOffline(256, 256);
    const double peak = loadPeakBytes(file);
    state.counters["peak_MiB"] = peak / double(1 << 20);
    state.counters["peak_per_byte"] = peak / double(file.size());
    if (tenthToo && size >= 10) {
        const std::string tenth = fileOf(make(size / 10), encoding);
        state.counters["marginal_per_byte"] = (peak - loadPeakBytes(tenth)) / double(file.size() - tenth.size());
    }
    // The file read alone, without the engine's own memory for what it plays.
    countPeakMemory(
        state, file.size(),
        [&] {
            try {
                benchmark::DoNotOptimize(Patch::decode(file));
            } catch (const vl::PatchError&) {
            }
        },
        "read");
    const double elements = double(elementsOf(sound));
    state.counters["elements"] = elements;
    state.counters["bytes"] = double(file.size());
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["allocs_per_element"] = allocations / elements;
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadModulesInAChain(benchmark::State& state) {
    loadFile(state, [](std::size_t count) { return chainOf(count); }, std::size_t(state.range(0)));
}
BENCHMARK(BM_LoadModulesInAChain)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The chain by its elements (modules and links), written compactly: 100,000 elements load; 200,000
// pass the reader's million values and are refused.
void BM_LoadCompactChain(benchmark::State& state) {
    loadFile(
        state, [](std::size_t elements) { return chainOf((elements - 7) / 2, Ids::shortest); },
        std::size_t(state.range(0)), Encoding::compact);
}
BENCHMARK(BM_LoadCompactChain)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_LoadNestedModules(benchmark::State& state) {
    // 125 amplifiers a level: 2,500 to 10,000 flat elements.
    const int depth = int(state.range(0));
    loadFile(state, [depth](std::size_t members) { return nested(depth, int(members)); }, 125);
}
BENCHMARK(BM_LoadNestedModules)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// The same levels written compactly: the written file indents every level further, so that its
// size grows with the depth faster than the sound does.
void BM_LoadCompactNestedLevels(benchmark::State& state) {
    const int depth = int(state.range(0));
    loadFile(
        state, [depth](std::size_t members) { return nested(depth, int(members), Ids::shortest); }, 125,
        Encoding::compact);
}
BENCHMARK(BM_LoadCompactNestedLevels)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// Ten levels of nested modules by their flat elements, written compactly.
void BM_LoadCompactNestedModules(benchmark::State& state) {
    loadFile(
        state, [](std::size_t elements) { return nested(10, int(elements / 20), Ids::shortest); },
        std::size_t(state.range(0)), Encoding::compact);
}
BENCHMARK(BM_LoadCompactNestedModules)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Flattening alone, as the load does it (links counted first, nodes named for the engine), of the
// nested modules above: each level holds as many members, so the time per element must not grow
// with the depth.
void BM_FlattenNestedModules(benchmark::State& state) {
    const Patch sound = nested(int(state.range(0)), 125);
    for (auto _ : state) benchmark::DoNotOptimize(sound.flattenedForEngineUnderLinkLimit());
    state.counters["per_element"] = benchmark::Counter(
        double(elementsOf(sound)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlattenNestedModules)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_LoadPlotsLinkedBackwards(benchmark::State& state) {
    loadFile(state, plotsLinkedBackwards, std::size_t(state.range(0)));
}
BENCHMARK(BM_LoadPlotsLinkedBackwards)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_LoadParallelLinks(benchmark::State& state) {
    loadFile(state, [](std::size_t count) { return parallelLinks(count); }, std::size_t(state.range(0)));
}
BENCHMARK(BM_LoadParallelLinks)->Arg(1'000)->Arg(10'000)->Arg(99'999)->Unit(benchmark::kMillisecond);

// The parallel links by their elements (five modules and the links), written compactly: 100,000
// elements load; 100,005 hold the 100,000 links a sound may not reach and are refused.
void BM_LoadCompactParallelLinks(benchmark::State& state) {
    loadFile(
        state, [](std::size_t elements) { return parallelLinks(elements - 5, Ids::shortest); },
        std::size_t(state.range(0)), Encoding::compact);
}
BENCHMARK(BM_LoadCompactParallelLinks)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(100'005)
    ->Unit(benchmark::kMillisecond);

// A module of your own with `members` port members, half inputs and half outputs, and 7 links for
// every 8 of them between its ports and one amplifier inside: flattening joins every link through a
// port member with those on the other side of it.
Patch portMembers(std::size_t members) {
    Patch::Group group{{node("m", "vca@1")}, {}, std::nullopt, std::nullopt};
    const std::size_t half = members / 2;
    for (std::size_t i = 0; i < half; ++i) {
        group.nodes.push_back(node("i" + std::to_string(i), std::string(Patch::groupInputType)));
        group.nodes.push_back(node("o" + std::to_string(i), std::string(Patch::groupOutputType)));
    }
    for (std::size_t k = 0; k < members * 7 / 8; ++k) {
        const std::string at = std::to_string(k / 2 % half);
        if (k % 2 == 0) group.links.push_back(link("a" + std::to_string(k), "i" + at, "out", "m", "in"));
        else group.links.push_back(link("b" + std::to_string(k), "m", "out", "o" + at, "in"));
    }
    Patch::Node module = node("g", std::string(Patch::groupType));
    module.setGroup(std::move(group));
    Patch sound;
    sound.id = "bench";
    sound.name = "Ports";
    sound.nodes = {node("sine", "osc.sine@1"), std::move(module), node("out", "out@1")};
    sound.links = {link("x", "sine", "out", "g", "i0"), link("y", "g", "o0", "out", "in")};
    return sound;
}

// The sound as the engine takes it, without the file: flattening, the builder and the compile (a
// file this large would pass the reader's million values).
void BM_LoadPortMembers(benchmark::State& state) {
    const Patch sound = portMembers(std::size_t(state.range(0)));
    vl::SynthEngine engine(256, 48000);
    for (auto _ : state) {
        try {
            engine.load(sound);
        } catch (const vl::PatchError& error) {
            state.SetLabel(error.what());
        }
        state.PauseTiming();
        engine.renderOffline(256, 256);
        state.ResumeTiming();
    }
    const double elements = double(state.range(0)) * 15 / 8; // port members and the links inside
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadPortMembers)->Arg(800)->Arg(8'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

void BM_LoadDoublingModules(benchmark::State& state) {
    // Its size is set by the most links a sound may join, not by the depth: no tenth to compare with.
    loadFile(state, [](std::size_t depth) { return doubling(int(depth)); }, std::size_t(state.range(0)),
             Encoding::written, false);
}
BENCHMARK(BM_LoadDoublingModules)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

// Patch text of a chain of modules read back into a sound.
void BM_ReadPatchText(benchmark::State& state) {
    const Patch sound = chainOf(std::size_t(state.range(0)));
    const std::string text = vl::Vlpl::text(sound);
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(vl::Vlpl::parse(text, "id"));
        } catch (const vl::Vlpl::Problem& problem) {
            state.SetLabel(problem.what()); // refused: the text holds more links than a patch may
        }
    }
    countPeakMemory(state, text.size(), [&] {
        try {
            benchmark::DoNotOptimize(vl::Vlpl::parse(text, "id"));
        } catch (const vl::Vlpl::Problem&) {
        }
    });
    const double elements = double(sound.nodes.size() + sound.links.size());
    state.counters["bytes"] = double(text.size());
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadPatchText)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// And written from one.
void BM_WritePatchText(benchmark::State& state) {
    const Patch sound = chainOf(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vl::Vlpl::text(sound));
    const double elements = double(sound.nodes.size() + sound.links.size());
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WritePatchText)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The plainest pass over the same sound, for comparison with writing: an index of the module names,
// each link's two ends looked up in it and a line appended for it. Every lookup is constant time, so
// where this grows per element as writing does, the growth is the memory touched (hash nodes and
// strings spread over tens of megabytes at 100k), not an algorithm.
void BM_LookUpLinkEndsAlone(benchmark::State& state) {
    const Patch sound = chainOf(std::size_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string_view, const Patch::Node*> index;
        index.reserve(sound.nodes.size());
        for (const Patch::Node& made : sound.nodes) index.try_emplace(made.id, &made);
        std::string out;
        for (const Patch::Link& joined : sound.links) {
            const Patch::Node* from = index.find(joined.from.node)->second;
            const Patch::Node* to = index.find(joined.to.node)->second;
            out += from->id;
            out += " -> ";
            out += to->id;
            out += '\n';
        }
        benchmark::DoNotOptimize(out);
    }
    const double elements = double(sound.nodes.size() + sound.links.size());
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LookUpLinkEndsAlone)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Whether a sound plays by itself: `count` performers, each fed by the track's notes and feeding
// the voice, so that every note link asks after its performer's inputs.
void BM_PlaysByItself(benchmark::State& state) {
    const std::size_t count = std::size_t(state.range(0));
    Patch sound;
    sound.nodes = {node("track", "notes.in@1"), node("voice", "voice@1")};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "p" + std::to_string(i);
        sound.nodes.push_back(node(id, "perform@1"));
        sound.links.push_back(link("t" + std::to_string(i), "track", "out", id, "in"));
        sound.links.push_back(link("v" + std::to_string(i), id, "out", "voice", "notes"));
    }
    for (auto _ : state) benchmark::DoNotOptimize(sound.playsByItself());
    state.counters["per_element"] =
        benchmark::Counter(double(sound.nodes.size() + sound.links.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaysByItself)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Which of `count` settings of a module inside a module of your own are driven, asked as a plug-in
// host asks of every knob: one flattening for all the questions.
void BM_DrivenInputs(benchmark::State& state) {
    const std::size_t count = std::size_t(state.range(0));
    Patch::Group group{{node("in", std::string(Patch::groupInputType)), node("m", "vca@1")}, {}, std::nullopt,
                       std::nullopt};
    for (std::size_t i = 0; i < count; ++i)
        group.links.push_back(link("l" + std::to_string(i), "in", "out", "m", "k" + std::to_string(i)));
    Patch::Node module = node("g", std::string(Patch::groupType));
    module.setGroup(std::move(group));
    Patch sound;
    sound.nodes = {node("x", "osc.sine@1"), std::move(module)};
    sound.links = {link("x", "x", "out", "g", "in")};
    for (auto _ : state) {
        const Patch::DrivenInputs driven = sound.drivenInputs();
        std::size_t found = 0;
        for (std::size_t i = 0; i < count; ++i) found += driven.contains("g/m", "k" + std::to_string(i));
        benchmark::DoNotOptimize(found);
    }
    state.counters["per_element"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrivenInputs)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
