/*
 * Tests the queries and edits of a patch: which module types a catalogue does not know, writing
 * and reading settings by node path, removing links into one input, which inputs are driven, which
 * nodes host plug-ins, and when a sound plays by itself. Patches are built with the fixture
 * helpers. Each test compares the query's answer, or an edited copy, with what is expected. Most
 * tests loop over a table of cases and tag each failure with the case's name or path, so one run
 * reports every case that fails.
 */
#include "PatchFixtures.h"
#include "SynthEngine/catalog/ModuleCatalog.h"

#include <gtest/gtest.h>
#include <limits>

namespace vl {
namespace {

using namespace fixtures;
using Strings = std::vector<std::string>;

// The node is taken by value and given an empty plugin, then the knob list is put into that
// plugin. The changed node is returned, and the caller's own node is left as it was.
Patch::Node withKnobs(Patch::Node node, std::vector<Patch::Plugin::Knob> knobs) {
    node.setPlugin(Patch::Plugin{});
    node.editPlugin()->knobs = std::move(knobs);
    return node;
}

// Builds a knob with a range and a start value. Nothing here orders or checks min against max,
// because a case below sets min above max on purpose.
Patch::Plugin::Knob knob(std::string param, float min, float max, float value) {
    Patch::Plugin::Knob made;
    made.param = std::move(param);
    made.min = min;
    made.max = max;
    made.value = value;
    return made;
}

// The expected list keeps the place where each type first appears, walking into groups as they
// come: a, then g's x, then h's y and z, then b and c. Later repeats of osc.basic@1 and
// fx.made-up@1 are dropped. The group's input and output nodes add nothing to the list, even with
// an empty catalogue.
TEST(PatchQueries, UnknownTypesAreListedOnceInPathOrder) {
    const Patch sound = patch({node("a", "osc.basic@1"),
                               group("g", {input("in"), node("x", "fx.made-up@1"), output("out"),
                                           group("h", {node("y", "code@1"), node("z", "osc.basic@1")})}),
                               node("b", "fx.made-up@1"), node("c", "au.effect@1")});
    // An empty catalogue knows no type, so every node type is listed. The shared catalogue knows
    // osc.basic@1 and au.effect@1, so only the other two remain.
    EXPECT_EQ(sound.unknownTypes(ModuleCatalog{}),
              (Strings{"osc.basic@1", "fx.made-up@1", "code@1", "au.effect@1"}));
    EXPECT_EQ(sound.unknownTypes(ModuleCatalog::shared()), (Strings{"fx.made-up@1", "code@1"}));
    EXPECT_TRUE(Patch::defaultPatch().unknownTypes(ModuleCatalog::shared()).empty());
}

TEST(PatchQueries, SettingsAreWrittenToKnobsFirstAndClamped) {
    struct Case {
        const char* name;
        float min, max, value;
        float stored;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // The field stored is what the knob must hold afterwards. In the case with min 1 and max 0, a
    // request of 0.5 stores 0, which is the max. Infinity is clamped to the top of the range
    // rather than refused, because the knob has a range to clamp to.
    const Case cases[] = {
        {"above the range", 0, 1, 2, 1},
        {"below the range", 0, 1, -1, 0},
        {"within", 0, 1, 0.25f, 0.25f},
        {"at the lower end", -1, 1, -1, -1},
        {"min above max always gives max", 1, 0, 0.5f, 0},
        {"infinity is clamped like any value", 0, 1, infinity, 1},
        {"minus infinity", 0, 1, -infinity, 0},
    };
    for (const Case& c : cases) {
        Patch sound = patch({withKnobs(node("fx", "au.effect@1"), {knob("p7", c.min, c.max, 0)})});
        // The node's own params get p7 = 0.5 beforehand. The last check then shows that the write
        // went to the knob only and left this plain setting alone.
        sound.nodes[0].params["p7"] = 0.5f;
        EXPECT_TRUE(sound.setParam("fx", "p7", c.value)) << c.name;
        // The stored values are read through float, since params maps names to FiniteFloat.
        EXPECT_EQ(float(sound.nodes[0].plugin()->knobs->front().value), c.stored) << c.name;
        EXPECT_EQ(sound.nodes[0].params, (std::map<std::string, FiniteFloat>{{"p7", 0.5f}})) << c.name;
    }

    // A name that no knob has is a plain setting, without a range check.
    Patch sound = patch({withKnobs(node("fx", "au.effect@1"), {knob("p7", 0, 1, 0)})});
    EXPECT_TRUE(sound.setParam("fx", "mix", 7));
    EXPECT_EQ(float(sound.nodes[0].params.at("mix")), 7.0f);
}

TEST(PatchQueries, SettingsAreWrittenAtNodePathsOrNowhere) {
    const Patch before = patch({group("g", {node("a"), node("b")}), node("a")});

    Patch sound = before;
    // The empty part between the slashes does not stop the path from reaching a inside g. The
    // top-level a, which has the same id, stays without settings.
    EXPECT_TRUE(sound.setParam("g//a", "level", 0.5f));
    EXPECT_EQ(float(sound.nodes[0].group()->nodes[0].params.at("level")), 0.5f);
    EXPECT_TRUE(sound.nodes[1].params.empty());

    // Each of these paths names no node: g has no c, the top-level a is not a group, the path is
    // empty, or no node is called c. setParam must return false and leave the whole patch equal to
    // before.
    for (const char* nowhere : {"g/c", "a/b", "", "c"}) {
        Patch untouched = before;
        EXPECT_FALSE(untouched.setParam(nowhere, "level", 0.5f)) << nowhere;
        EXPECT_EQ(untouched, before) << nowhere;
    }
}

// NaN is refused both for a knob and for a plain setting, and infinity for a plain setting. Each
// refusal throws NonFiniteNumber and the patch must compare equal to before. An infinite value for
// a knob is clamped instead, as the earlier test shows.
TEST(PatchQueries, ANumberThatIsNotFiniteIsRefusedAndChangesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Patch before = patch({withKnobs(node("fx", "au.effect@1"), {knob("p7", 0, 1, 0.5f)}), node("osc")});
    for (const auto& [path, name, value] :
         {std::tuple{"fx", "p7", nan}, std::tuple{"fx", "mix", nan},
          std::tuple{"osc", "level", std::numeric_limits<float>::infinity()}}) {
        Patch sound = before;
        EXPECT_THROW(sound.setParam(path, name, value), NonFiniteNumber) << path << " " << name;
        EXPECT_EQ(sound, before) << path << " " << name;
    }
}

TEST(PatchQueries, ASettingsValueComesFromTheKnobTheNodeOrTheCatalogue) {
    Patch::Node fx = withKnobs(node("fx", "au.effect@1"), {knob("p7", 0, 1, 0.75f)});
    fx.params["p7"] = 0.1f;
    Patch::Node vca = node("vca", "vca@1");
    vca.params["gain"] = 0.3f;
    const Patch sound = patch({fx, group("g", {vca}), node("plain", "unknown@1")});

    struct Case {
        const char* path;
        const char* name;
        std::optional<float> value;
    };
    // The lookup order is: the plugin's knob first, then the node's params, then the catalogue's
    // default for the node's type. Names are case sensitive, so Level finds nothing. An unknown
    // type has no defaults, and a missing path gives nothing.
    const Case cases[] = {
        {"fx", "p7", 0.75f},      // the knob, though params holds the name too
        {"g/vca", "gain", 0.3f},  // params
        {"g/vca", "level", 1.0f}, // the catalogue's default for vca@1
        {"g/vca", "Level", std::nullopt},
        {"fx", "p8", std::nullopt}, // neither a knob nor a setting of au.effect@1
        {"plain", "level", std::nullopt},
        {"g/none", "level", std::nullopt},
        {"g", "level", std::nullopt}, // a module of your own has no settings of its own
    };
    // An empty optional means that no value was found anywhere, which is not the same as a value
    // of zero.
    for (const Case& c : cases)
        EXPECT_EQ(sound.paramValue(c.path, c.name), c.value) << c.path << " " << c.name;
}

// Only links whose target is exactly the named node's named input are removed. Links into another
// input of that node (a.res), links out of it (a.out), and links into a node with the same id at
// another level all stay.
TEST(PatchQueries, RemovingLinksTakesOnlyThoseIntoTheOneInput) {
    const std::vector<Patch::Link> inside = {link("i1", "lfo.out", "a.cutoff"),
                                             link("i2", "lfo.out", "a.res"), link("i3", "a.out", "b.cutoff"),
                                             link("i4", "env.out", "a.cutoff")};
    const std::vector<Patch::Link> top = {link("t1", "x.out", "a.cutoff"), link("t2", "x.out", "g.cutoff"),
                                          link("t3", "a.out", "x.cutoff")};
    const Patch before = patch({group("g", {node("a"), node("b")}, inside), node("a"), node("x")}, top);

    Patch sound = before;
    // With g/a and cutoff, i1 and i4 go while i2 and i3 stay. The top-level links are not touched
    // at all.
    sound.removeLinks("g/a", "cutoff");
    EXPECT_EQ(wires(sound.nodes[0].group()->links), wires({inside[1], inside[2]}));
    EXPECT_EQ(sound.links, top);

    sound = before;
    // A leading and a trailing slash still name the top-level a, so t1 goes. t2 goes into g.cutoff
    // rather than a.cutoff, so it stays, and g's own links stay.
    sound.removeLinks("/a/", "cutoff");
    EXPECT_EQ(wires(sound.links), wires({top[1], top[2]}));
    EXPECT_EQ(sound.nodes[0].group()->links, inside);

    // The empty path and a lone slash name no node, h does not exist, and x is not a group. Each
    // is expected to leave the patch exactly as it was.
    for (const char* nowhere : {"", "/", "h/a", "x/a"}) {
        sound = before;
        sound.removeLinks(nowhere, "cutoff");
        EXPECT_EQ(sound, before) << nowhere;
    }
}

TEST(PatchQueries, DrivenInputsAndHostedNodesAreSeenOnTheFlattenedPatch) {
    const Patch sound = patch(
        {node("lfo"), node("synth", "au.instrument@1"),
         group("g", {input("in"), node("a"), node("fx", "au.effect@1")}, {link("b", "in.out", "a.freq")})},
        {link("l", "lfo.out", "g.in")});
    // One question at a time, or all of them from one flattening; a sound without modules of your
    // own answers from its own links.
    const Patch flat = patch({node("lfo"), node("a")}, {link("l", "lfo.out", "a.freq")});
    struct Case {
        const Patch* sound;
        const char* node;
        const char* port;
        bool driven;
    };
    // Driven inputs are judged on the flattened patch. lfo feeds g.in, which passes through link b
    // to a.freq, so g/a.freq counts as driven. The top-level a has no links, and g.in itself is no
    // longer an input once g is flattened away.
    const Case cases[] = {{&sound, "g/a", "freq", true},  {&sound, "a", "freq", false},
                          {&sound, "g/a", "phase", false}, {&sound, "g", "in", false}, // the module is gone
                          {&flat, "a", "freq", true},      {&flat, "a", "phase", false},
                          {&flat, "lfo", "freq", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.sound->isDriven(c.node, c.port), c.driven) << c.node << '.' << c.port;
        // The single question and the whole set must agree in every case, both for the patch with
        // a group and for the flat one.
        EXPECT_EQ(c.sound->drivenInputs().contains(c.node, c.port), c.driven) << c.node << '.' << c.port;
    }

    // Both au.instrument@1 and au.effect@1 nodes count as hosted. They come in patch order, the
    // nested one under its path g/fx, and each is paired with a node equal to the one in the
    // patch.
    const auto hosted = sound.hostedNodes();
    ASSERT_EQ(hosted.size(), 2u);
    EXPECT_EQ(hosted[0].first, "synth");
    EXPECT_EQ(hosted[0].second, sound.nodes[1]);
    EXPECT_EQ(hosted[1].first, "g/fx");
    EXPECT_EQ(hosted[1].second.type, "au.effect@1");
    EXPECT_TRUE(Patch::defaultPatch().hostedNodes().empty());
}

TEST(PatchQueries, ASoundPlaysByItselfWhenANoteModuleOfItsOwnFeedsAPlayer) {
    struct Case {
        const char* name;
        Patch sound;
        bool plays;
    };
    // A player here is a voice@1 or an au.instrument@1. The sound plays by itself when a euclid's
    // output reaches a player's notes input, either directly or through a performer whose in input
    // a euclid feeds, even if track notes feed that performer too. Track notes alone do not count,
    // and neither do other inputs. A performer that feeds no player does not count. Note modules
    // inside a group are not looked at.
    const Case cases[] = {
        {"track notes into a voice",
         patch({node("t", "notes.in@1"), node("v", "voice@1")}, {link("l", "t.notes", "v.notes")}), false},
        {"a euclid into a voice",
         patch({node("e", "euclid@1"), node("v", "voice@1")}, {link("l", "e.out", "v.notes")}), true},
        {"a euclid into a hosted instrument",
         patch({node("e", "euclid@1"), node("v", "au.instrument@1")}, {link("l", "e.out", "v.notes")}), true},
        {"a euclid into another input of a voice",
         patch({node("e", "euclid@1"), node("v", "voice@1")}, {link("l", "e.out", "v.gate")}), false},
        {"a performer fed by track notes",
         patch({node("t", "notes.in@1"), node("p", "perform@1"), node("v", "voice@1")},
               {link("l1", "t.notes", "p.in"), link("l2", "p.out", "v.notes")}),
         false},
        {"a performer fed by a euclid",
         patch({node("e", "euclid@1"), node("p", "perform@1"), node("v", "voice@1")},
               {link("l1", "e.out", "p.in"), link("l2", "p.out", "v.notes")}),
         true},
        {"a performer fed by track notes and a euclid",
         patch({node("t", "notes.in@1"), node("e", "euclid@1"), node("p", "perform@1"), node("v", "voice@1")},
               {link("l1", "t.notes", "p.in"), link("l0", "e.out", "p.in"), link("l2", "p.out", "v.notes")}),
         true},
        {"a euclid into another input of a performer",
         patch({node("e", "euclid@1"), node("p", "perform@1"), node("v", "voice@1")},
               {link("l1", "e.out", "p.rate"), link("l2", "p.out", "v.notes")}),
         false},
        {"of two performers the one fed by a euclid feeds no player",
         patch({node("t", "notes.in@1"), node("e", "euclid@1"), node("p1", "perform@1"), node("p2", "perform@1"),
                node("v", "voice@1")},
               {link("l1", "p1.out", "v.notes"), link("l2", "t.notes", "p1.in"), link("l3", "p2.out", "o.notes"),
                link("l4", "e.out", "p2.in")}),
         false},
        {"of two performers both play and the second is fed by a euclid",
         patch({node("t", "notes.in@1"), node("e", "euclid@1"), node("p1", "perform@1"), node("p2", "perform@1"),
                node("v", "voice@1")},
               {link("l1", "p1.out", "v.notes"), link("l2", "t.notes", "p1.in"), link("l3", "p2.out", "v.notes"),
                link("l4", "e.out", "p2.in")}),
         true},
        {"a performer fed by nothing",
         patch({node("p", "perform@1"), node("v", "voice@1")}, {link("l", "p.out", "v.notes")}), false},
        {"a note module inside a module of your own is not looked at",
         patch({group("g", {node("e", "euclid@1"), node("v", "voice@1")}, {link("l", "e.out", "v.notes")})}),
         false},
        {"no players",
         patch({node("e", "euclid@1"), node("o", "osc.sine@1")}, {link("l", "e.out", "o.notes")}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sound.playsByItself(), c.plays) << c.name;
}

} // namespace
} // namespace vl
