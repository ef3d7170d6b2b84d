// The effects in a patch: every kind renders alike in both runtimes without allocating, and leaves a
// finite tail free of denormals; the effects ring on across notes and across patch edits, and one
// added to a playing patch starts silent.
#include "tests/graph/GraphTestSupport.h"
#include "testsupport/SignalMeasures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Effects = std::vector<std::pair<std::string, std::string>>; // id, kind

// A plucked saw voice, then the effects in order between the voices and the master.
graphtest::PatchBuilder plucked(const Effects& effects, float level = 0.2f) {
    using graphtest::build;
    using graphtest::link;
    graphtest::PatchBuilder b = build({{"voice", "voice@1"},
                                       {"osc", "osc.basic@1"},
                                       {"env", "env.adsr@1"},
                                       {"vca", "vca@1"},
                                       {"out", "out@1"},
                                       {"voices", "voices@1"},
                                       {"master", "master@1"}},
                                      {{"1", "voice.freq", "osc.freq"},
                                       {"2", "osc.out", "vca.in"},
                                       {"3", "voice.gate", "env.gate"},
                                       {"4", "env.out", "vca.gain"},
                                       {"5", "vca.out", "out.in"}});
    b.setParam(b.findNode("osc"), "wave", 1);
    b.setParam(b.findNode("env"), "decay", 0.15f);
    b.setParam(b.findNode("env"), "sustain", 0);
    b.setParam(b.findNode("env"), "release", 0.05f);
    b.setParam(b.findNode("vca"), "level", level);
    std::string from = "voices";
    int n = 10;
    for (const auto& [id, kind] : effects) {
        b.addNode(id, kind);
        link(b, {std::to_string(n++).c_str(), (from + ".left").c_str(), (id + ".left").c_str()});
        link(b, {std::to_string(n++).c_str(), (from + ".right").c_str(), (id + ".right").c_str()});
        from = id;
    }
    link(b, {"98", (from + ".left").c_str(), "master.left"});
    link(b, {"99", (from + ".right").c_str(), "master.right"});
    return b;
}

const Effects chain = {{"delay", "fx.delay@1"},     {"chorus", "fx.chorus@1"}, {"phaser", "fx.phaser@1"},
                       {"tremolo", "fx.tremolo@1"}, {"classic", "fx.reverb@1"}, {"hall", "fx.reverb@2"}};

TEST(EffectKinds, RenderTheSameInBothRuntimesAndLeaveAFiniteTailWithoutDenormals) {
    for (const auto& effect : chain) {
        for (double rate : {44100.0, 96000.0}) {
            SCOPED_TRACE(effect.second + " at " + std::to_string(int(rate)));
            std::vector<float> rendered[2];
            for (auto runtime : {graphtest::Runtime::Classic, graphtest::Runtime::Lanes}) {
                auto patch = plucked({effect});
                const int32_t node = patch.findNode(effect.first);
                if (patch.nodes[size_t(node)].info->findSetting("mix") >= 0) patch.setParam(node, "mix", 0.8f);
                const auto graph = graphtest::compiled(patch, runtime, rate);
                ASSERT_NE(graph, nullptr);
                graphtest::Driver driver(*graph);
                for (int v = 0; v < 3; ++v) graph->voices().noteOn(v, 45 + 7 * v, 0.9f);
                for (size_t piece : {37, 512, 1, 200, 93, 512, 512}) driver.render(piece);
                for (int v = 0; v < 3; ++v) graph->voices().noteOff(v);
                driver.render(size_t(2 * rate), 256);
                EXPECT_EQ(driver.allocations(), 0u);
                rendered[runtime == graphtest::Runtime::Lanes] = driver.left;
                for (const auto* channel : {&driver.left, &driver.right})
                    for (float v : *channel) {
                        ASSERT_TRUE(std::isfinite(v));
                        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
                    }
            }
            EXPECT_EQ(rendered[0], rendered[1]);
            EXPECT_GT(vltest::peak(rendered[0]), 0.02f);
        }
    }
}

TEST(EffectChain, ANewNoteLeavesTheTailsOfTheLastOneRinging) {
    // The chain is linear at this level, so two notes sound as the sum of each alone unless a note
    // start cuts the effects.
    const auto render = [](bool first, bool second) {
        auto patch = plucked(chain, 0.1f);
        const auto graph = graphtest::compiled(patch, graphtest::Runtime::Lanes, 48000);
        graphtest::Driver driver(*graph);
        if (first) graph->voices().noteOn(0, 57, 0.9f);
        driver.render(4800);
        if (first) graph->voices().noteOff(0);
        driver.render(24000);
        if (second) graph->voices().noteOn(1, 64, 0.9f);
        driver.render(4800);
        if (second) graph->voices().noteOff(1);
        driver.render(24000);
        return driver.left;
    };
    const auto a = render(true, false), b = render(false, true), both = render(true, true);
    // After the second note starts: what the first note left, and how far the two notes together
    // stray from the sum. (The hall reverb gates inputs below -90 dB, so the sum is not exact.)
    const size_t from = 28800;
    std::vector<float> stray;
    for (size_t i = from; i < both.size(); ++i) stray.push_back(both[i] - a[i] - b[i]);
    const double tail = vltest::rms(std::span(a).subspan(from));
    EXPECT_GT(tail, 1e-4) << "the first note still rings";
    EXPECT_LT(vltest::rms(stray), 0.01 * tail);
}

TEST(EffectChain, APatchEditKeepsTheTailsAndAnAddedEffectStartsSilent) {
    for (auto runtime : {graphtest::Runtime::Classic, graphtest::Runtime::Lanes}) {
        const auto original = plucked(chain);
        auto edited = plucked(chain, 0.5f); // only the voice changes
        auto straightGraph = graphtest::compiled(original, runtime);
        auto before = graphtest::compiled(original, runtime);
        auto after = graphtest::compiled(edited, runtime);
        graphtest::Driver straight(*straightGraph), driver(*before);
        for (auto* d : {&straight, &driver}) {
            auto& graph = d == &straight ? *straightGraph : *before;
            graph.voices().noteOn(0, 52, 0.9f);
            d->render(4800);
            graph.voices().noteOff(0);
            d->render(20000);
        }
        {
            vltest::AllocationTrap trap;
            after->takeStateFrom(*before);
            EXPECT_EQ(trap.total(), 0u);
        }
        driver.use(*after);
        straight.render(48000);
        driver.render(48000);
        EXPECT_EQ(driver.left, straight.left) << "every effect went on from where it was";
        EXPECT_GT(vltest::rms(std::span(driver.left).last(24000)), 1e-4);

        // The same playing patch gains a fully wet hall reverb before the master: it starts from
        // empty lines, so nothing comes out before its pre-delay, then the tails through it.
        Effects more = chain;
        more.emplace_back("added", "fx.reverb@2");
        auto grown = plucked(more);
        grown.setParam(grown.findNode("added"), "mix", 1);
        grown.setParam(grown.findNode("added"), "predelay", 100);
        auto third = graphtest::compiled(grown, runtime);
        third->takeStateFrom(*after);
        driver.use(*third);
        const size_t start = driver.left.size();
        driver.render(48000);
        const std::span<const float> added(driver.left.data() + start, 48000);
        // (The master's look-ahead still holds the last few milliseconds of the old graph.)
        EXPECT_EQ(vltest::peak(added.subspan(1000, 3800)), 0.0f) << "silent through the 100 ms pre-delay";
        EXPECT_GT(vltest::rms(added.last(24000)), 1e-5) << "and then the tails through it";
    }
}

} // namespace
