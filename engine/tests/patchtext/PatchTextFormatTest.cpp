// The grammar shared by the patch-text reader and writer: Module words, parts, headers, comments and
// the implicit modules.
#include "patchtext/PatchTextFormat.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace {

// Every built-in kind with the word that names it in the text.
TEST(PatchTextFormat, EveryKindHasItsModuleWord) {
    // Each type maps to its word. Versions of one kind get different words, for example
    // filter.ladder@1 and @2, or fx.reverb@1 and @2.
    const std::pair<const char*, const char*> words[] = {
        {"voice@1", "Voice"},
        {"osc.phasor@1", "Phasor"},
        {"osc.sine@1", "Sine"},
        {"osc.basic@1", "Oscillator"},
        {"osc.super@1", "Supersaw"},
        {"osc.metal@1", "Metal"},
        {"string@1", "String"},
        {"exciter@1", "Exciter"},
        {"resonator.string@1", "StringResonator"},
        {"body@1", "Body"},
        {"hammer@1", "Hammer"},
        {"strings.piano@1", "PianoStrings"},
        {"env.adsr@1", "Envelope"},
        {"env.hit@1", "Hit"},
        {"lfo@1", "LFO"},
        {"mod.variance@1", "Variance"},
        {"mod.steps@1", "Steps"},
        {"lfo.global@1", "GlobalLFO"},
        {"filter.svf@1", "Filter"},
        {"filter.ladder@1", "ClassicLadder"},
        {"filter.ladder@2", "LadderFilter"},
        {"shaper@1", "Shaper"},
        {"granular@1", "Granular"},
        {"fm.op@1", "FMOperator"},
        {"delay@1", "DelayLine"},
        {"vca@1", "VCA"},
        {"out@1", "Output"},
        {"analyzer@1", "Analyzer"},
        {"xyplot@1", "XYPlot"},
        {"screen@1", "Screen"},
        {"art.kaleido@1", "Kaleidoscope"},
        {"art.rotate@1", "Turn"},
        {"art.repeat@1", "Repeat"},
        {"art.rings@1", "Rings"},
        {"art.glow@1", "Glow"},
        {"art.palette@1", "Colour"},
        {"art.layers@1", "Layers"},
        {"voices@1", "Voices"},
        {"fx.delay@1", "Delay"},
        {"fx.chorus@1", "Chorus"},
        {"fx.tremolo@1", "Tremolo"},
        {"fx.phaser@1", "Phaser"},
        {"fx.reverb@1", "ClassicReverb"},
        {"fx.granular@1", "GranularFX"},
        {"soundboard@1", "Soundboard"},
        {"fx.reverb@2", "Reverb"},
        {"master@1", "Master"},
        {"au.instrument@1", "Plugin"},
        {"au.effect@1", "EffectPlugin"},
        {"bow@1", "Bow"},
        {"string.cello@1", "CelloString"},
        {"vibrato@1", "Vibrato"},
        {"body.cello@1", "CelloBody"},
        {"notes.in@1", "TrackNotes"},
        {"euclid@1", "Euclid"},
        {"chordnotes@1", "ChordNotes"},
        {"chance@1", "Chance"},
        {"drift@1", "Drift"},
        {"perform@1", "Player"},
    };
    // The table must cover the registry exactly, so a kind added to the registry without a word
    // here fails this check.
    EXPECT_EQ(std::size(words), se::graph::moduleInfos().size());
    for (const auto& [type, word] : words) {
        const se::graph::ModuleInfo* kind = se::graph::findModuleInfo(type);
        ASSERT_NE(kind, nullptr) << type;
        EXPECT_EQ(se::patchtext::moduleWord(type, kind), word) << type;
        // Read back with case aside.
        std::string lower = word;
        // Casting to unsigned char keeps tolower defined for bytes above 127.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Words are matched without regard to case: both the word as written and its lowercase
        // form must give the same registry entry.
        EXPECT_EQ(se::patchtext::findKindByWord(word), kind) << word;
        EXPECT_EQ(se::patchtext::findKindByWord(lower), kind) << lower;
    }
}

TEST(PatchTextFormat, WordsNoKindHas) {
    // Without a registry entry, moduleWord falls back to one of two words depending on the type
    // string. Neither word reads back as a kind, and neither does a near miss, a phrase with a
    // space or a word with a suffix, so only whole words match.
    EXPECT_EQ(se::patchtext::moduleWord("group@1", nullptr), "ModuleOfYourOwn");
    EXPECT_EQ(se::patchtext::moduleWord("x.kind@1", nullptr), "Unknown");
    for (const char* word : {"ModuleOfYourOwn", "Unknown", "", "Osc", "String resonator", "Oscillator2"})
        EXPECT_EQ(se::patchtext::findKindByWord(word), nullptr) << word;
}

