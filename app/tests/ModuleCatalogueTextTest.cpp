// The module catalogue text over the real catalogue: both forms' lines for the kinds whose rules
// differ, what the compact form leaves out, and the size that a small model reads.
#include "AssistantFixtures.h"
#include "app/assistant/ModuleCatalogueText.h"
#include "app/assistant/PatchDescription.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace assistanttest;

// Looks a kind up in the shared catalogue by its type string and throws a runtime_error naming
// that type when it is absent, so a case that names a kind the catalogue lacks fails with a
// message rather than dereferencing null.
const ModuleCatalog::Module& catalogueEntryOf(std::string_view type) {
    const ModuleCatalog::Module* found = sharedCatalog().module(type);
    if (found == nullptr) throw std::runtime_error("no catalogue entry " + std::string(type));
    return *found;
}

// Splits text at each '\n' and keeps empty pieces: "a\nb" gives {"a", "b"}, "a\n" gives {"a", ""}
// and "" gives {""}. A trailing newline would therefore count as one extra line, and the
// line-count check against the catalogue size would then fail.
std::vector<std::string> catalogueLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        // When no newline is left, find returns npos and end - start wraps around; substr clamps
        // that count to the rest of the string, so the last piece runs to the end before the loop
        // returns.
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// An empty module list gives empty text in both forms: no header and no newline.
TEST(ModuleCatalogueText, EmptyCatalogueGivesEmptyText) {
    EXPECT_EQ(moduleCatalogueText({}, false), "");
    EXPECT_EQ(moduleCatalogueText({}, true), "");
}

TEST(ModuleCatalogueText, LinesOfKindsWhoseFormsDiffer) {
    // Each case pairs a kind and a form with its exact expected entry. A null line marks a kind
    // that is only checked by substring after the loop.
    const struct {
        const char* type;
        bool compact;
        const char* line;
    } cases[] = {
        {"voice@1", true, "- voice@1 (Voice). inputs: none; outputs: freq, gate, velocity, note, mod. The played note: "
                          "freq in Hz, gate 1 while held else 0, velocity 0-1, note number. One per patch."},
        {"out@1", true, "- out@1 (Output). inputs: in, pan; outputs: none. The sound output. Exactly one per patch; "
                        "something must be linked into its in."},
        {"out@1", false, "- out@1 (Output). inputs: in, pan, right; outputs: none. The sound output. Exactly one per "
                         "patch; something must be linked into its in. With right linked too, in is the left channel "
                         "and the voice is stereo."},
        {"vca@1", true, "- vca@1 (VCA). inputs: in, gain, gain2; outputs: out; params: level 0…1. out = in × gain × "
                        "gain2 × level. gain is usually an envelope, gain2 usually voice.velocity; level is volume."},
        {"filter.svf@1", true, "- filter.svf@1 (Filter). inputs: in, env, mod; outputs: out; params: cutoff 20…20000, "
                               "resonance 0…1, envAmount -8…8, mode (0=Low-pass 1=Band-pass 2=High-pass). cutoff in "
                               "Hz; env and mod inputs move the cutoff in octaves (env × envAmount + mod). Lower "
                               "cutoff = darker."},
        {"fx.delay@1", true, "- fx.delay@1 (Delay). inputs: left, right; outputs: left, right; params: time 1…2000, "
                             "feedback 0…0.95, mix 0…1, pingPong (0=Off 1=On)"},
        {"master@1", false, "- master@1 (Master). inputs: left, right; outputs: left, right; params: volume 0…1 "
                            "(default 0.8)"},
        {"mod.steps@1", false, nullptr}, // checked below: no description, so ". " before the note
    };
    for (const auto& c : cases) {
        // Null lines are skipped here because comparing a string with a null const char* is not
        // defined.
        if (c.line == nullptr) continue;
        EXPECT_EQ(moduleCatalogueEntry(catalogueEntryOf(c.type), c.compact), c.line) << c.type << " compact " << c.compact;
    }
    // In the full form the steps kind's last setting, with its default, is followed by ". " and
    // then the note text; the note is only checked as a substring.
    const std::string steps = moduleCatalogueEntry(catalogueEntryOf("mod.steps@1"), false);
    EXPECT_NE(steps.find("depth 0…1 (default 1). Steps: a smoothed pattern"), std::string::npos) << steps;
    // The full delay entry adds a tone setting with default 0.5 and a global-delay note, neither
    // of which appears in the compact delay case above.
    const std::string delay = moduleCatalogueEntry(catalogueEntryOf("fx.delay@1"), false);
    EXPECT_NE(delay.find("tone 0…1 (default 0.5). Global stereo delay"), std::string::npos) << delay;
}

