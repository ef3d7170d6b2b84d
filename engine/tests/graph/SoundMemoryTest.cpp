// The sound memory budget: kinds whose buffers grow with the sample rate state their bytes, compile
// adds them up for a whole patch and refuses one that passes 512 MiB before it allocates any of it,
// and the engine plays on.
#include "core/MemoryBudget.h"
#include "modules/granular/GranularModule.h"

#include "synthengine.h"
#include "tests/graph/GraphTestSupport.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SignalMeasures.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace graphtest;
using se::graph::ModuleInfo;

constexpr uint64_t budget = uint64_t(512) << 20;
constexpr const char* refusal = "the patch needs more sound memory than the engine allows";

// A voice playing a saw through `count` granular modules in a row ("g0", "g1", …).
PatchBuilder granularChain(int count) {
    PatchBuilder b = build({{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"out", "out@1"}},
                           {{"f", "voice.freq", "osc.freq"}});
    std::string previous = "osc";
    for (int i = 0; i < count; ++i) {
        const std::string id = "g" + std::to_string(i);
        b.addNode(id, "granular@1");
        b.addLink("l" + id, previous, "out", id, "in");
        previous = id;
    }
    b.addLink("last", previous, "out", "out", "in");
    return b;
}

// Every kind with a module class, made and prepared, holds no more than it states, and states
// hardly more; a kind that states nothing stays small at any rate.
TEST(SoundMemory, EveryKindStatesWhatItsInstancesHold) {
    int stating = 0;
    for (const ModuleInfo& kind : se::graph::moduleInfos()) {
        if (!kind.maker) continue;
        // Tables shared by every instance are built once per rate, before counting.
        for (double rate : {44100.0, 48000.0, 192000.0}) kind.maker()->prepare(rate);
        for (double rate : {44100.0, 48000.0, 192000.0}) {
            vltest::AllocationTrap trap;
            {
                const auto module = kind.maker();
                module->prepare(rate);
            }
            const uint64_t held = trap.bytes();
            if (kind.bytesFor) {
                const uint64_t stated = kind.bytesFor(rate);
                EXPECT_GE(stated, held) << kind.type << " at " << rate << " Hz";
                EXPECT_LE(stated, held + held / 16) << kind.type << " at " << rate << " Hz states far too much";
            } else {
                EXPECT_LT(held, uint64_t(64) << 10) << kind.type << " at " << rate << " Hz holds much; let it state it";
            }
        }
        stating += kind.bytesFor != nullptr;
    }
    EXPECT_GE(stating, 3);
    const double megabytes = double(se::graph::GranularModule::bytesFor(48000)) / 1e6;
    EXPECT_NEAR(megabytes, 0.77, 0.02) << "a granular voice at 48 kHz";
}

// The node whose share passes the budget is named; the patch without it loads, so the budget is
// what the figures add up to, at every rate and in both runtimes.
TEST(SoundMemory, ThePatchThatPassesTheBudgetIsRefusedBeforeAnythingIsAllocated) {
    for (double rate : {48000.0, 96000.0}) {
        for (Runtime runtime : {Runtime::Classic, Runtime::Lanes}) {
            const PatchBuilder many = granularChain(2000);
            LoadError error;
            std::unique_ptr<Graph> graph;
            vltest::AllocationTrap trap;
            graph = se::graph::compile(many, 512, error, runtime, rate);
            EXPECT_LT(trap.bytes(), uint64_t(4) << 20) << rate << ": refused before the modules are made";
            ASSERT_EQ(graph, nullptr);
            EXPECT_EQ(error.code, SE_LOAD_OUTPUT_STRUCTURE);
            EXPECT_EQ(error.item, "");
            EXPECT_EQ(error.detail, refusal);
            ASSERT_EQ(error.node.rfind('g', 0), 0u) << error.node;
            const int crossing = std::stoi(error.node.substr(1));

            const uint64_t node = se::graph::voiceCount * se::graph::GranularModule::bytesFor(rate);
            EXPECT_LE(uint64_t(crossing) * node, budget) << rate;
            EXPECT_GT(uint64_t(crossing + 1) * node, budget - (uint64_t(8) << 20)) << rate;

            // A patch just under the budget loads (once: it takes half a gigabyte).
            if (rate == 48000 && runtime == Runtime::Lanes) {
                const auto fits = compiled(granularChain(crossing), runtime, rate);
                EXPECT_NE(fits, nullptr) << rate << ": a patch just under the budget loads";
            }
            const auto passes = se::graph::compile(granularChain(crossing + 1), 512, error, runtime, rate);
            EXPECT_EQ(passes, nullptr);
            EXPECT_EQ(error.node, "g" + std::to_string(crossing));
        }
    }
}

