/*
 * Three widgets painted by hand with the Theme's colours and fonts and paintIcon. ShellButton is a
 * toolbar button: a symbol, an optional title, and a fill that shows the checked, pressed or
 * hovered state. ListenAsBadge follows the AudioHost's Listen As monitor, hides itself while no
 * label applies, and turns the monitor off when clicked. StandInPane centres a title and a wrapped
 * line on the window background.
 */
#include "app/shell/ShellWidgets.h"

#include "app/audio/AudioHost.h"
#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vl {

namespace {

// Shared by sizeHint and paintEvent, so that the measured width and the drawn layout agree.
constexpr double symbolSize = 16;
constexpr double buttonHeight = 28;
constexpr double sidePadding = 8;

} // namespace

// ---- ShellButton ----------------------------------------------------------------------------------

ShellButton::ShellButton(Icon icon, const QString& title, bool showsTitle, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), showsTitle_(showsTitle) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // With tab focus only, a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void ShellButton::setIcon(Icon icon) {
    if (icon == icon_) return;
    icon_ = icon;
    update();
}

void ShellButton::setTitle(const QString& title) {
    // The width depends on the text while the title shows, so a changed title also updates the
    // geometry.
    if (title == text()) return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize ShellButton::sizeHint() const {
    double width = symbolSize + 2 * sidePadding;
    // Example: without a title the width is 16 + 2 × 8 = 32; a title whose text measures 50 adds 6
    // + 50, giving 88. The height is always 28.
    if (showsTitle_) width += 6 + QFontMetricsF(Theme::font(TextStyle::callout, FontWeight::medium)).horizontalAdvance(text());
    return {int(std::ceil(width)), int(buttonHeight)};
}

void ShellButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = isCheckable() && isChecked();
    // A disabled button gets no fill. Otherwise the checked state wins with accent at 0.28, then
    // pressed at 0.16, then hovered at 0.08 of the primary text colour.
    if (isEnabled() && (on || isDown() || hovered_)) {
        QColor fill = on ? Theme::accent() : Theme::primaryText();
        fill.setAlphaF(on ? 0.28f : (isDown() ? 0.16f : 0.08f));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(area, 6, 6);
    }
    // The later lines override the earlier ones, so disabled beats hover, and hover beats the
    // checked or unchecked ink.
    QColor ink = on ? Theme::primaryText() : Theme::secondaryText();
    if (hovered_ && isEnabled()) ink = Theme::primaryText();
    if (!isEnabled()) ink = Theme::tertiaryText();
    const double top = (height() - symbolSize) / 2;
    paintIcon(painter, icon_, QRectF(sidePadding, top, symbolSize, symbolSize), ink, {}, IconWeight::semibold);
    if (showsTitle_) {
        painter.setFont(Theme::font(TextStyle::callout, FontWeight::medium));
        painter.setPen(ink);
        // The text starts after the symbol and the same 6 gap that sizeHint counts; the
        // rectangle's extra width is clipped by the widget.
        painter.drawText(QRectF(sidePadding + symbolSize + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    if (hasFocus()) Theme::paintFocusRing(painter, area, 6);
}

void ShellButton::enterEvent(QEnterEvent* event) {
    // hovered_ is kept by hand because paintEvent reads it for both the fill and the ink.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShellButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- ListenAsBadge ------------------------------------------------------------------------------

ListenAsBadge::ListenAsBadge(AudioHost& audio, QWidget* parent) : QAbstractButton(parent), audio_(audio) {
    setObjectName(QStringLiteral("listenAsBadge"));
    setCursor(Qt::PointingHandCursor);
    // Once the host reports the change, follow sees an empty label and hides the badge.
    connect(this, &QAbstractButton::clicked, this, [this] { audio_.setListenAs(EngineMixer::Monitor::off); });
    connect(&audio, &AudioHost::listenAsChanged, this, &ListenAsBadge::follow);
    follow();
}

QString ListenAsBadge::label() const {
    switch (audio_.listenAs()) {
    case EngineMixer::Monitor::phone: return QStringLiteral("\U0001F4F1 Phone");
    case EngineMixer::Monitor::laptop: return QStringLiteral("\U0001F4BB Laptop");
    // Every monitor other than phone or laptop, off included, yields an empty label, and an empty
    // label hides the badge.
    default: return {};
    }
}

void ListenAsBadge::follow() {
    const QString shown = label();
    setText(shown);
    setAccessibleName(shown.isEmpty() ? QString() : QStringLiteral("Listening as ") + shown + QStringLiteral(". Turn off"));
    setVisible(!shown.isEmpty());
    // Sized to its hint and raised above its siblings only while it shows; its position is set by
    // whoever places it.
    if (!shown.isEmpty()) {
        resize(sizeHint());
        raise();
    }
    updateGeometry();
    update();
}

QSize ListenAsBadge::sizeHint() const {
    // The symbol stands for the emoji, which the bundled font lacks: the word keeps its place beside it.
    const QString word = text().section(QLatin1Char(' '), 1);
    const double width = QFontMetricsF(Theme::font(TextStyle::callout, FontWeight::semibold)).horizontalAdvance(word);
    // Width is 12 padding, 14 icon, 6 gap, the word and 12 padding; height is 1.3 times the
    // callout size plus 12.
    return {int(std::ceil(12 + 14 + 6 + width + 12)), int(std::ceil(Theme::fontSize(TextStyle::callout) * 1.3 + 12))};
}

void ListenAsBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::yellow();
    fill.setAlphaF(0.9f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);
    // The laptop monitor draws the window symbol; any other monitor draws the speaker.
    const Icon icon = audio_.listenAs() == EngineMixer::Monitor::laptop ? Icon::macwindow : Icon::speakerWave2Fill;
    paintIcon(painter, icon, QRectF(12, (height() - 14) / 2.0, 14, 14), Qt::black, {}, IconWeight::semibold);
    painter.setFont(Theme::font(TextStyle::callout, FontWeight::semibold));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(12 + 14 + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text().section(QLatin1Char(' '), 1));
}

// ---- StandInPane --------------------------------------------------------------------------------

StandInPane::StandInPane(QString title, QString line, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), line_(std::move(line)) {
    setAccessibleName(title_);
    setAccessibleDescription(line_);
}

void StandInPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Theme::windowBackground());
    const QRectF area = QRectF(rect()).adjusted(16, 0, -16, 0);
    const QFontMetricsF titleMetrics(Theme::font(TextStyle::headline));
    const QFontMetricsF lineMetrics(Theme::font(TextStyle::callout));
    // The wrapped line is measured first, so that the title and the line can be centred as one
    // block.
    const QRectF lineBox = lineMetrics.boundingRect(area, Qt::AlignHCenter | Qt::TextWordWrap, line_);
    const double total = titleMetrics.height() + 6 + lineBox.height();
    // The block is the title's height, a gap of 6 and the line's wrapped height, centred
    // vertically in the pane.
    const double top = (height() - total) / 2;
    painter.setFont(Theme::font(TextStyle::headline));
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRectF(area.left(), top, area.width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, area.width()));
    painter.setFont(Theme::font(TextStyle::callout));
    painter.setPen(Theme::tertiaryText());
    painter.drawText(QRectF(area.left(), top + titleMetrics.height() + 6, area.width(), lineBox.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, line_);
}

} // namespace vl
