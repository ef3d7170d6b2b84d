// Port kinds, link kinds and the measures of one box.
#include "FlowFixtures.h"
#include "app/flow/FlowLayout.h"
#include "app/flow/PortKind.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace flowfixtures;

TEST(PortKinds, CatalogPortsTakeTheirKindFromTypeAndRole) {
    const std::map<std::string, FiniteFloat> none;
    const std::map<std::string, FiniteFloat> carries{{"flow.carriesAudio", 1.0f}};
    const std::map<std::string, FiniteFloat> half{{"flow.carriesAudio", 0.5f}};
    const struct {
        FlowCatalog::Port port;
        std::string nodeType;
        bool isOutput;
        const std::map<std::string, FiniteFloat>& params;
        std::optional<PortKind> kind;
    } cases[] = {
        {port("value", PortType::signal, "audio"), "view.scope@1", false, none, PortKind::control},
        {port("value", PortType::visual), "view.scope@1", true, none, PortKind::control},
        {port("level", PortType::value, "control"), "view.scope@1", false, none, PortKind::visual},
        {port("notes", PortType::notes), "view.x@1", true, none, PortKind::visual},
        {port("out", PortType::signal, "through"), "port.in@1", true, carries, PortKind::audio},
        {port("out", PortType::notes, "notes"), "port.in@1", true, carries, PortKind::audio},
        {port("out", PortType::signal, "through"), "port.in@1", true, half, std::nullopt},
        {port("in", PortType::signal, "through"), "port.in@1", false, carries, std::nullopt},
        {port("out", PortType::signal, "through"), "port.out@1", true, carries, std::nullopt},
        {port("n", PortType::midi), "x@1", false, none, PortKind::notes},
        {port("n", PortType::notes, "audio"), "x@1", false, none, PortKind::notes},
        {port("v", PortType::value, "audio"), "x@1", false, none, PortKind::control},
        {port("v", PortType::visual), "x@1", true, none, PortKind::visual},
        {port("s", PortType::signal, "audio"), "x@1", true, none, PortKind::audio},
        {port("s", PortType::signal, "control"), "x@1", false, none, PortKind::control},
        {port("s", PortType::signal, "gate"), "x@1", false, none, PortKind::gate},
        {port("s", PortType::signal, "trigger"), "x@1", false, none, PortKind::gate},
        {port("s", PortType::signal, "notes"), "x@1", false, none, PortKind::notes},
        {port("s", PortType::signal, "through"), "x@1", false, none, std::nullopt},
        {port("s", PortType::signal, ""), "x@1", false, none, std::nullopt},
        {port("s", PortType::signal, "Audio"), "x@1", false, none, std::nullopt},
        {port("s", PortType::signal), "x@1", false, none, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalogPortKind(c.port, c.nodeType, c.isOutput, c.params), c.kind)
            << c.nodeType << " " << c.port.name << " " << c.port.role.value_or("(no role)");

    // A port the catalog leaves without a kind settles by its role alone: "through" becomes audio,
    // and any other role or none, "gate" included, becomes control.
    EXPECT_EQ(settledPortKind("through"), PortKind::audio);
    EXPECT_EQ(settledPortKind(std::nullopt), PortKind::control);
    EXPECT_EQ(settledPortKind("gate"), PortKind::control);
}

// Each row must sit at the same index as its kind in allPortKinds, because the loop checks the
// order of that array as well as every kind's colour, shape, display name and raw word.
TEST(PortKinds, ColoursShapesNamesAndWords) {
    const struct {
        PortKind kind;
        FlowColor color;
        PortShape shape;
        const char* name;
        const char* word;
    } cases[] = {
        {PortKind::audio, {79 / 255.0, 161 / 255.0, 1}, PortShape::circle, "Audio", "audio"},
        {PortKind::control, {82 / 255.0, 219 / 255.0, 143 / 255.0}, PortShape::circle, "Control", "control"},
        {PortKind::notes, {1, 92 / 255.0, 138 / 255.0}, PortShape::diamond, "Notes", "notes"},
        {PortKind::gate, {1, 161 / 255.0, 38 / 255.0}, PortShape::diamond, "Gate", "gate"},
        {PortKind::visual, {250 / 255.0, 204 / 255.0, 64 / 255.0}, PortShape::square, "Visual", "visual"},
        {PortKind::list, {191 / 255.0, 115 / 255.0, 1}, PortShape::square, "List", "list"},
    };
    // Asserted rather than expected, so that a kind added or removed stops the test before
    // allPortKinds[i] is indexed past its end.
    ASSERT_EQ(std::size(cases), allPortKinds.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allPortKinds[i], c.kind);
        EXPECT_EQ(color(c.kind), c.color) << c.word;
        EXPECT_EQ(shape(c.kind), c.shape) << c.word;
        EXPECT_EQ(name(c.kind), c.name);
        EXPECT_EQ(rawValue(c.kind), c.word);
        // The raw word must round-trip to its kind, and only the exact lower-case word does:
        // "Audio" gives nothing.
        EXPECT_EQ(portKindFromRawValue(c.word), c.kind);
    }
    EXPECT_EQ(portKindFromRawValue("Audio"), std::nullopt);
}

