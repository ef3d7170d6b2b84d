// Where the views of a face of a module of your own lie, without a window: a table of faces, each
// placed at its own size (or in a box given), and the things drawn with their rectangles, colours,
// fonts and texts. Text is measured as 7 points a character by 16 with its baseline 12 below its top,
// a knob is 80 × 100 and a switch 64 × 90, so that every rectangle is exact.
#include "SynthEngine/tests/FaceFixtures.h"
#include "app/rack/PanelFaceLayout.h"
#include "app/ui/FaceLook.h"
#include "app/ui/Theme.h"

#include <gtest/gtest.h>

#include <map>

namespace vl {
namespace {

using namespace fixtures;
using Kind = PanelView::Kind;

// Fixed measures so each rectangle can be worked by hand: a text is 7 points a character wide and
// 16 high with ascent 12 ("Hi" is 14 × 16, "Long" 28 × 16); a knob is 80 × 100 and any other
// control 64 × 90.
FaceMetrics fixedFaceMetrics() {
    FaceMetrics metrics;
    metrics.text = [](const QString& text, const QFont&) { return QSizeF(7.0 * text.size(), 16); };
    metrics.ascent = [](const QFont&) { return 12.0; };
    metrics.control = [](const PanelView& control) {
        return control.kind == Kind::knob ? QSizeF(80, 100) : QSizeF(64, 90);
    };
    return metrics;
}

// The module's pictures: "wood", 300 × 200, and "strip", 64 × 640 in 10 frames.
const PanelImage* layoutPicture(const std::string& id) {
    // Built once, on the first lookup.
    static const std::map<std::string, PanelImage> pictures = [] {
        std::map<std::string, PanelImage> made;
        PanelImage wood;
        wood.id = "wood";
        wood.width = 300;
        wood.height = 200;
        made["wood"] = wood;
        PanelImage strip;
        strip.id = "strip";
        strip.width = 64;
        strip.height = 640;
        strip.frames = 10;
        made["strip"] = strip;
        return made;
    }();
    const auto found = pictures.find(id);
    // An unknown id gives null, which the layout treats as a missing picture.
    return found == pictures.end() ? nullptr : &found->second;
}

PanelView with(PanelView view, std::vector<PanelModifier> modifiers) {
    // The modifiers are replaced as a whole, and their order counts: padding then background
    // differs from background then padding.
    view.modifiers = std::move(modifiers);
    return view;
}
PanelView aligned(PanelView view, std::optional<std::string> alignment, std::optional<float> spacing = {}) {
    // The alignment is always set, even to none; the spacing only when given, leaving the stack's
    // default of 8 otherwise.
    view.alignment = std::move(alignment);
    if (spacing) view.spacing = *spacing;
    return view;
}
PanelView spacer(std::string id, std::optional<float> minimum) {
    PanelView made = view(std::move(id), Kind::spacer);
    // A spacer's minimum length is carried in its spacing field.
    if (minimum) made.spacing = *minimum;
    return made;
}
PanelView image(std::string id, std::optional<std::string> picture) {
    PanelView made = view(std::move(id), Kind::image);
    made.image = std::move(picture);
    return made;
}

// Colours compare as "#AARRGGBB" text, so a fully clear colour reads "#00000000".
QString rgba(const QColor& colour) { return colour.name(QColor::HexArgb); }

// One item as "kind id x,y wxh" and what it carries: a fill's colour, a text's quoted text, colour
// and pixel size, a picture's id ("-" for the placeholder), an opacity below 1.
std::string describe(const FaceItem& item) {
    // The table is read by int(item.kind), so its order has to follow FaceItem::Kind's; a
    // backgroundPicture item prints as "background".
    static const char* const kinds[] = {"fill", "background", "text", "spacer", "divider", "picture", "knob", "switch"};
    QString out = QString("%1 %2 %3,%4 %5x%6")
                      .arg(kinds[int(item.kind)], QString::fromStdString(item.view))
                      .arg(item.rect.x())
                      .arg(item.rect.y())
                      .arg(item.rect.width())
                      .arg(item.rect.height());
    if (item.kind == FaceItem::Kind::fill || item.kind == FaceItem::Kind::divider) out += " " + rgba(item.colour);
    if (item.kind == FaceItem::Kind::text)
        out += QString(" \"%1\" %2 %3px").arg(item.text, rgba(item.colour)).arg(item.font.pixelSize());
    if (item.kind == FaceItem::Kind::picture || item.kind == FaceItem::Kind::backgroundPicture)
        out += " " + (item.picture.empty() ? QString("-") : QString::fromStdString(item.picture));
    // Opacity is printed only below 1, so most lines end without it.
    if (item.opacity < 1) out += QString(" opacity %1").arg(item.opacity);
    return out.toStdString();
}

std::vector<std::string> describeAll(const std::vector<FaceItem>& items) {
    std::vector<std::string> out;
    for (const FaceItem& item : items) out.push_back(describe(item));
    return out;
}

struct LayoutCase {
    const char* name;
    PanelView face;
    // A box of zero size is empty, so `{}` in a case means the face's own size.
    QSizeF box; // empty: the face's own size
    std::vector<std::string> drawn;
};

class PanelFaceLayoutTest : public ::testing::Test {
protected:
    std::string primary = rgba(Theme::primaryText()).toStdString();
    std::string blue = rgba(faceColor("blue")).toStdString();
    std::string clear = "#00000000";

