/*
 * Checks the plug-in records of a patch: four-character codes turned into text and parsed back,
 * knob keys that name parameter addresses, and knob ranges. It also covers the node types and
 * component descriptions derived from a record's codes, the hashed codes of LV2 plug-ins, and the
 * packaged plug-ins. Each test runs a table of inputs through the function under test and compares
 * every result. The last test builds the four-node patch around one plug-in instrument, binds a
 * fake instrument to its node, renders it offline and measures the level at the master.
 */
#include "FakeInstrument.h"
#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/FourCharCode.h"
#include "SynthEngine/patch/Patch.h"
#include "testsupport/SignalMeasures.h"

#include <gtest/gtest.h>
#include <limits>
#include <span>

namespace vl {
namespace {

// Round trip both ways. A code whose four bytes are all printable (32 through 126, blank included)
// prints as those bytes. Any other code prints as 0x and eight upper-case hex digits. Parsing
// either form gives the code back.
TEST(PluginRecords, FourCharCodesBecomeTextAndBack) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0x61756678, "aufx"},                          // printable: the four characters
        {0x20202020, "    "},                          // blanks are printable
        {0x7E7E7E7E, "~~~~"},       {1, "0x00000001"}, // a byte below 32
        {0x6175667F, "0x6175667F"},                    // a byte above 126
        {0xFFFFFFFF, "0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        // Both directions are checked for each case; the streamed text names the case that failed.
        EXPECT_EQ(fourCharCodeText(c.code), c.text);
        EXPECT_EQ(fourCharCode(c.text), c.code) << c.text;
    }
    // A printable code that starts with "0x" reads back as a number, not as itself.
    EXPECT_EQ(fourCharCodeText(0x30784142), "0xAB");
    EXPECT_EQ(fourCharCode("0xAB"), 0xABu);
}

// After a lower-case 0x, the rest must be a hex number of at most 32 bits, with no blanks and at
// most one sign; a minus passes only before zero. Any other text must be exactly four bytes, which
// become the code. Length counts bytes, not characters, so the UTF-8 case is four bytes long, and
// a capital 0X is just four characters.
TEST(PluginRecords, FourCharCodeTextsReadAsTheStandardParseAllows) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> code;
    };
    const Case cases[] = {
        {"0x", std::nullopt},
        {"0xG1", std::nullopt},
        {"0x123456789", std::nullopt},
        {"0x100000000", std::nullopt},
        {"0xab", 171},
        {"0xAB", 171},
        {"0x+1F", 31},
        {"0x-0", 0},
        {"0x-1", std::nullopt},
        {"0x+-1", std::nullopt},
        {"0x 1", std::nullopt},
        {"0x1 ", std::nullopt},
        {"abc", std::nullopt},
        {"abcde", std::nullopt},
        {"", std::nullopt},
        {"ab\xC3\xA9", 0x6162C3A9}, // two ASCII characters and one two-byte character
        {"0X12", 0x30583132},       // only a lower-case x makes a number
    };
    // The text is streamed so that a failing row names its input.
    for (const Case& c : cases) EXPECT_EQ(fourCharCode(c.text), c.code) << c.text;
}

