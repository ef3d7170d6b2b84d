/*
 * Builds and paints the floating tutorial card from the runner's current phase. rebuild runs on
 * construction and on every changed signal from the runner. It discards the previous row buttons,
 * Listen button and text blocks, then recreates them from TutorialCardText. layoutContent places
 * the blocks, done label, buttons, progress bar and Listen button, and stores the height that
 * heightForWidth and cardRect read. paintEvent and accessibleElements both use those same
 * rectangles. While the card is shown, a 250 ms single-shot timer re-arms itself after each tick
 * so the runner keeps checking its goal; hiding the card cancels it.
 */
#include "app/tutorials/TutorialCard.h"

#include "app/manual/InlineMarkdown.h"
#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialCardText.h"
#include "app/ui/CardButton.h"
#include "app/ui/Icons.h"
#include "app/ui/SoftShadow.h"
#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <algorithm>
#include <chrono>

namespace vl {

namespace {

// Card metrics in pixels: inner padding, the gap between stacked rows, the corner radius, the
// height of a plain button row, the side of the round Listen button (which is also a step row's
// height), and the progress bar's width.
constexpr qreal padding = 14, spacing = 10, cornerRadius = 18, rowHeight = 28, listenSize = 34, progressWidth = 70;

// Passed as plain ints through addButton; makeButton treats any value other than the first four as
// closer.
enum ButtonStyle { prominent, bordered, plain, listen, closer };

// The colour is taken by value, so the caller's colour is left untouched; alpha runs from 0 to 1,
// so 0.5 gives a half-transparent copy.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// A card button in the tutorial card's sizes.
CardButton* makeButton(const QString& title, int style, QWidget* parent) {
    switch (style) {
    case prominent: return new CardButton(CardButton::Style::prominent, title, parent);
    case bordered: return new CardButton(CardButton::Style::bordered, title, parent);
    case plain: return new CardButton(CardButton::Style::plain, title, parent);
    // Only this style carries an icon; it starts as play, and rebuild sets stop instead while the
    // runner is listening.
    case listen: return new CardButton(CardButton::Style::round, title, parent, Icon::playFill);
    default: return new CardButton(CardButton::Style::closer, title, parent);
    }
}


// The graduation cap of the header.
void paintCap(QPainter& painter, const QRectF& box, const QColor& colour) {
    // Saving and restoring keeps the pen, brush and render hint set here from leaking into the
    // rest of paintEvent.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Every point is a fraction of the box, so the cap scales with the box it is given; for a
    // 16-high box, the board's top point sits at y + 1.92.
    const qreal w = box.width(), h = box.height(), x = box.left(), y = box.top();
    QPainterPath board;
    // The board is a flat diamond: top centre, right edge, bottom centre and left edge, between
    // 12% and 64% of the height.
    board.moveTo(x + w * 0.5, y + h * 0.12);
    board.lineTo(x + w, y + h * 0.38);
    board.lineTo(x + w * 0.5, y + h * 0.64);
    board.lineTo(x, y + h * 0.38);
    board.closeSubpath();
    painter.drawPath(board);
    // The crown hangs under the board; its lower edge bows down through a quadratic curve, and its
    // top dips to 68% in the middle.
    QPainterPath crown;
    crown.moveTo(x + w * 0.2, y + h * 0.52);
    crown.lineTo(x + w * 0.2, y + h * 0.78);
    crown.quadTo(x + w * 0.5, y + h * 0.98, x + w * 0.8, y + h * 0.78);
    crown.lineTo(x + w * 0.8, y + h * 0.52);
    crown.lineTo(x + w * 0.5, y + h * 0.68);
    crown.closeSubpath();
    painter.drawPath(crown);
    painter.setPen(QPen(colour, 1.2));
    // The tassel is a thin 1.2-wide stroke near the right edge, drawn with the pen after the
    // filled shapes.
    painter.drawLine(QPointF(x + w * 0.92, y + h * 0.4), QPointF(x + w * 0.92, y + h * 0.75));
    painter.restore();
}

} // namespace

// One text paragraph of the card: its laid-out document, the rectangle that layoutContent gives
// it, and the identifier and plain text reported to assistive technology in place of the HTML.
struct TutorialCard::Block {
    QTextDocument document;
    QRectF rect;
    QString identifier;
    QString plain;
};

// When readInlineMarkdown gives nothing, the whole string is escaped and shown literally.
// Otherwise each run's text is escaped before tags are added, so a "<" in the text cannot open a
// tag. The tags nest with code innermost and strike outermost; a strong, emphasised run becomes
// <b><i>text</i></b>.
QString TutorialCard::richText(const std::string& text) {
    const std::optional<std::vector<InlineRun>> runs = readInlineMarkdown(text);
    if (!runs) return QString::fromStdString(text).toHtmlEscaped();
    QString html;
    for (const InlineRun& run : *runs) {
        QString part = QString::fromStdString(run.text).toHtmlEscaped();
        if (run.code) part = "<code>" + part + "</code>";
        if (run.emphasis) part = "<i>" + part + "</i>";
        if (run.strong) part = "<b>" + part + "</b>";
        if (run.strike) part = "<s>" + part + "</s>";
        html += part;
    }
    return html;
}

// The runner is held through a QPointer, so every later use checks that it still exists. The close
// button is the only child made here; rebuild runs at once, so the card has content and a height
// before it is first shown.
TutorialCard::TutorialCard(BuiltInTutorialRunner& runner, TutorialContext context, std::function<void()> close,
                           std::function<void(const std::string&)> startTutorial, Clock& clock, QWidget* parent)
    : QWidget(parent), runner_(&runner), context_(std::move(context)), close_(std::move(close)),
      startTutorial_(std::move(startTutorial)), clock_(clock) {
    setObjectName("tutorialCard");
    setAccessibleName(QStringLiteral("Tutorial"));
    // Leaves the area outside the rounded card and its shadow transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    // The height is fixed for a given width but depends on it, because the text blocks wrap to the
    // card's width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    closeButton_ = makeButton(QString(), closer, this);
    closeButton_->setObjectName("tutorialClose");
    closeButton_->setAccessibleName(QStringLiteral("Close the tutorial"));
    // The phrase is stopped before the owner's close callback runs, so nothing keeps playing from
    // a tutorial being closed.
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (runner_) runner_->stopListening();
        if (close_) close_();
    });
    // Any change of the runner rebuilds the whole content rather than patching it.
    connect(&runner, &BuiltInTutorialRunner::changed, this, [this] { rebuild(); });
    rebuild();
}