    // An empty box is replaced by the layout's ideal size, and the face is placed at the origin.
    std::vector<std::string> drawn(const PanelView& face, QSizeF box = {}) {
        const PanelFaceLayout layout(face, layoutPicture, fixedFaceMetrics());
        if (box.isEmpty()) box = layout.idealSize();
        return describeAll(layout.place(QRectF(QPointF(0, 0), box)));
    }
    // A text line in the primary colour, at 13 pixels by default, the body size.
    std::string plain(std::string at, std::string words, int pixels = 13) {
        return "text " + at + " \"" + words + "\" " + primary + " " + std::to_string(pixels) + "px";
    }
};

TEST_F(PanelFaceLayoutTest, ModifiersStacksAndKindsPlaceTheirViews) {
    // Worked numbers: "Hi" centred in 100 × 100 lies at (100 − 14) / 2 = 43 and (100 − 16) / 2 =
    // 42. Padding 8 before blue makes a fill of 14 + 16 = 30 by 16 + 16 = 32, while blue before
    // padding fills only the text's 14 × 16 at 8,8. A background picture after padding 4 covers 22
    // × 24. A frame 100 wide centres "Hi" at 43 and the 64-wide switch at 18. Two opacities of 0.5
    // give 0.25.
    const std::vector<LayoutCase> cases = {
        {"a bare text is drawn as it is, centred in the room", text("t", "Hi"), {100, 100}, {plain("t 43,42 14x16", "Hi")}},
        {"padding before blue lies inside the colour",
         with(text("t", "Hi"), {PanelModifier::padding(8), PanelModifier::background("blue")}), {},
         {"fill t 0,0 30x32 " + blue, plain("t 8,8 14x16", "Hi")}},
        {"blue before padding covers only the content, with 8 points around",
         with(text("t", "Hi"), {PanelModifier::background("blue"), PanelModifier::padding(8)}), {},
         {"fill t 8,8 14x16 " + blue, plain("t 8,8 14x16", "Hi")}},
        {"Blue with a capital B is clear", with(text("t", "Hi"), {PanelModifier::background("Blue")}), {},
         {"fill t 0,0 14x16 " + clear, plain("t 0,0 14x16", "Hi")}},
        {"Title with a capital T is the body font", with(text("t", "Hi"), {PanelModifier::font("Title")}), {},
         {plain("t 0,0 14x16", "Hi", 13)}},
        {"title is the title font", with(text("t", "Hi"), {PanelModifier::font("title")}), {},
         {plain("t 0,0 14x16", "Hi", 22)}},
        {"a ZStack with leading alignment still centres",
         aligned(view("z", Kind::zStack, {text("a", "Hi"), text("b", "Long")}), "leading"), {},
         {plain("a 7,0 14x16", "Hi"), plain("b 0,0 28x16", "Long")}},
        {"a VStack without spacing puts 8 points between its children",
         vStack("v", {text("a", "Hi"), text("b", "Hi")}), {}, {plain("a 0,0 14x16", "Hi"), plain("b 0,24 14x16", "Hi")}},
        {"a VStack with spacing 0 lets its children touch",
         aligned(vStack("v", {text("a", "Hi"), text("b", "Hi")}), std::nullopt, 0.0f), {},
         {plain("a 0,0 14x16", "Hi"), plain("b 0,16 14x16", "Hi")}},
        {"a spacer of 20 keeps 20 points at the face's own size",
         aligned(vStack("v", {text("a", "Hi"), spacer("s", 20.0f), text("b", "Hi")}), std::nullopt, 0.0f), {},
         {plain("a 0,0 14x16", "Hi"), "spacer s 7,16 0x20", plain("b 0,36 14x16", "Hi")}},
        {"a spacer takes the room a taller box leaves",
         aligned(vStack("v", {text("a", "Hi"), spacer("s", 20.0f), text("b", "Hi")}), std::nullopt, 0.0f), {14, 100},
         {plain("a 0,0 14x16", "Hi"), "spacer s 7,16 0x68", plain("b 0,84 14x16", "Hi")}},
        {"a kind from a newer version shows its name",
         [] {
             // The unknown kind is shown as 30 characters of text, so 30 × 7 = 210 points wide.
             PanelView slider = text("s");
             slider.unknownKind = "slider";
             return slider;
         }(),
         {},
         {plain("s 0,0 210x16", "slider (needs a newer Vellora)")}},
        {"a text without text is empty", text("t"), {}, {plain("t 0,0 0x16", "")}},
        {"an Image without a picture id shows the placeholder", image("i", std::nullopt), {},
         {"picture i 0,0 140x64 -"}},
        {"an Image whose picture is missing shows the placeholder", image("i", "gone"), {}, {"picture i 0,0 140x64 -"}},
        {"an Image takes its picture's size from the header", image("i", "wood"), {}, {"picture i 0,0 300x200 wood"}},
        {"an Image in a frame fills the frame",
         with(image("i", "wood"), {PanelModifier::frame({120.0f, 40.0f})}), {}, {"picture i 0,0 120x40 wood"}},
        {"a missing background picture draws nothing and keeps the size",
         with(text("t", "Hi"), {PanelModifier::backgroundImage("gone")}), {}, {plain("t 0,0 14x16", "Hi")}},
        {"a background picture covers the padded content",
         with(text("t", "Hi"), {PanelModifier::padding(4), PanelModifier::backgroundImage("wood")}), {},
         {"background t 0,0 22x24 wood", plain("t 4,4 14x16", "Hi")}},
        {"a frame wider than its text centres it",
         with(text("t", "Hi"), {PanelModifier::frame({100.0f, std::nullopt})}), {}, {plain("t 43,0 14x16", "Hi")}},
        {"opacities multiply",
         with(vStack("v", {with(text("t", "Hi"), {PanelModifier::opacity(0.5f)})}), {PanelModifier::opacity(0.5f)}), {},
         {plain("t 0,0 14x16", "Hi") + " opacity 0.25"}},
        {"the innermost foreground colour wins",
         with(vStack("v", {with(text("t", "Hi"), {PanelModifier::foregroundStyle("blue")})}),
              {PanelModifier::foregroundStyle("red")}),
         {},
         {"text t 0,0 14x16 \"Hi\" " + blue + " 13px"}},
        {"a divider in a VStack is a horizontal line across it",
         vStack("v", {text("a", "Long"), view("d", Kind::divider), text("b", "Hi")}), {},
         {plain("a 0,0 28x16", "Long"), "divider d 0,24 28x1 " + rgba(Theme::separator()).toStdString(),
          plain("b 7,33 14x16", "Hi")}},
        {"a divider in an HStack is a vertical line down it",
         hStack("h", {knob("k"), view("d", Kind::divider)}), {},
         {"knob k 0,0 80x100", "divider d 88,0 1x100 " + rgba(Theme::separator()).toStdString()}},
        {"too little room takes the gaps first, then overhangs both ends alike",
         aligned(hStack("h", {knob("a"), knob("b")}), std::nullopt, 10.0f), {150, 100},
         {"knob a -5,0 80x100", "knob b 75,0 80x100"}},
        {"a switch keeps its size in a wider room",
         with(view("w", Kind::switch_), {PanelModifier::frame({100.0f, std::nullopt})}), {}, {"switch w 18,0 64x90"}},
    };
    // Stack numbers: the default gap puts the second "Hi" at 16 + 8 = 24; a 20-point spacer with
    // no gap puts it at 36, and in a 100-high box the spacer grows to 100 − 32 = 68. Two knobs and
    // a gap of 10 need 170 in 150: the gap goes first, then the 10 left over hangs 5 past each
    // end, giving −5 and 75.
    for (const LayoutCase& row : cases) EXPECT_EQ(drawn(row.face, row.box), row.drawn) << row.name;
}

// HStack alignments are vertical and ignore "leading"; VStack alignments are horizontal and ignore
// "top".
TEST_F(PanelFaceLayoutTest, StackAlignmentsReadOnlyTheirOwnNames) {
    struct Row {
        Kind stack;
        std::optional<std::string> alignment;
        std::string drawnText;
    };
    // "Hi" (14 × 16) beside or above a knob (80 × 100).
    const std::vector<Row> rows = {
        {Kind::hStack, std::nullopt, "t 88,42 14x16"},
        {Kind::hStack, "leading", "t 88,42 14x16"},
        {Kind::hStack, "top", "t 88,0 14x16"},
        {Kind::hStack, "bottom", "t 88,84 14x16"},
        {Kind::hStack, "firstTextBaseline", "t 88,88 14x16"}, // on the knob's bottom, it having no text
        {Kind::vStack, std::nullopt, "t 33,108 14x16"},
        {Kind::vStack, "top", "t 33,108 14x16"},
        {Kind::vStack, "leading", "t 0,108 14x16"},
        {Kind::vStack, "trailing", "t 66,108 14x16"},
    };
    // The text always follows the knob, 88 to its right or 108 below it. Centred it lies at (100 −
    // 16) / 2 = 42 or (80 − 14) / 2 = 33; bottom gives 84 and trailing 66. A baseline with no text
    // in the knob sits at its bottom, 100 − 12 = 88.
    for (const Row& row : rows) {
        const PanelView face = aligned(view("s", row.stack, {knob("k"), text("t", "Hi")}), row.alignment);
        const std::vector<std::string> items = drawn(face);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1], plain(row.drawnText, "Hi")) << PanelView::rawValue(row.stack) << " "
                                                        << row.alignment.value_or("(none)");
    }
}

