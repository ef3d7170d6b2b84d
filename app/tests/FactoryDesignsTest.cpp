// The factory sound designs: the list's groups, counts, order and names; the drum kits, cellos,
// pianos and song-part sounds wired and compiled as written; and the compiled sound file of every
// design whose settings are fixed, against its checked-in copy.
#include "app/designs/DesignedPatches.h"
#include "app/designs/DrumKit.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/InstrumentDesigns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using vl::Patch;
using vl::PatchKind;
using vl::SoundDesign;

// Looks a design up by slug and throws when none matches, so a misspelled slug fails the running
// test with an exception message instead of dereferencing a null pointer. Every test below reaches
// designs through this, including song-part bases.
const SoundDesign& factoryDesignOf(std::string_view slug) {
    const SoundDesign* design = vl::findFactoryDesign(slug);
    if (!design) throw std::runtime_error("no design " + std::string(slug));
    return *design;
}

// Keeps the wired node order, so the tests that compare whole id vectors also check order. For
// example, the 808 kick expects "drop" at index 2 and "sigh" at index 3.
std::vector<std::string> factoryWiredIds(const SoundDesign::Wired& wired) {
    std::vector<std::string> ids;
    for (const Patch::Node& node : wired.nodes) ids.push_back(node.id.str());
    return ids;
}

// Flattens each link to "node.port>node.port" in wiring order, for example "voice.freq>tune.in".
// Tests can then compare or count links as plain strings.
std::vector<std::string> factoryWiredLinks(const SoundDesign::Wired& wired) {
    std::vector<std::string> texts;
    for (const Patch::Link& link : wired.links)
        texts.push_back(link.from.node.str() + "." + link.from.port.str() + ">" + link.to.node.str() + "." +
                        link.to.port.str());
    return texts;
}

// Returns the first node whose id matches, or null when none does. The tests use the null result
// to assert that a node is absent.
const Patch::Node* factoryWiredNode(const SoundDesign::Wired& wired, std::string_view id) {
    for (const Patch::Node& node : wired.nodes)
        if (node.id == id) return &node;
    return nullptr;
}

// Settings are keyed by name and narrowed to float, so whole maps can be compared against float
// literals. If a name appears twice, the later value overwrites the earlier one.
std::map<std::string, float> factorySettingsOf(const Patch::Node& node) {
    std::map<std::string, float> settings;
    for (const auto& [name, value] : node.params) settings[name.str()] = float(value);
    return settings;
}

// Node types of a compiled patch in node order, used to check which nodes lead the patch.
std::vector<std::string> factoryTypesOf(const Patch& patch) {
    std::vector<std::string> types;
    for (const Patch::Node& node : patch.nodes) types.push_back(node.type.str());
    return types;
}

// True when any node of the compiled patch has exactly this type string.
bool factoryHasType(const Patch& patch, std::string_view type) {
    return std::any_of(patch.nodes.begin(), patch.nodes.end(), [&](const Patch::Node& node) { return node.type == type; });
}

// ---- The list -------------------------------------------------------------------------------------

