#include "PatchFixtures.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace fixtures;

// a, the module g (members x and the module h with member y), b; the types tell the nodes apart.
Patch nested() {
    return patch(
        {node("a", "a@1"), group("g", {node("x", "x@1"), group("h", {node("y", "y@1")})}), node("b", "b@1")});
}

TEST(NodePaths, SplittingDropsEmptyPieces) {
    struct Case {
        const char* path;
        std::vector<std::string_view> pieces;
    };
    const Case cases[] = {
        {"g/m", {"g", "m"}},
        {"g//m", {"g", "m"}},
        {"/g/m", {"g", "m"}},
        {"g/m/", {"g", "m"}},
        {"a", {"a"}},
        {"", {}},
        {"/", {}},
        {"//", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Patch::splitPath(c.path), c.pieces) << c.path;
}

TEST(NodePaths, ListsEveryNodeDepthFirst) {
    EXPECT_EQ(nested().nodePaths(), (std::vector<std::string>{"a", "g", "g/x", "g/h", "g/h/y", "b"}));

    // The group decides the descent, not the type.
    Patch carrying = patch({node("n")});
    carrying.nodes[0].setGroup(Patch::Group{{node("m")}, {}, std::nullopt, std::nullopt});
    EXPECT_EQ(carrying.nodePaths(), (std::vector<std::string>{"n", "n/m"}));
}

TEST(NodePaths, EveryListedPathLeadsBackToItsNode) {
    const Patch sound = nested();
    for (const std::string& path : sound.nodePaths()) {
        const Patch::Node* found = sound.node(path);
        ASSERT_NE(found, nullptr) << path;
        EXPECT_EQ(found->id, Patch::splitPath(path).back());
    }
}

TEST(NodePaths, LooksNodesUpLevelByLevel) {
    Patch sound = nested();
    sound.nodes.push_back(node("a", "second a@1")); // the first node with an id wins
    struct Case {
        const char* path;
        const char* type; // of the node found; null for none
    };
    const Case cases[] = {
        {"g/h/y", "y@1"}, {"g//x", "x@1"},    {"/g/x/", "x@1"}, {"g", "group@1"},
        {"a", "a@1"},     {"", nullptr},      {"/", nullptr},   {"a/x", nullptr},
        {"g/y", nullptr}, {"g/x/y", nullptr}, {"G", nullptr},
    };
    for (const Case& c : cases) {
        const Patch::Node* found = sound.node(c.path);
        if (c.type == nullptr) {
            EXPECT_EQ(found, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.path;
        EXPECT_EQ(found->type, c.type) << c.path;
    }
}

TEST(NodePaths, AnIndexFindsTheNodeTheSearchFindsAtEveryPath) {
    Patch sound = nested();
    sound.nodes.push_back(node("a", "second a@1"));
    sound.nodes[1].editGroup()->nodes.push_back(node("x", "second x@1")); // g/x twice: the first wins
    const NodePathIndex index(sound);
    std::vector<std::string> paths = sound.nodePaths();
    for (const char* odd : {"", "/", "//", "g//x", "/g/h/y/", "a/x", "g/y", "g/x/y", "G", "g/h/y/z", "b/", "x"})
        paths.emplace_back(odd);
    for (const std::string& path : paths) EXPECT_EQ(index.node(path), sound.node(path)) << path;
    EXPECT_EQ(index.size(), sound.nodePaths().size() - 2); // the two second ids are reached by no path

    // A node found to change in place is the patch's own.
    index.node("g/h/y", sound)->type = "changed@1";
    EXPECT_EQ(sound.node("g/h/y")->type, "changed@1");
    EXPECT_EQ(index.node("g/h/y")->type, "changed@1");
}

// A large sound's index stays a few bytes a node (an 8-byte place each in a table at most three
// quarters full) and finds what a search finds at every depth, with the same ids at the top and in
// every module told apart by the level they are in.
TEST(NodePaths, AnIndexOfManyNodesTakesAFewBytesANodeAndFindsEachOne) {
    std::vector<Patch::Node> members;
    for (int i = 0; i < 1000; ++i) members.push_back(node("m" + std::to_string(i), "vca@1"));
    std::vector<Patch::Node> top = members;
    for (int g = 0; g < 3; ++g) top.push_back(group("g" + std::to_string(g), members));
    const Patch sound = patch(std::move(top));
    const vltest::AllocationTrap trap;
    const NodePathIndex index(sound);
    const double perNode = double(trap.heldBytes()) / double(index.size());
    EXPECT_EQ(index.size(), 4003u);
    EXPECT_LE(perNode, 24) << "bytes a node";
    for (const std::string& path : sound.nodePaths()) ASSERT_EQ(index.node(path), sound.node(path)) << path;
    EXPECT_EQ(index.node("g1/m999")->type, "vca@1");
    EXPECT_EQ(index.node("g1/m1000"), nullptr);
}

TEST(NodePaths, TheSearchCountsTheIdsItCompares) {
    const Patch sound = nested();
    const NodePathIndex index(sound);
    struct Case {
        const char* path;
        std::uint64_t steps; // ids compared by Patch::node
    };
    const Case cases[] = {{"a", 1}, {"b", 3}, {"g/h/y", 2 + 2 + 1}, {"c", 3}, {"g/z", 2 + 2}, {"", 0}};
    for (const Case& c : cases) {
        const std::uint64_t before = nodeSearchSteps();
        sound.node(c.path);
        EXPECT_EQ(nodeSearchSteps() - before, c.steps) << c.path;
        index.node(c.path);
        EXPECT_EQ(nodeSearchSteps() - before, c.steps) << c.path << ": an index compares none";
    }
}

TEST(NodePaths, UpdateChangesExactlyTheNodeAtThePath) {
    const auto rename = [](Patch::Node& node) { node.setName("changed"); };

    Patch sound = nested();
    EXPECT_TRUE(sound.updateNode("g//h/y", rename));
    Patch expected = nested();
    expected.nodes[1].editGroup()->nodes[1].editGroup()->nodes[0].setName("changed");
    EXPECT_EQ(sound, expected);

    // Two nodes with one id: the first changes.
    Patch twins = patch({node("x", "first@1"), node("x", "second@1")});
    EXPECT_TRUE(twins.updateNode("x", rename));
    EXPECT_EQ(twins.nodes[0].name(), "changed");
    EXPECT_FALSE(twins.nodes[1].name().has_value());

    for (const char* nowhere : {"g/missing", "a/x", "", "/", "missing", "g/x/deeper"}) {
        Patch untouched = nested();
        EXPECT_FALSE(untouched.updateNode(nowhere, rename)) << nowhere;
        EXPECT_EQ(untouched, nested()) << nowhere;
    }
}

TEST(NodePaths, AGroupFindsItsFirstPictureWithAnId) {
    PanelImage first, second, other;
    first.id = second.id = "knob";
    first.name = "first";
    second.name = "second";
    other.id = "other";
    Patch::Group pictures{{}, {}, std::nullopt, std::vector<PanelImage>{other, first, second}};

    ASSERT_NE(pictures.image("knob"), nullptr);
    EXPECT_EQ(pictures.image("knob")->name, "first");
    EXPECT_EQ(pictures.image("missing"), nullptr);
    EXPECT_EQ(pictures.image(std::nullopt), nullptr);
    const Patch::Group none{{}, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(none.image("knob"), nullptr);
}

} // namespace
} // namespace vl