TEST(PatchTextFormat, KindsBelongToTheirParts) {
    using se::patchtext::TextPart;
    // partOf sorts kinds into three parts; the cases take two or three kinds from each part.
    const std::pair<const char*, TextPart> cases[] = {
        {"notes.in@1", TextPart::notes},    {"perform@1", TextPart::notes},
        {"voice@1", TextPart::voice},       {"xyplot@1", TextPart::voice},
        {"art.glow@1", TextPart::voice},    {"voices@1", TextPart::effects},
        {"au.effect@1", TextPart::effects}, {"body.cello@1", TextPart::effects},
    };
    for (const auto& [type, part] : cases)
        EXPECT_EQ(se::patchtext::partOf(se::graph::findModuleInfo(type)), part) << type;
    // A missing entry falls into the voice part. That part's heading is empty, while notes and
    // effects each have a heading word.
    EXPECT_EQ(se::patchtext::partOf(nullptr), TextPart::voice);
    EXPECT_EQ(se::patchtext::partHeading(TextPart::notes), "notes");
    EXPECT_EQ(se::patchtext::partHeading(TextPart::voice), "");
    EXPECT_EQ(se::patchtext::partHeading(TextPart::effects), "effects");
}

TEST(PatchTextFormat, HeadingLinesAreTheThreeWordsInAnyCase) {
    // The three words are accepted in any case, including VOICE even though the voice heading is
    // written as empty. Plurals, a trailing colon, a shorter word, an empty line and extra words
    // are all refused.
    for (const char* line : {"notes", "Notes", "VOICE", "effects", "eFFects"})
        EXPECT_TRUE(se::patchtext::isHeading(line));
    for (const char* line : {"voices", "notes:", "note", "", "effects x"})
        EXPECT_FALSE(se::patchtext::isHeading(line));
}

TEST(PatchTextFormat, CommentsStartAtAHashOutsideQuotes) {
    // findComment gives the offset of the first '#' outside double quotes, or npos. In "a =
    // Delay(sync: \"#1\") # x", the quoted '#' at 17 is skipped and 22 is returned. After three
    // quotes the '#' is inside an open quote.
    const std::pair<const char*, size_t> cases[] = {
        {"# all", 0},
        {"a = VCA() # amp", 10},
        {"a = Delay(sync: \"#1\") # x", 22},
        {"\"#\" \"#\"", std::string_view::npos},
        {"\"\"\"# inside", std::string_view::npos},
        {"plain", std::string_view::npos},
    };
    for (const auto& [line, at] : cases) EXPECT_EQ(se::patchtext::findComment(line), at) << line;
}

TEST(PatchTextFormat, HeaderCommentsGiveTheTitle) {
    // The argument is the comment after its '#'. The header word must match in case, and spaces
    // and one separator after it are dropped. The rest, trimmed, is the title, so "- dashes stay"
    // keeps its dash. The word alone still gives a value: an empty title.
    const std::pair<const char*, const char*> titled[] = {
        {" Vellora \xC2\xB7 Soft pluck", "Soft pluck"},
        {" Vellora - Soft pluck", "Soft pluck"},
        {"Vellora: Soft pluck", "Soft pluck"},
        {"   Vellora Soft pluck  ", "Soft pluck"},
        {" Vellora \xC2\xB7 - dashes stay", "- dashes stay"},
        {" Vellora", ""},
        {" Vellora \xC2\xB7 ", ""},
    };
    for (const auto& [comment, title] : titled) {
        const std::optional<std::string> found = se::patchtext::headerTitle(comment);
        ASSERT_TRUE(found.has_value()) << comment;
        EXPECT_EQ(*found, title) << comment;
    }
    // A lowercase header word, a header word that is not first, and an empty comment all give no
    // value at all.
    for (const char* comment : {" vellora \xC2\xB7 Soft pluck", " a Vellora patch", ""})
        EXPECT_FALSE(se::patchtext::headerTitle(comment).has_value()) << comment;
}

TEST(PatchTextFormat, WiresAddEachImplicitModuleOnce) {
    se::patchtext::ParsedPatch patch;
    // A module line has already taken the name out, which would otherwise be implicit.
    patch.nodes.push_back({"out", "vca@1", {}, se::graph::findModuleInfo("vca@1")});

    // Names that are neither existing modules nor implicit names give null; the implicit names
    // match case, so "Voices" is refused.
    EXPECT_EQ(se::patchtext::findOrAddModule(patch, "osc"), nullptr);
    EXPECT_EQ(se::patchtext::findOrAddModule(patch, "Voices"), nullptr);
    // An existing node is returned as it stands, even for a name that is otherwise implicit.
    EXPECT_EQ(se::patchtext::findOrAddModule(patch, "out")->type, "vca@1"); // a module line comes first
    // Each implicit name is added once, with type name@1, its registry entry and no settings.
    // Repeats return the same node, so the patch ends with three nodes: out, voices and master.
    for (const char* name : {"voices", "master", "voices", "master"}) {
        const se::patchtext::ParsedNode* node = se::patchtext::findOrAddModule(patch, name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->name, name);
        EXPECT_EQ(node->type, std::string(name) + "@1");
        EXPECT_EQ(node->info, se::graph::findModuleInfo(node->type));
        EXPECT_TRUE(node->settings.empty());
    }
    EXPECT_EQ(patch.nodes.size(), 3u);
}

} // namespace