TEST_F(PanelFaceLayoutTest, FirstTextBaselinesLineUpAcrossPaddingAndNestedStacks) {
    // "Hi" padded by 10 (baseline 22 from its top) beside a VStack of a knob over "Lo" (baseline at
    // 100 + 8 + 12 = 120): the padded text moves down by 98.
    PanelView row = aligned(hStack("h", {with(text("a", "Hi"), {PanelModifier::padding(10)}),
                                          vStack("v", {knob("k"), text("b", "Lo")})}),
                            "firstTextBaseline");
    // The padded "Hi" has its baseline at 10 + 12 = 22 and must meet 120, so its frame starts at
    // 98 and the text at 108. The VStack starts after the padded width 34 + 8 = 42, and "Lo" is
    // centred in its 80 width at 42 + 33 = 75.
    EXPECT_EQ(drawn(row), (std::vector<std::string>{plain("a 10,108 14x16", "Hi"), "knob k 42,0 80x100",
                                                    plain("b 75,108 14x16", "Lo")}));
    // Under two knobs, "Lo" has its baseline at 100 + 8 + 100 + 8 + 12 = 228.
    PanelView deeper = aligned(hStack("h", {text("a", "Hi"), vStack("v", {knob("k"), knob("j"), text("b", "Lo")})}),
                               "firstTextBaseline");
    // A baseline of 228 less the ascent 12 puts "Hi" at 216.
    EXPECT_EQ(drawn(deeper).front(), plain("a 0,216 14x16", "Hi"));
    // Aligned to the top instead, the padded text stays at the top.
    row.alignment = "top";
    // Top alignment leaves the padded text at its padding, 10,10.
    EXPECT_EQ(drawn(row).front(), plain("a 10,10 14x16", "Hi"));
}

