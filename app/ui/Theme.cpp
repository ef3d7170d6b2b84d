/*
 * Holds the fixed dark look as plain functions: fixed RGB colours and white at set opacities for
 * the text colours, a palette built from those for Qt's own widgets, the pixel sizes and weights
 * of the text styles on the Roboto family, a scroll bar style sheet and a focus ring painter.
 * Nothing is kept between calls except the result of loadFonts, which is worked out once, so each
 * call builds a fresh QColor, QFont or QString. loadFonts registers the font files and, only when
 * every one of them loads, makes the body style the application font. font() can be called before
 * that, but it then names a family Qt may not have, and Qt picks a substitute.
 */
#include "app/ui/Theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainterPath>
#include <QStringList>

namespace vl::Theme {

namespace {

// Roboto (Apache License 2.0), from Debian's fonts-roboto-unhinted, which scripts/setup installs.
const char* const fontFolder = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/";
// Each name is joined to fontFolder by loadFonts. A missing or unreadable file is reported there
// and leaves the application font unchanged. font() only asks for Normal, Medium and Bold weights.
const char* const fontFiles[] = {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf", "Roboto-Italic.ttf"};

QColor white(qreal opacity) {
    QColor colour(255, 255, 255);
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

QColor accent() { return {10, 132, 255}; }
QColor yellow() { return {255, 214, 10}; }
QColor orange() { return {255, 159, 10}; }
QColor red() { return {255, 69, 58}; }
QColor green() { return {48, 209, 88}; }
QColor gray() { return {142, 142, 147}; }
QColor primaryText() { return white(0.88); }
QColor secondaryText() { return white(0.55); }
QColor tertiaryText() { return white(0.28); }
QColor separator() { return white(0.1); }
QColor windowBackground() { return {30, 31, 35}; }
QColor controlBackground() { return {44, 45, 50}; }

// The same dark grey for every material; only the alpha differs, rising from 0.45 to 0.88 as the
// material thickens. A value outside the four cases keeps QColor's default alpha, so the colour
// stays opaque.
QColor material(Material material) {
    QColor colour(38, 39, 44);
    switch (material) {
    case Material::ultraThin: colour.setAlphaF(0.45f); break;
    case Material::thin: colour.setAlphaF(0.6f); break;
    case Material::regular: colour.setAlphaF(0.75f); break;
    case Material::thick: colour.setAlphaF(0.88f); break;
    }
    return colour;
}

QColor launchBackground() { return {14, 15, 19}; }

// Starts from a default QPalette, so any role not set here keeps Qt's own value. The colours are
// set for all groups first, and the loop at the end then overrides only the three text roles in
// the Disabled group.
QPalette palette() {
    QPalette palette;
    const QColor text = primaryText(), dim = tertiaryText();
    palette.setColor(QPalette::Window, windowBackground());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, controlBackground());
    // lighter(110) gives a colour about 10% brighter than the window background, a faint contrast
    // for alternate rows.
    palette.setColor(QPalette::AlternateBase, windowBackground().lighter(110));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, dim);
    palette.setColor(QPalette::Button, controlBackground());
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent());
    palette.setColor(QPalette::ToolTipBase, controlBackground());
    palette.setColor(QPalette::ToolTipText, text);
    // Light, Midlight and Mid are spread around the control background, lighter at 140 and 120 and
    // darker at 120, so that bevels Qt's styles draw from them stay near the controls' own colour.
    palette.setColor(QPalette::Light, controlBackground().lighter(140));
    palette.setColor(QPalette::Midlight, controlBackground().lighter(120));
    palette.setColor(QPalette::Mid, controlBackground().darker(120));
    palette.setColor(QPalette::Dark, launchBackground());
    palette.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dim);
    return palette;
}

QString fontFamily() { return QStringLiteral("Roboto"); }

