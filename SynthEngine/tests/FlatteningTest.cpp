#include "PatchFixtures.h"
#include "testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace fixtures;
using Strings = std::vector<std::string>;

// x feeds the module g at its input in1, where the member osc takes it at freq; osc leaves g at its
// output out1 for y.
Patch moduleBetween() {
    Patch::Node osc = node("osc", "osc.basic@1", 2);
    osc.params["fine"] = 0.5f;
    osc.setName("Inner oscillator");
    Patch::Node g = group("g", {input("in1"), output("out1", 1), osc},
                          {link("b", "in1.out", "osc.freq"), link("c", "osc.out", "out1.in")});
    g.setName("My module");
    Patch sound =
        patch({node("x"), g, node("y", "out@1")}, {link("a", "x.out", "g.in1"), link("d", "g.out1", "y.in")});
    sound.meta.author = "Ada";
    sound.macros.push_back({"m", "Macro", 0.5f, {}});
    return sound;
}

TEST(Flattening, ModulesGiveWayToTheirMembersAndPortMembersToJoinedLinks) {
    const Patch sound = moduleBetween();
    const Patch flat = sound.flattened();

    EXPECT_EQ(ids(flat.nodes), (Strings{"x", "g/osc", "y"}));
    EXPECT_EQ(wires(flat.links), (Strings{"a+g/b: x.out -> g/osc.freq", "g/c+d: g/osc.out -> y.in"}));

    // A member keeps everything but its name; the sound keeps everything but its graph.
    Patch::Node expectedOsc = sound.nodes[1].group()->nodes[2];
    expectedOsc.id = "g/osc";
    expectedOsc.editName().reset();
    EXPECT_EQ(flat.nodes[1], expectedOsc);
    EXPECT_EQ(flat.id, sound.id);
    EXPECT_EQ(flat.name, sound.name);
    EXPECT_EQ(flat.meta, sound.meta);
    EXPECT_EQ(flat.macros, sound.macros);
    EXPECT_FALSE(flat.usesGroups());

    EXPECT_EQ(sound, moduleBetween()); // asked, not changed
}

TEST(Flattening, APatchWithoutModulesIsItsOwnFlatForm) {
    Patch plain = patch({node("osc"), node("out", "out@1")}, {link("l", "osc.out", "out.in")});
    plain.nodes[0].setName("Named");
    // Only the top level decides: a group value on a node of another type is not a module.
    plain.nodes[1].setGroup(Patch::Group{{input("in")}, {}, std::nullopt, std::nullopt});

    EXPECT_EQ(plain.flattened(), plain);
    const auto [forEngine, names] = plain.flattenedForEngine();
    EXPECT_EQ(forEngine, plain);
    EXPECT_TRUE(names.empty());
}

TEST(Flattening, NestedModulesChainTheIdsOfEveryLinkOnTheWay) {
    // x -> g.in -> (in g) h.i2 -> (in h) m.freq; m -> h.o2 -> (in g) out -> y.
    const Patch::Node h = group("h", {input("i2"), node("m"), output("o2")},
                                {link("c", "i2.out", "m.freq"), link("e", "m.out", "o2.in")});
    const Patch::Node g = group("g", {input("in"), h, output("out")},
                                {link("b", "in.out", "h.i2"), link("f", "h.o2", "out.in")});
    const Patch sound =
        patch({node("x"), g, node("y", "out@1")}, {link("a", "x.out", "g.in"), link("z", "g.out", "y.in")});

    const Patch flat = sound.flattened();
    EXPECT_EQ(ids(flat.nodes), (Strings{"x", "g/h/m", "y"}));
    EXPECT_EQ(wires(flat.links),
              (Strings{"a+g/b+g/h/c: x.out -> g/h/m.freq", "g/h/e+g/f+z: g/h/m.out -> y.in"}));
}