// rfind(prefix, 0) only matches at position 0, so comparing the result with 0 checks that the
// entry starts with this prefix. The full form lists the notes input, mode as numbered choices
// with its default, and glide with its default.
TEST(ModuleCatalogueText, FullVoiceListsNotesAndSettingsWithDefaults) {
    const std::string line = moduleCatalogueEntry(catalogueEntryOf("voice@1"), false);
    EXPECT_EQ(line.rfind("- voice@1 (Voice). inputs: notes; outputs: freq, gate, velocity, note, mod; params: mode "
                         "(0=Poly 1=Mono 2=Legato; default 0), glide 0…2 (default 0). The played note:",
                         0),
              0u)
        << line;
}

// The full oscillator entry puts moduleDescription's long text after ". " and follows it with the
// lock setting's text. The compact entry is compared whole: it ends with a shorter note and has no
// lock text.
TEST(ModuleCatalogueText, OscillatorGetsLongDescriptionThenItsNoteOnlyInFullForm) {
    const std::string full = moduleCatalogueEntry(catalogueEntryOf("osc.basic@1"), false);
    const std::string longText(moduleDescription("osc.basic@1"));
    EXPECT_NE(full.find(". " + longText + " lock (0 Off, 1=4 bars"), std::string::npos) << full;
    const std::string compact = moduleCatalogueEntry(catalogueEntryOf("osc.basic@1"), true);
    EXPECT_EQ(compact, "- osc.basic@1 (Oscillator). inputs: freq, pitch; outputs: out; params: wave (0=Sine 1=Saw "
                       "2=Pulse 3=Triangle 4=Noise), octave -3…3, fine -100…100, width 0.02…0.98. Oscillator: link "
                       "voice.freq to freq. wave 0=Sine 1=Saw 2=Pulse 3=Triangle 4=Noise (drums, breath); octave "
                       "shifts by octaves; fine in cents.");
}

// The compact text must never contain the word "default" or the "Notch" choice, and no line may
// name a kind that isLeftOutOfCompactCatalogue reports. Listed kinds are spot-checked as absent or
// present.
TEST(ModuleCatalogueText, CompactFormLeavesOutKindsDefaultsAndNotch) {
    const std::string compact = moduleCatalogueText(sharedCatalog().modules, true);
    EXPECT_EQ(compact.find("default"), std::string::npos);
    EXPECT_EQ(compact.find("Notch"), std::string::npos);
    for (const std::string& line : catalogueLines(compact)) {
        // Every line starts with "- ", so the type runs from index 2 up to the next space.
        const std::string type = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_FALSE(isLeftOutOfCompactCatalogue(type)) << line;
    }
    // The trailing space in each search string stops a type from matching a longer type that
    // begins with it.
    for (const char* type : {"euclid@1", "notes.in@1", "lfo.global@1", "analyzer@1", "fx.reverb@2", "osc.sine@1"})
        EXPECT_EQ(compact.find(std::string("- ") + type + " "), std::string::npos) << type;
    for (const char* type : {"voice@1", "osc.basic@1", "lfo@1", "fx.reverb@1", "master@1", "voices@1"})
        EXPECT_NE(compact.find(std::string("- ") + type + " "), std::string::npos) << type;
}

