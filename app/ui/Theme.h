// The look every view is painted in: the colours that a desktop platform would otherwise give (the
// accent, the system yellow, orange, red, green and gray, the text styles' colours, translucent
// materials and the dark launch background), and the named text styles on the bundled font, so that
// pictures of views are the same on every machine. Views take colours and fonts from here, never
// literals. Main thread (fonts need the application object).
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QString>

namespace vl {

// The named text styles, from the largest to the smallest.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

// The weights a text style is drawn in.
enum class FontWeight { regular, medium, semibold, bold };

namespace Theme {

// The colours the platform would give, for a dark interface.
QColor accent();     // buttons that are on, selections, focus
QColor yellow();     // the spotlight ring, modules of your own
QColor orange();     // warnings
QColor red();        // destructive actions, errors
QColor green();      // success
QColor gray();       // the standard gray: modules without a family colour
QColor primaryText();    // text and symbols
QColor secondaryText();  // captions, value texts, secondary symbols
QColor tertiaryText();   // idle values, placeholders
QColor separator();      // hairlines between areas
QColor windowBackground();  // behind everything in a window
QColor controlBackground(); // fields, cards and wells

// Translucent fills over whatever lies below, thinnest first.
enum class Material { ultraThin, thin, regular, thick };
QColor material(Material material);
// The dark, opaque colour a window shows while it starts, and behind the flow canvas.
QColor launchBackground();

// The colours above as a palette for Qt's own widgets (fields, buttons, menus).
QPalette palette();

// The family of the bundled font.
QString fontFamily();
// Loads the bundled font into the application (once; later calls return the first answer). Empty
// on success, else why it failed (a missing file: scripts/setup installs the font's package). Call
// after the QGuiApplication exists.
QString loadFonts();
// The font of a text style, in logical pixels, in its own weight unless one is given. The bundled
// font's digits all have the same width, so value texts that change do not jitter.
QFont font(TextStyle style);
QFont font(TextStyle style, FontWeight weight);
// The style's size in logical pixels.
qreal fontSize(TextStyle style);
// "largeTitle", "caption2": the name of a text style, for galleries and tests.
const char* textStyleName(TextStyle style);
inline constexpr TextStyle allTextStyles[] = {
    TextStyle::largeTitle, TextStyle::title,   TextStyle::title2,      TextStyle::title3,
    TextStyle::headline,   TextStyle::body,    TextStyle::callout,     TextStyle::subheadline,
    TextStyle::footnote,   TextStyle::caption, TextStyle::caption2,
};

// The style sheet of a scroll bar inside a view (a table that scrolls sideways): a slim rounded
// handle in the tertiary text colour, the secondary under the pointer, on no track and with no
// arrows. Set on the bar itself.
QString scrollBarStyleSheet();

// The keyboard focus around a control: a ring in the accent colour, 3 logical pixels wide, just
// outside the rectangle, with the corner radius given (half the height for a circle or capsule).
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal cornerRadius);

} // namespace Theme

} // namespace vl