TEST(FactoryDesignList, HoldsItsCountsByKindFromRoundSawBassToBellOnNine) {
    // The list is all base designs followed by all song-part designs, so 126 + 9 must give this
    // size.
    const std::vector<SoundDesign>& designs = vl::factoryDesigns();
    ASSERT_EQ(designs.size(), 135u);
    EXPECT_EQ(vl::baseDesigns().size(), 126u);
    EXPECT_EQ(vl::songPartDesigns().size(), 9u);
    std::map<PatchKind, int> counts;
    for (const SoundDesign& design : designs) ++counts[design.kind];
    // The per-kind counts add up to 135: 17+19+15+22+14+10+6+26+6.
    const std::map<PatchKind, int> expected{{PatchKind::bass, 17}, {PatchKind::lead, 19}, {PatchKind::pad, 15},
                                            {PatchKind::keys, 22}, {PatchKind::pluck, 14}, {PatchKind::bell, 10},
                                            {PatchKind::brass, 6}, {PatchKind::drums, 26}, {PatchKind::fx, 6}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(designs.front().slug, "round-saw-bass");
    EXPECT_EQ(designs.back().slug, "bell-on-9");
    // Index 125 is the last base design and index 126 the first song part, so these two slugs pin
    // the seam between the halves.
    EXPECT_EQ(designs[125].slug, "cello-concert-hall");
    EXPECT_EQ(designs[126].slug, "euclid-kick");
}

TEST(FactoryDesignList, SlugsAndNamesAreUniqueAndEveryNewNameNamesADesign) {
    std::set<std::string> slugs, names;
    for (const SoundDesign& design : vl::factoryDesigns()) {
        // Set insert returns false for a repeat, so each duplicate slug or name fails once, with
        // that value printed.
        EXPECT_TRUE(slugs.insert(design.slug).second) << design.slug;
        EXPECT_TRUE(names.insert(design.name).second) << design.name;
        // problem() yields an optional message; value_or only supplies printable text when the
        // check fails.
        EXPECT_FALSE(design.problem()) << design.slug << ": " << design.problem().value_or("");
    }
    EXPECT_EQ(vl::newFactoryNames().size(), 12u);
    // Each of the twelve new names must belong to some design in the list. The reverse is not
    // checked.
    for (const std::string& name : vl::newFactoryNames()) EXPECT_TRUE(names.contains(name)) << name;
}

TEST(FactoryDesignList, TheGroupsStandInTheirOrder) {
    // The first and last slug of every group, and where it starts.
    const std::vector<std::tuple<std::size_t, std::string, std::string>> groups{
        {0, "round-saw-bass", "driven-pulse-bass"}, {15, "supersaw", "fm-lead"},
        {30, "analog-strings", "dark-ladder-pad"},  {42, "house-stab", "fm-organ"},
        {53, "synth-pluck", "muted-guitar"},        {67, "music-box", "crystal"},
        {73, "brass-section", "fm-brass"},          {78, "kick-808", "distorted-kick"},
        {88, "909-kick", "tight-open-hat"},         {100, "laser-zap", "phaser-sweep"},
        {104, "e-piano", "glass-celesta"},          {112, "grain-bloom", "grain-keys"},
        {118, "concert-grand", "honky-tonk"},       {122, "cello-gut-intimate", "cello-concert-hall"},
        {126, "euclid-kick", "bell-on-9"}};
    const std::vector<SoundDesign>& designs = vl::factoryDesigns();
    for (std::size_t group = 0; group < groups.size(); ++group) {
        const auto& [start, first, last] = groups[group];
        // A group ends where the next one starts, and the last group ends at the list's end. For
        // example, the group at 122 ends at 125, which is "cello-concert-hall", matching the seam
        // check above.
        const std::size_t end = group + 1 < groups.size() ? std::get<0>(groups[group + 1]) : designs.size();
        EXPECT_EQ(designs[start].slug, first);
        EXPECT_EQ(designs[end - 1].slug, last);
    }
}

TEST(FactoryDesignList, DesignedPatchesAreTheDesignsCompiledInOrder) {
    const std::vector<Patch>& patches = vl::designedPatches();
    ASSERT_EQ(patches.size(), vl::factoryDesigns().size());
    for (std::size_t i = 0; i < patches.size(); ++i) {
        // A compiled patch's id is "factory." followed by its design's slug, at the same index as
        // that design.
        EXPECT_EQ(patches[i].id, "factory." + vl::factoryDesigns()[i].slug);
        EXPECT_EQ(patches[i].name, vl::factoryDesigns()[i].name);
    }
    // Compiling the whole list again must give patches equal to the designed set, in the same
    // order.
    EXPECT_EQ(vl::compileFactoryDesigns(), patches);
    EXPECT_EQ(factoryDesignOf("kick-808").makePatch().id, "factory.kick-808");
}

TEST(FactoryDesignList, ASlugThatNamesNoDesignIsReportedNotFound) {
    // An empty slug is not found either.
    EXPECT_EQ(vl::findFactoryDesign("nope"), nullptr);
    EXPECT_EQ(vl::findFactoryDesign(""), nullptr);
    EXPECT_EQ(vl::unknownDesignMessage("nope"), "no factory design is called \xE2\x80\x9Cnope\xE2\x80\x9D");
}

// ---- Drum kits ------------------------------------------------------------------------------------

TEST(DrumKitDesigns, The909KickIsTunedFromMiddleCDownToItsNoteAndThe808AddsASigh) {
    const SoundDesign& kick909 = factoryDesignOf("909-kick");
    ASSERT_TRUE(kick909.wired);
    EXPECT_EQ(factoryWiredIds(*kick909.wired), (std::vector<std::string>{"osc", "tune", "drop", "shaper", "amp", "body",
                                                                  "click", "clickTone", "clickLevel"}));
    // The tune node scales the voice frequency by 2^(-29/12), twenty-nine semitones down. 2^-2 =
    // 0.25 times 2^(-5/12) ≈ 0.749 gives about 0.187, which the next line checks as a readable
    // figure.
    EXPECT_FLOAT_EQ(factorySettingsOf(*factoryWiredNode(*kick909.wired, "tune"))["level"], float(std::pow(2.0, -29.0 / 12.0)));
    EXPECT_NEAR(factorySettingsOf(*factoryWiredNode(*kick909.wired, "tune"))["level"], 0.187f, 0.001f);
    // The first two links route the voice frequency through "tune" and then into the oscillator.
    // The oscillator therefore never takes the voice frequency directly.
    EXPECT_EQ(factoryWiredLinks(*kick909.wired).front(), "voice.freq>tune.in");
    EXPECT_EQ(factoryWiredLinks(*kick909.wired)[1], "tune.out>osc.freq");
    EXPECT_EQ(kick909.name, "909 Kick");

    const SoundDesign& kick808 = factoryDesignOf("808-kick");
    EXPECT_EQ(kick808.name, "808 Bass Drum");
    // The 808 inserts "sigh" straight after "drop", shifting the later nodes by one compared with
    // the 909.
    EXPECT_EQ(factoryWiredIds(*kick808.wired)[3], "sigh");
    EXPECT_EQ(factoryWiredIds(*kick808.wired)[2], "drop");
    EXPECT_EQ(factorySettingsOf(*factoryWiredNode(*kick808.wired, "drop")),
              (std::map<std::string, float>{{"amount", 1.4f}, {"decay", 0.03f}, {"hold", 0.006f}}));
}

TEST(DrumKitDesigns, SnareModesBendAndShareOneTuning) {
    const SoundDesign::Wired& tight = *factoryDesignOf("tight-snare").wired;
    for (const char* id : {"tone1", "tone2", "tone3", "tone4"}) EXPECT_TRUE(factoryWiredNode(tight, id)) << id;
    EXPECT_FALSE(factoryWiredNode(tight, "tone5"));
    EXPECT_FALSE(factoryWiredNode(tight, "bend"));
    EXPECT_EQ(factorySettingsOf(*factoryWiredNode(tight, "tone3")), (std::map<std::string, float>{{"level", 0.12f}, {"ratio", 3.18f}}));
    // The fourth tone's hit decay is half of 0.18, that is 0.09.
    EXPECT_FLOAT_EQ(factorySettingsOf(*factoryWiredNode(tight, "toneHit4"))["decay"], 0.5f * 0.18f);

    const SoundDesign::Wired& snare909 = *factoryDesignOf("909-snare").wired;
    EXPECT_FALSE(factoryWiredNode(snare909, "tone3"));
    const std::vector<std::string> links = factoryWiredLinks(snare909);
    // Counts exact string matches, so each link checked below must occur once: neither missing nor
    // duplicated.
    const auto count = [&](const std::string& text) { return std::count(links.begin(), links.end(), text); };
    EXPECT_EQ(count("bend.out>tone1.pitch"), 1);
    EXPECT_EQ(count("bend.out>tone2.pitch"), 1);
    EXPECT_EQ(count("voice.freq>tune.in"), 1);
    EXPECT_EQ(count("tune.out>tone1.freq"), 1);
    EXPECT_EQ(count("tune.out>tone2.freq"), 1);
    const std::vector<std::string> ids = factoryWiredIds(snare909);
    // Both tones share a single "tune" node. Its level 2^(-6/12) ≈ 0.707 is six semitones down.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "tune"), 1);
    EXPECT_FLOAT_EQ(factorySettingsOf(*factoryWiredNode(snare909, "tune"))["level"], float(std::pow(2.0, -6.0 / 12.0)));
}

TEST(DrumKitDesigns, OnlyThe808HatsGoWithoutNoiseAndOnlySnaresAndTheTightOpenHatHaveARoom) {
    for (const SoundDesign& design : vl::DrumKit::kitDesigns()) {
        SCOPED_TRACE(design.slug);
        EXPECT_EQ(design.kind, PatchKind::drums);
        EXPECT_EQ(design.play, SoundDesign::Play::mono);
        // A kit design counts as a hat when its slug contains "-hat". Such hats carry "noise" and
        // "hiss" nodes unless the slug starts with "808".
        const bool hat = design.slug.find("-hat") != std::string::npos;
        if (hat) {
            const bool noisy = !design.slug.starts_with("808");
            EXPECT_EQ(factoryWiredNode(*design.wired, "noise") != nullptr, noisy);
            EXPECT_EQ(factoryWiredNode(*design.wired, "hiss") != nullptr, noisy);
        }
        // A hall effect is present only for slugs ending in "-snare" and for "tight-open-hat".
        const bool room = design.slug.ends_with("-snare") || design.slug == "tight-open-hat";
        EXPECT_EQ(design.effects.hall.has_value(), room);
    }
    EXPECT_EQ(factoryDesignOf("tight-open-hat").effects.hall, (SoundDesign::Hall{0.35f, 0.9f, 8, 0.6f, 0.3f, 300, 0.1f}));
    EXPECT_FLOAT_EQ(factoryDesignOf("909-open-hat").level, 0.363f);
    EXPECT_FLOAT_EQ(factoryDesignOf("tight-closed-hat").level, 0.74f);
}

TEST(DrumKitDesigns, SongDesignsPlayTheirOwnOneBarRhythmUntuned) {
    // Builds the four one-bar song designs from the tight kit. They are returned by value, so they
    // are separate from the factory list.
    const std::vector<SoundDesign> beats = vl::DrumKit::songDesigns(vl::DrumKit::kitTight());
    ASSERT_EQ(beats.size(), 4u);
    const std::vector<std::string> names{"Kick", "Snare", "Closed hat", "Open hat"};
    // Expected per-part euclid settings by index: note and hits out of 16 steps. For example, the
    // kick plays note 32 with 4 hits per bar.
    const std::vector<float> notes{32, 55, 60, 60};
    const std::vector<float> hits{4, 2, 8, 4};
    for (std::size_t i = 0; i < beats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(beats[i].slug, "tight-beat-" + std::to_string(i + 1));
        EXPECT_EQ(beats[i].name, names[i]);
        EXPECT_FLOAT_EQ(beats[i].level, 1);
        // Song beats drop the tune node; the voice frequency drives the tones directly, as the
        // snare link check after the loop shows.
        EXPECT_FALSE(factoryWiredNode(*beats[i].wired, "tune"));
        ASSERT_TRUE(beats[i].generator);
        ASSERT_EQ(beats[i].generator->chain.size(), 1u);
        EXPECT_TRUE(beats[i].generator->extra.empty());
        EXPECT_TRUE(beats[i].generator->links.empty());
        const auto& step = beats[i].generator->chain[0];
        EXPECT_EQ(step.id, "euclid");
        // Exact float comparison holds here because every expected value is a small integer or
        // 0.25, all exactly representable.
        EXPECT_EQ(step.params.at("note"), notes[i]);
        EXPECT_EQ(step.params.at("hits"), hits[i]);
        EXPECT_EQ(step.params.at("steps"), 16);
        EXPECT_EQ(step.params.at("gate"), 0.25f);
        const Patch patch = beats[i].makePatch();
        // Compiling puts the generator ahead of the sound, so the first node is the euclid step.
        EXPECT_EQ(patch.nodes.front().type, "euclid@1");
    }
    const std::vector<std::string> links = factoryWiredLinks(*beats[1].wired);
    EXPECT_NE(std::find(links.begin(), links.end(), "voice.freq>tone1.freq"), links.end());
    EXPECT_EQ(vl::DrumKit::songDesigns(vl::DrumKit::kit909())[0].slug, "909-beat-1");
}

// ---- Cellos and pianos ----------------------------------------------------------------------------

TEST(InstrumentDesigns, CelloBowsSetWhatTheirTablesGive) {
    const std::vector<SoundDesign>& cellos = vl::celloDesigns();
    ASSERT_EQ(cellos.size(), 4u);
    // Per-cello bow setting counts by index. Only cellos 0 and 3 set "speed", and only cello 2
    // sets "bite".
    const std::vector<std::size_t> bowSettings{5, 4, 5, 5};
    const std::vector<bool> speed{true, false, false, true};
    for (std::size_t i = 0; i < cellos.size(); ++i) {
        SCOPED_TRACE(cellos[i].slug);
        const SoundDesign::Wired& voice = *cellos[i].wired;
        EXPECT_EQ(factoryWiredIds(voice), (std::vector<std::string>{"bow", "vibrato", "string", "vca"}));
        // The nine links are spelled out for the first cello below; every cello must have the same
        // number.
        EXPECT_EQ(voice.links.size(), 9u);
        const std::map<std::string, float> bow = factorySettingsOf(*factoryWiredNode(voice, "bow"));
        EXPECT_EQ(bow.size(), bowSettings[i]);
        EXPECT_EQ(bow.contains("speed"), speed[i]);
        EXPECT_EQ(bow.contains("bite"), i == 2);
        EXPECT_EQ(cellos[i].kind, PatchKind::lead);
        EXPECT_EQ(cellos[i].play, SoundDesign::Play::legato);
        // All four cellos share one cello body setting.
        EXPECT_EQ(cellos[i].effects.celloBody, (SoundDesign::CelloBody{0.98f, 0.7f, 1, 1}));
        EXPECT_TRUE(vl::newFactoryNames().contains(cellos[i].name));
    }
    EXPECT_EQ(factoryWiredLinks(*cellos[0].wired),
              (std::vector<std::string>{"voice.gate>bow.gate", "voice.freq>vibrato.freq", "voice.freq>string.freq",
                                        "vibrato.out>string.pitch", "bow.speed>string.speed", "bow.force>string.force",
                                        "bow.position>string.position", "string.out>vca.in", "vca.out>out.in"}));
    EXPECT_EQ(factorySettingsOf(*factoryWiredNode(*cellos[1].wired, "string"))["brightness"], 2);
    EXPECT_EQ(factorySettingsOf(*factoryWiredNode(*cellos[2].wired, "vibrato"))["depth"], 15);
}

TEST(InstrumentDesigns, TheTwoStandardCellosDifferOnlyInIdNameLevelAndHall) {
    // Both are mutable compiled copies, so the normalising below changes nothing in the factory
    // list.
    Patch gut = factoryDesignOf("cello-gut-intimate").makePatch();
    Patch hall = factoryDesignOf("cello-concert-hall").makePatch();
    EXPECT_NE(gut, hall);
    for (Patch* patch : {&gut, &hall}) {
        patch->id = "cello";
        patch->name = "Cello";
        for (Patch::Node& node : patch->nodes) {
            // Clearing the vca and hall-reverb settings, after overwriting id and name, removes
            // the only places the two may differ. Any other difference then fails the equality
            // check.
            if (node.id == "vca" || node.type == "fx.reverb@2") node.params = {};
        }
    }
    EXPECT_EQ(gut, hall);
    // A fresh compile is needed because "gut" had its vca settings cleared above.
    const Patch compiled = factoryDesignOf("cello-gut-intimate").makePatch();
    for (const Patch::Node& node : compiled.nodes)
        if (node.id == "vca") { EXPECT_FLOAT_EQ(factorySettingsOf(node)["level"], 0.661f); }
}

TEST(InstrumentDesigns, PianosPlayStringsAndOnlyTheConcertGrandHasAPlayer) {
    const std::vector<SoundDesign>& pianos = vl::pianoDesigns();
    ASSERT_EQ(pianos.size(), 4u);
    for (const SoundDesign& piano : pianos) {
        SCOPED_TRACE(piano.slug);
        EXPECT_TRUE(piano.hasStringVoice());
        EXPECT_TRUE(vl::newFactoryNames().contains(piano.name));
        const Patch patch = piano.makePatch();
        // The "perform@1" node is present exactly for the concert grand, absent for the other
        // three.
        EXPECT_EQ(factoryHasType(patch, "perform@1"), piano.slug == "concert-grand");
        EXPECT_TRUE(factoryHasType(patch, "soundboard@1"));
        EXPECT_TRUE(factoryHasType(patch, "fx.reverb@2"));
        EXPECT_EQ(factoryWiredIds(*piano.wired), (std::vector<std::string>{"hammer", "strings", "vca"}));
        // Both the hammer knock and the string output feed vca.in, and the strings also drive the
        // output pan.
        EXPECT_EQ(factoryWiredLinks(*piano.wired),
                  (std::vector<std::string>{"voice.gate>hammer.gate", "voice.freq>hammer.freq",
                                            "voice.freq>strings.freq", "hammer.out>strings.in", "hammer.knock>vca.in",
                                            "strings.out>vca.in", "vca.out>out.in", "strings.pan>out.pan"}));
    }
    const Patch grand = factoryDesignOf("concert-grand").makePatch();
    for (const Patch::Node& node : grand.nodes)
        if (node.id == "vca") { EXPECT_FLOAT_EQ(factorySettingsOf(node)["level"], 0.338f); }
    EXPECT_EQ(factorySettingsOf(*factoryWiredNode(*factoryDesignOf("honky-tonk").wired, "strings"))["detune"], 10);
}

// ---- Song-part sounds -----------------------------------------------------------------------------

TEST(SongPartDesigns, TakeTheKindOfTheirBaseAndPlayAChain) {
    std::map<PatchKind, int> kinds;
    for (const SoundDesign& design : vl::songPartDesigns()) {
        SCOPED_TRACE(design.slug);
        ++kinds[design.kind];
        // A song part names its base by slug; factoryDesignOf throws if that base is not in the
        // list.
        ASSERT_TRUE(design.base);
        // A song part's kind must equal its base's kind. The tally of those kinds is checked after
        // the loop.
        EXPECT_EQ(design.kind, factoryDesignOf(*design.base).kind);
        ASSERT_TRUE(design.generator);
        EXPECT_EQ(design.generator->chain.front().type, "euclid@1");
        EXPECT_EQ(design.makePatch().nodes.front().id, "euclid");
        // Only "wandering-bells" has one extra generator step and one extra generator link; every
        // other song part has none.
        const bool drifts = design.slug == "wandering-bells";
        EXPECT_EQ(design.generator->extra.size(), drifts ? 1u : 0u);
        EXPECT_EQ(design.generator->links.size(), drifts ? 1u : 0u);
    }
    // 4 + 1 + 2 + 2 covers all nine song parts.
    EXPECT_EQ(kinds, (std::map<PatchKind, int>{
                         {PatchKind::drums, 4}, {PatchKind::bass, 1}, {PatchKind::keys, 2}, {PatchKind::bell, 2}}));
    const SoundDesign& wandering = factoryDesignOf("wandering-bells");
    // The one extra link feeds the drift output into the chance amount.
    EXPECT_EQ(wandering.generator->links.front(), (std::pair<std::string, std::string>{"drift.out", "chance.amount"}));
}

TEST(SongPartDesigns, EuclidKickIsPunchKickButForFourFields) {
    // A copy rather than a reference, so the four fields can be overwritten without touching the
    // list.
    SoundDesign kick = factoryDesignOf("euclid-kick");
    EXPECT_TRUE(kick.generator);
    kick.slug = "punch-kick";
    kick.name = "Punch Kick";
    // Dropping generator and base makes the copy a plain design again, so it must compile exactly
    // like punch-kick.
    kick.generator.reset();
    kick.base.reset();
    // Designs have no equality of their own: their compiled sounds stand in.
    EXPECT_EQ(kick.makePatch(), factoryDesignOf("punch-kick").makePatch());
}

TEST(SongPartDesigns, RiffOnSevenKeepsItsBasesEffectsButCompilesWithTheHallAlone) {
    const SoundDesign& riff = factoryDesignOf("riff-on-7");
    // The design keeps all four effect settings, including the reverb carried over from its base.
    ASSERT_TRUE(riff.effects.chorus && riff.effects.reverb && riff.effects.delay && riff.effects.hall);
    EXPECT_FLOAT_EQ(riff.effects.chorus->rate, 0.6f);
    EXPECT_FLOAT_EQ(riff.effects.reverb->mix, 0.18f);
    EXPECT_FLOAT_EQ(riff.effects.delay->time, 381.35593f);
    EXPECT_FLOAT_EQ(riff.level, 0.527f);
    const Patch patch = riff.makePatch();
    // The compiled patch has only the newer reverb node, fed by the hall, while chorus and delay
    // still compile in.
    EXPECT_TRUE(factoryHasType(patch, "fx.reverb@2"));
    EXPECT_FALSE(factoryHasType(patch, "fx.reverb@1"));
    EXPECT_TRUE(factoryHasType(patch, "fx.chorus@1"));
    EXPECT_TRUE(factoryHasType(patch, "fx.delay@1"));
    const std::vector<std::string> types = factoryTypesOf(patch);
    // The generator chain leads the patch as euclid, then chordnotes, then chance, ahead of the
    // sound's own nodes.
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 3),
              (std::vector<std::string>{"euclid@1", "chordnotes@1", "chance@1"}));
    // The base is untouched by the copy.
    EXPECT_FALSE(factoryDesignOf("tine-piano").effects.hall);
    EXPECT_FALSE(factoryDesignOf("tine-piano").effects.delay);
    EXPECT_FLOAT_EQ(factoryDesignOf("tine-piano").level, 0.35f);
    // Song parts keep their own hall settings, distinct from those of other designs such as
    // glass-celesta below.
    EXPECT_EQ(factoryDesignOf("bell-on-9").effects.hall, (SoundDesign::Hall{0.6f, 3.8f, 20, 0.72f, 0.5f, 250, 0.38f}));
    EXPECT_EQ(factoryDesignOf("glass-celesta").effects.hall, (SoundDesign::Hall{0.65f, 4.5f, 25, 0.7f, 0.6f, 300, 0.35f}));
}

