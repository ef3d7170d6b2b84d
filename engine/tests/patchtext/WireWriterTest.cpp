// Writing wire lines: selection, bare and explicit ports, stereo pairs, repeat counts, chains, fan-in
// and fan-out, and their order.
#include "patchtext/WireWriter.h"

#include "PatchFixtures.h"
#include "patchtext/PatchTextReader.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace patchtext_test;
using se::patchtext::NameSet;
using Lines = std::vector<std::string>;

// Modules a to e and x to z of a kind with one output (out) and inputs in, gain, gain2; out2 alike; the
// output module out; and the stereo modules voices, fx and master.
ParsedPatch modules(std::vector<ParsedLink> links) {
    ParsedPatch patch;
    for (const char* name : {"a", "b", "c", "d", "e", "x", "y", "z", "out2"})
        patch.nodes.push_back(node(name, "vca@1"));
    patch.nodes.push_back(node("out", "out@1"));
    patch.nodes.push_back(node("voices", "voices@1"));
    patch.nodes.push_back(node("fx", "fx.delay@1"));
    patch.nodes.push_back(node("fx2", "fx.chorus@1"));
    patch.nodes.push_back(node("master", "master@1"));
    patch.links = std::move(links);
    return patch;
}

// The wire lines of a patch with every module written and every link's source in the part.
Lines wiresOf(const ParsedPatch& patch) {
    // Every node is marked written and every link's source is marked in the part, so writeWires
    // considers every link of the patch.
    NameSet written;
    NameSet sources;
    for (const ParsedNode& each : patch.nodes) written.insert(each.name);
    for (const ParsedLink& each : patch.links) sources.insert(each.fromNode);
    return se::patchtext::writeWires(patch, written, sources);
}

// A wire count is given as that many copies of the same link.
std::vector<ParsedLink> times(int count, const ParsedLink& once) {
    return std::vector<ParsedLink>(size_t(count), once);
}