// While wire types are shown, the detail count steps with the zoom: 2 below 1.399, 3 from 1.399,
// and 4 from 1.999, with no lower limit (0.25 still gives 2). When they are hidden, every scale
// gives 0.
TEST(PortKinds, DetailsGrowWithTheZoomWhileWireTypesShow) {
    const struct {
        bool shown;
        double scale;
        int count;
    } cases[] = {
        {true, 1.3989, 2}, {true, 1.399, 3}, {true, 1.9989, 3}, {true, 1.999, 4}, {true, 0.25, 2},
        {true, 8, 4},      {false, 0.25, 0}, {false, 1.5, 0},   {false, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortDetails::forScale(c.shown, c.scale).count(), c.count) << c.shown << " at " << c.scale;
    // At scale 1 the two details are shapes and converter marks; at 1.5 glyphs are included but
    // values are not, and values appear by 2.
    const PortDetails two = PortDetails::forScale(true, 1);
    EXPECT_TRUE(two.contains(PortDetail::shapes));
    EXPECT_TRUE(two.contains(PortDetail::converterMarks));
    EXPECT_FALSE(PortDetails::forScale(true, 1.5).contains(PortDetail::values));
    EXPECT_TRUE(PortDetails::forScale(true, 1.5).contains(PortDetail::glyphs));
    EXPECT_TRUE(PortDetails::forScale(true, 2).contains(PortDetail::values));
}

// Link kinds are checked by their index in allLinkKinds, their raw word, the word back to the
// kind, and their colour.
TEST(LinkKinds, WordsAndColours) {
    const struct {
        LinkKind kind;
        const char* word;
        FlowColor color;
    } cases[] = {
        {LinkKind::audio, "audio", {0.31, 0.63, 1.0}},
        {LinkKind::control, "control", {0.32, 0.86, 0.56}},
        {LinkKind::midi, "midi", {1.0, 0.38, 0.4}},
        {LinkKind::view, "view", {0.98, 0.8, 0.25}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FlowLayout::allLinkKinds[i], cases[i].kind);
        EXPECT_EQ(FlowLayout::rawValue(cases[i].kind), cases[i].word);
        EXPECT_EQ(FlowLayout::linkKindFromRawValue(cases[i].word), cases[i].kind);
        EXPECT_EQ(FlowLayout::color(cases[i].kind), cases[i].color);
    }
    // Parsing is exact: a capital letter or a trailing space gives nothing, and so does "notes",
    // which is a port-kind word; notes travel on links of kind "midi".
    for (const char* word : {"Audio", "notes", "", "view "})
        EXPECT_EQ(FlowLayout::linkKindFromRawValue(word), std::nullopt);
}

// The main-window metrics differ from the standard ones only in the analyzer display, which is 300
// by 170 instead of zero, so copying standard and setting that one field must give an equal value.
TEST(NodeSizing, StandardAndMainWindowMetrics) {
    const Metrics& standard = Metrics::standard();
    EXPECT_EQ(standard, Metrics());
    EXPECT_EQ(standard.minNodeWidth, 72);
    EXPECT_EQ(standard.labelSize, 10.5);
    EXPECT_EQ(standard.analyzerDisplay, (FlowSize{0, 0}));
    EXPECT_EQ(standard.euclidRing, 66);
    Metrics main = standard;
    main.analyzerDisplay = {300, 170};
    EXPECT_EQ(Metrics::mainWindow(), main);
}

// Characters are counted as user-perceived grapheme clusters, not bytes or code points; CR LF and
// a lone CR each count as one.
TEST(NodeSizing, CharactersAreGraphemeClusters) {
    const struct {
        const char* text;
        std::size_t characters;
    } cases[] = {
        {"", 0},
        {"osc1", 4},
        {"Filtre \xC3\xA9", 8},                  // é as one code point
        {"Filtre e\xCC\x81", 8},                 // e and a combining acute accent
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1}, // a flag of two regional indicators
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2},         // two ideographs
        {"a\r\nb", 3},
        {"a\rb", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(FlowLayout::characters(c.text), c.characters) << c.text;
}

// Header width is 29 plus 7.8 per title character; a caption adds 14 plus 6 per character; a row
// is 30 plus 6.3 per character of its input and output labels together. The width is then rounded
// up to a multiple of four and raised to minNodeWidth (72). Each case is built so that one part
// sets the width.
TEST(NodeSizing, WidthsComeFromHeaderAndRowsInStepsOfFour) {
    const Metrics& m = Metrics::standard();
    const std::string ten = "Oscillator";
    const struct {
        const char* name;
        std::string title;
        std::optional<std::string> caption;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        double width;
    } cases[] = {
        // 6 + 18 + 5 + 3 × 13 × 0.6 = 52.4, rounded up to 56, raised to the minimum.
        {"Osc", "Osc", std::nullopt, {}, {}, 72},
        // 29 + 78 = 107, up to 108.
        {"ten characters", ten, std::nullopt, {}, {}, 108},
        // An empty caption still adds 2 × 5 + 4: 121, up to 124.
        {"empty caption", ten, "", {}, {}, 124},
        // A caption of four: 121 + 24 = 145, up to 148.
        {"caption", ten, "osc1", {}, {}, 148},
        // "e" and a combining accent count once: 29 + 7.8 × 11 = 114.8, up to 116.
        {"accented", "Oscillatore\xCC\x81", std::nullopt, {}, {}, 116},
        // Row 3 holds only the output: 20 × 6.3 = 126, + 18 + 12 = 156.
        {"third row", "A", std::nullopt, {"a", "b"}, {"x", "y", std::string(20, 'z')}, 156},
        // Input and output labels side by side: (10 + 9) × 6.3 = 119.7, + 30 = 149.7, up to 152.
        {"side by side", "A", std::nullopt, {std::string(10, 'i')}, {std::string(9, 'o')}, 152},
        // Exactly on a step of four stays: 12 × 6.3 = 75.6 + 30 = 105.6 → 108; 14 × 6.3 + 30 = 118.2 → 120.
        {"labels", "A", std::nullopt, {std::string(14, 'i')}, {}, 120},
    };
    // The width depends only on the metrics and the strings given, not on any node of a layout.
    for (const auto& c : cases)
        EXPECT_EQ(FlowLayout::nodeWidth(m, c.title, c.caption, c.inputs, c.outputs), c.width) << c.name;
}

// Extra height comes from a display of the node's own type, matched exactly and case-sensitively:
// 170 + 7 = 177 for analyzer@1 in the main window, and 66 + 7 = 73 for euclid@1. A display of zero
// size adds nothing, not even the 7.
TEST(NodeSizing, DisplaysAddHeightOnlyToTheirOwnTypes) {
    const struct {
        const Metrics& metrics;
        const char* type;
        double extra;
    } cases[] = {
        {Metrics::standard(), "analyzer@1", 0},   {Metrics::mainWindow(), "analyzer@1", 177},
        {Metrics::mainWindow(), "analyzer@2", 0}, {Metrics::standard(), "euclid@1", 73},
        {Metrics::mainWindow(), "euclid@1", 73},  {Metrics::standard(), "Euclid@1", 0},
        {Metrics::mainWindow(), "osc@1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FlowLayout::extraHeight(c.metrics, c.type), c.extra) << c.type;
    // With euclidRing at zero the euclid node gets no extra height, so the 7 is added only
    // together with a display that has size.
    Metrics noRing = Metrics::standard();
    noRing.euclidRing = 0;
    EXPECT_EQ(FlowLayout::extraHeight(noRing, "euclid@1"), 0);
}

// A caption is expected only for an id of at most 12 characters that the title does not already
// spell out. Ids and titles that are equal or begin with one another, ignoring case (including
// letters beyond ASCII), give none, as do "my-bass", an empty id and an empty title.
TEST(NodeSizing, ShortCaptions) {
    const struct {
        const char* id;
        const char* title;
        std::optional<std::string> caption;
    } cases[] = {
        {"osc1", "Oscillator", "osc1"},
        {"filter", "Filter", std::nullopt},
        {"lfo", "LFO 2", std::nullopt},
        {"Filter2", "filter", std::nullopt},
        {"my-bass", "Osc", std::nullopt},
        {"abcdefghijkl", "Osc", "abcdefghijkl"}, // 12 characters
        {"abcdefghijklm", "Osc", std::nullopt},  // 13
        {"\xC3\xA9t\xC3\xA9", "Osc", "\xC3\xA9t\xC3\xA9"},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9 long", std::nullopt}, // lower-cased beyond ASCII
        {"", "Osc", std::nullopt},
        {"bass", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlowLayout::shortCaption(c.id, c.title), c.caption) << c.id << " / " << c.title;
}

// A node's ports are spread evenly about its centre: port i of n sits at (i − (n − 1) / 2) / n, so
// with 3 ports that is −1/3, 0 and 1/3, and with 2 ports ±0.25. A single port, no ports, and any
// node index at or beyond the real-node count (here 4) give 0.
TEST(NodeSizing, PortOffsetsSpreadPortsAcrossTheirSide) {
    const std::vector<std::size_t> counts{3, 1, 0, 2};
    // Thirds are not exact in binary, so these use EXPECT_DOUBLE_EQ, while the quarters and zeros
    // below compare exactly.
    EXPECT_DOUBLE_EQ(FlowLayout::portOffset(0, 0, 4, counts), -1.0 / 3);
    EXPECT_DOUBLE_EQ(FlowLayout::portOffset(0, 1, 4, counts), 0);
    EXPECT_DOUBLE_EQ(FlowLayout::portOffset(0, 2, 4, counts), 1.0 / 3);
    EXPECT_EQ(FlowLayout::portOffset(1, 0, 4, counts), 0);
    EXPECT_EQ(FlowLayout::portOffset(2, 0, 4, counts), 0);
    EXPECT_EQ(FlowLayout::portOffset(3, 0, 4, counts), -0.25);
    EXPECT_EQ(FlowLayout::portOffset(3, 1, 4, counts), 0.25);
    // Dummies come after the real nodes.
    EXPECT_EQ(FlowLayout::portOffset(4, 0, 4, counts), 0);
    // With no real nodes, every index counts as a dummy, so even node 0 with three ports gives 0.
    EXPECT_EQ(FlowLayout::portOffset(0, 2, 0, counts), 0);
}

// The fit returns a non-decreasing sequence of the same length by replacing each run of adjacent
// values that break the order with their mean. In {0, 10, −2, 5}, 10 and −2 pool to 4, which 5
// does not undercut, so the result is {0, 4, 4, 5}; in {2, 2, 1} all three pool to 5/3.
TEST(NodeSizing, MonotoneFitPoolsAdjacentViolators) {
    const struct {
        std::vector<double> values;
        std::vector<double> fitted;
    } cases[] = {
        {{}, {}},
        {{5}, {5}},
        {{1, 2, 3}, {1, 2, 3}},
        {{3, 1}, {2, 2}},
        {{1, 3, 2, 4}, {1, 2.5, 2.5, 4}},
        {{4, 3, 2, 1}, {2.5, 2.5, 2.5, 2.5}},
        {{0, 10, -2, 5}, {0, 4, 4, 5}},
        {{2, 2, 1}, {5.0 / 3, 5.0 / 3, 5.0 / 3}},
    };
    // Compared exactly, so pooled means must come out as the same doubles the table writes, such
    // as 5.0 / 3.
    for (const auto& c : cases) EXPECT_EQ(FlowLayout::monotoneFit(c.values), c.fitted);
}

} // namespace
} // namespace vl
