/*
 * Builds the code card from one FaceSourceModel. show puts the model's text and toggle label into
 * the widgets, then starts or skips a height animation. place lays out the children from the
 * padding, the header height and shownCodeHeight_. paintEvent draws the rounded backdrop, the
 * symbol and the elided title. show, the animation handler and finishAnimation all write
 * shownCodeHeight_ and then call updateGeometry and place. heightForWidth ignores the width, so
 * the card's height depends only on the text and the expanded state.
 */
#include "app/ownmodules/FaceSourceView.h"

#include "app/ownmodules/ModuleOfYourOwnRow.h"
#include "app/ownmodules/ModuleSymbols.h"
#include "app/ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <cmath>

namespace vl {
namespace {

// Starts from the system fixed font, then prefers the listed families. The pixel size follows the
// theme's caption size, rounded to whole pixels.
QFont codeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(int(std::lround(Theme::fontSize(TextStyle::caption))));
    return font;
}

QFont headingFont() {
    return Theme::font(TextStyle::caption, FontWeight::semibold);
}

} // namespace

FaceSourceView::FaceSourceView(FaceSourceModel source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), code_(new QLabel), scroller_(new QScrollArea(this)),
      copy_(new QPushButton(QStringLiteral("Copy"), this)), toggle_(new QPushButton(this)),
      animation_(new QVariantAnimation(this)) {
    // A fixed vertical policy with height-for-width makes the parent layout ask heightForWidth,
    // which follows the animated code height, instead of stretching the card.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    code_->setFont(codeFont());
    // Plain text format keeps characters such as < in the code from being read as markup.
    code_->setTextFormat(Qt::PlainText);
    code_->setWordWrap(false);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    code_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    code_->setObjectName(QStringLiteral("faceCode"));
    QPalette palette = code_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.98f, 0.85f, 0.45f));
    palette.setColor(QPalette::Window, Qt::transparent);
    code_->setPalette(palette);
    code_->setAutoFillBackground(false);
    scroller_->setWidget(code_);
    // Not widget-resizable: the label keeps the size adjustSize gives it, so long lines stay
    // unwrapped and wider than the viewport.
    scroller_->setWidgetResizable(false);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->viewport()->setAutoFillBackground(false);
    scroller_->setAutoFillBackground(false);
    // Clears the backgrounds of the area and its viewport so the card's painted backdrop shows
    // behind the code.
    scroller_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    for (QPushButton* button : {copy_, toggle_}) {
        button->setFlat(true);
        button->setFont(Theme::font(TextStyle::caption));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: rgba(10,132,255,255); border: none; padding: 0;"
                                             " text-align: left; background: transparent; }"
                                             "QPushButton:hover { color: rgba(64,156,255,255); }"));
    }
    copy_->setObjectName(QStringLiteral("faceCode.copy"));
    copy_->setIcon(moduleSymbolIcon("doc.on.doc", QColor(10, 132, 255)));
    copy_->setIconSize(QSize(12, 12));
    toggle_->setObjectName(QStringLiteral("faceCode.toggle"));
    animation_->setDuration(animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step sets the code area's height and lays out again, so the card grows or
    // shrinks with it.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shownCodeHeight_ = value.toDouble();
        updateGeometry();
        place();
    });
    connect(copy_, &QPushButton::clicked, this, &FaceSourceView::copyToClipboard);
    connect(toggle_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    // The first show is not animated, since there is no earlier height to grow from.
    show(false);
}

void FaceSourceView::setSource(FaceSourceModel source) {
    source_ = std::move(source);
    // expanded_ is left as it was, and the new text appears without animation.
    show(false);
}

void FaceSourceView::setExpanded(bool expanded) {
    // An unchanged state returns early, so no animation restarts.
    if (expanded == expanded_) return;
    expanded_ = expanded;
    show(true);
}

void FaceSourceView::copyToClipboard() const {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(source_.code()));
}

void FaceSourceView::finishAnimation() {
    if (animation_->state() != QAbstractAnimation::Running) return;
    animation_->setCurrentTime(animation_->duration());
    animation_->stop();
    // The height is taken from the label itself, so the code area ends exactly at the text's size.
    shownCodeHeight_ = codeHeight();
    updateGeometry();
    place();
}