TEST(Flattening, PortMembersJoinEveryLinkInWithEveryLinkOut) {
    struct Case {
        const char* name;
        Patch sound;
        Strings links;
    };
    const Case cases[] = {
        {"one in, three out, in the order of the links out",
         patch({node("x"), group("g", {input("in"), node("p"), node("q")},
                                 {link("b1", "in.out", "p.freq"), link("b2", "in.out", "q.freq"),
                                  link("b3", "in.out", "p.phase")})},
               {link("a", "x.out", "g.in")}),
         {"a+g/b1: x.out -> g/p.freq", "a+g/b2: x.out -> g/q.freq", "a+g/b3: x.out -> g/p.phase"}},
        {"one in, two out of an output member",
         patch({group("g", {output("out"), node("p")}, {link("b", "p.out", "out.in")}), node("y")},
               {link("a1", "g.out", "y.in"), link("a2", "g.out", "y.pan")}),
         {"g/b+a1: g/p.out -> y.in", "g/b+a2: g/p.out -> y.pan"}},
        {"two links into an output member",
         patch({group("g", {node("p"), node("q"), output("out")},
                      {link("b1", "p.out", "out.in"), link("b2", "q.out", "out.in")}),
                node("y")},
               {link("a", "g.out", "y.in")}),
         {"g/b1+a: g/p.out -> y.in", "g/b2+a: g/q.out -> y.in"}},
        {"an input member that no inside link leaves drops the link into it",
         patch({node("x"), group("g", {input("in"), node("p")}), node("y")},
               {link("a", "x.out", "g.in"), link("k", "x.out", "y.in")}),
         {"k: x.out -> y.in"}},
        {"an output member that no inside link enters drops the links out of it",
         patch({group("g", {output("out")}), node("y"), node("w")},
               {link("a", "g.out", "y.in"), link("a2", "g.out", "w.in")}),
         {}},
        {"joined links take the place of the first link that touched the member",
         patch({group("h", {node("q"), node("r")}, {link("c", "q.out", "r.in")}),
                group("g", {node("p"), output("out")}, {link("b", "p.out", "out.in")}), node("y")},
               {link("k1", "x.out", "y.pan"), link("a", "g.out", "y.in"), link("k2", "x.out", "y.right")}),
         {"h/c: h/q.out -> h/r.in", "g/b+a: g/p.out -> y.in", "k1: x.out -> y.pan", "k2: x.out -> y.right"}},
        {"a module without its inside leaves the links to its ports pointing at nothing",
         patch({node("x"), node("g", "group@1")}, {link("a", "x.out", "g.in1")}),
         {"a: x.out -> g/in1.in"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wires(c.sound.flattened().links), c.links) << c.name;
}

TEST(Flattening, EngineNamesAreTheMembersOwnIdsWhereTheyAreUnique) {
    const Patch sound = patch({node("osc"),
                               group("g", {node("osc"), node("filter"), node("lfo"), input("in")},
                                     {link("b", "in.out", "filter.in"), link("c", "lfo.out", "osc.freq")}),
                               node("out", "out@1")},
                              {link("a", "osc.out", "g.in"), link("d", "g/filter.out", "out.in"),
                               link("e", "ghost.out", "out.in")});

    const auto [flat, names] = sound.flattenedForEngine();
    EXPECT_EQ(
        names,
        (Patch::EngineNames{
            {"osc", "osc"}, {"g/osc", "g/osc"}, {"g/filter", "filter"}, {"g/lfo", "lfo"}, {"out", "out"}}));
    EXPECT_EQ(ids(flat.nodes), (Strings{"osc", "g/osc", "filter", "lfo", "out"}));
    // Link ids and ports stay; an end the map does not know stays as it is.
    EXPECT_EQ(wires(flat.links), (Strings{"a+g/b: osc.out -> filter.in", "g/c: lfo.out -> g/osc.freq",
                                          "d: filter.out -> out.in", "e: ghost.out -> out.in"}));
}

TEST(Flattening, ResolvingAPortFollowsTheSignalToWhereItIsMade) {
    const Patch sound = moduleBetween();
    using Answer = std::pair<std::string, std::string>;
    struct Case {
        const char* path;
        const char* port;
        Answer source;
    };
    const Case cases[] = {
        {"g", "out1", {"g/osc", "out"}},    // into the module
        {"g/in1", "out", {"x", "out"}},     // out through its input member
        {"x", "out", {"x", "out"}},         // a real module makes the signal
        {"g", "missing", {"g", "missing"}}, // no member feeds that output
        {"nowhere", "out", {"nowhere", "out"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sound.resolvePort(c.path, c.port), c.source) << c.path;

    // Nested: out of h's input member into g's, then to what feeds g.
    const Patch nested = patch(
        {node("x"), group("g", {input("in"), group("h", {input("i2")})}, {link("b", "in.out", "h.i2")})},
        {link("a", "x.out", "g.in")});
    EXPECT_EQ(nested.resolvePort("g/h/i2", "out"), (Answer{"x", "out"}));
    // An input member at the top level has no outside.
    EXPECT_EQ(patch({input("in")}).resolvePort("in", "out"), (Answer{"in", "out"}));
}

TEST(Flattening, ResolvingStopsAfter64Steps) {
    // Modules nested 70 deep, each output fed by the output of the module inside: one step a level.
    Patch::Node inner = group("g70", {node("osc"), output("o")}, {link("l", "osc.out", "o.in")});
    for (int level = 69; level >= 1; --level)
        inner = group("g" + std::to_string(level), {inner, output("o")},
                      {link("l", "g" + std::to_string(level + 1) + ".o", "o.in")});
    std::string after64 = "g1";
    for (int level = 2; level <= 65; ++level) after64 += "/g" + std::to_string(level);
    EXPECT_EQ(patch({inner}).resolvePort("g1", "o"), (std::pair<std::string, std::string>{after64, "o"}));
}

TEST(Flattening, ResolvingALoopOfPortMembersEnds) {
    // g's output out1 is fed inside by its input a, and outside g's out1 feeds g's input a.
    const Patch loop = patch({group("g", {input("a"), output("out1")}, {link("b", "a.out", "out1.in")})},
                             {link("l", "g.out1", "g.a")});
    // Each step alternates between (g/a, out) and (g, out1); after 64 it stands where it began.
    EXPECT_EQ(loop.resolvePort("g/a", "out"), (std::pair<std::string, std::string>{"g/a", "out"}));
    EXPECT_EQ(loop.resolvePort("g", "out1"), (std::pair<std::string, std::string>{"g", "out1"}));
}

// Parallel links through nested modules multiply at every level: a small file must not make
// flattening join billions of links.
TEST(Flattening, JoiningStopsAtTheMostLinksAPatchMayHave) {
    EXPECT_EQ(multiplyingModules(3, 4).flattened().links.size(), 256u) << "4^4 links, all joined";
    const Patch flat = multiplyingModules(8, 4).flattened(); // 4^9 = 262,144 paths
    EXPECT_EQ(flat.links.size(), Patch::maxFlatLinks);
    EXPECT_EQ(ids(flat.nodes), (Strings{"x", "g/g/g/g/g/g/g/g/m", "out"}));
}

// x feeds the module g through `in` links; inside, g's input reaches m through `inside` links, m
// reaches g's output through `out` links, and that leaves g for the output through `after` links.
// Joined: in × inside links into m, and out × after links out of it.
Patch fanThrough(int in, int inside, int out, int after) {
    std::vector<Patch::Link> insideLinks, outsideLinks;
    for (int i = 0; i < inside; ++i) insideLinks.push_back(link("i" + std::to_string(i), "in.out", "m.freq"));
    for (int i = 0; i < out; ++i) insideLinks.push_back(link("o" + std::to_string(i), "m.out", "o.in"));
    for (int i = 0; i < in; ++i) outsideLinks.push_back(link("x" + std::to_string(i), "x.out", "g.in"));
    for (int i = 0; i < after; ++i) outsideLinks.push_back(link("y" + std::to_string(i), "g.o", "out.in"));
    return patch({node("x"), group("g", {input("in"), node("m"), output("o")}, insideLinks), node("out", "out@1")},
                 outsideLinks);
}

// The load refuses a sound whose flattening reaches the most links before making any of them: the
// count must agree with the links flattening makes, at the limit and around it.
TEST(Flattening, TheLinkCountAgreesWithTheLinksMade) {
    struct Case {
        const char* name;
        Patch sound;
        bool past;
        bool flatten = true;
    };
    Patch selfLoop = fanThrough(3, 2, 1, 1);
    selfLoop.nodes[1].editGroup()->links.push_back(link("self", "in.out", "in.in"));
    Patch plain = patch({node("x"), node("out", "out@1")});
    for (std::size_t i = 0; i + 1 < Patch::maxFlatLinks; ++i)
        plain.links.push_back(link("l" + std::to_string(i), "x.out", "out.in"));
    Patch plainAtTheLimit = plain;
    plainAtTheLimit.links.push_back(link("last", "x.out", "out.in"));
    std::vector<Case> cases;
    cases.push_back({"4^4 paths", multiplyingModules(3, 4), false});
    cases.push_back({"4^9 paths", multiplyingModules(8, 4), true, false});
    cases.push_back({"2^41 paths", multiplyingModules(40, 2), true, false});
    cases.push_back({"one short of the limit at the first member", fanThrough(400, 249, 1, 1), false});
    cases.push_back({"exactly the limit at the first member", fanThrough(400, 250, 1, 1), true});
    cases.push_back({"one short of the limit at the last member", fanThrough(1, 1, 400, 249), false, false});
    cases.push_back({"exactly the limit at the last member", fanThrough(1, 1, 400, 250), true, false});
    cases.push_back({"a member feeding itself", std::move(selfLoop), false});
    cases.push_back({"plain, one short", std::move(plain), false});
    cases.push_back({"plain, at the limit", std::move(plainAtTheLimit), true});
    // The links into an output member nothing reads pass the limit for a moment, then go.
    cases.push_back({"many links into a dead end", fanThrough(1, 1, int(Patch::maxFlatLinks) - 1, 0), false, false});
    for (const Case& c : cases) {
        EXPECT_EQ(c.sound.flattensPastLinkLimit(), c.past) << c.name;
        const std::optional<Patch> counted = c.sound.flattenedUnderLinkLimit();
        EXPECT_EQ(counted.has_value(), !c.past) << c.name;
        EXPECT_EQ(c.sound.flattenedForEngineUnderLinkLimit().has_value(), !c.past) << c.name;
        // Making the links costs time; the limit at the first member is where the two could part.
        if (c.flatten) {
            const Patch flat = c.sound.flattened();
            EXPECT_EQ(flat.links.size() >= Patch::maxFlatLinks, c.past) << c.name;
            EXPECT_EQ(c.sound.flattenedNodes(), flat.nodes) << c.name;
            if (counted) {
                EXPECT_TRUE(counted->nodes == flat.nodes && counted->links == flat.links) << c.name;
            }
        }
    }
}

// Ids chain at every port member on the way, so deep modules would make them kilobytes long: past
// 128 bytes a joined id keeps 40 bytes of each end and a number that sets it apart from the others.
TEST(Flattening, LongJoinedIdsAreShortenedAndStayApart) {
    const std::string a(60, 'a'), b1(60, 'b'), b2 = std::string(59, 'b') + "2", c(60, 'c');
    // x -> g.in -> (two links in g) h.i -> (in h) m.freq: the two paths differ only in the middle.
    const Patch::Node h = group("h", {input("i"), node("m")}, {link(c, "i.out", "m.freq")});
    const Patch::Node g = group("g", {input("in"), h}, {link(b1, "in.out", "h.i"), link(b2, "in.out", "h.i")});
    const Patch sound = patch({node("x"), g}, {link(a, "x.out", "g.in")});

    const std::string shortened = std::string(40, 'a') + "+…+" + std::string(40, 'c');
    EXPECT_EQ(wires(sound.flattened().links),
              (Strings{shortened + "#1: x.out -> g/h/m.freq", shortened + "#2: x.out -> g/h/m.freq"}));

    // Up to 128 bytes the id is spelled out: 60 + 1 + 62 bytes here.
    const Patch oneLevel = patch({node("x"), group("g", {input("in"), node("m")}, {link(b1, "in.out", "m.freq")})},
                                 {link(a, "x.out", "g.in")});
    EXPECT_EQ(wires(oneLevel.flattened().links), (Strings{a + "+g/" + b1 + ": x.out -> g/m.freq"}));
}

// Forty levels of modules, each passing its port on twice, make a small file whose paths number
// 2^41: flattening joins no more than the most links a sound may have, with ids that stay short.
TEST(Flattening, FortyLevelsOfDoublingModulesStayWithinBounds) {
    const Patch sound = multiplyingModules(40, 2);
    const Patch flat = sound.flattened();
    EXPECT_EQ(flat.links.size(), Patch::maxFlatLinks);
    std::size_t longest = 0;
    for (const Patch::Link& l : flat.links) longest = std::max(longest, l.id.size());
    EXPECT_LE(longest, Patch::maxJoinedIdBytes);
}

// The flat graph is made in one pass: what flattening allocates, for the engine, stays in proportion
// to the text the flat patch and its names hold (a path grows with the depth; nothing else may) and
// to its elements, however deep the modules nest.
TEST(Flattening, AllocatesInProportionToTheFlatPatchAtAnyDepth) {
    for (const int depth : {5, 20, 40}) {
        const Patch sound = nestedAmplifiers(depth, 40);
        std::optional<std::pair<Patch, Patch::EngineNames>> flat;
        std::uint64_t allocated = 0;
        {
            const vltest::AllocationTrap trap;
            flat = sound.flattenedForEngineUnderLinkLimit();
            allocated = trap.bytes();
        }
        ASSERT_TRUE(flat) << depth;
        std::size_t text = 0;
        for (const Patch::Node& n : flat->first.nodes) text += n.id.size() + n.type.size();
        for (const Patch::Link& l : flat->first.links)
            text += l.id.size() + l.from.node.size() + l.from.port.size() + l.to.node.size() + l.to.port.size();
        for (const auto& [path, name] : flat->second) text += path.size() + name.size();
        const std::size_t elements = flat->first.nodes.size() + flat->first.links.size();
        EXPECT_EQ(elements, std::size_t(depth) * 80 + 3) << depth;
        EXPECT_LT(allocated, 3 * text + 800 * elements)
            << depth << " levels: " << allocated << " bytes for " << elements << " elements holding " << text
            << " bytes of text";
    }
}

// A plain node that carries an inside is one member: its inside is neither walked nor carried.
// Engine names take the last piece of a path as the path splits it, ignoring separators at its end.
TEST(Flattening, PlainNodesKeepNoInsideAndNamesTakeTheLastPiece) {
    Patch::Node holder = node("p", "vca@1");
    holder.setGroup(Patch::Group{{node("inner")}, {link("q", "inner.out", "inner.in")}, std::nullopt, std::nullopt});
    const Patch sound = patch({group("g", {holder, node("f/", "vca@1")}), node("f", "vca@1"), node("/")});

    const auto [flat, names] = sound.flattenedForEngine();
    EXPECT_EQ(ids(flat.nodes), (Strings{"p", "g/f/", "f", "/"}));
    EXPECT_FALSE(flat.nodes[0].group().has_value());
    EXPECT_TRUE(flat.links.empty());
    EXPECT_EQ(names, (Patch::EngineNames{{"g/p", "p"}, {"g/f/", "g/f/"}, {"f", "f"}, {"/", "/"}}));
}

} // namespace
} // namespace vl
