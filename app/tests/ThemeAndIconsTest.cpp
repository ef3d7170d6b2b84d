/*
 * Checks the theme's fonts, colours and focus ring, and the icon set, by painting into off-screen
 * images and sampling or counting their pixels with the harness helpers. The theme tests check
 * several things: every text style resolves to the Roboto family, sizes never grow down
 * Theme::allTextStyles, digits share one advance, and colours keep fixed alpha orderings. The icon
 * tests first tie the views' name list to iconNamed, iconName and allIcons in both directions.
 * They then render icons through drawn to check their ink amount, a clear border, that no two look
 * alike, and their two-colour and cut-out drawing.
 */
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <set>

namespace vl {
namespace {

// The first size is compared against 1000, larger than any style, so only neighbours' order is
// tested, and equal sizes pass. QFontInfo reports the family actually resolved, so a fallback font
// fails here.
TEST(Theme, TextStylesUseTheBundledFontAndShrinkDownTheList) {
    qreal previous = 1000;
    for (const TextStyle style : Theme::allTextStyles) {
        const QFont font = Theme::font(style);
        EXPECT_EQ(QFontInfo(font).family(), "Roboto") << Theme::textStyleName(style);
        EXPECT_LE(Theme::fontSize(style), previous) << Theme::textStyleName(style);
        previous = Theme::fontSize(style);
    }
    // Only the order of the two weights is checked, not their values.
    EXPECT_GT(Theme::font(TextStyle::headline).weight(), Theme::font(TextStyle::body).weight());
}

TEST(Theme, DigitsHaveOneWidthSoValuesDoNotJitter) {
    const QFontMetricsF metrics(Theme::font(TextStyle::caption2));
    const qreal zero = metrics.horizontalAdvance(QStringLiteral("0"));
    // Each of 1 to 9 must advance exactly as far as 0 in caption2. The QByteArray built from the
    // literal holds just the nine digits, without the terminator.
    for (const char digit : QByteArray("123456789")) EXPECT_EQ(metrics.horizontalAdvance(QChar(digit)), zero) << digit;
}

TEST(Theme, ColoursThatArePlatformColours) {
    // Gray is pinned to an exact RGB value; the remaining checks compare only alpha.
    EXPECT_EQ(Theme::gray(), QColor(142, 142, 147));
    EXPECT_EQ(Theme::launchBackground().alpha(), 255);
    // Every material must be translucent, and ultraThin more transparent than thick; thin and
    // regular are not ordered against each other.
    for (const auto material : {Theme::Material::ultraThin, Theme::Material::thin, Theme::Material::regular,
                                Theme::Material::thick})
        EXPECT_LT(Theme::material(material).alpha(), 255);
    EXPECT_LT(Theme::material(Theme::Material::ultraThin).alpha(), Theme::material(Theme::Material::thick).alpha());
    EXPECT_GT(Theme::primaryText().alpha(), Theme::secondaryText().alpha());
    EXPECT_GT(Theme::secondaryText().alpha(), Theme::tertiaryText().alpha());
}

TEST(Theme, TheFocusRingLiesJustOutsideTheControlInTheAccent) {
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::windowBackground());
    QPainter painter(&image);
    Theme::paintFocusRing(painter, QRectF(10, 10, 40, 20), 6);
    painter.end();
    // The control spans y 10 to 30, so (30, 8.5) lies 1.5 pixels above its top edge, midway
    // across, on the ring; a strongly blue, weakly red pixel passes.
    const QColor onRing = harness::colourAt(image, {30, 8.5});
    EXPECT_GT(onRing.blue(), 200);
    EXPECT_LT(onRing.red(), 80);
    EXPECT_EQ(harness::colourAt(image, {30, 20}), Theme::windowBackground()); // the control itself untouched
    // The rect 12 to 48 across and 12 to 28 down keeps two pixels inside the control on every
    // side, and inkCount against the background must find nothing there.
    EXPECT_EQ(harness::inkCount(image, QRectF(12, 12, 36, 16), Theme::windowBackground()), 0);
}

// Every symbol the views name, as they name it.
constexpr const char* symbolsTheViewsUse[] = {
    "arrow.clockwise", "arrow.counterclockwise", "arrow.triangle.swap", "arrow.turn.left.down",
    "arrow.up.left.and.arrow.down.right", "arrow.uturn.backward", "arrow.uturn.forward", "book",
    "bubble.left.and.bubble.right", "cable.connector", "checkmark", "checkmark.circle", "chevron.down",
    "chevron.down.circle.fill", "chevron.left.forwardslash.chevron.right", "chevron.up", "circle.hexagongrid",
    "dial.medium", "dial.medium.fill", "doc.on.doc", "exclamationmark.triangle", "exclamationmark.triangle.fill",
    "keyboard", "link", "macwindow", "minus.circle", "pencil", "photo", "pianokeys", "play.circle", "play.fill",
    "plus", "plus.square.on.square", "puzzlepiece.extension", "questionmark.circle", "repeat", "sidebar.trailing",
    "slider.horizontal.3", "sparkles", "speaker.slash.fill", "speaker.wave.2.fill", "square.stack.3d.up",
    "square.stack.3d.up.fill", "stop.fill", "tablecells", "trash",
    // The face editor's kinds and buttons.
    "arrow.down", "arrow.left.and.right", "arrow.up", "ellipsis.circle", "folder", "info.circle", "minus",
    "plus.circle.fill", "rectangle.on.rectangle", "rectangle.split.1x2", "rectangle.split.2x1", "square.grid.2x2",
    "square.stack", "switch.2", "textformat",
    // The lesson card and lock.
    "backward.fill", "forward.fill", "hand.point.up.left.fill", "pause.fill", "play.rectangle.fill", "xmark",
    // The community window.
    "apple.logo", "arrow.up.circle.fill", "checkmark.circle.fill", "checkmark.seal.fill", "chevron.left", "ellipsis",
    "eye", "eye.slash", "eye.slash.fill", "flag", "flag.fill", "globe", "hand.raised", "list.bullet.clipboard",
    "person.crop.circle", "person.crop.circle.badge.plus", "person.slash", "play.rectangle",
    "questionmark.bubble.fill", "wifi.exclamationmark",
    // The manual's "Try it" boxes.
    "hand.tap",
};

// Paints one icon over a whole transparent square of the given side. secondary defaults to an
// invalid QColor, the one-colour case.
QImage drawn(Icon icon, int side, QColor primary = Qt::white, QColor secondary = {}) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintIcon(painter, icon, QRectF(0, 0, side, side), primary, secondary);
    return image;
}

