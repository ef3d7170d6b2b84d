/*
 * Tests the two ways a builder's nodes are ordered. orderNodes is a Kahn sort that keeps builder
 * order among nodes ready together and fails on any cycle. checkFeedback takes a section per node
 * and does one of two things: it orders a graph whose loops it accepts and gives each node a loop
 * group, or it reports which node makes a loop refused. Builders are crafted by hand from two
 * made-up kinds, so the only difference between nodes is whether a lane kernel can be made for
 * them. The last test ties the two together: on a graph without cycles, checkFeedback must give
 * Kahn's order and no groups.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/NodeOrder.h"

namespace {

using se::graph::ModuleInfo;
using se::graph::PatchBuilder;

// A kernel that does nothing: its presence is what lets a kind run inside a one-sample loop.
struct IdleKernel : se::graph::LaneKernel {
    // Every override is empty or returns false; the kernel only has to exist for the kind.
    void prepare(double) override {}
    void start(int, bool) override {}
    bool busy(int) override { return false; }
    void process(const se::graph::LaneBlock*) override {}
    void swapState(se::graph::LaneKernel&) override {}
    void setClock(const se_host_transport*) override {}
    bool isClocked() override { return false; }
    void seed(int, uint64_t) override {}
};

// Made-up kinds with one signal input and output: "lane" can run one sample at a time, "block" cannot.
struct Kinds {
    ModuleInfo lane, block;
    // Both kinds get the same single signal port on each side, so a crafted link can always use
    // port 0 and any pairing has matching types; only the kernel maker and the names set them
    // apart.
    Kinds() {
        for (ModuleInfo* info : {&lane, &block}) {
            info->inputs = {{"in", se::graph::PortType::Signal, 0, {}}};
            info->outputs = {{"out", se::graph::PortType::Signal, 0, {}}};
        }
        lane.type = "test.lane@1";
        lane.title = "Lane";
        lane.laneKernelMaker = [] { return std::make_unique<IdleKernel>(); };
        block.type = "test.block@1";
        block.title = "Block";
    }
};

// Builds a builder from node kinds ('L' lane, 'B' block) and links "a>b".
PatchBuilder crafted(const Kinds& kinds, const std::string& nodeKinds, const std::vector<std::string>& links) {
    PatchBuilder b;
    // Nodes and links are pushed straight into the builder's vectors, skipping addNode and
    // addLink, so self loops and repeated links go in unchecked; node i gets the one-letter id
    // 'a'+i.
    for (size_t i = 0; i < nodeKinds.size(); ++i)
        b.nodes.push_back({std::string(1, char('a' + i)), nodeKinds[i] == 'L' ? &kinds.lane : &kinds.block, {}, nullptr,
                           nullptr, nullptr, {}});
    for (const std::string& link : links) {
        PatchBuilder::Link l;
        l.id = link;
        // "c>b" gives fromNode 2 and toNode 1, and the link's id is the text itself, so two equal
        // links share an id.
        l.fromNode = link[0] - 'a';
        l.fromPort = 0;
        l.toNode = link[2] - 'a';
        l.toInput = 0;
        b.links.push_back(l);
    }
    return b;
}

// Turns render indices back into the one-letter ids, so an order reads as a string such as "acbd".
std::string names(const std::vector<int32_t>& order) {
    std::string out;
    for (int32_t n : order) out += char('a' + n);
    return out;
}

TEST(NodeOrder, KahnOrderKeepsBuilderOrderAmongEquals) {
    Kinds kinds;
    std::vector<int32_t> order;
    // c and a have no inputs: they start in builder order; d waits for both of its links.
    EXPECT_TRUE(se::graph::orderNodes(crafted(kinds, "BBBB", {"c>b", "a>d", "b>d"}), order));
    EXPECT_EQ(names(order), "acbd");
    EXPECT_TRUE(se::graph::orderNodes(crafted(kinds, "BBB", {"a>b", "a>b", "b>c"}), order)) << "repeated links count twice";
    EXPECT_EQ(names(order), "abc");
    // b has two incoming links, from a and from c. Taking a frees only one of them; the other
    // waits on the cycle b-c-b, so only a is ordered and orderNodes returns false.
    EXPECT_FALSE(se::graph::orderNodes(crafted(kinds, "BBBB", {"a>b", "b>c", "c>b", "c>d"}), order));
    EXPECT_EQ(names(order), "a") << "the cycle and what depends on it are left out";
}

using S = se::graph::Section;

// groups holds, per builder node, the index of the loop it belongs to, or -1 outside every loop.
// On a refusal only code, node, item and detail are compared.
struct LoopCase {
    const char* name;
    const char* kinds;
    std::vector<std::string> links;
    std::vector<S> sections;
    const char* order;          // expected on success
    std::vector<int32_t> groups; // per node, builder numbering
    int code;                    // expected refusal, SE_LOAD_OK for success
    const char* node;
    const char* detail;
};

TEST(NodeOrder, FeedbackLoops) {
    const std::string refused = " can't be in a feedback loop (only modules that run one sample at a time can)";
    // In "loop entered at its second member" c feeds b, yet the loop is ordered a before b, in
    // builder order. A Global loop is refused as a plain cycle with no node named, even though a
    // has a lane kernel. An accepted lane loop c-d does not hide the refused block loop a-b.
    const LoopCase cases[] = {
        {"self loop", "LL", {"a>b", "b>b"}, {S::Voice, S::Voice}, "ab", {-1, 0}, SE_LOAD_OK, "", ""},
        {"two-node loop", "LLL", {"a>b", "b>c", "c>b"}, {S::Voice, S::Voice, S::Voice}, "abc", {-1, 0, 0}, SE_LOAD_OK,
         "", ""},
        {"two adjacent loops",
         "LLLL",
         {"a>b", "b>a", "b>c", "c>d", "d>c"},
         {S::Voice, S::Voice, S::Voice, S::Voice},
         "abcd",
         {0, 0, 1, 1},
         SE_LOAD_OK,
         "",
         ""},
        {"loop entered at its second member", "LLL", {"c>b", "a>b", "b>a"}, {S::Voice, S::Voice, S::Voice}, "cab",
         {0, 0, -1}, SE_LOAD_OK, "", ""},
        {"block kind in a loop", "LBL", {"a>b", "b>c", "c>a"}, {S::Voice, S::Voice, S::Voice}, "", {},
         SE_LOAD_LOOP_REFUSED, "b", "Block"},
        {"first block kind in builder order", "BLB", {"a>b", "b>c", "c>a"}, {S::Voice, S::Voice, S::Voice}, "", {},
         SE_LOAD_LOOP_REFUSED, "a", "Block"},
        {"loop in the effects", "LB", {"a>b", "b>a"}, {S::Global, S::Global}, "", {}, SE_LOAD_CYCLE, "", ""},
        {"section checked before kernels", "BB", {"a>a", "b>b"}, {S::Voice, S::Global}, "", {}, SE_LOAD_LOOP_REFUSED,
         "a", "Block"},
        {"first closed loop is reported", "BBLL", {"c>d", "d>c", "a>b", "b>a"}, {S::Voice, S::Voice, S::Voice, S::Voice},
         "", {}, SE_LOAD_LOOP_REFUSED, "a", "Block"},
    };
    Kinds kinds;
    for (const LoopCase& c : cases) {
        const PatchBuilder b = crafted(kinds, c.kinds, c.links);
        std::vector<int32_t> order, groups;
        se::graph::LoadError error;
        // order and groups are checked only when the patch is accepted, the error only when it is
        // refused.
        const bool accepted = se::graph::checkFeedback(b, c.sections, order, groups, error);
        EXPECT_EQ(accepted, c.code == SE_LOAD_OK) << c.name;
        if (accepted) {
            EXPECT_EQ(names(order), c.order) << c.name;
            EXPECT_EQ(groups, c.groups) << c.name;
        } else {
            EXPECT_EQ(error.code, c.code) << c.name;
            EXPECT_EQ(error.node, c.node) << c.name;
            EXPECT_EQ(error.item, "") << c.name;
            // A loop refusal's detail is the kind's title followed by the refused text; a plain
            // cycle carries no detail.
            EXPECT_EQ(error.detail, c.code == SE_LOAD_LOOP_REFUSED ? std::string(c.detail) + refused : "") << c.name;
        }
    }
}

TEST(NodeOrder, LoopAwareOrderEqualsKahnWithoutCycles) {
    Kinds kinds;
    // Kahn starts from a and d, which have no inputs. c is freed by a, b by d, and e once all
    // three of its links are taken, giving adcbe. With no loop, every group must be -1.
    const PatchBuilder b = crafted(kinds, "LLLLL", {"d>b", "a>c", "b>e", "c>e", "d>e"});
    std::vector<int32_t> kahn, loopAware, groups;
    se::graph::LoadError error;
    ASSERT_TRUE(se::graph::orderNodes(b, kahn));
    ASSERT_TRUE(se::graph::checkFeedback(b, std::vector<S>(5, S::Voice), loopAware, groups, error));
    EXPECT_EQ(names(loopAware), names(kahn));
    EXPECT_EQ(groups, std::vector<int32_t>(5, -1));
}

} // namespace
