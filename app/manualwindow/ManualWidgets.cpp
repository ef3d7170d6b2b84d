/*
 * Builds the small widgets manual pages are made of: rich-text labels whose link clicks pass a
 * scheme check before reaching the browser, ManualTextBlock factories that pick a theme font, an
 * HTML escaper, a row button that paints its own hover, press and focus states, and a painted fill
 * used for cards and hairlines. Each factory returns a new widget, parentless unless a parent is
 * passed, for the caller's layout to take.
 */
#include "app/manualwindow/ManualWidgets.h"

#include "app/manual/ManualNavigation.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QUrl>

namespace vl::manualview {

QLabel* textLabel(const QString& html, TextStyle style, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    label->setFont(Theme::font(style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Only text with links takes the pointer and the keyboard; the rest is no Tab stop.
    if (html.contains(QLatin1String("<a "))) {
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    } else {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setFocusPolicy(Qt::NoFocus);
    }
    // With this off, QLabel emits linkActivated instead of opening the link itself, so the check
    // below decides what opens.
    label->setOpenExternalLinks(false);
    // Links inside the text open web and mail addresses in the browser, and nothing else.
    QObject::connect(label, &QLabel::linkActivated, label, [](const QString& target) {
        // The scheme is compared lower-cased, so "HTTPS:" passes too; a target without a scheme,
        // such as a bare word, has an empty scheme and opens nothing.
        const QUrl url(target);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                              scheme == QLatin1String("mailto")))
            QDesktopServices::openUrl(url);
    });
    return label;
}

ManualTextBlock* textBlock(ManualTextBlock::Content content, TextStyle style, const QColor& colour,
                           FontWeight weight) {
    // The regular weight uses the style's own font; any other weight asks the theme for that
    // weight.
    const QFont font = weight == FontWeight::regular ? Theme::font(style) : Theme::font(style, weight);
    return new ManualTextBlock(std::move(content), font, colour);
}

ManualTextBlock* plainBlock(const QString& text, TextStyle style, const QColor& colour) {
    return textBlock(ManualTextBlock::Content::plain(text), style, colour);
}

QString escaped(const QString& text) {
    QString html;
    // Escaping goes one character at a time through ManualNavigation::appendEscaped; an empty text
    // gives an empty string.
    for (QChar c : text) ManualNavigation::appendEscaped(html, c);
    return html;
}

RowButton::RowButton() {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the enclosing layout ask this row for a height at a given width, so wrapped text in the
    // row's layout gets its full height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed draws the regular material, hovered only the thin one; an idle row paints nothing
    // but a possible focus ring.
    if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::material(isDown() ? Theme::Material::regular : Theme::Material::thin));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // The ring is inset 3 px so it stays inside the row's rectangle.
    if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(3, 3, -3, -3), 6);
}

bool RowButton::event(QEvent* event) {
    // WA_Hover makes Qt deliver these events; the repaint is needed because underMouse() changes
    // without any other update.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QAbstractButton::event(event);
}

void Fill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the left side is inset: hairline(10) starts 10 px in and runs to the right edge.
    const QRectF area = QRectF(rect()).adjusted(leftInset_, 0, 0, 0);
    // A radius of zero or less is a plain, unantialiased fill.
    if (radius_ <= 0) {
        painter.fillRect(area, colour_);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawRoundedRect(area, radius_, radius_);
}

QWidget* hairline(int leftInset) {
    auto* line = new Fill(Theme::separator(), 0, leftInset);
    line->setFixedHeight(1);
    return line;
}

} // namespace vl::manualview