QString loadFonts() {
    // The lambda runs once, on the first call, under C++'s rules for initialising a local static.
    // Later calls return that same text even if the files appear afterwards. Each problem names
    // its path, and the problems are joined with "; ", so an empty result means that every file
    // loaded.
    static const QString failure = [] {
        QStringList problems;
        for (const char* file : fontFiles) {
            const QString path = QString::fromLatin1(fontFolder) + QString::fromLatin1(file);
            if (!QFile::exists(path)) {
                problems << path + QStringLiteral(" is missing (scripts/setup installs fonts-roboto-unhinted)");
                continue;
            }
            // addApplicationFont returns -1 when Qt cannot read the file as a font; a file that
            // exists but is not a font lands here.
            if (QFontDatabase::addApplicationFont(path) < 0) problems << path + QStringLiteral(" did not load");
        }
        // Only a full set changes the application font, so a partial load leaves Qt's default font
        // in place.
        if (problems.isEmpty()) QGuiApplication::setFont(font(TextStyle::body));
        return problems.join(QStringLiteral("; "));
    }();
    return failure;
}

// Sizes in pixels, not points. The final return catches a value outside the enum and gives it the
// body size.
qreal fontSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 11;
    case TextStyle::caption: return 11;
    case TextStyle::caption2: return 10;
    }
    return 13;
}

// Only headline defaults to bold; every other style is drawn regular unless the caller passes a
// weight.
QFont font(TextStyle style) {
    return font(style, style == TextStyle::headline ? FontWeight::bold : FontWeight::regular);
}

QFont font(TextStyle style, FontWeight weight) {
    QFont font(fontFamily());
    // setPixelSize takes whole pixels, so the size is truncated; every size in the table is
    // already whole.
    font.setPixelSize(int(fontSize(style)));
    // The bundled family has no semibold cut; its medium stands in for it.
    switch (weight) {
    case FontWeight::regular: font.setWeight(QFont::Normal); break;
    case FontWeight::medium:
    case FontWeight::semibold: font.setWeight(QFont::Medium); break;
    case FontWeight::bold: font.setWeight(QFont::Bold); break;
    }
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The empty string comes back only for a value outside the enum.
const char* textStyleName(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle: return "largeTitle";
    case TextStyle::title: return "title";
    case TextStyle::title2: return "title2";
    case TextStyle::title3: return "title3";
    case TextStyle::headline: return "headline";
    case TextStyle::body: return "body";
    case TextStyle::callout: return "callout";
    case TextStyle::subheadline: return "subheadline";
    case TextStyle::footnote: return "footnote";
    case TextStyle::caption: return "caption";
    case TextStyle::caption2: return "caption2";
    }
    return "";
}

namespace {

// The alpha is written with two decimals and the channels as integers. For example, tertiaryText
// gives rgba(255, 255, 255, 0.28).
QString cssColour(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 2);
}

} // namespace

// Both colours are filled in by one arg call, so text produced for %1 is never scanned for %2.
// Zero-sized add-line and sub-line remove the arrow buttons, and add-page and sub-page without a
// background leave no track.
QString scrollBarStyleSheet() {
    return QStringLiteral("QScrollBar { background: transparent; border: none; }"
                          "QScrollBar:horizontal { height: 11px; margin: 4px 2px 1px 2px; }"
                          "QScrollBar:vertical { width: 11px; margin: 2px 1px 2px 4px; }"
                          "QScrollBar::handle { background: %1; border-radius: 3px; }"
                          "QScrollBar::handle:horizontal { min-width: 32px; }"
                          "QScrollBar::handle:vertical { min-height: 32px; }"
                          "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(cssColour(tertiaryText()), cssColour(secondaryText()));
}

// The painter's state is saved and restored, so the caller's pen, brush and hints come back
// afterwards. The 3-pixel pen is centred on its path, so pushing the rectangle out by 1.5 puts the
// ring's inner edge exactly on rect. The radius grows by the same 1.5 so the ring stays
// concentric: a radius of 6 is drawn at 7.5.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal cornerRadius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = accent();
    ring.setAlphaF(0.85f);
    painter.setPen(QPen(ring, 3));
    painter.setBrush(Qt::NoBrush);
    const QRectF outside = rect.adjusted(-1.5, -1.5, 1.5, 1.5);
    painter.drawRoundedRect(outside, cornerRadius + 1.5, cornerRadius + 1.5);
    painter.restore();
}

} // namespace vl::Theme