TutorialCard::~TutorialCard() = default;

// The button is named by its identifier and announced by its title. layoutContent places the
// buttons left to right in the order they are added here.
QAbstractButton* TutorialCard::addButton(const QString& title, const QString& identifier, int style,
                                         std::function<void()> action) {
    auto* button = makeButton(title, style, this);
    button->setObjectName(identifier);
    button->setAccessibleName(title);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    button->show();
    rowButtons_.push_back(button);
    return button;
}

// deleteLater defers destruction to the event loop, while hide removes the old buttons from view
// at once. The close button is kept across rebuilds; everything else that depends on the phase is
// recreated.
void TutorialCard::rebuild() {
    for (QAbstractButton* button : rowButtons_) {
        button->hide();
        button->deleteLater();
    }
    rowButtons_.clear();
    if (listenButton_ != nullptr) {
        listenButton_->hide();
        listenButton_->deleteLater();
        listenButton_ = nullptr;
    }
    // The Blocks are owned through unique_ptr, so clearing frees their documents.
    blocks_.clear();
    doneLabel_.clear();
    progressShown_ = false;
    // With the runner gone, nothing is recreated and no layout runs; heading_ keeps its previous
    // value.
    if (!runner_) return;
    BuiltInTutorialRunner* runner = runner_;
    // The next-tutorial offer is asked for only when the owner gave a startTutorial callback.
    const TutorialCardText text = TutorialCardText::of(*runner, bool(startTutorial_));
    heading_ = QString::fromStdString(text.heading);

    // A zero document margin makes the block's rectangle match its text. The font and colour come
    // from the document defaults and a body style, so the HTML from richText inherits them.
    const auto addBlock = [this](const QString& html, TextStyle style, FontWeight weight, const QColor& colour,
                                 const QString& identifier, const QString& plain) {
        auto block = std::make_unique<Block>();
        block->document.setDocumentMargin(0);
        block->document.setDefaultFont(Theme::font(style, weight));
        block->document.setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(colour.name()));
        block->document.setHtml("<body>" + html + "</body>");
        block->identifier = identifier;
        block->plain = plain;
        blocks_.push_back(std::move(block));
    };
    const QString title = QString::fromStdString(text.title);
    const QString body = QString::fromStdString(text.body);
    using Phase = BuiltInTutorialRunner::Phase;
    // Each button lambda captures this weak pointer, so a click after the runner is destroyed does
    // nothing.
    QPointer<BuiltInTutorialRunner> weak(runner);
    switch (runner->phase()) {
    case Phase::offer:
        // Titles and bodies outside the step phase are escaped as plain text; only a step's body
        // goes through richText.
        addBlock(title.toHtmlEscaped(), TextStyle::headline, FontWeight::semibold, Theme::primaryText(), "tutorialTitle", title);
        addBlock(body.toHtmlEscaped(), TextStyle::callout, FontWeight::regular, Theme::secondaryText(), "tutorialBlurb", body);
        addButton("Start", "tutorialStart", prominent, [weak] { if (weak) weak->start(); });
        addButton("Not now", "tutorialNotNow", bordered, [this] { if (close_) close_(); });
        break;
    case Phase::resume:
        addBlock(title.toHtmlEscaped(), TextStyle::headline, FontWeight::semibold, Theme::primaryText(), "tutorialTitle", title);
        addBlock(body.toHtmlEscaped(), TextStyle::callout, FontWeight::regular, Theme::secondaryText(), "tutorialResumeText", body);
        addButton("Carry on", "tutorialResume", prominent, [weak] { if (weak) weak->resume(); });
        addButton("Start again", "tutorialRestart", bordered, [weak] { if (weak) weak->start(); });
        break;
    case Phase::step: {
        // Assistive technology gets the mark-up-free text from inlinePlainText, not the HTML.
        addBlock(richText(text.body), TextStyle::callout, FontWeight::regular, Theme::primaryText(), "tutorialStep",
                 QString::fromStdString(inlinePlainText(text.body)));
        using Controls = TutorialCardText::Controls;
        const auto next = [weak] { if (weak) weak->next(); };
        // With done, Next is bordered; with alreadyDone or next it is prominent; showMeAndSkip
        // gives two buttons and no label.
        switch (text.controls) {
        case Controls::done:
            doneLabel_ = QStringLiteral("Done");
            addButton("Next", "tutorialNext", bordered, next);
            break;
        case Controls::alreadyDone:
            doneLabel_ = QStringLiteral("Already done");
            addButton("Next", "tutorialNext", prominent, next);
            break;
        case Controls::next: addButton("Next", "tutorialNext", prominent, next); break;
        case Controls::showMeAndSkip:
            addButton("Show me", "tutorialShowMe", bordered, [weak] { if (weak) weak->showMe(); });
            addButton("Skip", "tutorialSkip", plain, next);
            break;
        }
        // The Listen button is kept apart from rowButtons_ because layoutContent pins it to the
        // right edge. Its name and symbol reflect isListening when rebuild runs and change only on
        // the next rebuild.
        if (text.listen) {
            auto* button = makeButton(QString(), listen, this);
            button->setObjectName("tutorialListen");
            button->setAccessibleName(runner->isListening() ? QStringLiteral("Stop") : QStringLiteral("Listen"));
            button->setAccessibleDescription(QStringLiteral("Plays a few notes on the sound as it is now."));
            button->setToolTip(QStringLiteral("Plays a few notes on the sound as it is now."));
            button->setSymbol(runner->isListening() ? Icon::stopFill : Icon::playFill);
            connect(button, &QAbstractButton::clicked, this, [weak] { if (weak) weak->toggleListening(); });
            button->show();
            listenButton_ = button;
        }
        // A step row is made listenSize tall by layoutContent and gets a progress bar; the other
        // phases use rowHeight.
        progressShown_ = true;
        progress_ = text.progress;
        progressOf_ = text.progressOf;
        break;
    }
    case Phase::done: {
        addBlock(title.toHtmlEscaped(), TextStyle::headline, FontWeight::semibold, Theme::primaryText(), "tutorialFinished", title);
        addBlock(body.toHtmlEscaped(), TextStyle::callout, FontWeight::regular, Theme::secondaryText(), "tutorialMore", body);
        // The button appears only when the text offers a next tutorial and Tutorial::next finds
        // one. Its id is captured by value for the startTutorial callback.
        if (text.nextTutorial)
            if (const Tutorial* next = Tutorial::next(runner->tutorial().id))
                addButton("Next: " + QString::fromStdString(*text.nextTutorial), "tutorialNextTutorial", prominent,
                          [this, id = next->id] { if (startTutorial_) startTutorial_(id); });
        addButton("Close", "tutorialCloseDone", bordered, [this] { if (close_) close_(); });
        break;
    }
    }
    // Layout runs before updateGeometry so heightForWidth already reports the new contentHeight_
    // when the parent layout asks.
    layoutContent();
    updateGeometry();
    update();
}

