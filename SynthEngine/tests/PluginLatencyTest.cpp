/*
 * Tests how a patch adds up plug-in latencies, given as frames per node path, along the chains of
 * links that end at a master@1 node. The answer is the largest sum over the chains into any
 * master. Nodes that reach no master, ids that no node has, and latencies of zero or less add
 * nothing. Further cases cover groups, where a plug-in is known by its path, and feedback loops,
 * where each node of the loop counts once. A final case uses a chain of two thousand nodes.
 */
#include "PatchFixtures.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace fixtures;
using Latencies = std::map<std::string, std::int64_t>;

// Links as "from>to" pairs between nodes, each through the ports "out" and "in".
Patch chain(std::vector<Patch::Node> nodes, const std::vector<std::pair<std::string, std::string>>& wiring) {
    // The link ids l0, l1 and so on follow the order of the wiring, since each id is taken from
    // the number of links made so far.
    std::vector<Patch::Link> links;
    for (const auto& [from, to] : wiring)
        links.push_back(link("l" + std::to_string(links.size()), from + ".out", to + ".in"));
    return patch(std::move(nodes), std::move(links));
}

Patch::Node master(std::string id = "master") {
    return node(std::move(id), "master@1");
}

Patch::Node effect(std::string id) {
    return node(std::move(id), "au.effect@1");
}

TEST(PluginLatency, TheSlowestChainIntoTheMasterCounts) {
    const Patch serial = chain({effect("a"), effect("b"), master()}, {{"a", "b"}, {"b", "master"}});
    const Patch parallel = chain({effect("a"), effect("b"), master()}, {{"a", "master"}, {"b", "master"}});
    const Patch twoMasters =
        chain({effect("a"), effect("b"), master("m1"), master("m2")}, {{"a", "m1"}, {"a", "b"}, {"b", "m2"}});
    const Patch noMaster =
        chain({effect("a"), effect("b"), node("out", "out@1")}, {{"a", "b"}, {"b", "out"}});
    const Patch deadEnd = chain({effect("a"), effect("c"), node("v", "vca@1"), effect("b"), master()},
                                {{"a", "v"}, {"b", "master"}});
    struct Case {
        const char* name;
        const Patch& sound;
        Latencies latencies;
        std::int64_t frames;
    };
    // In series, a (64) and then b (128) give 192; in parallel only the slower one counts, 128.
    // With b at −32 the series gives 64, so a negative latency is counted as zero. In twoMasters,
    // a reaches m1 with 64, but a→b→m2 gives 192, which is the answer. The out@1 node is not a
    // master, so noMaster gives 0.
    const Case cases[] = {
        {"in series", serial, {{"a", 64}, {"b", 128}}, 192},
        {"in parallel", parallel, {{"a", 64}, {"b", 128}}, 128},
        {"no latency given", serial, {}, 0},
        {"only zero and negative latencies", serial, {{"a", 0}, {"b", -5}}, 0},
        {"a negative latency takes nothing away", serial, {{"a", 64}, {"b", -32}}, 64},
        {"a plug-in that reaches no master", deadEnd, {{"a", 256}, {"c", 256}}, 0},
        {"no master", noMaster, {{"a", 64}, {"b", 128}}, 0},
        {"two masters", twoMasters, {{"a", 64}, {"b", 128}}, 192},
        {"any node may carry a latency", serial, {{"master", 10}, {"a", 1}}, 11},
        {"an id no node has", serial, {{"ghost", 1000}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sound.pluginLatency(c.latencies), c.frames) << c.name;
}

TEST(PluginLatency, APlugInInsideAModuleIsKnownByItsNodePath) {
    const Patch sound = patch({group("g", {input("in"), effect("fx"), output("out")},
                                     {link("b", "in.out", "fx.left"), link("c", "fx.left", "out.in")}),
                               node("voices", "voices@1"), master()},
                              {link("a", "voices.left", "g.in"), link("d", "g.out", "master.left")});
    // The latency has to be keyed by the node path g/fx. The bare id fx matches no node at the top
    // level, so it counts for nothing.
    EXPECT_EQ(sound.pluginLatency({{"g/fx", 96}}), 96);
    EXPECT_EQ(sound.pluginLatency({{"fx", 96}}), 0);
}

TEST(PluginLatency, AFeedbackLoopCountsItsLatencyOnce) {
    struct Case {
        const char* name;
        Patch sound;
        Latencies latencies;
        std::int64_t frames;
    };
    // In the fourth case, a (64), the loop of x and y with x at 10, and b (128) add up to 202. In
    // the last case, the loop's 10 loses to the slow chain's 500.
    const Case cases[] = {
        {"x and y in a loop, x into the master",
         chain({effect("x"), effect("y"), master()}, {{"x", "y"}, {"y", "x"}, {"x", "master"}}),
         {{"x", 10}},
         10},
        {"both plug-ins of the loop",
         chain({effect("x"), effect("y"), master()}, {{"x", "y"}, {"y", "x"}, {"y", "master"}}),
         {{"x", 10}, {"y", 20}},
         30},
        {"a node feeding itself",
         chain({effect("x"), master()}, {{"x", "x"}, {"x", "master"}}),
         {{"x", 10}},
         10},
        {"a loop after a plug-in and before another",
         chain({effect("a"), effect("x"), effect("y"), effect("b"), master()},
               {{"a", "x"}, {"x", "y"}, {"y", "x"}, {"y", "b"}, {"b", "master"}}),
         {{"a", 64}, {"x", 10}, {"b", 128}},
         202},
        {"a loop beside a slower chain",
         chain({effect("x"), effect("y"), effect("slow"), master()},
               {{"x", "y"}, {"y", "x"}, {"x", "master"}, {"slow", "master"}}),
         {{"x", 10}, {"slow", 500}},
         500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sound.pluginLatency(c.latencies), c.frames) << c.name;
        // A second call with the same latencies must give the same frames as the first.
        EXPECT_EQ(c.sound.pluginLatency(c.latencies), c.frames) << c.name << ", asked again";
    }
}

TEST(PluginLatency, LongChainsCountToTheirEnd) {
    // Well past 512 links; every node adds one frame.
    constexpr int length = 2000;
    std::vector<Patch::Node> nodes;
    std::vector<std::pair<std::string, std::string>> wiring;
    Latencies latencies;
    // The expected total equals length: n0 through n1999 each add 1, and only n1999 feeds the
    // master.
    for (int i = 0; i < length; ++i) {
        nodes.push_back(effect("n" + std::to_string(i)));
        latencies["n" + std::to_string(i)] = 1;
        if (i > 0) wiring.emplace_back("n" + std::to_string(i - 1), "n" + std::to_string(i));
    }
    wiring.emplace_back("n" + std::to_string(length - 1), "master");
    nodes.push_back(master());
    EXPECT_EQ(chain(nodes, wiring).pluginLatency(latencies), length);
}

} // namespace
} // namespace vl
