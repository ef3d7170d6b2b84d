// Manual links: their text form, listen settings, a box's link list, and what focus links find in a
// sound.
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/manual/BuiltInTutorials.h"
#include "app/manual/ManualFocus.h"
#include "app/manual/ManualLink.h"

#include <gtest/gtest.h>

namespace {

using vl::ManualLink;

// Adapts vl::isBuiltInTutorial to the lookup that ManualLink::parse takes, so "filters" resolves
// and "unknown" does not.
bool knownTutorial(std::string_view id) {
    return vl::isBuiltInTutorial(id);
}

// Turns an address into its link's description, or "none" when it does not parse, so each case
// compares one string.
std::string read(std::string_view address) {
    const std::optional<ManualLink> link = ManualLink::parse(address, knownTutorial);
    return link ? link->description() : "none";
}

// The scheme must be exactly lowercase "vellora:" with no "//". Required values must be present
// and non-empty, and a repeated key keeps its first value. %2B decodes to '+' while a literal '+'
// stays '+', so "C%2B%2B+x" reads "C+++x". A bad escape or a raw space rejects the address. View
// names are case-sensitive. A listen link drops a bad set= or an unknown phrase but still parses,
// and its description puts the phrase before the settings. A focus panel must be a known name, and
// an empty param= is kept.
TEST(ManualLinkText, AddressesReadAsTheirLinks) {
    struct Case {
        std::string address;
        std::string link;
    };
    const std::vector<Case> cases = {
        {"vellora:open?patch=Warm%20Pad", "openPatch Warm Pad"},
        {"vellora://open?patch=Warm%20Pad", "none"},
        {"Vellora:open?patch=A", "none"},
        {"https://open?patch=A", "none"},
        {"vellora:open?patch=", "none"},
        {"vellora:open", "none"},
        {"vellora:open?patch=A&patch=B", "openPatch A"},
        {"vellora:open?patch=C%2B%2B+x", "openPatch C+++x"},
        {"vellora:open?patch=Bad%zz", "none"},
        {"vellora:open?patch=Bad%ff", "none"},
        {"vellora:open?patch=two words", "none"},
        {"vellora:close?patch=A", "none"},
        {"vellora:?patch=A", "none"},
        {"vellora:show?view=song", "show song"},
        {"vellora:show?view=Song", "none"},
        {"vellora:show?view=rack", "show rack"},
        {"vellora:show", "none"},
        {"vellora:song?name=Night%20Drive", "playSong Night Drive"},
        {"vellora:song?name=", "none"},
        {"vellora:tutorial?id=filters", "tutorial filters"},
        {"vellora:tutorial?id=unknown", "none"},
        {"vellora:listen?patch=Init&set=osc1.detune:0.25&set=bad&phrase=lead", "listen Init phrase=lead set=osc1.detune:0.25"},
        {"vellora:listen?patch=Init&phrase=loud", "listen Init"},
        {"vellora:listen?phrase=lead", "none"},
        {"vellora:focus?panel=cutoff&module=osc1", "focusPanel cutoff"},
        {"vellora:focus?panel=unknown&module=osc1", "none"},
        {"vellora:focus?module=filter&param=cutoff", "focus filter param=cutoff"},
        {"vellora:focus?module=amp&param=&port=gain", "focus amp param= port=gain"},
        {"vellora:focus?module=", "none"},
        {"vellora:focus?param=cutoff", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(read(c.address), c.link);
    }
}

// Tutorial ids are checked only against the lookup passed in. An empty function, or one that
// always answers false, rejects even a built-in id.
TEST(ManualLinkText, TutorialLinksReadAgainstTheLookupGiven) {
    EXPECT_FALSE(ManualLink::parse("vellora:tutorial?id=filters", {}));
    EXPECT_FALSE(ManualLink::parse("vellora:tutorial?id=filters", [](std::string_view) { return false; }));
    EXPECT_TRUE(ManualLink::parse("vellora:tutorial?id=mine", [](std::string_view id) { return id == "mine"; }));
}

// A setting reads as module.param:number. The module may contain '-' but the param may not. Word
// characters of any script are allowed. The number is an optional sign, digits and an optional
// fraction, and may start with '.'. Exponents, trailing spaces, extra dots and digits that do not
// read as a number all reject it.
TEST(ManualLinkText, ListenSettingsReadOnlyWhole) {
    struct Case {
        std::string text;
        std::optional<ManualLink::ListenSetting> setting;
    };
    const std::vector<Case> cases = {
        {"osc1.detune:0.25", ManualLink::ListenSetting{"osc1", "detune", 0.25f}},
        {"my-osc.fine_tune:-12", ManualLink::ListenSetting{"my-osc", "fine_tune", -12.0f}},
        {"f.cutoff:.5", ManualLink::ListenSetting{"f", "cutoff", 0.5f}},
        {"h\xc3\xb6he-2.t\xc3\xb6n:1", ManualLink::ListenSetting{"h\xc3\xb6he-2", "t\xc3\xb6n", 1.0f}}, // Unicode word characters
        {"f.cutoff:\xd9\xa1", std::nullopt}, // digits that do not read as a number
        {"f.cutoff:1.2.3", std::nullopt},
        {"f.cutoff:", std::nullopt},
        {"f.cutoff:-", std::nullopt},
        {"f.cut-off:1", std::nullopt},
        {".cutoff:1", std::nullopt},
        {"f.cutoff:1e3", std::nullopt},
        {"f.cutoff:1 ", std::nullopt},
        {"bad", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ManualLink::ListenSetting::parse(c.text), c.setting);
    }
}

// Six links go in and four come out: the web link and the empty-titled link are dropped. Both
// focus links, including Knob written before it, become focusIn Pluck. A later open link (Bass)
// stays a plain open link.
TEST(ManualLinkList, AnOpenLinkPutsTheBoxsFocusLinksIntoItsSound) {
    const std::vector<vl::ManualLinkItem> items = vl::manualLinks(
        "*Try:* [Knob](vellora:focus?module=amp&param=attack) [Open](vellora:open?patch=Pluck) "
        "[Web](https://x.org) [Cut](vellora:focus?panel=cutoff) [Other](vellora:open?patch=Bass) [](vellora:open?patch=A)",
        knownTutorial);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Knob");
    EXPECT_EQ(items[0].link.description(), "focusIn Pluck (focus amp param=attack)");
    EXPECT_EQ(items[1].link.description(), "openPatch Pluck");
    EXPECT_EQ(items[2].link.description(), "focusIn Pluck (focusPanel cutoff)");
    EXPECT_EQ(items[3].link.description(), "openPatch Bass");
    // With no open link in the box, a focus link keeps its own kind.
    EXPECT_EQ(vl::manualLinks("[Knob](vellora:focus?module=amp)", knownTutorial)[0].link.description(), "focus amp");
}

// Builds a node with only an id, a type and a rack position. The finder tests sort by rack order.
vl::Patch::Node node(std::string id, std::string type, std::int64_t order) {
    vl::Patch::Node made;
    made.id = id;
    made.type = type;
    made.rack.order = order;
    return made;
}

// Starts from defaultPatch so every other field keeps its default, then replaces the nodes and
// links entirely.
vl::Patch sound(std::vector<vl::Patch::Node> nodes, std::vector<vl::Patch::Link> links = {}) {
    vl::Patch patch = vl::Patch::defaultPatch();
    patch.nodes = std::move(nodes);
    patch.links = std::move(links);
    return patch;
}

// filter1 has rack order 2 and filter2 has 5, so "filter" finds filter1 although it is listed
// second. A node id matches before any type. A type prefix must end at '.' or '@', so "filt" finds
// nothing while "osc.basic" finds "osc.basic@1". "amp" needs an amplitude envelope or a node with
// that id.
TEST(ManualFocusTarget, AFocusFindsANodeByIdAmpOrTypeInRackOrder) {
    const vl::Patch filters = sound({node("filter2", "filter.svf@1", 5), node("filter1", "filter.ladder@1", 2),
                                     node("osc", "osc.sine@1", 0), node("oscillator", "osc.basic@1", 1)});
    const vl::Patch withAmp = sound({node("amp", "vca@1", 0), node("env", "env.adsr@1", 1)});
    struct Case {
        std::string name;
        const vl::Patch* patch;
        std::string address;
        std::optional<vl::Spotlight> target;
    };
    // The panel case instead picks filter2, the first filter in node order, which is why that
    // expectation differs from the rack-order case above it.
    const std::vector<Case> cases = {
        {"the first filter in rack order", &filters, "vellora:focus?module=filter&param=cutoff",
         vl::Spotlight{"filter1", "cutoff", std::nullopt}},
        {"an id beats a type", &filters, "vellora:focus?module=osc&port=out", vl::Spotlight{"osc", std::nullopt, "out"}},
        {"a whole type", &filters, "vellora:focus?module=osc.basic", vl::Spotlight{"oscillator", std::nullopt, std::nullopt}},
        {"a type's start must end at a dot or at", &filters, "vellora:focus?module=filt", std::nullopt},
        {"amp without an amplitude envelope", &filters, "vellora:focus?module=amp", std::nullopt},
        {"amp as a node's id", &withAmp, "vellora:focus?module=amp&param=gain", vl::Spotlight{"amp", "gain", std::nullopt}},
        {"a panel control without its module", &withAmp, "vellora:focus?panel=cutoff", std::nullopt},
        // A panel control drives the first module of its types in node order, whatever the rack order.
        {"a panel control", &filters, "vellora:focus?panel=cutoff", vl::Spotlight{"filter2", "cutoff", std::nullopt}},
        {"no focus link", &filters, "vellora:open?patch=A", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ManualLink> link = ManualLink::parse(c.address, knownTutorial);
        // Every address here must parse, since the call under test needs a link. The open link
        // parses but still yields no target.
        ASSERT_TRUE(link);
        EXPECT_EQ(vl::manualFocusTarget(*c.patch, *link), c.target);
    }
}

// The default patch is expected to resolve "amp" to one of its "env." nodes and pass the param
// through unchanged.
TEST(ManualFocusTarget, AmpFindsTheEnvelopeThatShapesTheLoudness) {
    const vl::Patch init = vl::Patch::defaultPatch();
    const std::optional<vl::Spotlight> target =
        vl::manualFocusTarget(init, *ManualLink::parse("vellora:focus?module=amp&param=release", knownTutorial));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->param, "release");
    bool isEnvelope = false;
    // Looks up the node the target names and records whether its type is an envelope type.
    for (const vl::Patch::Node& node : init.nodes)
        if (node.id.view() == target->node) isEnvelope = node.type.view().starts_with("env.");
    EXPECT_TRUE(isEnvelope);
}

// Settings apply all-or-nothing. An unknown node (g), an unknown parameter, or a node type the
// catalogue lacks ("no.such@1") makes the whole call return nothing.
TEST(ManualListenSound, SettingsApplyOnlyWhenEveryOneFits) {
    const vl::ModuleCatalog& catalogue = vl::ModuleCatalog::shared();
    const vl::Patch patch = sound({node("f", "filter.svf@1", 0), node("x", "no.such@1", 1)});
    const auto with = [&](std::vector<ManualLink::ListenSetting> settings) {
        return vl::withListenSettings(patch, std::move(settings), catalogue);
    };
    // The two settings for f.cutoff both apply in order, so 99999 replaces 123.
    const std::optional<vl::Patch> changed = with({{"f", "cutoff", 123.f}, {"f", "cutoff", 99999.f}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(float(changed->nodes[0].params.find("cutoff")->second), 99999.f); // not clamped, the last wins
    EXPECT_FALSE(with({{"f", "cutoff", 1.f}, {"g", "cutoff", 1.f}}));
    EXPECT_FALSE(with({{"f", "nonsense", 1.f}}));
    EXPECT_FALSE(with({{"x", "cutoff", 1.f}}));
    // With no settings the result equals the input patch.
    EXPECT_EQ(with({}), patch);
}

} // namespace
