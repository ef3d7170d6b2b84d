/*
 * Checks how wires between ports are judged and how ports and their readings are put into words.
 * First it checks the verdict for every pair of port kinds against a table of short codes, which
 * byCode expands into full verdicts. Then it checks wires proposed inside the voiceWithEffects
 * sound: there, a wire into its own node, a repeated wire, effect inputs and free pass-through
 * inputs are judged before the kinds. The rest checks the text helpers: port titles, explanations,
 * readable lists, kind lines, short default values and meter readings. Port anchors are built by
 * hand, because those helpers need only a port.
 */
#include "FlowCanvasFixtures.h"
#include "app/flow/WiringRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using namespace fixtures;
using vltest::voiceWithEffects;
using Kind = WireVerdict::Kind;

// The sentence of a code of the kinds table: "=" fine, A…/C…/G… a converter, R… a refusal.
WireVerdict byCode(std::string_view code) {
    namespace T = WiringText;
    // "=" is handled before the lookup because the list holds only converters and refusals, each
    // of which carries a sentence.
    if (code == "=") return WireVerdict::fine();
    const std::vector<std::pair<std::string_view, WireVerdict>> codes{
        {"A1", WireVerdict::converter(T::audioToControl)}, {"A2", WireVerdict::converter(T::audioToGate)},
        {"C1", WireVerdict::converter(T::controlToAudio)}, {"C2", WireVerdict::converter(T::controlToGate)},
        {"G1", WireVerdict::converter(T::gateToAudio)},    {"G2", WireVerdict::converter(T::gateToControl)},
        {"R1", WireVerdict::refused(T::dontJoin)},         {"R2", WireVerdict::refused(T::onlyNotes)},
        {"R3", WireVerdict::refused(T::viewsJoinViews)},   {"R4", WireVerdict::refused(T::notesIntoNotes)},
    };
    // This is a linear search over ten entries. An unknown code adds a failure and returns a
    // default verdict, so a typo in the table fails the test instead of passing quietly.
    for (const auto& [name, verdict] : codes)
        if (name == code) return verdict;
    ADD_FAILURE() << "no code " << code;
    return {};
}

// Rows and columns follow allPortKinds' order: audio, control, notes, gate, visual, list. For
// example, table[0][1] is "A1", so audio into control gets the audioToControl converter. The notes
// row is R4 everywhere except notes itself, and the notes column is R2 everywhere except the notes
// row.
TEST(WiringRules, EveryPairOfKindsJoinsAsTheTableSays) {
    // Rows: the output's kind; columns: the input's kind; both audio, control, notes, gate, visual, list.
    const std::vector<std::vector<std::string_view>> table{
        {"=", "A1", "R2", "A2", "R3", "R1"}, {"C1", "=", "R2", "C2", "R3", "R1"},
        {"R4", "R4", "=", "R4", "R4", "R4"}, {"G1", "G2", "R2", "=", "R3", "R1"},
        {"R3", "R3", "R2", "R3", "=", "R3"}, {"R1", "R1", "R2", "R1", "R3", "="},
    };
    // The bounds are fixed at six, so allPortKinds must hold at least six kinds, listed in the
    // table's order.
    for (std::size_t out = 0; out < 6; ++out)
        for (std::size_t in = 0; in < 6; ++in)
            EXPECT_EQ(wireVerdict(allPortKinds[out], allPortKinds[in]), byCode(table[out][in]))
                << rawValue(allPortKinds[out]) << " into " << rawValue(allPortKinds[in]);
}

// The exact sentences are pinned here because they are shown to the user word for word.
TEST(WiringRules, TheSentencesReadAsTheUserSeesThem) {
    EXPECT_EQ(wireVerdict(PortKind::audio, PortKind::control).text, "The setting follows the wave, at audio rate.");
    EXPECT_EQ(wireVerdict(PortKind::audio, PortKind::gate).text, "A gate from the wave: on while it's above half.");
    EXPECT_EQ(wireVerdict(PortKind::control, PortKind::audio).text,
              "The level is heard as sound; a VCA's gain is usually what you want.");
    EXPECT_EQ(wireVerdict(PortKind::control, PortKind::gate).text, "A gate from a level: on while it's above half.");
    EXPECT_EQ(wireVerdict(PortKind::gate, PortKind::audio).text, "The gate is heard as sound: a click on and off.");
    EXPECT_EQ(wireVerdict(PortKind::gate, PortKind::control).text, "The gate as a number: 1 while on, 0 while off.");
    EXPECT_EQ(wireVerdict(PortKind::list, PortKind::audio).text, "These two don't join.");
    EXPECT_EQ(wireVerdict(PortKind::audio, PortKind::notes).text, "Only notes go in here.");
    EXPECT_EQ(wireVerdict(PortKind::visual, PortKind::audio).text, "Views join views, on a module's front panel.");
    EXPECT_EQ(wireVerdict(PortKind::notes, PortKind::audio).text, "Notes go into a notes input, such as the voice's.");
}