BuiltInTutorialRunner* TutorialCard::runner() const { return runner_.data(); }

// The width is the widget's width less both side margins, clamped to 200..560: a 400-wide widget
// gives 380, a 1000-wide one gives 560. The height is the last contentHeight_ from layoutContent.
QRectF TutorialCard::cardRect() const {
    const qreal cardWidth = std::min<qreal>(std::max(width() - 2 * sideMargin, 200), maximumCardWidth);
    return QRectF(sideMargin, topMargin, cardWidth, contentHeight_);
}

// Lays out top to bottom: header, text blocks, then one row with the done label and buttons from
// the left and the progress bar and Listen button from the right. It repeats cardRect's width
// formula so both agree.
void TutorialCard::layoutContent() {
    const qreal cardWidth = std::min<qreal>(std::max(width() - 2 * sideMargin, 200), maximumCardWidth);
    const qreal inner = cardWidth - 2 * padding;
    const qreal left = sideMargin + padding;
    qreal y = topMargin + padding;
    // The header is one caption line tall; paintEvent sizes the cap to the same height.
    const qreal headerHeight = QFontMetricsF(Theme::font(TextStyle::caption, FontWeight::semibold)).height();
    headerRect_ = QRectF(left, y, inner, headerHeight);
    // The close button's 44-point tap area hangs over the row without making it taller.
    closeButton_->setGeometry(int(sideMargin + cardWidth - 44), int(y + headerHeight / 2 - 22), 44, 44);
    closeButton_->raise();
    y += headerHeight + spacing;
    for (const auto& block : blocks_) {
        // The text width must be set before size() so the height reflects wrapping at this width.
        block->document.setTextWidth(inner);
        const qreal height = block->document.size().height();
        block->rect = QRectF(left, y, inner, height);
        y += height + spacing;
    }
    // A step row is 34 high to fit the round Listen button, and 28 otherwise; buttons are centred
    // within it.
    const bool stepRow = progressShown_;
    const qreal row = stepRow ? listenSize : rowHeight;
    qreal x = left;
    doneRect_ = QRectF();
    if (!doneLabel_.isEmpty()) {
        const QFontMetricsF metrics(Theme::font(TextStyle::callout, FontWeight::semibold));
        // The first 20 leaves room for the 16-wide check icon and a gap; paintEvent draws the text
        // from that offset.
        doneRect_ = QRectF(x, y, 20 + metrics.horizontalAdvance(doneLabel_), row);
        x += doneRect_.width() + 10;
    }
    for (QAbstractButton* button : rowButtons_) {
        const QSize size = button->sizeHint();
        // Each button sits at its own size hint, centred vertically: a 24-high button in a 34 row
        // starts 5 below the row's top.
        button->setGeometry(int(x), int(y + (row - size.height()) / 2), size.width(), size.height());
        x += size.width() + 8;
    }
    qreal right = left + inner;
    progressRect_ = QRectF();
    if (stepRow) {
        // The bar is 6 high and centred on the row: y + row/2 - 3.
        progressRect_ = QRectF(right - progressWidth, y + row / 2 - 3, progressWidth, 6);
        right -= progressWidth + 10;
    }
    if (listenButton_ != nullptr) listenButton_->setGeometry(int(right - listenSize), int(y), int(listenSize), int(listenSize));
    y += row + padding;
    // The height is measured from topMargin, including the bottom padding, and rounded up;
    // heightForWidth adds the outer margins back.
    contentHeight_ = int(std::ceil(y - topMargin));
}

