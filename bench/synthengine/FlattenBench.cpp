// Time to flatten a sound with modules of your own, as every engine load, validation and "is this
// input driven" question does: three levels of modules, 100 members between them.
#include "SynthEngine/patch/Patch.h"
#include "testsupport/LoadShapes.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using vl::Patch;
using vl::testsupport::link;

Patch::Node levelledNode(vl::ShortText id, vl::ShortText type, std::int64_t order) {
    Patch::Node made;
    made.id = std::move(id);
    made.type = std::move(type);
    made.rack.order = order;
    made.params["level"] = 0.5f;
    return made;
}

// A module with an input and an output member and a chain of modules between them, the module
// one level further in (when there is one) standing in the middle of the chain. Each chain module
// also takes a second wire from the input, so that the input member fans out.
Patch::Node module(const std::string& id, int chainLength, std::optional<Patch::Node> inner) {
    Patch::Group group{{}, {}, std::nullopt, std::nullopt};
    group.nodes.push_back(levelledNode("in", std::string(Patch::groupInputType), 0));
    group.nodes.push_back(levelledNode("out", std::string(Patch::groupOutputType), 1));
    std::string previous = "in", previousPort = "out";
    int links = 0;
    const auto wire = [&](std::string_view to, std::string_view toPort) {
        group.links.push_back(link("l" + std::to_string(links++), previous, previousPort, std::string(to), std::string(toPort)));
    };
    for (int i = 0; i < chainLength; ++i) {
        if (inner && i == chainLength / 2) {
            group.nodes.push_back(*inner);
            wire(inner->id, "in");
            previous = inner->id;
            previousPort = "out";
        }
        const std::string id = "vca" + std::to_string(i);
        group.nodes.push_back(levelledNode(id, "vca@1", i + 2));
        wire(id, "in");
        group.links.push_back(link("m" + std::to_string(i), "in", "out", id, "gain"));
        previous = id;
        previousPort = "out";
    }
    wire("out", "in");
    Patch::Node made = levelledNode(id, std::string(Patch::groupType), 1);
    made.setName("Module " + id);
    made.setGroup(std::move(group));
    return made;
}

// Members: 32 in the innermost module, 34 in each of the two around it (the inner module counted).
Patch threeLevels() {
    Patch sound;
    sound.id = "bench";
    sound.name = "Three levels";
    const Patch::Node c = module("c", 30, std::nullopt);
    const Patch::Node b = module("b", 31, c);
    const Patch::Node a = module("a", 31, b);
    sound.nodes = {levelledNode("voice", "voice@1", 0), a, levelledNode("out", "out@1", 2)};
    sound.links = {link("t1", "voice", "freq", "a", "in"), link("t2", "a", "out", "out", "in")};
    return sound;
}

void flatten(benchmark::State& state) {
    const Patch sound = threeLevels();
    const std::size_t members = sound.nodePaths().size() - sound.nodes.size();
    for (auto _ : state) benchmark::DoNotOptimize(sound.flattened());
    const Patch flat = sound.flattened();
    state.counters["members"] = double(members);
    state.counters["flatNodes"] = double(flat.nodes.size());
    state.counters["flatLinks"] = double(flat.links.size());
}
BENCHMARK(flatten);

void flattenForEngine(benchmark::State& state) {
    const Patch sound = threeLevels();
    for (auto _ : state) benchmark::DoNotOptimize(sound.flattenedForEngine());
}
BENCHMARK(flattenForEngine);

} // namespace

BENCHMARK_MAIN();