// A wire into its own node and a repeated wire are refused before the kinds are looked at. Effect
// and pass-through rules come next, and the kinds decide only after these.
TEST(WiringRules, AProposedWireIsJudgedByItsEndsSectionsPortsAndKinds) {
    const Patch sound = voiceWithEffects();
    const FlowLayout layout(sound);
    Patch freedThrough = sound;
    // Erasing link l3 frees vca.in in this copy, so the same lfo.out into vca.in wire is fine here
    // but needs controlToAudio in the full sound.
    std::erase_if(freedThrough.links, [](const Patch::Link& l) { return l.id == "l3"; });
    const FlowLayout freedLayout(freedThrough);
    namespace T = WiringText;
    struct Row {
        const char* from;
        const char* to;
        const Patch* patch;
        const FlowLayout* layout;
        WireVerdict expected;
    };
    // The layout has no boxes, so sine.out into env.gate comes back fine instead of the
    // audioToGate converter it gets with boxes.
    const FlowLayout empty;
    const std::vector<Row> rows{
        // Itself comes first, even where the kinds would join.
        {"vca.out", "vca.in", &sound, &layout, WireVerdict::refused(T::itself)},
        {"sine.out", "vca.in", &sound, &layout, WireVerdict::refused(T::already)},
        // The same output into another input of the node is judged normally.
        {"sine.out", "vca.gain", &sound, &layout, WireVerdict::converter(T::audioToControl)},
        // A per-voice source onto an effect: a setting, or its sound.
        {"lfo.out", "fx.time", &sound, &layout, WireVerdict::refused(T::globalLFO)},
        {"lfo.out", "fx.left", &sound, &layout, WireVerdict::refused(T::effectsTakeTheSum)},
        {"fx.left", "vca.in", &sound, &layout, WireVerdict::refused(T::effectsTakeTheSum)},
        // A free input that passes its signal through takes audio or a level as it is; once wired,
        // the kinds decide.
        {"lfo.out", "vca.in", &freedThrough, &freedLayout, WireVerdict::fine()},
        {"lfo.out", "vca.in", &sound, &layout, WireVerdict::converter(T::controlToAudio)},
        {"env.out", "phasor.freq", &sound, &layout, WireVerdict::fine()},
        {"voice.gate", "vca.gain", &sound, &layout, WireVerdict::converter(T::gateToControl)},
        {"sine.out", "env.gate", &sound, &layout, WireVerdict::converter(T::audioToGate)},
        // What the editing model refuses is told by the kinds.
        {"eu.notes", "vca.gain", &sound, &layout, WireVerdict::refused(T::notesIntoNotes)},
        {"lfo.out", "voice.notes", &sound, &layout, WireVerdict::refused(T::onlyNotes)},
        {"sine.out", "sine.nothing", &sound, &layout, WireVerdict::refused(T::itself)},
        {"sine.out", "env.nothing", &sound, &layout, WireVerdict::refused(T::dontJoin)},
        // Without boxes for its ends, a link the model accepts is fine.
        {"sine.out", "env.gate", &sound, &empty, WireVerdict::fine()},
    };
    for (const Row& row : rows) {
        // The link's id "x" is not used; only its two ends go to wireVerdict.
        const Patch::Link l = link("x", row.from, row.to);
        EXPECT_EQ(wireVerdict(l.from, l.to, *row.patch, *row.layout), row.expected) << row.from << " -> " << row.to;
    }
}

// Only the name, kind, side and trigger flag are set; that is all portTitle and kindLine need, and
// every other field stays at its default.
FlowLayout::PortAnchor anchor(std::string name, PortKind kind, bool isInput, bool isTrigger = false) {
    FlowLayout::PortAnchor made;
    made.name = std::move(name);
    made.kind = kind;
    made.isInput = isInput;
    made.isTrigger = isTrigger;
    return made;
}

// Generic names take their title from kind and side, with left or right added in brackets for
// audio and control. The notes kind drops "right". Names such as notes or gate override the kind,
// and freq, gain2 and content have their own titles. Unknown names like cutoff come back with a
// capital first letter, and an empty name gives an empty title.
TEST(WiringRules, PortTitlesNameTheSignalOrTheSetting) {
    struct Row {
        const char* name;
        PortKind kind;
        bool isInput;
        const char* title;
    };
    const std::vector<Row> rows{
        {"out", PortKind::audio, false, "Sound out"},       {"right", PortKind::audio, false, "Sound out (right)"},
        {"left", PortKind::control, true, "Level in (left)"}, {"in", PortKind::control, true, "Level in"},
        {"right", PortKind::notes, true, "Notes in"},       {"out", PortKind::notes, false, "Notes out"},
        {"in", PortKind::gate, true, "Gate in"},            {"in", PortKind::visual, true, "Panel in"},
        {"out", PortKind::list, false, "List out"},         {"notes", PortKind::control, true, "Notes in"},
        {"gate", PortKind::audio, false, "Gate out"},       {"freq", PortKind::control, true, "Pitch"},
        {"gain2", PortKind::control, true, "Second gain"},  {"content", PortKind::visual, true, "Panel"},
        {"cutoff", PortKind::control, true, "Cutoff"},      {"Q", PortKind::control, true, "Q"},
        {"", PortKind::control, true, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(portTitle(anchor(row.name, row.kind, row.isInput)), row.title) << row.name;
}

// Repeats are dropped while keeping each name's first position. For example, Osc, Noise, Osc, LFO,
// Noise becomes "Osc, Noise and LFO": commas join all but the last name, and "and" comes before
// it.
TEST(WiringRules, ReadableListsDropRepeatsAndJoinTheLastWithAnd) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
        {{}, ""},
        {{"Osc"}, "Osc"},
        {{"Osc", "Noise"}, "Osc and Noise"},
        {{"Osc", "Noise", "LFO"}, "Osc, Noise and LFO"},
        {{"Osc", "Noise", "Osc", "LFO", "Noise"}, "Osc, Noise and LFO"},
        {{"Osc", "Osc"}, "Osc"},
    };
    for (const auto& [names, text] : rows) EXPECT_EQ(readableList(names), text);
}