// The width argument is ignored; the answer is the height from the last layout, at the widget's
// current width.
int TutorialCard::heightForWidth(int) const { return topMargin + contentHeight_ + bottomMargin; }

// Prefers the widest card: 560 + 2 × 10 = 580.
QSize TutorialCard::sizeHint() const { return QSize(maximumCardWidth + 2 * sideMargin, heightForWidth(width())); }

// Rewraps the text blocks and replaces the buttons at the new width.
void TutorialCard::resizeEvent(QResizeEvent*) { layoutContent(); }

void TutorialCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // The shadow: black at 0.4 spread over 12, 4 down.
    paintSoftShadow(painter, card, cornerRadius, 12, QPointF(0, 4), 0.4);
    painter.setPen(Qt::NoPen);
    // An opaque window-coloured fill goes first, so the translucent material drawn over it does
    // not show what lies behind the card.
    painter.setBrush(Theme::windowBackground());
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
    painter.setBrush(Theme::material(Theme::Material::thick));
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
    painter.setPen(QPen(withAlpha(Theme::yellow(), 0.5), 1));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half a pixel puts the 1-wide border on whole pixels inside the card's edge.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);

    // The header: the cap and what the tutorial is doing, in yellow.
    const QFont caption = Theme::font(TextStyle::caption, FontWeight::semibold);
    const qreal capSize = QFontMetricsF(caption).height();
    paintCap(painter, QRectF(headerRect_.left(), headerRect_.top(), capSize, capSize), Theme::yellow());
    painter.setPen(Theme::yellow());
    painter.setFont(caption);
    // The heading starts 6 after the cap and stops 44 short of the right edge, leaving the close
    // button's area free; longer headings are elided.
    const QRectF headingRect = headerRect_.adjusted(capSize + 6, 0, -44, 0);
    painter.drawText(headingRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(caption).elidedText(heading_, Qt::ElideRight, int(headingRect.width())));

    for (const auto& block : blocks_) {
        painter.save();
        // drawContents paints from the origin, so each block is translated to its rectangle first.
        painter.translate(block->rect.topLeft());
        block->document.drawContents(&painter);
        painter.restore();
    }
    if (!doneLabel_.isEmpty()) {
        const QRectF symbol(doneRect_.left(), doneRect_.center().y() - 8, 16, 16);
        paintIcon(painter, Icon::checkmarkCircle, symbol, Theme::green());
        painter.setPen(Theme::green());
        painter.setFont(Theme::font(TextStyle::callout, FontWeight::semibold));
        painter.drawText(doneRect_.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, doneLabel_);
    }
    if (progressShown_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Theme::primaryText(), 0.15));
        painter.drawRoundedRect(progressRect_, 3, 3);
        // The divisor is at least 1 and the fraction is clamped to 0..1: 2 of 4 fills 35 of the
        // 70-wide bar.
        const qreal fraction = std::clamp(qreal(progress_) / std::max(progressOf_, 1), 0.0, 1.0);
        if (fraction > 0) {
            painter.setBrush(Theme::yellow());
            painter.drawRoundedRect(QRectF(progressRect_.topLeft(), QSizeF(progressRect_.width() * fraction, progressRect_.height())), 3, 3);
        }
    }
}