double FaceSourceView::headerHeight() const {
    return std::max(QFontMetricsF(headingFont()).height(), double(copy_->sizeHint().height()));
}

double FaceSourceView::codeHeight() const {
    return code_->sizeHint().height();
}

void FaceSourceView::show(bool animated) {
    // Read while the label still holds the old text: this is the animation's start height.
    const double before = codeHeight();
    code_->setText(QString::fromStdString(source_.shownText(expanded_)));
    // Resizes the label to its new text, so the scroll area's content and codeHeight match it.
    code_->adjustSize();
    toggle_->setVisible(source_.hasToggle());
    toggle_->setText(QString::fromStdString(source_.toggleText(expanded_)));
    setAccessibleName(QString::fromStdString(source_.title()));
    const double after = codeHeight();
    // Any running animation stops here; the new one starts from the old text's full height, not
    // from the height shown mid-animation.
    animation_->stop();
    // Example: expanding a 10-line listing animates from the height of 7 lines (6 lines plus the
    // ellipsis line) to the height of 10 lines over 250 ms.
    if (animated && before != after) {
        animation_->setStartValue(before);
        animation_->setEndValue(after);
        animation_->start();
    } else {
        shownCodeHeight_ = after;
    }
    updateGeometry();
    place();
    update();
}

int FaceSourceView::heightForWidth(int) const {
    // Padding above and below, the header row, a gap, then the code at its current animated
    // height. The toggle row adds another gap and the button's height. The total is rounded up so
    // no fraction of the card is cut off.
    double height = padding * 2 + headerHeight() + rowSpacing + shownCodeHeight_;
    if (source_.hasToggle()) height += rowSpacing + toggle_->sizeHint().height();
    return int(std::ceil(height));
}

QSize FaceSourceView::sizeHint() const {
    // 360 is the preferred width; the height comes from heightForWidth, which does not use the
    // width.
    return {360, heightForWidth(360)};
}

void FaceSourceView::resizeEvent(QResizeEvent*) {
    place();
}

void FaceSourceView::place() {
    // The inner width is never negative, even for a card narrower than the two paddings.
    const double inner = std::max(0.0, width() - 2 * padding);
    const QSize copy = copy_->sizeHint();
    const double header = headerHeight();
    // Copy sits against the right edge, centred vertically in the header row.
    copy_->setGeometry(QRectF(padding + inner - copy.width(), padding + (header - copy.height()) / 2, copy.width(),
                              copy.height())
                           .toRect());
    const double top = padding + header + rowSpacing;
    // The scroll area is exactly the animated height, so while the card grows it clips the label's
    // lower lines.
    scroller_->setGeometry(QRectF(padding, top, inner, shownCodeHeight_).toRect());
    if (source_.hasToggle()) {
        const QSize toggle = toggle_->sizeHint();
        // The toggle follows the code area, so it moves down or up as the animation runs.
        toggle_->setGeometry(QRectF(padding, top + shownCodeHeight_ + rowSpacing, toggle.width(), toggle.height()).toRect());
    }
}

void FaceSourceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, QColor(0, 0, 0, int(0.25 * 255)));
    const double header = headerHeight();
    const double side = Theme::fontSize(TextStyle::caption);
    paintModuleSymbol(painter, "chevron.left.forwardslash.chevron.right",
                      QRectF(padding, padding + (header - side) / 2, side, side), Theme::secondaryText(),
                      IconWeight::semibold);
    painter.setFont(headingFont());
    painter.setPen(Theme::secondaryText());
    const double left = padding + side + 5;
    // The title gets the space from after the symbol to 8 px before the Copy button, as placed by
    // place. It is elided to that width, so a long name ends in an ellipsis instead of running
    // under Copy.
    const double room = std::max(0.0, copy_->geometry().left() - 8 - left);
    painter.drawText(QRectF(left, padding, room, header), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(headingFont()).elidedText(QString::fromStdString(source_.title()), Qt::ElideRight, room));
}

} // namespace vl