// The explanation is the port's title, then "wired from" for an input or "wired to" for an output,
// then the modules at the other ends as a readable list. The hiss node, renamed Noise, is listed
// as "Noise hiss". With no wire, it reads "not wired".
TEST(WiringRules, APortIsExplainedByItsTitleAndTheModulesAtTheOtherEnds) {
    Patch sound = Patch::defaultPatch();
    sound.nodes.push_back(node("hiss", "osc.sine@1"));
    sound.nodes.back().setName("Noise");
    sound.links.push_back(link("l8", "hiss.out", "out.right"));
    sound.links.push_back(link("l9", "hiss.out", "vca.in"));
    const FlowLayout layout(sound);
    const auto explain = [&](const std::string& id, const std::string& port, bool isInput) {
        const FlowLayout::NodeBox* box = layout.node(id);
        const FlowLayout::PortAnchor* a = isInput ? box->input(port) : box->output(port);
        return portExplanation(*a, id, layout);
    };
    EXPECT_EQ(explain("vca", "in", true), "Sound in, wired from Sine and Noise hiss");
    EXPECT_EQ(explain("vca", "gain", true), "Gain, wired from Envelope");
    EXPECT_EQ(explain("out", "pan", true), "Pan, not wired");
    EXPECT_EQ(explain("voice", "freq", false), "Pitch, wired to Phasor");
    EXPECT_EQ(explain("hiss", "out", false), "Sound out, wired to Output and VCA");
}

// The trigger flag adds ", fires as it opens", and only for an input marked as a trigger.
TEST(WiringRules, KindLinesTellTheKindTheSideAndTriggers) {
    EXPECT_EQ(kindLine(anchor("trig", PortKind::gate, true, true)), "Gate input, fires as it opens");
    EXPECT_EQ(kindLine(anchor("gate", PortKind::gate, true)), "Gate input");
    EXPECT_EQ(kindLine(anchor("out", PortKind::audio, false)), "Audio output");
    EXPECT_EQ(kindLine(anchor("notes", PortKind::notes, true)), "Notes input");
}

TEST(WiringRules, DefaultValuesAreWrittenShortByTheirMagnitude) {
    const std::vector<std::pair<double, std::string>> rows{
        {12300, "12k"},      {-12300, "\u221212k"}, {10000, "10k"},   {1500, "1.5k"},   {1000, "1.0k"},
        {999.96, "1000"},    {440, "440"},          {100, "100"},     {99.96, "100.0"}, {12.5, "12.5"},
        {10, "10.0"},        {9.9999, "10.00"},     {-0.25, "\u22120.25"}, {0, "0.00"}, {0.005, "0.01"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(defaultValueText(value), text) << value;
}

// Audio reads the peak in decibels, rounded: 0.5 gives −6 dB, 0.97 gives 0 dB and 2 gives 6 dB. A
// peak of 0.001 or less is "silent", while 0.0011 is −59 dB. Control shows the last value in the
// default-value style, and a gate is "on" only when the last value is strictly above 0.5. Notes,
// visual and list have no reading.
TEST(WiringRules, ReadingsAreDecibelsLevelsOrGatesByKind) {
    struct Row {
        PortKind kind;
        float peak, last;
        std::optional<std::string> text;
    };
    const std::vector<Row> rows{
        {PortKind::audio, 0.5f, 0, "\u22126 dB"}, {PortKind::audio, 1, 0, "0 dB"},
        {PortKind::audio, 0.97f, 0, "0 dB"},     {PortKind::audio, 2, 0, "6 dB"},
        {PortKind::audio, 0.001f, 0, "silent"},  {PortKind::audio, 0, 0, "silent"},
        {PortKind::audio, 0.0011f, 0, "\u221259 dB"},
        {PortKind::control, 9, 0.25f, "0.25"},   {PortKind::control, 0, -1500, "\u22121.5k"},
        {PortKind::gate, 0, 0.6f, "on"},         {PortKind::gate, 1, 0.5f, "off"},
        {PortKind::notes, 1, 1, std::nullopt},   {PortKind::visual, 1, 1, std::nullopt},
        {PortKind::list, 1, 1, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(readingText(row.kind, row.peak, row.last), row.text) << rawValue(row.kind) << " " << row.peak;
}

} // namespace
} // namespace vl