// What the engine already holds counts: a patch must fit the budget beside the graph it replaces,
// or it is refused for memory at the node where that sum passes it, whatever else is held; one that
// fits beside it but not beside everything held is refused as busy. Either before anything is made.
TEST(SoundMemory, APatchMustFitBesideWhatTheEngineHolds) {
    constexpr uint64_t MiB = uint64_t(1) << 20;
    struct Case {
        const char* name;
        se::graph::HeldMemory held;
        int grains;
        se_load_code code;
    };
    const Case cases[] = {
        {"nothing held, too many grains", {0, 0}, 2000, SE_LOAD_OUTPUT_STRUCTURE},
        {"too many beside the graph it replaces", {200 * MiB, 0}, 2000, SE_LOAD_OUTPUT_STRUCTURE},
        {"waiting graphs do not move the crossing", {200 * MiB, 250 * MiB}, 2000, SE_LOAD_OUTPUT_STRUCTURE},
        {"20 grains beside 300 MiB it replaces", {300 * MiB, 0}, 20, SE_LOAD_OUTPUT_STRUCTURE},
        {"20 grains fit beside the one replaced, not beside all", {100 * MiB, 200 * MiB}, 20, SE_LOAD_BUSY},
        {"2 grains pass beside everything held", {230 * MiB, 270 * MiB}, 2, SE_LOAD_BUSY},
        {"2 grains fit beside everything held", {230 * MiB, 230 * MiB}, 2, SE_LOAD_OK},
    };
    const uint64_t grain = se::graph::voiceCount * se::graph::GranularModule::bytesFor(48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PatchBuilder patch = granularChain(c.grains);
        LoadError error;
        vltest::AllocationTrap trap;
        const auto graph = se::graph::compile(patch, 512, error, Runtime::Lanes, 48000, true, c.held);
        const uint64_t allocated = trap.bytes();
        EXPECT_EQ(error.code, c.code) << error.node << ": " << error.detail;
        if (c.code == SE_LOAD_OK) {
            ASSERT_NE(graph, nullptr);
            EXPECT_LE(c.held.replaced + c.held.waiting + graph->memoryFigure(), budget);
            continue;
        }
        EXPECT_EQ(graph, nullptr);
        EXPECT_LT(allocated, uint64_t(4) << 20) << "refused before the modules are made";
        EXPECT_EQ(error.item, "");
        if (c.code == SE_LOAD_BUSY) {
            EXPECT_EQ(error.node, "");
            EXPECT_EQ(error.detail, "a previous patch is still being loaded");
            continue;
        }
        EXPECT_EQ(error.detail, refusal);
        ASSERT_EQ(error.node.rfind('g', 0), 0u) << error.node;
        const uint64_t crossing = std::stoull(error.node.substr(1));
        EXPECT_LE(c.held.replaced + crossing * grain, budget) << error.node;
        EXPECT_GT(c.held.replaced + (crossing + 1) * grain, budget - (uint64_t(8) << 20)) << error.node;
    }
}

// A voice playing a saw through `count` nodes of a voice kind in a row, into the output; with
// `effects`, the voices also go through as many tremolos in a row into the master.
PatchBuilder rowOf(const char* kind, int count, int effects) {
    PatchBuilder b = build({{"voice", "voice@1"}, {"osc", "osc.basic@1"}, {"out", "out@1"}},
                           {{"f", "voice.freq", "osc.freq"}});
    std::string previous = "osc";
    for (int i = 0; i < count; ++i) {
        const std::string id = "n" + std::to_string(i);
        b.addNode(id, kind);
        b.addLink("l" + id, previous, "out", id, "in");
        previous = id;
    }
    b.addLink("last", previous, "out", "out", "in");
    if (effects == 0) return b;
    b.addNode("voices", "voices@1");
    b.addNode("master", "master@1");
    previous = "voices";
    for (int i = 0; i < effects; ++i) {
        const std::string id = "fx" + std::to_string(i);
        b.addNode(id, "fx.tremolo@1");
        for (const char* side : {"left", "right"}) b.addLink(id + side, previous, side, id, side);
        previous = id;
    }
    for (const char* side : {"left", "right"}) b.addLink(std::string("m") + side, previous, side, "master", side);
    return b;
}

// What the instances of a node take that its kind does not state (a kind may leave out a small
// object): what making and preparing them allocates.
uint64_t unstatedBytes(const ModuleInfo& kind, se::graph::Section section, bool lanes) {
    if (kind.bytesFor) return 0;
    vltest::AllocationTrap trap;
    if (section == se::graph::Section::Voice && lanes && kind.laneKernelMaker) {
        for (int k = 0; k < 2; ++k) kind.laneKernelMaker()->prepare(48000);
        return trap.bytes();
    }
    kind.maker()->prepare(48000);
    return trap.bytes() * (section == se::graph::Section::Voice ? uint64_t(se::graph::voiceCount) : 1);
}