// ---- Sound files of the fixed designs -------------------------------------------------------------

// Every design whose settings are fixed rather than authored: its compiled sound file is checked in.
std::vector<std::string> fixedDesignSlugs() {
    // Built once. The 39 slugs here leave 135 - 39 = 96 fixed designs. A slug in this set that
    // names no design is skipped silently, which would raise the fixed count and fail the count
    // test below.
    static const std::set<std::string> authored{
        "reese-bass",   "deep-sub",      "pluck-bass",   "wobble-bass",   "chip-bass",     "synthwave-bass",
        "funk-bass",    "ladder-bass",   "square-lead",  "chiptune-lead", "acid-lead",     "flute",
        "mellow-lead",  "screamer",      "whistle",      "glide-lead",    "dark-pad",      "choir",
        "sweep-pad",    "ambient-wash",  "glass-pad",    "warm-strings",  "phaser-strings", "dark-ladder-pad",
        "clav",         "toy-piano",     "rave-organ",   "reed-keys",     "lofi-keys",     "kalimba",
        "marimba",      "pizzicato",     "nylon-pluck",  "chime",         "vibraphone",    "synth-horn",
        "power-brass",  "space-drone",   "phaser-sweep"};
    std::vector<std::string> slugs;
    // Keeps list order, so the parameterised tests run in factory order.
    for (const SoundDesign& design : vl::factoryDesigns())
        if (!authored.contains(design.slug)) slugs.push_back(design.slug);
    return slugs;
}

