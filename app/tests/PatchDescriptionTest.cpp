// The two views of the open sound that the language model reads, over the real catalogue: the JSON
// document (byte for byte) and the summary lines, and the pieces of the catalogue text that write a
// setting and a port list.
#include "AssistantFixtures.h"
#include "app/assistant/PatchDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vl {
namespace {

using namespace assistanttest;
namespace PD = PatchDescription;

TEST(PatchDescription, PluckDocumentIsWrittenByteForByte) {
    // The expected text sorts object keys and each module's params alphabetically, and has no
    // whitespace.
    Patch patch = patchNamed("Pluck");
    patch.nodes.push_back(pluckEnvelope());
    EXPECT_EQ(PD::json(patch, sharedCatalog()),
              R"({"links":[],"modules":[{"id":"env","params":{"attack":0.01,"decay":0.3,"release":0.4,"sustain":0.5},"type":"env.adsr@1"}],"name":"Pluck"})");
}

TEST(PatchDescription, PluckSummaryHidesTrackNotesIntoTheVoice) {
    Patch patch = patchNamed("Pluck");
    // The last argument of node is a rack position. The summary orders modules by it (see the
    // rack-order test).
    patch.nodes.push_back(node("track", "notes.in@1", {}, -1));
    patch.nodes.push_back(node("voice", "voice@1", {}, 0));
    patch.nodes.push_back(pluckEnvelope(1));
    patch.links.push_back(link("track-1", "track", "notes", "voice", "notes"));
    patch.links.push_back(link("l4", "voice", "gate", "env", "gate"));
    patch.macros.push_back({"m1", "Snap", 0.5f, {{"env", "decay", 0.1f, 0.6f}}});
    // The track node and its link into the voice's notes are left out. The macro shows as its
    // name, its value and each move as module.setting from→to.
    EXPECT_EQ(PD::patchSummary(patch, sharedCatalog()),
              "Pluck\nModules:\n- voice (voice@1)\n- env (env.adsr@1): attack=0.01 decay=0.3 sustain=0.5 "
              "release=0.4\nLinks:\n- l4: voice.gate → env.gate\nMacros:\n- Snap at 0.5: env.decay 0.1→0.6");
}

TEST(PatchDescription, NumberTextTable) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {3, "3"}, {-0.0f, "0"}, {0.25f, "0.25"}, {440, "440"}, {0.5f, "0.5"}, {-12, "-12"},
        {9'999'999, "9999999"}, {12'000'000, "12000000.0"}, {1e10f, "1e+10"}, {0.01f, "0.01"}, {2.5f, "2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(PD::numberText(c.value), c.text) << c.value;
    // Anything not written as an integer reads back as the same float.
    for (float value : {0.1f, 1e-7f, 12'000'000.5f, 3.14159f, 123456.79f})
        EXPECT_EQ(std::stof(PD::numberText(value)), value);
}

TEST(PatchDescription, ModuleEntriesAndSummaryLinesAgreeOnWhatTheyShow) {
    const struct {
        const char* what;
        Patch::Node node;
        // Null when the document module has no params object at all, which differs from an empty
        // map when compared.
        std::optional<std::map<std::string, float>> params; // of the document module
        const char* line;
    } cases[] = {
        {"unknown kind without settings", node("g", "group@1"), std::nullopt, "- g (group@1)"},
        {"unknown kind keeps its stored settings in the document only", node("g", "nope@1", {{"x", 2}}),
         std::map<std::string, float>{{"x", 2}}, "- g (nope@1)"},
        {"voice: the line shows what it stores, the document every default", node("voice", "voice@1"),
         std::map<std::string, float>{{"glide", 0}, {"mode", 0}}, "- voice (voice@1)"},
        {"voice storing glide", node("voice", "voice@1", {{"glide", 0.5f}}),
         std::map<std::string, float>{{"glide", 0.5f}, {"mode", 0}}, "- voice (voice@1): glide=0.5"},
        {"filter without keyTrack", node("f", "filter.svf@1"),
         std::map<std::string, float>{{"cutoff", 2000}, {"resonance", 0.15f}, {"envAmount", 0}, {"mode", 0}},
         "- f (filter.svf@1): cutoff=2000 resonance=0.15 envAmount=0 mode=0"},
        {"filter storing keyTrack", node("f", "filter.svf@1", {{"keyTrack", 1}}),
         std::map<std::string, float>{{"cutoff", 2000}, {"resonance", 0.15f}, {"envAmount", 0}, {"mode", 0},
                                      {"keyTrack", 1}},
         "- f (filter.svf@1): cutoff=2000 resonance=0.15 envAmount=0 mode=0 keyTrack=1"},
        {"a stored setting the catalogue does not list", node("v", "vca@1", {{"extra", 440}}),
         std::map<std::string, float>{{"level", 1}, {"extra", 440}}, "- v (vca@1): level=1"},
        {"no settings at all", node("o", "out@1"), std::nullopt, "- o (out@1)"},
    };
    for (const auto& c : cases) {
        const PD::Module module = PD::moduleEntry(c.node, sharedCatalog());
        EXPECT_EQ(module.id, c.node.id.str()) << c.what;
        // Compared as optionals, so std::nullopt and an empty map are different results.
        EXPECT_EQ(module.params, c.params) << c.what;
        EXPECT_EQ(PD::summaryLine(c.node, sharedCatalog()), c.line) << c.what;
    }
}

TEST(PatchDescription, StepsShowOnlyTheStepLevelsTheyStore) {
    // Only s2 and s15 are stored, both at 0. The other step levels must stay out of the document
    // and the line.
    const Patch::Node steps = node("st", "mod.steps@1", {{"s2", 0}, {"s15", 0}});
    const PD::Module module = PD::moduleEntry(steps, sharedCatalog());
    ASSERT_TRUE(module.params);
    for (int i = 1; i <= 16; ++i) {
        const std::string name = "s" + std::to_string(i);
        EXPECT_EQ(module.params->contains(name), i == 2 || i == 15) << name;
    }
    // A non-step setting the node does not store still gets its catalogue default in the document.
    EXPECT_EQ(module.params->at("length"), 1.0f);
    EXPECT_EQ(PD::summaryLine(steps, sharedCatalog()),
              "- st (mod.steps@1): steps=16 rate=2 s2=0 s15=0 length=1 attack=0.003 release=0.02 depth=1");
}

TEST(PatchDescription, TrackNotesWiringIsHiddenOnlyWhenItFeedsVoicesAlone) {
    const struct {
        const char* what;
        std::vector<Patch::Link> links;
        bool trackShown;
    } cases[] = {
        {"into the voice's notes", {link("t1", "track", "notes", "voice", "notes")}, false},
        {"no links at all", {}, false},
        {"also into a player", {link("t1", "track", "notes", "voice", "notes"), link("t2", "track", "notes", "p", "in")}, true},
        {"into another port of the voice", {link("t1", "track", "notes", "voice", "gate")}, true},
    };
    for (const auto& c : cases) {
        Patch patch = patchNamed("T");
        // The "p" player is present in every case, but only the third case wires the track into
        // it.
        patch.nodes = {node("track", "notes.in@1"), node("voice", "voice@1"), node("p", "perform@1")};
        patch.links = c.links;
        const std::string summary = PD::patchSummary(patch, sharedCatalog());
        // The track's module line and every one of its link lines are hidden together or shown
        // together.
        EXPECT_EQ(summary.find("- track (notes.in@1)") != std::string::npos, c.trackShown) << c.what;
        for (const Patch::Link& l : c.links)
            EXPECT_EQ(summary.find("- " + l.id.str() + ": ") != std::string::npos, c.trackShown) << c.what;
        // The JSON document always keeps the track, whatever the summary hides.
        EXPECT_NE(PD::json(patch, sharedCatalog()).find(R"("id":"track")"), std::string::npos) << c.what;
    }
}

TEST(PatchDescription, EmptyListsAndMacrosKeepTheirShape) {
    Patch patch = patchNamed("");
    // An empty name still gives its own empty first line. The Macros section appears only once a
    // macro exists.
    EXPECT_EQ(PD::patchSummary(patch, sharedCatalog()), "\nModules:\nLinks:");
    EXPECT_EQ(PD::json(patch, sharedCatalog()), R"({"links":[],"modules":[],"name":""})");

    patch.macros.push_back({"m1", "Empty", 0, {}});
    patch.macros.push_back({"m2", "Twice", 1, {{"g/env", "decay", 0.1f, 0.2f}, {"g/env", "decay", 0.3f, 0.4f}}});
    EXPECT_EQ(PD::patchSummary(patch, sharedCatalog()),
              "\nModules:\nLinks:\nMacros:\n- Empty at 0: \n- Twice at 1: g/env.decay 0.1→0.2, g/env.decay 0.3→0.4");
    EXPECT_EQ(PD::json(patch, sharedCatalog()),
              R"({"links":[],"macros":[{"moves":{},"name":"Empty","value":0},{"moves":{"g/env.decay":[0.3,0.4]},"name":"Twice","value":1}],"modules":[],"name":""})");
}

TEST(PatchDescription, ModulesComeInRackOrderLinksAsStored) {
    Patch patch = patchNamed("R");
    // Positions 2, 1, 2 sort to a, b, c. The tie between b and c keeps their stored order.
    patch.nodes = {node("b", "out@1", {}, 2), node("a", "vca@1", {}, 1), node("c", "out@1", {}, 2)};
    patch.links = {link("z", "a", "out", "b", "in"), link("y", "a", "out", "c", "in")};
    EXPECT_EQ(PD::patchSummary(patch, sharedCatalog()),
              "R\nModules:\n- a (vca@1): level=1\n- b (out@1)\n- c (out@1)\nLinks:\n- z: a.out → b.in\n- y: a.out → c.in");
}

TEST(PatchDescription, ParamTextTable) {
    // Builds a catalogue setting named "p". A step of 0 is the default.
    const auto param = [](std::vector<std::string> options, float min, float max, float def, float step = 0) {
        ModuleCatalog::Param p;
        p.name = "p";
        p.options = std::move(options);
        p.min = min;
        p.max = max;
        p.defaultValue = def;
        p.step = step;
        return p;
    };
    const struct {
        ModuleCatalog::Param param;
        bool withDefault, dropNotch;
        const char* text;
    } cases[] = {
        {param({}, 20, 20000, 1000), true, false, "p 20…20000 (default 1000)"},
        {param({}, 0, 0.5f, 0.25f), false, true, "p 0…0.5"},
        {param({"A", "B", "C"}, 0, 2, 0, 1), true, false, "p (0=A 1=B 2=C; default 0)"},
        {param({"A", "B"}, 1, 3, 1, 2), false, true, "p (1=A 3=B)"},
        {param({"A", "B"}, 0, 1, 0, 0.5f), false, false, "p (0=A 1=B)"},
        {param({"Low", "Notch"}, 0, 1, 0, 1), true, true, "p (0=Low; default 0)"},
        {param({"Notch"}, 0, 0, 0, 1), false, true, "p 0…0"},
        {param({"Notch"}, 0, 0, 0, 1), false, false, "p (0=Notch)"},
    };
    for (const auto& c : cases) EXPECT_EQ(PD::paramText(c.param, c.withDefault, c.dropNotch), c.text);
}

TEST(PatchDescription, PortNames) {
    EXPECT_EQ(PD::portNames({}), "none");
    // Ports are listed in the catalogue's order, joined by ", ". An empty list reads "none".
    EXPECT_EQ(PD::portNames(sharedCatalog().module("vca@1")->inputs), "in, gain, gain2");
}

} // namespace
} // namespace vl
