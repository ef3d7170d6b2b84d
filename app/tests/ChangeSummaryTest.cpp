// The sentence on what an edit changed and the asked-for aspects no change met, over the real
// catalogue: each case is a sound before and after.
#include "AssistantFixtures.h"
#include "app/assistant/ChangeSummary.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace assistanttest;
namespace CS = ChangeSummary;

// A small voice: filter into a VCA into the output, with ids that read as the catalogue titles.
Patch summaryVoice() {
    // Filter cutoff is stored as 1200, which the summaries show as "1.2 kHz". The rest keep their
    // defaults.
    Patch patch = patchNamed("Voice");
    patch.nodes = {node("voice", "voice@1", {}, 0), node("osc", "osc.basic@1", {}, 1),
                   node("filter", "filter.svf@1", {{"cutoff", 1200}}, 2), node("env", "env.adsr@1", {}, 3),
                   node("vca", "vca@1", {}, 4), node("out", "out@1", {}, 5)};
    patch.links = {link("l1", "voice", "freq", "osc", "freq"), link("l2", "osc", "out", "filter", "in"),
                   link("l3", "filter", "out", "vca", "in"), link("l4", "voice", "gate", "env", "gate"),
                   link("l5", "env", "out", "vca", "gain"), link("l6", "vca", "out", "out", "in")};
    return patch;
}

// Returns a reference so that edits change the patch in place. It throws runtime_error when no
// node has that id.
Patch::Node& nodeOf(Patch& patch, std::string_view id) {
    for (Patch::Node& n : patch.nodes)
        if (n.id == id) return n;
    throw std::runtime_error("no node " + std::string(id));
}

// No comma goes before the final "and".
TEST(ChangeSummary, JoinedList) {
    EXPECT_EQ(CS::joinedList({}), "");
    EXPECT_EQ(CS::joinedList({"a"}), "a");
    EXPECT_EQ(CS::joinedList({"a", "b"}), "a and b");
    EXPECT_EQ(CS::joinedList({"a", "b", "c"}), "a, b and c");
}

// A summary lists its phrases in order, joined by commas and a final "and". Past four phrases it
// keeps the first three and counts the rest as "N more changes". Two rows are checked specially in
// the loop below.
TEST(ChangeSummary, DescribeTable) {
    const Patch before = summaryVoice();
    const struct {
        const char* what;
        std::function<void(Patch&)> edit;
        std::optional<std::string> sentence;
    } cases[] = {
        {"nothing changed", [](Patch&) {}, std::nullopt},
        {"only the macros", [](Patch& p) { p.macros.push_back({"m1", "Snap", 0.5f, {}}); }, "Changed the macros"},
        {"one setting, written as its knob shows it",
         [](Patch& p) { nodeOf(p, "filter").params["cutoff"] = 800; }, "Filter cutoff 1.2 kHz → 800 Hz"},
        {"a setting's camel-case name in lower-case words",
         [](Patch& p) { nodeOf(p, "filter").params["envAmount"] = 2; }, std::nullopt /* checked below */},
        {"added with its wires: no wiring phrase",
         [](Patch& p) {
             // The new node's own links do not count as a wiring change.
             p.nodes.push_back(node("echo", "fx.delay@1", {}, 9));
             p.links.push_back(link("l9", "vca", "out", "echo", "left"));
         },
         "Added a Delay"},
        {"capital vowel takes an",
         [](Patch& p) {
             // "an" is used for a title starting with a capital vowel. The next row shows that a
             // lower-case vowel still takes "a".
             Patch::Node added = node("e2", "env.adsr@1", {}, 9);
             p.nodes.push_back(added);
         },
         "Added an Envelope"},
        {"lower-case vowel takes a",
         [](Patch& p) {
             Patch::Node added = node("e2", "env.adsr@1", {}, 9);
             added.setName(std::string("echo"));
             p.nodes.push_back(added);
         },
         "Added a echo"},
        {"removed", [](Patch& p) { std::erase_if(p.nodes, [](const Patch::Node& n) { return n.id == "env"; }); },
         "Removed the Envelope"},
        {"rewired between kept modules",
         [](Patch& p) { p.links[1] = link("l2", "osc", "out", "vca", "in"); }, "Changed the wiring"},
        {"four phrases in full",
         [](Patch& p) {
             nodeOf(p, "vca").params["level"] = 0.5f;
             nodeOf(p, "env").params["attack"] = 0.5f;
             p.nodes.push_back(node("x", "vca@1", {}, 9));
             p.macros.push_back({"m1", "M", 0, {}});
         },
         "Envelope attack 5 ms → 500 ms, VCA level 100% → 50%, added a VCA and changed the macros"},
        {"five phrases: three and 2 more changes",
         [](Patch& p) {
             nodeOf(p, "vca").params["level"] = 0.5f;
             nodeOf(p, "env").params["attack"] = 0.5f;
             p.nodes.push_back(node("x", "vca@1", {}, 9));
             p.nodes.push_back(node("y", "vca@1", {}, 10));
             p.macros.push_back({"m1", "M", 0, {}});
         },
         "Envelope attack 5 ms → 500 ms, VCA level 100% → 50%, added a VCA and 2 more changes"},
        {"a stored setting the entry does not list is never described",
         [](Patch& p) { nodeOf(p, "vca").params["extra"] = 3; }, std::nullopt},
        {"kind unknown to the catalogue: stored settings in name order, plain numbers",
         [](Patch& p) { p.nodes.push_back(node("mine", "nope@1", {{"b", 1}, {"a", 3}}, 20)); }, std::nullopt},
    };
    for (const auto& c : cases) {
        Patch after = before;
        c.edit(after);
        const std::optional<std::string> sentence = CS::describe(before, after, sharedCatalog());
        // Only the start is checked, since the value's text is not fixed here.
        if (std::string(c.what).starts_with("a setting's camel-case")) {
            ASSERT_TRUE(sentence) << c.what;
            EXPECT_TRUE(sentence->starts_with("Filter env amount ")) << *sentence;
            continue;
        }
        if (std::string(c.what).starts_with("kind unknown")) {
            // The row's own edit is ignored. Both sides hold the unknown node, and two of its
            // settings change, which shows name order (a before b), plain numbers and a capital
            // only at the sentence's start.
            Patch withMine = before;
            withMine.nodes.push_back(node("mine", "nope@1", {{"b", 1}, {"a", 3}}, 20));
            Patch changed = withMine;
            nodeOf(changed, "mine").params["b"] = 2;
            nodeOf(changed, "mine").params["a"] = 4.5f;
            EXPECT_EQ(CS::describe(withMine, changed, sharedCatalog()), "Mine a 3 → 4.5 and mine b 1 → 2");
            continue;
        }
        EXPECT_EQ(sentence, c.sentence) << c.what;
    }
}