// Each listed name must resolve and map back to the same string, and ASSERT stops at the first
// name without a drawing. Because the resolved set must be as large as allIcons, every drawable
// icon is named by some view. Lookups are exact: an empty name, another letter case, an unlisted
// suffix, a bare prefix and a trailing space all find nothing.
TEST(Icons, EveryNameTheViewsUseIsASymbol) {
    std::set<Icon> named;
    for (const char* name : symbolsTheViewsUse) {
        const auto icon = iconNamed(name);
        ASSERT_TRUE(icon.has_value()) << name << " has no drawing";
        EXPECT_EQ(iconName(*icon), name);
        named.insert(*icon);
    }
    EXPECT_EQ(named.size(), allIcons().size()) << "a symbol that no view uses";
    for (const char* unknown : {"", "Trash", "trash.fill", "chevron", "plus "})
        EXPECT_FALSE(iconNamed(unknown).has_value()) << unknown;
}

TEST(Icons, EverySymbolHasInkAndStaysInsideItsBox) {
    for (const Icon icon : allIcons()) {
        const QImage image = drawn(icon, 48);
        const int ink = harness::inkCount(image, image.rect(), Qt::transparent, 40);
        // Neither blank nor a filled box: between 4% and 70% of the box.
        EXPECT_GT(ink, 48 * 48 * 4 / 100) << iconName(icon);
        // A 48 pixel box has 2304 pixels, so ink must exceed 92 and stay below 1612, with integer
        // division truncating 92.16 and 1612.8.
        EXPECT_LT(ink, 48 * 48 * 70 / 100) << iconName(icon);
        // A frame of a pixel round the edge stays clear.
        const int edge = harness::inkCount(image, QRectF(0, 0, 48, 1), Qt::transparent, 40) +
                         harness::inkCount(image, QRectF(0, 47, 48, 1), Qt::transparent, 40) +
                         harness::inkCount(image, QRectF(0, 0, 1, 48), Qt::transparent, 40) +
                         harness::inkCount(image, QRectF(47, 0, 1, 48), Qt::transparent, 40);
        // The strips cover rows 0 and 47 and columns 0 and 47. Corners are counted twice, which
        // cannot matter when the sum must be zero.
        EXPECT_EQ(edge, 0) << iconName(icon);
    }
}