std::vector<AccessibleElement> TutorialCard::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    // The elements come out in order: heading, each block, the done label, then the progress bar.
    // They reuse the rectangles that layoutContent computed for painting.
    elements.push_back({"tutorialHeading", QAccessible::StaticText, heading_, {}, headerRect_, {}});
    for (const auto& block : blocks_) elements.push_back({block->identifier, QAccessible::StaticText, block->plain, {}, block->rect, {}});
    if (!doneLabel_.isEmpty())
        elements.push_back({doneLabel_ == "Done" ? "tutorialStepDone" : "tutorialStepAlreadyDone", QAccessible::StaticText,
                            doneLabel_, {}, doneRect_, {}});
    if (progressShown_)
        elements.push_back({"tutorialProgress", QAccessible::ProgressBar, QStringLiteral("Progress"),
                            QStringLiteral("%1 of %2").arg(progress_).arg(progressOf_), progressRect_, {}});
    return elements;
}

void TutorialCard::tick() {
    // Does nothing once the runner is gone; the context given at construction is passed each time.
    if (runner_) runner_->check(context_);
}

void TutorialCard::scheduleTick() {
    // Each firing ticks and then schedules the next firing, giving a tick every 250 ms. Storing
    // the timer in ticker_ lets hideEvent cancel the pending one.
    ticker_ = clock_.singleShot(std::chrono::milliseconds(250), [this] {
        tick();
        scheduleTick();
    });
}

void TutorialCard::showEvent(QShowEvent*) {
    // Lays out at the width the card has when shown, then starts ticking.
    layoutContent();
    scheduleTick();
}

void TutorialCard::hideEvent(QHideEvent*) { ticker_.cancel(); }

} // namespace vl