// The figure compile adds up is what a compiled graph takes: never less than it allocates on top of
// what instances of kinds that state nothing hold, and not far more, in both runtimes and at any
// block size. A section record holds only the nodes it runs, so a voice node whose kind has a lane
// kernel costs the lane runtime no record buffers at all, and an effect costs the voices nothing.
TEST(SoundMemory, TheFigureIsWhatACompiledGraphTakes) {
    struct Case {
        const char* kind;
        int count, effects;
    };
    const Case cases[] = {{"vca@1", 400, 0}, {"filter.ladder@1", 400, 0}, {"vca@1", 50, 200}, {"vca@1", 1, 0}};
    for (const Case& c : cases) {
        const PatchBuilder patch = rowOf(c.kind, c.count, c.effects);
        for (Runtime runtime : {Runtime::Classic, Runtime::Lanes}) {
            const bool lanes = runtime == Runtime::Lanes;
            for (int32_t block : {64, 512}) {
                LoadError error;
                // Tables shared by every graph (the registries, a rate's wave tables) are built once,
                // before counting.
                (void)se::graph::compile(patch, block, error, runtime, 48000);
                vltest::AllocationTrap trap;
                const std::unique_ptr<Graph> graph = se::graph::compile(patch, block, error, runtime, 48000);
                const uint64_t taken = trap.bytes();
                ASSERT_NE(graph, nullptr) << error.detail;
                uint64_t figure = se::graph::graphMemory(lanes, block), unstated = 0;
                const auto& topology = graph->topology();
                for (size_t n = 0; n < topology.size(); ++n) {
                    se::graph::LinkedInputs linked;
                    for (const auto& input : topology.inputs(n)) {
                        linked.linked += !input.sources.empty();
                        linked.summed += input.sources.size() >= 2;
                    }
                    // Lane outputs and record ports share buffers: a node counts those made for it.
                    const auto* plan = graph->voices().lanePlan();
                    const int32_t entry = plan != nullptr ? plan->entryOfNode[n] : -1;
                    const int64_t made = entry >= 0 ? int64_t(plan->entries[size_t(entry)].buffersMade) : -1;
                    figure += se::graph::nodeMemory(topology.info(n), topology.section(n), lanes, block, 48000, linked,
                                                    made, graph->recordBuffersMade(n));
                    unstated += unstatedBytes(topology.info(n), topology.section(n), lanes);
                }
                const std::string what = std::string(c.kind) + " x" + std::to_string(c.count) + ", " +
                                         std::to_string(c.effects) + " effects, " + (lanes ? "lanes" : "classic") +
                                         ", block " + std::to_string(block);
                EXPECT_GE(figure + unstated, taken) << what;
                EXPECT_LE(figure, 2 * taken) << what;
            }
        }
    }
}

TEST(SoundMemory, TheEngineRefusesAPatchThatNeedsTooMuchAndPlaysOn) {
    const auto play = [](se_engine* engine) {
        std::vector<float> left(4096), right(4096);
        se_engine_note_on(engine, 64, 0.9f);
        for (size_t done = 0; done < left.size(); done += 512)
            se_engine_render(engine, left.data() + done, right.data() + done, 512);
        se_engine_note_off(engine, 64);
        std::vector<float> tail(512);
        for (int i = 0; i < 40; ++i) se_engine_render(engine, tail.data(), nullptr, 512);
        return left;
    };
    se_engine* engine = se_engine_create(512, 48000);
    se_engine* reference = se_engine_create(512, 48000);
    se_patch* patch = se_patch_new();
    se_patch_add_node(patch, "voice", "voice@1");
    se_patch_add_node(patch, "osc", "osc.basic@1");
    se_patch_add_node(patch, "out", "out@1");
    se_patch_add_link(patch, "f", "voice", "freq", "osc", "freq");
    for (int i = 0; i < 2000; ++i) {
        const std::string id = "g" + std::to_string(i);
        ASSERT_TRUE(se_patch_add_node(patch, id.c_str(), "granular@1"));
        ASSERT_TRUE(se_patch_add_link(patch, ("l" + id).c_str(), i == 0 ? "osc" : ("g" + std::to_string(i - 1)).c_str(),
                                      "out", id.c_str(), "in"));
    }
    se_patch_add_link(patch, "last", "g1999", "out", "out", "in");

    se_load_error record;
    std::memset(&record, 0x55, sizeof record);
    EXPECT_EQ(se_engine_load_patch(engine, patch, &record), SE_LOAD_OUTPUT_STRUCTURE);
    EXPECT_EQ(record.code, SE_LOAD_OUTPUT_STRUCTURE);
    EXPECT_EQ(std::string(record.node).rfind('g', 0), 0u) << record.node;
    EXPECT_STREQ(record.item, "");
    EXPECT_STREQ(record.detail, refusal);
    const auto playing = play(engine);
    EXPECT_EQ(playing, play(reference)) << "the default patch plays on";
    EXPECT_GT(vltest::peak(playing), 0.05f);

    se_patch_free(patch);
    se_engine_destroy(reference);
    se_engine_destroy(engine);
}

} // namespace