TEST(FixedDesignFiles, NinetySixDesignsAreFixed) {
    // Guards the authored set: a mistyped or missing slug there changes this count.
    EXPECT_EQ(fixedDesignSlugs().size(), 96u);
}

// Empty fixture that only carries the slug parameter into each instance.
class FixedDesignFile : public testing::TestWithParam<std::string> {};

TEST_P(FixedDesignFile, CompilesToItsCheckedInSoundFile) {
    // For example, the 909 kick reads "909-kick.vlpatch" from DESIGN_GOLDEN_DIR.
    const std::string path = std::string(DESIGN_GOLDEN_DIR) + "/" + GetParam() + ".vlpatch";
    // Binary mode keeps line endings as stored, so the comparison is byte for byte.
    std::ifstream file(path, std::ios::binary);
    // A missing file fails that design's test with its path, before any comparison.
    ASSERT_TRUE(file) << path;
    // Reads the whole file into one string.
    const std::string expected{std::istreambuf_iterator<char>(file), {}};
    // The checked-in files end with one newline, which the encoded patch lacks, so it is appended
    // before comparing.
    EXPECT_EQ(factoryDesignOf(GetParam()).makePatch().encoded() + "\n", expected);
}

// ValuesIn calls fixedDesignSlugs when tests are registered, giving one test per fixed slug.
INSTANTIATE_TEST_SUITE_P(FactoryDesigns, FixedDesignFile, testing::ValuesIn(fixedDesignSlugs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes "_". For example, "909-kick" becomes
                             // "909_kick". The unsigned char cast keeps isalnum defined for bytes
                             // above 127.
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
