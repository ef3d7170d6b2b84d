// What reading a sound costs in memory. Sound files and patch texts come from other people: however
// they are written, what a sound takes in memory must stay a small multiple of the text it was read
// from, so a plain module, the commonest thing in any sound, must not carry the room of the rare
// parts (the inside of a module of your own, a hosted plug-in's record) it does not have.
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patchtext/Vlpl.h"

#include "PatchFixtures.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/CompactPatchText.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace vl {
namespace {

// A sine, `count` amplifiers in a chain (every other one with a setting) and the output.
Patch plainModules(std::size_t count) {
    std::vector<Patch::Node> nodes{fixtures::node("sine", "osc.sine@1", 1)};
    std::vector<Patch::Link> links;
    std::string previous = "sine";
    for (std::size_t i = 0; i < count; ++i) {
        Patch::Node amp = fixtures::node("a" + std::to_string(i), "vca@1", std::int64_t(i) + 2);
        if (i % 2 == 0) amp.params["level"] = 0.5f;
        links.push_back(fixtures::link("l" + std::to_string(i), previous + ".out", amp.id + ".in"));
        previous = amp.id;
        nodes.push_back(std::move(amp));
    }
    nodes.push_back(fixtures::node("out", "out@1", std::int64_t(count) + 2));
    links.push_back(fixtures::link("last", previous + ".out", "out.in"));
    return fixtures::patch(std::move(nodes), std::move(links));
}

// What a copy of the patch holds beyond a copy of it without settings (and without links when asked).
double heldBeyondBare(const Patch& sound, bool withoutLinks) {
    Patch bare = sound;
    if (withoutLinks) bare.links.clear();
    for (Patch::Node& node : bare.nodes) node.params.clear();
    const vltest::AllocationTrap trap;
    const Patch copy = sound;
    const std::int64_t whole = trap.heldBytes();
    const Patch bareCopy = bare;
    return double(2 * whole - trap.heldBytes());
}

TEST(PatchMemory, ReadingPlainModulesAllocatesASmallMultipleOfTheText) {
    constexpr std::size_t count = 4000;
    const Patch sound = plainModules(count);
    // Every byte allocated on the way counts, the room of what is freed again included: an upper
    // bound of what reading holds at its peak. A sound file is read as a compact JSON tree first,
    // which is freed once the sound is made from it; the line form (what the engine gives back for
    // a patch text) is read straight into the sound. The most compact file (no spaces, defaults
    // left out) costs the most for its size.
    struct Case {
        const char* form;
        std::string text;
        std::function<std::size_t(const std::string&)> read; // the nodes read
        double perByte;                                       // bytes allocated for each byte read
    };
    const auto decode = [](const std::string& text) { return Patch::decode(text).nodes.size(); };
    Patch::Node module = fixtures::group("g", sound.nodes, sound.links);
    const Patch inModule = fixtures::patch({std::move(module)});
    const Case cases[] = {
        {"sound file", sound.encoded(), decode, 3},
        {"compact sound file", sound.encodeToEncoder().dump(), decode, 5},
        {"compact sound file, all inside a module of your own", inModule.encodeToEncoder().dump(),
         [](const std::string& text) { return Patch::decode(text).nodes.at(0).group()->nodes.size(); }, 5},
        {"line form", Vlpl::lineForm(sound),
         [](const std::string& text) { return Vlpl::patchFromLineForm(text, "id").nodes.size(); }, 10},
    };
    constexpr std::uint64_t fixed = 256 << 10;
    for (const Case& c : cases) {
        std::uint64_t allocated = 0;
        std::size_t nodes = 0;
        {
            const vltest::AllocationTrap trap;
            nodes = c.read(c.text);
            allocated = trap.bytes();
        }
        EXPECT_EQ(nodes, count + 2) << c.form;
        EXPECT_LT(double(allocated), c.perByte * double(c.text.size()) + double(fixed))
            << c.form << ": " << allocated << " bytes allocated to read " << c.text.size() << " ("
            << double(allocated) / double(c.text.size()) << " a byte)";
    }
}

// A setting is a name and a number: the patch holds little more than that for each, whether many
// modules have one setting each or one module has many. (A map would spend a heap block and three
// pointers on every setting, over 70 bytes.) Counted as what a copy of the patch holds for each
// setting more, between N and 10N settings; the names are short enough to stay inside their strings.
TEST(PatchMemory, APatchHoldsUnderFortyEightBytesForEachSettingMore) {
    struct Case {
        const char* shape;
        std::function<Patch(std::size_t)> sound; // with this many settings
    };
    const auto name = [](std::size_t i) { return "s" + std::to_string(i); };
    const Case cases[] = {
        {"one setting on each of many modules",
         [&](std::size_t count) {
             std::vector<Patch::Node> nodes;
             for (std::size_t i = 0; i < count; ++i) {
                 nodes.push_back(fixtures::node("a" + std::to_string(i), "vca@1", std::int64_t(i)));
                 nodes.back().params["level"] = 0.5f;
             }
             return fixtures::patch(std::move(nodes));
         }},
        {"many settings on one module",
         [&](std::size_t count) {
             Patch::Node node = fixtures::node("a", "vca@1");
             for (std::size_t i = 0; i < count; ++i) node.params[name(i)] = float(i);
             return fixtures::patch({std::move(node)});
         }},
    };
    // What a copy of the patch holds, less what it holds with no settings at all: the settings' room.
    const auto settingsHeld = [](const Patch& sound) { return heldBeyondBare(sound, false); };
    constexpr std::size_t count = 1000;
    for (const Case& c : cases) {
        const double perSetting =
            (settingsHeld(c.sound(10 * count)) - settingsHeld(c.sound(count))) / double(9 * count);
        EXPECT_LT(perSetting, 48) << c.shape << ": " << perSetting << " bytes held for each setting more";
    }
}

// Ids, port names and setting names are nearly always a few bytes: a link (an id and two ends of a
// node and a port each) and a setting are held in a few short texts, not a std::string apiece. Counted
// as what a copy of the patch holds for each link or setting more, between N and 10N of them.
TEST(PatchMemory, APatchHoldsUnderNinetySixBytesALinkAndThirtyTwoASetting) {
    struct Case {
        const char* shape;
        std::function<Patch(std::size_t)> sound; // with this many links or settings
        double limit;                            // bytes held for each one more
    };
    const auto id = [](char letter, std::size_t i) { return letter + std::to_string(i); };
    const Case cases[] = {
        {"links in a chain",
         [&](std::size_t count) {
             std::vector<Patch::Link> links;
             for (std::size_t i = 0; i < count; ++i)
                 links.push_back(fixtures::link(id('l', i), id('m', i) + ".out", id('m', i + 1) + ".in"));
             return fixtures::patch({fixtures::node("m0", "vca@1")}, std::move(links));
         },
         96},
        {"one setting on each of many modules",
         [&](std::size_t count) {
             std::vector<Patch::Node> nodes;
             for (std::size_t i = 0; i < count; ++i) {
                 nodes.push_back(fixtures::node(id('a', i), "vca@1", std::int64_t(i)));
                 nodes.back().params["level"] = 0.5f;
             }
             return fixtures::patch(std::move(nodes));
         },
         32},
        {"many settings on one module",
         [&](std::size_t count) {
             Patch::Node node = fixtures::node("a", "vca@1");
             for (std::size_t i = 0; i < count; ++i) node.params[id('s', i)] = float(i);
             return fixtures::patch({std::move(node)});
         },
         32},
    };
    // What a copy of the patch holds, less what it holds without links and settings.
    const auto held = [](const Patch& sound) { return heldBeyondBare(sound, true); };
    constexpr std::size_t count = 1000;
    for (const Case& c : cases) {
        const double perElement = (held(c.sound(10 * count)) - held(c.sound(count))) / double(9 * count);
        EXPECT_LT(perElement, c.limit) << c.shape << ": " << perElement << " bytes held for each one more";
    }
}

// A sound file is never held whole as a tree of the library's JSON: reading the most compact file
// (no spaces, defaults left out) holds under 4 bytes for each byte more at its peak, the sound it
// makes included, for modules in a chain and for all of them inside a module of your own.
TEST(PatchMemory, ReadingACompactSoundFileHoldsUnderFourTimesEachByteMore) {
    struct Case {
        const char* shape;
        std::function<Patch(std::size_t)> sound;
    };
    const Case cases[] = {
        {"a chain", plainModules},
        {"inside a module of your own",
         [](std::size_t count) {
             const Patch chain = plainModules(count);
             return fixtures::patch({fixtures::group("g", chain.nodes, chain.links)});
         }},
    };
    constexpr std::size_t count = 1000;
    for (const Case& c : cases) {
        double peak[2] = {}, bytes[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string file = c.sound(i == 0 ? count : 10 * count).encodeToEncoder().dump();
            bytes[i] = double(file.size());
            const vltest::AllocationTrap trap;
            const Patch sound = Patch::decode(file);
            peak[i] = double(trap.peakBytes());
        }
        const double perByte = (peak[1] - peak[0]) / (bytes[1] - bytes[0]);
        EXPECT_LT(perByte, 4) << c.shape << ": " << perByte << " bytes held for each byte more";
    }
}

// What reading a patch text into a sound needs beyond the sound itself grows by a small multiple of
// each byte more: the text is read once, and the line form between the engine and the host is never
// held whole. (The sound's own room, a few hundred bytes a module and a link, comes on top.) Counted
// twice: the most held at once, and all that was allocated on the way.
TEST(PatchMemory, ReadingPatchTextNeedsLittleMoreThanTheSoundForEachByteMore) {
    using testsupport::CompactShape;
    struct Case {
        const char* shape;
        CompactShape text;
    };
    const Case cases[] = {
        {"settings", CompactShape::settings},
        {"long chains", CompactShape::longChains},
        {"one wire a line", CompactShape::oneWireALine},
    };
    constexpr std::size_t count = 1000;
    for (const Case& c : cases) {
        double peak[2] = {}, allocated[2] = {}, bytes[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string text = testsupport::compactPatchText(c.text, i == 0 ? count : 10 * count);
            bytes[i] = double(text.size());
            const vltest::AllocationTrap trap;
            const Patch sound = Vlpl::parse(text, "id");
            EXPECT_GE(sound.nodes.size(), i == 0 ? count : 10 * count) << c.shape;
            peak[i] = double(trap.peakBytes());
            allocated[i] = double(trap.bytes());
            // The sound's own room: what a copy of it takes.
            const vltest::AllocationTrap room;
            const Patch copy = sound;
            peak[i] -= double(room.peakBytes());
            allocated[i] -= double(room.bytes());
        }
        const double peakPerByte = (peak[1] - peak[0]) / (bytes[1] - bytes[0]);
        const double allocatedPerByte = (allocated[1] - allocated[0]) / (bytes[1] - bytes[0]);
        EXPECT_LT(peakPerByte, 4.5) << c.shape << " at the peak: " << peakPerByte;
        EXPECT_LT(allocatedPerByte, 20) << c.shape << " allocated: " << allocatedPerByte;
    }
}

// A patch text given over is read where it stands: at its peak the reading holds the text once, not
// a copy of it beside, and lets it go before the sound comes back.
TEST(PatchMemory, ReadingAPatchTextGivenOverHoldsItOnce) {
    using testsupport::CompactShape;
    constexpr std::size_t count = 1000;
    for (const CompactShape shape : {CompactShape::settings, CompactShape::longChains, CompactShape::oneWireALine}) {
        double peak[2][2] = {}, bytes[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string text = testsupport::compactPatchText(shape, i == 0 ? count : 10 * count);
            bytes[i] = double(text.size());
            for (const bool givenOver : {false, true}) {
                std::string input = text; // made before the trap: the caller's own
                const vltest::AllocationTrap trap;
                const Patch sound = givenOver ? Vlpl::parse(std::move(input), "id") : Vlpl::parse(input, "id");
                peak[givenOver][i] = double(trap.peakBytes());
                EXPECT_EQ(input.empty(), givenOver); // given over, the text is gone
                EXPECT_EQ(sound, Vlpl::parse(text, "id"));
                const vltest::AllocationTrap room;
                const Patch copy = sound;
                peak[givenOver][i] -= double(room.peakBytes());
            }
        }
        const double copied = (peak[0][1] - peak[0][0]) / (bytes[1] - bytes[0]);
        const double givenOver = (peak[1][1] - peak[1][0]) / (bytes[1] - bytes[0]);
        // A copy costs a byte for each byte; where the record is largest, before the sound is made, the
        // peaks of the two ways can fall at different moments, so half of it is asked for.
        EXPECT_LT(givenOver, copied - 0.5) << int(shape) << ": " << givenOver << " given over, " << copied
                                           << " copied, for each byte more";
    }
}

// Bare module lines read into a sound at 2,000 and 20,000 modules, the text given over or copied: what
// the reading's peak grows by for each byte of text more, with and without the room the sound itself
// takes at the end.
struct ModulesAloneGrowth {
    double perByte = 0;      // the whole peak
    double besideSound = 0;  // the peak less the sound's own room
};

ModulesAloneGrowth readingModulesAlone(bool givenOver) {
    using testsupport::CompactShape;
    constexpr std::size_t count = 2000;
    double peak[2] = {}, room[2] = {}, bytes[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string text = testsupport::compactPatchText(CompactShape::modulesAlone, i == 0 ? count : 10 * count);
        bytes[i] = double(text.size());
        std::string input = text; // made before the trap: the caller's own
        const vltest::AllocationTrap trap;
        const Patch sound = givenOver ? Vlpl::parse(std::move(input), "id") : Vlpl::parse(input, "id");
        peak[i] = double(trap.peakBytes());
        EXPECT_EQ(sound.nodes.size(), i == 0 ? count : 10 * count);
        const vltest::AllocationTrap copying;
        const Patch copy = sound;
        room[i] = double(copying.peakBytes());
    }
    const double extraBytes = bytes[1] - bytes[0];
    return {(peak[1] - peak[0]) / extraBytes, (peak[1] - room[1] - (peak[0] - room[0])) / extraBytes};
}

// Modules alone are the tersest text there is, a few bytes a module, so whatever reading holds for
// each module beside the sound itself (an index of the ids, the list of names) outgrows the text
// many times over. At its peak the reading holds, beside the sound, the text and a little more.
TEST(PatchMemory, ReadingModulesAloneHoldsLittleBesideTheSound) {
    for (const bool givenOver : {false, true}) {
        const double perByte = readingModulesAlone(givenOver).besideSound;
        // The text (twice when it is not given over) and, while the nodes are handed over, the engine's
        // record of them (a name and a kind, 32 bytes a node): 3.4 and 4.4 for each byte more, where
        // an index of the ids and a list of names beside it took 6.7 and 7.3.
        EXPECT_LT(perByte, givenOver ? 4.0 : 5.0) << (givenOver ? "given over: " : "copied: ") << perByte
                                                  << " for each byte more";
    }
}

// The tersest patch text, bare module lines of ten bytes or so, read into a sound: at its peak the
// reading holds under nine times each byte more, the sound's own 72 bytes a node included, whether
// the text is given over or copied (a name and a node record kept beside the sound for every module
// took it past ten and eleven).
TEST(PatchMemory, ReadingTheTersestTextHoldsUnderNineTimesEachByteMore) {
    for (const bool givenOver : {false, true}) {
        const double perByte = readingModulesAlone(givenOver).perByte;
        EXPECT_LT(perByte, 9) << (givenOver ? "given over: " : "copied: ") << perByte << " for each byte more";
    }
}

// A sound given up is wired for a track in place: unchanged, it costs nothing; wired, it costs the
// track's node and links and, while its nodes and links move to lists a little longer, their room
// once more (a copy of the whole sound, and a flattened one beside it, cost three times its room).
TEST(PatchMemory, ASoundGivenUpIsWiredForATrackWithoutACopy) {
    struct Case {
        const char* what;
        bool voice;
        double mostOfItsRoom; // what wiring may hold at its peak, as a share of what a copy holds
    };
    const Case cases[] = {
        {"nothing to wire", false, 0.01},
        {"a voice to wire", true, 1.5},
    };
    for (const Case& c : cases) {
        Patch sound = plainModules(2000);
        if (c.voice) sound.nodes.push_back(fixtures::node("voice", "voice@1", 0));
        sound.nodes.shrink_to_fit(); // as a sound read whole
        double room = 0;
        {
            const vltest::AllocationTrap trap;
            const Patch copy = sound;
            room = double(trap.peakBytes());
        }
        const std::size_t nodes = sound.nodes.size();
        const vltest::AllocationTrap trap;
        const Patch wired = std::move(sound).withTrackNotes();
        const double peak = double(trap.peakBytes());
        EXPECT_EQ(wired.nodes.size(), nodes + (c.voice ? 1 : 0)) << c.what;
        EXPECT_LT(peak, c.mostOfItsRoom * room) << c.what << ": " << peak << " bytes at the peak, " << room
                                                << " in a copy";
    }
}

// A sound file's ids past the inline room are allocated once each while read, straight into their
// short texts, not first as a std::string: counted as the allocations for each node more, ids of 40
// bytes against ids of 8.
TEST(PatchMemory, ALongIdIsAllocatedOnceWhileRead) {
    const auto allocationsPerNode = [](const std::string& prefix) {
        double allocations[2] = {};
        constexpr std::size_t count = 500;
        for (int i = 0; i < 2; ++i) {
            std::vector<Patch::Node> nodes;
            for (std::size_t k = 0; k < (i == 0 ? count : 10 * count); ++k)
                nodes.push_back(fixtures::node(prefix + std::to_string(100000 + k), "vca@1", std::int64_t(k)));
            const std::string file = fixtures::patch(std::move(nodes)).encoded();
            const vltest::AllocationTrap trap;
            const Patch sound = Patch::decode(file);
            allocations[i] = double(trap.allocations());
        }
        return (allocations[1] - allocations[0]) / double(9 * count);
    };
    const double extra = allocationsPerNode(std::string(34, 'x')) - allocationsPerNode("x");
    EXPECT_NEAR(extra, 1.0, 0.01) << "allocations for each long id";
}

// A module line of a patch text can be ten bytes ("ab=VCA()"), so each node's own room counts many
// times over: its id and its type (short names both) are held in the node itself, with nothing on
// the heap, and the node with its settings, place and rare parts stays under 80 bytes. Ids and
// types past the inline room still cost only their bytes.
TEST(PatchMemory, APlainNodeHoldsUnderEightyBytes) {
    struct Case {
        const char* what;
        std::string idPrefix;
        std::string type;
        double mostPerNode;
    };
    const Case cases[] = {
        {"short ids and types", "m", "vca@1", 80},
        {"the longest inline id and type", "abcdefghij", "osc.sine@1", 80},
        {"ids and types on the heap", std::string(40, 'x'), "some.long.module.type@1", 80 + 48 + 32},
    };
    constexpr std::size_t count = 1000;
    for (const Case& c : cases) {
        double held[2] = {};
        for (int i = 0; i < 2; ++i) {
            std::vector<Patch::Node> nodes;
            const std::size_t n = i == 0 ? count : 10 * count;
            for (std::size_t k = 0; k < n; ++k) nodes.push_back(fixtures::node(c.idPrefix + std::to_string(k % 10000), c.type));
            const vltest::AllocationTrap trap;
            const std::vector<Patch::Node> copy = nodes;
            held[i] = double(trap.heldBytes());
        }
        const double perNode = (held[1] - held[0]) / double(9 * count);
        EXPECT_LT(perNode, c.mostPerNode) << c.what << ": " << perNode << " bytes a node";
    }
}

// The inside of a module and a plug-in's record are kept apart from the node, yet a node stays a
// plain value: copies are deep, comparison is by value, and a module can take over the inside of
// one of its own members.
TEST(PatchMemory, NodesKeepTheirRarePartsAsPlainValues) {
    const Patch::Node inner = fixtures::group("h", {fixtures::node("m", "vca@1")});
    Patch::Node outer = fixtures::group("g", {fixtures::input("in"), inner});

    Patch::Node copy = outer;
    copy.editGroup()->nodes[1].editGroup()->nodes[0].id = "changed";
    EXPECT_EQ(outer.group()->nodes[1].group()->nodes[0].id, "m"); // the copy's edit stays in the copy
    EXPECT_NE(copy, outer);
    copy.editGroup()->nodes[1].editGroup()->nodes[0].id = "m";
    EXPECT_EQ(copy, outer);

    struct Case {
        const char* name;
        Boxed<Patch::Group> a;
        Boxed<Patch::Group> b;
        bool equal;
    };
    const Case cases[] = {
        {"both empty", std::nullopt, std::nullopt, true},
        {"one empty", std::nullopt, *inner.group(), false},
        {"same inside", *inner.group(), *inner.group(), true},
        {"different inside", *inner.group(), *outer.group(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
        EXPECT_EQ(std::optional<Patch::Group>(c.a) == std::optional<Patch::Group>(c.b), c.equal) << c.name;
        // A box against a std::optional, either way round, as callers that kept optionals compare.
        EXPECT_EQ(c.a == std::optional<Patch::Group>(c.b), c.equal) << c.name;
        EXPECT_EQ(std::optional<Patch::Group>(c.b) == c.a, c.equal) << c.name;
    }

    // The box takes the member's inside before it lets its own go.
    Patch::Node lifted = outer;
    lifted.setGroup(lifted.group()->nodes[1].group().value());
    EXPECT_EQ(lifted.group(), inner.group());
    Patch::Node moved = outer;
    moved.setGroup(std::move(*moved.editGroup()->nodes[1].editGroup()));
    EXPECT_EQ(moved.group(), inner.group());
    moved.setGroup(std::nullopt);
    EXPECT_EQ(moved.group(), std::nullopt);

    Patch::Node plain = fixtures::node("a", "vca@1");
    EXPECT_FALSE(plain.group().has_value());
    EXPECT_THROW((void)plain.plugin().value(), std::bad_optional_access);
    plain.editPlugin().emplace().name = "Synth";
    EXPECT_EQ(plain.plugin()->name, "Synth");
    plain.editPlugin().reset();
    EXPECT_EQ(plain, fixtures::node("a", "vca@1"));
}

// A node keeps its rare parts (display name, inside, plug-in record, code) in one box that a plain
// node goes without, yet each part is a plain value: set alone, it makes the node differ from a plain
// one, is copied deeply, survives the sound file, and a node whose parts are all cleared again (or
// emptied in place) equals a plain one.
TEST(PatchMemory, EachRarePartIsAPlainValueInOneBox) {
    using Edit = std::function<void(Patch::Node&)>;
    struct Case {
        const char* part;
        Edit set;
        Edit change; // in place
        Edit clear;
        Edit empty; // in place
    };
    Patch::Plugin record;
    record.name = "Synth";
    const Case cases[] = {
        {"name", [](Patch::Node& n) { n.setName("Lead"); }, [](Patch::Node& n) { *n.editName() += "!"; },
         [](Patch::Node& n) { n.setName(std::nullopt); }, [](Patch::Node& n) { n.editName().reset(); }},
        {"group", [](Patch::Node& n) { n.setGroup(Patch::Group{{fixtures::node("m", "vca@1")}, {}, {}, {}}); },
         [](Patch::Node& n) { n.editGroup()->nodes[0].id = "changed"; },
         [](Patch::Node& n) { n.setGroup(std::nullopt); }, [](Patch::Node& n) { n.editGroup().reset(); }},
        {"plugin", [&](Patch::Node& n) { n.setPlugin(record); }, [](Patch::Node& n) { n.editPlugin()->maker = "Maker"; },
         [](Patch::Node& n) { n.setPlugin(std::optional<Patch::Plugin>()); },
         [](Patch::Node& n) { n.editPlugin().reset(); }},
        {"code", [](Patch::Node& n) { n.setCode("out = in"); }, [](Patch::Node& n) { *n.editCode() += " * 2"; },
         [](Patch::Node& n) { n.setCode(std::nullopt); }, [](Patch::Node& n) { n.editCode().reset(); }},
    };
    const Patch::Node plain = fixtures::node("a", "vca@1");
    for (const Case& c : cases) {
        Patch::Node node = plain;
        c.set(node);
        EXPECT_NE(node, plain) << c.part;
        Patch::Node copy = node;
        EXPECT_EQ(copy, node) << c.part;
        c.change(copy);
        EXPECT_NE(copy, node) << c.part << ": the copy shares the part";
        Patch::Node again = plain;
        c.set(again);
        EXPECT_EQ(node, again) << c.part;

        const Patch sound = fixtures::patch({node}, {});
        EXPECT_EQ(Patch::decode(sound.encoded()), sound) << c.part;

        c.clear(node);
        EXPECT_EQ(node, plain) << c.part;
        EXPECT_EQ(fixtures::patch({node}, {}).encoded(), fixtures::patch({plain}, {}).encoded()) << c.part;
        c.empty(copy);
        EXPECT_EQ(copy, plain) << c.part << ": emptied in place";
    }
    // Two parts: clearing one keeps the other.
    Patch::Node both = plain;
    both.setName("Lead");
    both.setCode("out = in");
    both.setName(std::nullopt);
    EXPECT_EQ(both.code(), std::string("out = in"));
    // Four parts cost one pointer on every node.
    EXPECT_LE(sizeof(Patch::Node), sizeof(std::string) * 2 + sizeof(ParamMap) + sizeof(Patch::Node::Rack) + sizeof(void*));
}

} // namespace
} // namespace vl