TEST(Icons, NoTwoSymbolsLookAlike) {
    std::vector<std::pair<Icon, QImage>> images;
    // Icons are drawn at 24 pixels and every pair is compared once. QImage equality compares pixel
    // data, so two icons that draw identically at this size fail, and both names are reported.
    for (const Icon icon : allIcons()) images.emplace_back(icon, drawn(icon, 24));
    for (std::size_t a = 0; a < images.size(); ++a)
        for (std::size_t b = a + 1; b < images.size(); ++b)
            EXPECT_NE(images[a].second, images[b].second) << iconName(images[a].first) << " " << iconName(images[b].first);
}

TEST(Icons, TwoColourSymbolsDrawTheirGroundInTheSecondColour) {
    const QImage image = drawn(Icon::chevronDownCircleFill, 48, Qt::black, Theme::yellow());
    EXPECT_EQ(harness::colourAt(image, {24, 6}), Theme::yellow());       // the circle, above the chevron
    // rgb() drops alpha, so only the colour channels are compared at the chevron's point.
    EXPECT_EQ(harness::colourAt(image, {24, 29}).rgb(), QColor(Qt::black).rgb()); // the chevron's point
    // In one colour the chevron is cut out of the circle.
    const QImage single = drawn(Icon::chevronDownCircleFill, 48, Qt::white);
    // Without a secondary colour the same point is fully transparent, so the chevron is removed
    // from the filled circle rather than painted over it.
    EXPECT_EQ(harness::colourAt(single, {24, 29}).alpha(), 0);
}

TEST(Icons, TheFilledDialHasItsPointerCutOutAndTheOpenDialDrawsIt) {
    // Points on a 48-point box: along the pointer, and inside the dial away from it.
    const QPointF onPointer(27.3, 19.6), insideDial(16, 28);
    struct Case {
        Icon icon;
        int pointerAlpha, insideAlpha;
    };
    // Each row gives the alpha expected at the two points: the filled dial is opaque inside but
    // clear along the pointer, and the open dial is the reverse.
    for (const Case& row : {Case{Icon::dialMediumFill, 0, 255}, Case{Icon::dialMedium, 255, 0}}) {
        const QImage image = drawn(row.icon, 48);
        EXPECT_EQ(harness::colourAt(image, onPointer).alpha(), row.pointerAlpha) << iconName(row.icon);
        EXPECT_EQ(harness::colourAt(image, insideDial).alpha(), row.insideAlpha) << iconName(row.icon);
    }
}

TEST(Icons, SymbolIconsDrawAtEverySize) {
    const QIcon icon = symbolIcon(Icon::keyboard, Qt::white);
    for (const int side : {12, 16, 32, 64}) {
        const QImage image = icon.pixmap(side, side).toImage();
        EXPECT_EQ(image.width(), side);
        // Even at 12 pixels the icon must produce more inked pixels than its side length, and
        // every pixmap must have the requested width.
        EXPECT_GT(harness::inkCount(image, image.rect(), Qt::transparent, 40), side) << side;
    }
}

} // namespace
} // namespace vl