TEST_F(PanelFaceLayoutTest, FaceColoursAndFontsAreExactNames) {
    // Colour names match only exactly: a different case, an empty name or an unknown one is fully
    // clear.
    const std::vector<std::pair<std::string, QColor>> colours = {
        {"blue", QColor(10, 132, 255)},     {"red", QColor(255, 69, 58)}, {"black", QColor(0, 0, 0)},
        {"white", QColor(255, 255, 255)},   {"primary", Theme::primaryText()},
        {"accentColor", Theme::accent()},   {"Blue", QColor(0, 0, 0, 0)},  {"", QColor(0, 0, 0, 0)},
        {"accentcolor", QColor(0, 0, 0, 0)}};
    // Colours are compared as text, alpha included.
    for (const auto& [name, colour] : colours) EXPECT_EQ(rgba(faceColor(name)), rgba(colour)) << name;

    // Font names match exactly as well, and an unknown one falls back to the body style.
    const std::vector<std::pair<std::string, TextStyle>> fonts = {
        {"largeTitle", TextStyle::largeTitle}, {"title2", TextStyle::title2}, {"caption2", TextStyle::caption2},
        {"Title", TextStyle::body},            {"body", TextStyle::body},     {"huge", TextStyle::body}};
    for (const auto& [name, style] : fonts)
        EXPECT_EQ(faceFont(name).pixelSize(), Theme::font(style).pixelSize()) << name;
}

} // namespace
} // namespace vl