// Only the plugin's maker differs, so no setting line exists, and the change is named as the
// plugin's settings.
TEST(ChangeSummary, PluginStateChangeIsNamedOnlyWithoutASettingLine) {
    Patch before = patchNamed("P");
    Patch::Node effect = node("fx", "au.effect@1");
    Patch::Plugin plugin;
    plugin.name = "Delay";
    effect.setPlugin(plugin);
    before.nodes.push_back(effect);
    Patch after = before;
    plugin.maker = "Someone";
    nodeOf(after, "fx").setPlugin(plugin);
    EXPECT_EQ(CS::describe(before, after, sharedCatalog()), "Changed Effect plugin's settings");
}

// The old and new cutoff are both described with the new type's title and formatting.
TEST(ChangeSummary, TypeChangeIsComparedUnderTheNewType) {
    Patch before = summaryVoice();
    Patch after = before;
    Patch::Node& filter = nodeOf(after, "filter");
    filter.type = "filter.ladder@2";
    filter.params["cutoff"] = 600;
    EXPECT_EQ(CS::describe(before, after, sharedCatalog()), "Ladder filter cutoff 1.2 kHz → 600 Hz");
}

// Each request is split into aspects. An aspect is missed when no change touches it, so "warmer"
// becomes "darker" and "delay" becomes "echo", while "de-lay" matches nothing. Louder is met by
// 0.8 but not by storing the default 1, and a filter's relinking meets "darker".
TEST(ChangeSummary, MissedAspectsTable) {
    const Patch before = summaryVoice();
    const struct {
        const char* request;
        std::function<void(Patch&)> edit;
        std::vector<std::string> missed;
    } cases[] = {
        {"make it warmer", [](Patch&) {}, {"darker"}},
        {"make it warmer and add some delay", [](Patch& p) { nodeOf(p, "filter").params["cutoff"] = 800; }, {"echo"}},
        {"Reverb!", [](Patch&) {}, {"reverb"}},
        {"de-lay it", [](Patch&) {}, {}},
        {"brighter please", [](Patch& p) { p.nodes.push_back(node("f2", "filter.ladder@2", {}, 9)); }, {}},
        {"more vibrato, louder", [](Patch& p) { p.nodes.push_back(node("l", "lfo@1", {}, 9)); }, {"volume"}},
        {"slower attack and release", [](Patch& p) { nodeOf(p, "env").params["attack"] = 1; }, {"release"}},
        {"echo and chorus", [](Patch& p) { p.links.push_back(link("x", "vca", "out", "out", "pan")); }, {"echo", "chorus"}},
        {"darker", [](Patch& p) { p.links[1] = link("l2", "osc", "out", "vca", "in"); }, {}}, // the filter's links changed
        {"louder", [](Patch& p) { nodeOf(p, "vca").params["level"] = 1; }, {"volume"}}, // storing the default
        {"louder", [](Patch& p) { nodeOf(p, "vca").params["level"] = 0.8f; }, {}},
    };
    for (const auto& c : cases) {
        Patch after = before;
        c.edit(after);
        EXPECT_EQ(CS::missedAspects(c.request, before, after), c.missed) << c.request;
    }
}

// Taking the reverb away does not count as meeting a reverb request.
TEST(ChangeSummary, RemovingTheReverbDoesNotMeetAReverbRequest) {
    Patch before = summaryVoice();
    before.nodes.push_back(node("rev", "fx.reverb@2", {}, 9));
    Patch after = summaryVoice();
    EXPECT_EQ(CS::missedAspects("less reverb", before, after), std::vector<std::string>{"reverb"});
    EXPECT_EQ(CS::describe(before, after, sharedCatalog()), "Removed the Reverb");
}

// A setting that exists on one side only, for a kind with no catalogue default, is left out of the
// sentence. It still counts as a change, so "darker" is met by the new cutoff.
TEST(ChangeSummary, ASettingOnOneSideOnlyWithoutDefaultCountsButIsNotDescribed) {
    Patch before = patchNamed("U");
    before.nodes.push_back(node("u", "nope@1"));
    Patch after = before;
    nodeOf(after, "u").params["cutoff"] = 500;
    EXPECT_EQ(CS::describe(before, after, sharedCatalog()), std::nullopt);
    EXPECT_TRUE(CS::missedAspects("darker", before, after).empty());
}

} // namespace
} // namespace vl