// Single links chain into one line, as in a -> b -> c -> out. Shared targets fan in as "a, b ->
// c", shared sources fan out as "a -> b, c", and two equal links become one line with a count of
// 2. A port other than the first output is written out. A branch at b breaks the chain into "a ->
// b" and "b -> c, d". Left and right stereo links fold into bare module names.
TEST(WireWriter, WritesTheWireExamples) {
    struct Case {
        std::vector<ParsedLink> links;
        Lines lines;
    };
    const Case cases[] = {
        {{wire("a.out", "b.in"), wire("b.out", "c.in"), wire("c.out", "out.in")}, {"a -> b -> c -> out"}},
        {{wire("a.out", "c.in"), wire("b.out", "c.in")}, {"a, b -> c"}},
        {{wire("a.out", "b.in"), wire("a.out", "c.in")}, {"a -> b, c"}},
        {times(2, wire("a.out", "b.in")),
         {"a -> b \xC3\x97"
          "2"}},
        {{wire("a.out2", "b.in")}, {"a.out2 -> b"}},
        {{wire("a.out", "b.in"), wire("b.out", "c.in"), wire("b.out", "d.in")}, {"a -> b", "b -> c, d"}},
        {{wire("a.out", "b.in"), wire("b.out", "a.in")}, {"a -> b", "b -> a"}},
        {{wire("voices.left", "fx.left"), wire("voices.right", "fx.right"), wire("fx.left", "master.left"),
          wire("fx.right", "master.right")},
         {"voices -> fx -> master"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wiresOf(modules(c.links)), c.lines) << c.lines.front();
}

TEST(WireWriter, ChainsPassOnlyThroughSingleLinksWithOneWayOn) {
    struct Case {
        const char* what;
        std::vector<ParsedLink> links;
        Lines lines;
    };
    const std::string twice = " \xC3\x97"
                              "2";
    const Case cases[] = {
        {"a repeated link is a wire of its own, grouped with others from its source",
         {wire("a.out", "b.in"), wire("a.out", "b.in"), wire("a.out", "c.in")},
         {"a -> c, b" + twice}},
        {"a chain stops before a repeated link",
         {wire("a.out", "b.in"), wire("b.out", "c.in"), wire("b.out", "c.in")},
         {"a -> b", "b -> c" + twice}},
        {"a module entered at another input ends the chain",
         {wire("a.out", "b.gain"), wire("b.out", "c.in")},
         {"a -> b.gain", "b -> c"}},
        {"a chain starts at an explicit port and passes a module left by its first output",
         {wire("a.out", "b.in"), wire("x.out2", "a.in")},
         {"x.out2 -> a -> b"}},
        {"a chain may return to a module it passed",
         {wire("a.out", "b.in"), wire("b.out", "c.in"), wire("c.out", "b.in")},
         {"a -> b -> c -> b"}},
        {"a loop on one module", {wire("a.out", "a.in")}, {"a -> a"}},
        {"chains to out and master come first; out2 is just a name",
         {wire("x.out", "y.in"), wire("y.out", "z.in"), wire("c.out", "d.in"), wire("d.out", "out2.in"),
          wire("a.out", "b.in"), wire("b.out", "out.in"), wire("voices.left", "fx2.left"),
          wire("fx2.left", "master.left")},
         {"a -> b -> out", "voices -> fx2 -> master", "x -> y -> z", "c -> d -> out2"}},
        {"fan-in when more share the destination, fan-out on a tie",
         {wire("a.out", "c.in"), wire("b.out", "c.in"), wire("x.out", "c.in"), wire("a.out", "y.in"),
          wire("e.out", "z.gain"), wire("e.out", "d.gain"), wire("out2.out", "z.gain")},
         {"a, b, x -> c", "a -> y", "e -> z.gain, d.gain", "out2 -> z.gain"}},
        {"fan-in groups destinations with the same count only",
         {wire("a.out", "c.in"), wire("a.out", "c.in"), wire("b.out", "c.in"), wire("b.out", "c.in"),
          wire("d.out", "c.in"), wire("e.out", "c.in")},
         {"d, e -> c", "a, b -> c" + twice}},
        {"explicit ports on both ends",
         {wire("a.gain", "b.out"), wire("out.x", "a.in")},
         {"a.gain -> b.out", "out.x -> a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wiresOf(modules(c.links)), c.lines) << c.what;
}

// A left link alone folds to bare names, but a right link alone keeps both ports. A right link
// with no matching left link is written on its own line with explicit ports.
TEST(WireWriter, FoldsStereoPairsOnePairAtATime) {
    struct Case {
        const char* what;
        std::vector<ParsedLink> links;
        Lines lines;
    };
    const Case cases[] = {
        {"a pair", {wire("voices.right", "fx.right"), wire("voices.left", "fx.left")}, {"voices -> fx"}},
        {"left alone stands for the pair too", {wire("voices.left", "fx.left")}, {"voices -> fx"}},
        {"right alone", {wire("voices.right", "fx.right")}, {"voices.right -> fx.right"}},
        {"crossed ports",
         {wire("voices.left", "fx.right"), wire("voices.right", "fx.left")},
         {"voices -> fx.right", "voices.right -> fx"}},
        {"a right link more than left links is kept",
         {wire("voices.left", "fx.left"), wire("voices.right", "fx.right"), wire("voices.right", "fx.right")},
         {"voices -> fx", "voices.right -> fx.right"}},
        {"pairs between other modules don't fold",
         {wire("voices.left", "fx.left"), wire("voices.right", "master.right")},
         {"voices -> fx", "voices.right -> master.right"}},
        {"two pairs",
         {wire("voices.left", "fx.left"), wire("voices.right", "fx.right"), wire("voices.left", "fx.left"),
          wire("voices.right", "fx.right")},
         {"voices -> fx \xC3\x97"
          "2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wiresOf(modules(c.links)), c.lines) << c.what;
}

// One endpoint carries at most maxWireCount; the expected text takes that to be 100. The rest
// spills into more targets in the same line: 101 gives "× 100, b", where the count of 1 is left
// unwritten, and 250 gives 100 + 100 + 50.
TEST(WireWriter, CountsBeyondWhatAnEndpointReadsAreSpread) {
    const std::string sign = " \xC3\x97";
    EXPECT_EQ(wiresOf(modules(times(se::patchtext::maxWireCount, wire("a.out", "b.in")))),
              Lines{"a -> b" + sign + std::to_string(se::patchtext::maxWireCount)});
    EXPECT_EQ(wiresOf(modules(times(se::patchtext::maxWireCount + 1, wire("a.out", "b.in")))),
              Lines{"a -> b" + sign + "100, b"});
    EXPECT_EQ(wiresOf(modules(times(250, wire("a.out", "b.in")))),
              Lines{"a -> b" + sign + "100, b" + sign + "100, b" + sign + "50"});
}

// Only links whose source is in the given set are written. Names with no links, or with no node at
// all, give no lines.
TEST(WireWriter, SelectsThePartsLinks) {
    ParsedPatch patch =
        modules({wire("a.out", "b.in"), wire("voices.left", "fx.left"), wire("track.notes", "a.in")});
    patch.nodes.push_back(node("track", "notes.in@1"));
    NameSet written;
    for (const ParsedNode& each : patch.nodes) written.insert(each.name);

    EXPECT_EQ(se::patchtext::writeWires(patch, written, {"a"}), Lines{"a -> b"});
    EXPECT_EQ(se::patchtext::writeWires(patch, written, {"voices", "track"}),
              (Lines{"voices -> fx", "track -> a"}));
    EXPECT_TRUE(se::patchtext::writeWires(patch, written, {"c", "nobody"}).empty());

    // The links of a note input without a module line go with it.
    written.erase("track");
    // Once track has no module line, its link is dropped even though track is still in the source
    // set.
    EXPECT_EQ(se::patchtext::writeWires(patch, written, {"voices", "track"}), Lines{"voices -> fx"});
    // Any other module without a line keeps its links: the reader makes up voices from the name.
    written.erase("voices");
    EXPECT_EQ(se::patchtext::writeWires(patch, written, {"voices"}), Lines{"voices -> fx"});
}

// An end is bare only when its port is the first port of the right direction for its kind. "a.in"
// as a source stays explicit because in is an input. voices.left is bare but voices.right is not.
// Ends with unknown modules or an empty port name are kept exactly as given. Each *IsBare result
// must agree with whether the text is just the node name.
TEST(WireWriter, EndsAreBareAtTheKindsFirstPort) {
    const ParsedPatch patch = modules({});
    struct Case {
        ParsedLink link;
        const char* source;
        const char* target;
    };
    const Case cases[] = {
        {wire("a.out", "b.in"), "a", "b"},
        {wire("a.in", "b.out"), "a.in", "b.out"},
        {wire("voices.left", "fx.left"), "voices", "fx"},
        {wire("voices.right", "fx.right"), "voices.right", "fx.right"},
        {wire("out.in", "voices.left"), "out.in", "voices.left"}, // no outputs, no inputs
        {wire("gone.out", "lost.in"), "gone.out", "lost.in"},     // no such modules
        {wire("a.", "b."), "a.", "b."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(se::patchtext::sourceText(patch, c.link), c.source);
        EXPECT_EQ(se::patchtext::targetText(patch, c.link), c.target);
        EXPECT_EQ(se::patchtext::sourceIsBare(patch, c.link), c.source == c.link.fromNode) << c.source;
        EXPECT_EQ(se::patchtext::targetIsBare(patch, c.link), c.target == c.link.toNode) << c.target;
    }
    // The first node of a name counts; an unregistered kind has no default ports.
    ParsedPatch twice{"", {node("m", "x.kind@1"), node("m", "vca@1")}, {}};
    EXPECT_EQ(se::patchtext::sourceText(twice, wire("m.out", "m.in")), "m.out");
    EXPECT_EQ(se::patchtext::targetText(twice, wire("m.out", "m.in")), "m.in");
}

// Every line stands for exactly the links it was written for.
TEST(WireWriter, LinesReadBackIntoTheirLinks) {
    // This mix has a doubled link into c.gain, a loop between y and z, a stereo chain through fx
    // and fx2, a right link straight to master that folds with nothing, and a link to
    // master.volume.
    const std::vector<ParsedLink> links = {
        wire("a.out", "b.in"),
        wire("b.out", "c.in"),
        wire("c.out", "out.in"),
        wire("a.out", "c.gain"),
        wire("a.out", "c.gain"),
        wire("d.out", "c.gain"),
        wire("x.out", "y.gain2"),
        wire("y.out", "z.in"),
        wire("z.out", "y.in"),
        wire("e.out", "b.in"),
        wire("voices.left", "fx.left"),
        wire("voices.right", "fx.right"),
        wire("fx.left", "fx2.left"),
        wire("fx2.left", "master.left"),
        wire("fx2.right", "master.right"),
        wire("fx.right", "fx2.right"),
        wire("voices.right", "master.right"),
        wire("a.out", "master.volume"),
    };
    // Only the VCAs and the two effects get module lines. out, voices and master are left to the
    // reader, which must still accept every wire that names them.
    std::string text;
    for (const char* name : {"a", "b", "c", "d", "e", "x", "y", "z"})
        text += std::string(name) + " = VCA()\n";
    text += "fx = Delay()\nfx2 = Chorus()\n";
    for (const std::string& line : wiresOf(modules(links))) text += line + "\n";

    ParsedPatch back;
    se::patchtext::TextProblem problem;
    // On failure, the reader's message and the whole text are printed.
    ASSERT_TRUE(se::patchtext::read(text, back, problem)) << problem.message << "\n" << text;
    std::vector<std::string> expected = linkTexts(modules(links));
    std::vector<std::string> got = linkTexts(back);
    // Both lists are sorted, so line order does not matter, but duplicates do: each repeated link
    // must come back as often as it was written.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << text;
}

} // namespace