// The full text has one line per catalogue module, in catalogue order, and each line equals that
// module's single entry. Together with the line splitter, this means entries are joined by '\n'
// with no trailing newline.
TEST(ModuleCatalogueText, FullFormKeepsTheCatalogueOrderExactly) {
    const std::vector<std::string> full = catalogueLines(moduleCatalogueText(sharedCatalog().modules, false));
    ASSERT_EQ(full.size(), sharedCatalog().modules.size());
    for (std::size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(full[i], moduleCatalogueEntry(sharedCatalog().modules[i], false));
}

// A kind with no ports prints "none" on both sides and has no params part at all. A setting with
// only its maximum and default set prints its unset minimum as 0.
TEST(ModuleCatalogueText, KindsWithoutPortsOrSettings) {
    ModuleCatalog::Module bare;
    bare.type = "t@1";
    bare.title = "N";
    EXPECT_EQ(moduleCatalogueEntry(bare, false), "- t@1 (N). inputs: none; outputs: none");
    bare.inputs = {{"in", "signal", "audio", 0}};
    bare.outputs = {{"out", "signal", "audio", 0}};
    ModuleCatalog::Param level;
    level.name = "level";
    level.max = 1;
    level.defaultValue = 1;
    bare.params = {level};
    EXPECT_EQ(moduleCatalogueEntry(bare, false), "- t@1 (N). inputs: in; outputs: out; params: level 0…1 (default 1)");
}

// Every listed kind must have a non-empty description and an entry in the catalogue. The checks
// after the loop pin exact rule wording inside a few descriptions.
TEST(ModuleCatalogueText, EveryDescribedKindIsInTheCatalogueAndRulesAreQuoted) {
    for (const char* type : {"voice@1", "euclid@1", "chordnotes@1", "chance@1", "drift@1", "perform@1", "osc.super@1",
                             "filter.ladder@1", "filter.ladder@2", "shaper@1", "string@1", "hammer@1",
                             "strings.piano@1", "soundboard@1", "bow@1", "string.cello@1", "vibrato@1",
                             "body.cello@1", "exciter@1", "resonator.string@1", "body@1", "fx.phaser@1",
                             "fx.tremolo@1", "granular@1", "fx.granular@1", "fx.reverb@2", "fm.op@1", "env.hit@1",
                             "osc.metal@1", "osc.phasor@1", "osc.sine@1", "osc.basic@1", "env.adsr@1",
                             "filter.svf@1", "vca@1", "out@1", "xyplot@1", "screen@1", "art.rings@1", "art.glow@1",
                             "art.palette@1", "art.repeat@1", "art.rotate@1", "art.kaleido@1", "art.layers@1",
                             "au.effect@1", "au.instrument@1", "notes.in@1", "analyzer@1", "lfo.global@1"}) {
        EXPECT_FALSE(moduleDescription(type).empty()) << type;
        EXPECT_NE(sharedCatalog().module(type), nullptr) << type;
    }
    EXPECT_NE(moduleDescription("perform@1").find("Link out to voice.notes (one per patch)."), std::string::npos);
    EXPECT_TRUE(moduleDescription("perform@1").ends_with("Best on pianos."));
    EXPECT_TRUE(moduleDescription("xyplot@1").ends_with("At most two per patch are drawn."));
    EXPECT_NE(moduleDescription("notes.in@1").find("voice@1.notes, a Plugin's notes, or perform@1.in."),
              std::string::npos);
    const std::string full = moduleCatalogueText(sharedCatalog().modules, false);
    EXPECT_EQ(full.find('@' + std::string("example.com")), std::string::npos);
}

// The compact text plus the default sound's summary must stay below 12 × 1024 = 12288 bytes.
// RecordProperty writes both forms' sizes into the test report so that growth can be watched.
TEST(ModuleCatalogueText, CompactTextWithTheDefaultSoundsSummaryStaysUnderTwelveKiB) {
    const std::string compact = moduleCatalogueText(sharedCatalog().modules, true);
    const std::string summary = PatchDescription::patchSummary(Patch::defaultPatch(), sharedCatalog());
    EXPECT_LT(compact.size() + summary.size(), 12u * 1024u)
        << "compact " << compact.size() << " summary " << summary.size();
    RecordProperty("compactBytes", int(compact.size()));
    RecordProperty("fullBytes", int(moduleCatalogueText(sharedCatalog().modules, false).size()));
}

} // namespace
} // namespace vl