// paramKey writes p followed by the decimal address, even for the 64-bit maximum. Reading back
// takes the same sign rules as the code parser and needs every remaining character to be a digit.
// The p is case-sensitive, and the address must fit in 64 bits: 18446744073709551616, one past the
// maximum, gives nothing.
TEST(PluginRecords, KnobKeysNameParameterAddresses) {
    EXPECT_EQ(Patch::Plugin::Knob::paramKey(42), "p42");
    EXPECT_EQ(Patch::Plugin::Knob::paramKey(std::numeric_limits<std::uint64_t>::max()),
              "p18446744073709551615");
    struct Case {
        const char* param;
        std::optional<std::uint64_t> address;
    };
    const Case cases[] = {
        {"p0", 0},
        {"p+7", 7},
        {"p-0", 0},
        {"p", std::nullopt},
        {"q7", std::nullopt},
        {"p-1", std::nullopt},
        {"p18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"p18446744073709551616", std::nullopt},
        {"p 1", std::nullopt},
        {"p1x", std::nullopt},
        {"P1", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh knob for each case, so only param differs from a default knob.
        Patch::Plugin::Knob knob;
        knob.param = c.param;
        EXPECT_EQ(knob.address(), c.address) << c.param;
    }
}

// range() puts the two ends in order, so a knob whose min lies above its max still gives (lower,
// higher), and equal ends give a pair of zero width.
TEST(PluginRecords, KnobRangeRunsFromTheLowerEndToTheHigher) {
    const auto range = [](float min, float max) {
        Patch::Plugin::Knob knob;
        knob.min = min;
        knob.max = max;
        return knob.range();
    };
    EXPECT_EQ(range(0, 10), (std::pair<float, float>(0, 10)));
    EXPECT_EQ(range(10, 2), (std::pair<float, float>(2, 10)));
    EXPECT_EQ(range(-1, -1), (std::pair<float, float>(-1, -1)));
}

// The expected aggregate lists the same values in its own member order: key, name, min, max, then
// the rest, with value last. The value 150 is kept even though it lies above the max of 100:
// nothing is clamped. The address 42 is stored only as its key p42 and is read back from it.
TEST(PluginRecords, KnobFromAParameterKeepsTheValuesGiven) {
    const auto knob = Patch::Plugin::Knob::initFromParameter(42, "Mix", 13, "%", 0, 100, 150,
                                                             std::vector<std::string>{"a", "b", "c"}, true);
    const Patch::Plugin::Knob expected{
        "p42", "Mix", 0.0f, 100.0f, 13, "%", std::vector<std::string>{"a", "b", "c"}, true, 150.0f};
    EXPECT_EQ(knob, expected);
    EXPECT_EQ(knob.address(), 42u);
}

// Hosted node types need the exact @1 suffix: a missing version or @2 is not hosted. Being an
// effect depends on the plug-in type code: aufx and aumf count, aumu and zero do not.
TEST(PluginRecords, HostedTypesAndEffectCodes) {
    EXPECT_TRUE(HostedInstrument::isHostedType("au.instrument@1"));
    EXPECT_TRUE(HostedInstrument::isHostedType("au.effect@1"));
    EXPECT_FALSE(HostedInstrument::isHostedType("voice@1"));
    EXPECT_FALSE(HostedInstrument::isHostedType("au.instrument")); // without its version
    EXPECT_FALSE(HostedInstrument::isHostedType("au.instrument@2"));
    EXPECT_TRUE(HostedInstrument::isEffectType(*fourCharCode("aufx")));
    EXPECT_TRUE(HostedInstrument::isEffectType(*fourCharCode("aumf")));
    EXPECT_FALSE(HostedInstrument::isEffectType(*fourCharCode("aumu")));
    EXPECT_FALSE(HostedInstrument::isEffectType(0));
}

// Fills only the three codes from the arguments and gives every record the same name and maker, so
// the cases differ only in their codes.
Patch::Plugin record(const char* type, const char* subtype, const char* manufacturer) {
    Patch::Plugin plugin;
    plugin.type = type;
    plugin.subtype = subtype;
    plugin.manufacturer = manufacturer;
    plugin.name = "Piano";
    plugin.maker = "Someone";
    return plugin;
}

// Here an effect type gives au.effect@1 only when its subtype also reads; otherwise the node is an
// instrument. A description needs all three codes to read, and 0x1FFFFFFFF fails because it passes
// 32 bits. Codes may be four printable characters, as with dely and appl, or 0x numbers. The empty
// record reads nothing and falls back to an instrument node.
TEST(PluginRecords, ARecordsCodesGiveItsNodeTypeAndDescription) {
    struct Case {
        Patch::Plugin plugin;
        std::string_view nodeType;
        std::optional<ComponentDescription> description;
    };
    const Case cases[] = {
        {record("aumf", "0x00000001", "0xA1B2C3D4"), "au.effect@1",
         ComponentDescription{ComponentType::musicEffect, 1, 0xA1B2C3D4}},
        {record("aufx", "dely", "appl"), "au.effect@1",
         ComponentDescription{ComponentType::effect, 0x64656C79, 0x6170706C}},
        {record("aumu", "0x12345678", "0x9ABCDEF0"), "au.instrument@1",
         ComponentDescription{ComponentType::musicDevice, 0x12345678, 0x9ABCDEF0}},
        // A subtype that does not read makes an instrument node, even of type 'aufx'.
        {record("aufx", "abc", "0x00000002"), "au.instrument@1", std::nullopt},
        // No description when the manufacturer does not read.
        {record("aumu", "0x00000001", "0x1FFFFFFFF"), "au.instrument@1", std::nullopt},
        {record("", "", ""), "au.instrument@1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.plugin.nodeType(), c.nodeType) << c.plugin.type << " " << c.plugin.subtype;
        EXPECT_EQ(c.plugin.componentDescription(), c.description) << c.plugin.type << " " << c.plugin.subtype;
    }
}

// An LV2 plug-in has no four-character codes. Its description takes the 64-bit FNV-1a hash of its
// URI and splits it: the high 32 bits become the subtype and the low 32 bits the manufacturer.
TEST(PluginRecords, AnLv2PluginsCodesAreTheHalvesOfTheHashOfItsURI) {
    // The FNV-1a 64-bit reference values.
    EXPECT_EQ(fnv1a64(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171F73967E8ull);
    const ComponentDescription piano =
        ComponentDescription::lv2(ComponentType::musicDevice, "http://drobilla.net/plugins/mda/Piano");
    const std::uint64_t hash = fnv1a64("http://drobilla.net/plugins/mda/Piano");
    EXPECT_EQ(piano, (ComponentDescription{ComponentType::musicDevice, std::uint32_t(hash >> 32),
                                           std::uint32_t(hash & 0xFFFFFFFF)}));
    // The packaged piano is exactly this hashed description.
    EXPECT_EQ(HostedInstrument::Packaged::piano, piano);
    // The numbers are written in hexadecimal even when their bytes are printable.
    EXPECT_EQ(componentNumberText(0x61756678), "0x61756678");
    EXPECT_EQ(componentNumberText(1), "0x00000001");
    EXPECT_EQ(fourCharCode(componentNumberText(0xFEDCBA98)), 0xFEDCBA98u);
    // The seven packaged plug-ins: three instruments and four effects, all of different plug-ins.
    const ComponentDescription packaged[] = {
        HostedInstrument::Packaged::sampler,          HostedInstrument::Packaged::synth,
        HostedInstrument::Packaged::piano,            HostedInstrument::PackagedEffect::delay,
        HostedInstrument::PackagedEffect::lowPass,    HostedInstrument::PackagedEffect::peakLimiter,
        HostedInstrument::PackagedEffect::distortion,
    };
    // The first three entries must be instruments and the rest effects. Each entry is compared
    // with every earlier one, so no two packaged plug-ins share a description.
    for (std::size_t i = 0; i < std::size(packaged); ++i) {
        EXPECT_EQ(HostedInstrument::isEffectType(packaged[i].type), i >= 3) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(packaged[i], packaged[j]) << i << " " << j;
    }
}

// pluginInstrument builds a fixed patch with nodes voice, out, the plug-in node under the given
// id, and master, in rack orders 0 to 3. Only the master has a setting, the volume. Two links
// carry the plug-in's left and right outputs to the master.
TEST(PluginRecords, TheSoundOfOnePluginInstrument) {
    const Patch::Plugin piano = record("aumu", "0x00000001", "0x00000002");
    const Patch sound = Patch::pluginInstrument("keys", piano, 0.5f);
    EXPECT_EQ(sound.schemaVersion, 1);
    EXPECT_EQ(sound.id, "hosted-instrument");
    EXPECT_EQ(sound.name, "Piano");
    ASSERT_EQ(sound.nodes.size(), 4u);
    const std::pair<const char*, const char*> nodes[] = {
        {"voice", "voice@1"}, {"out", "out@1"}, {"keys", "au.instrument@1"}, {"master", "master@1"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sound.nodes[i].id, nodes[i].first);
        EXPECT_EQ(sound.nodes[i].type, nodes[i].second);
        EXPECT_EQ(sound.nodes[i].rack.order, std::int64_t(i));
    }
    EXPECT_TRUE(sound.nodes[0].params.empty() && sound.nodes[1].params.empty() && sound.nodes[2].params.empty());
    // The plug-in node takes its name from the record, as the patch name does.
    EXPECT_EQ(sound.nodes[2].name(), "Piano");
    EXPECT_EQ(sound.nodes[2].plugin(), piano);
    EXPECT_EQ(sound.nodes[3].params, (std::map<std::string, FiniteFloat>{{"volume", 0.5f}}));
    const std::vector<Patch::Link> links{{"pl", {"keys", "left"}, {"master", "left"}},
                                         {"pr", {"keys", "right"}, {"master", "right"}}};
    EXPECT_EQ(sound.links, links);
    EXPECT_EQ(sound.meta, Patch::Meta{});
    EXPECT_TRUE(sound.macros.empty());

    // Without a record, the patch gets a generic name and its plug-in node has neither a name nor
    // a plug-in. A volume that is not finite throws NonFiniteNumber.
    const Patch bare = Patch::pluginInstrument("plugin", std::nullopt, 1);
    EXPECT_EQ(bare.name, "Plugin instrument");
    EXPECT_EQ(bare.nodes[2].name(), std::nullopt);
    EXPECT_EQ(bare.nodes[2].plugin(), std::nullopt);
    EXPECT_THROW(Patch::pluginInstrument("plugin", std::nullopt, NAN), NonFiniteNumber);

    // The engine plays it: the instrument bound to the node comes out of the master at its volume.
    SynthEngine engine(512, 48000);
    // The fake instrument puts out 0.25 at the engine's rate and is bound by the node id before
    // the load. After 4800 frames, the master volume of 0.5 gives 0.25 × 0.5 = 0.125 on both
    // sides.
    engine.setHostedInstrument(std::make_shared<fixtures::FakeInstrument>(48000, 0.25f), "keys");
    engine.load(sound);
    const StereoSamples out = engine.renderOffline(4800, 256);
    EXPECT_NEAR(out.left.back(), 0.125f, 1e-4f);
    EXPECT_NEAR(out.right.back(), 0.125f, 1e-4f);
}

} // namespace
} // namespace vl
