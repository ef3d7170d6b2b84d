/*
 * Shows a lesson as a floating card over the main window, plus an invisible input lock. LessonCard
 * reads LessonCardText from a BuiltInLessonRunner and rebuilds its painted texts and buttons on
 * each phase or step change, and on song edits once the lesson is done. layoutContent then places
 * everything and sets contentHeight_, which heightForWidth and sizeHint report, and paintEvent and
 * accessibleElements read the rects it stored. LessonLock covers its parent and swallows mouse
 * input while LessonLockState says it is shown, with an optional yellow bar. installLessonViews
 * registers makers that build both.
 */
#include "app/lessons/LessonCard.h"

#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LessonCardText.h"
#include "app/ui/CardButton.h"
#include "app/shell/LessonViews.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/ui/Icons.h"
#include "app/ui/SoftShadow.h"
#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Lengths in points: padding insets the content inside the card, spacing separates the header and
// each text, and progressWidth is the bar's length.
constexpr qreal padding = 14, spacing = 10, cornerRadius = 18, progressWidth = 70;
// The round buttons: a 34-point circle in a 44-point square that takes 5 less above and below.
constexpr qreal roundSize = 34, hitSize = 44, roundGap = 14, rowHeight = 30;

// Plain ints passed to makeButton and addButton; any value that is not round, prominent or
// bordered makes a closer.
enum ButtonStyle { round, prominent, bordered, closer };

// The colour arrives by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// A card button in the lesson card's sizes: the round ones a 34-point circle in a 44-point square,
// their symbol the height of the callout text.
CardButton* makeButton(int style, Icon symbol, const QString& title, QWidget* parent) {
    CardButtonMetrics metrics;
    metrics.rowHeight = rowHeight;
    metrics.titlePadding = 28;
    metrics.roundSize = roundSize;
    metrics.roundHit = hitSize;
    // The symbol is as tall as one line of callout text, so it matches the body text beside it.
    metrics.roundSymbol = QFontMetricsF(Theme::font(TextStyle::callout)).height();
    metrics.closerHit = hitSize;
    switch (style) {
    case round: return new CardButton(CardButton::Style::round, title, parent, symbol, metrics);
    case prominent: return new CardButton(CardButton::Style::prominent, title, parent, symbol, metrics);
    case bordered: return new CardButton(CardButton::Style::bordered, title, parent, symbol, metrics);
    default: return new CardButton(CardButton::Style::closer, title, parent, symbol, metrics);
    }
}

} // namespace

// One painted text of the body, wrapped to the card's width (a symbol before it, for "Your turn").
struct LessonCard::Text {
    // The string painted and reported to accessibility; identifier is its accessible name.
    QString text;
    QFont font;
    QColor colour;
    QString identifier;
    // When set, painted in a square as tall as one line of the font, with the text indented past
    // it.
    std::optional<Icon> symbol;
    // Filled by layoutContent; paintEvent and accessibleElements both read it.
    QRectF rect;
};

LessonCard::LessonCard(BuiltInLessonRunner& runner, std::function<void()> close, QWidget* parent)
    : QWidget(parent), runner_(&runner), close_(std::move(close)) {
    setObjectName(QStringLiteral("lessonCard"));
    setAccessibleName(QStringLiteral("Lesson"));
    // The card paints only its rounded rect, so the margins around it show through.
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Fixed height that depends on width: the layout asks heightForWidth, which reports the last
    // laid-out content height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    closeButton_ = makeButton(closer, Icon::xmark, QString(), this);
    closeButton_->setObjectName(QStringLiteral("lessonClose"));
    closeButton_->setAccessibleName(QString::fromUtf8(LessonCardText::stopLabel));
    closeButton_->setAccessibleDescription(QString::fromUtf8(LessonCardText::stopHint));
    closeButton_->setToolTip(QString::fromUtf8(LessonCardText::stopLabel));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        // close may be an empty function; the button then does nothing.
        if (close_) close_();
    });
    connect(&runner, &LessonRunner::phaseChanged, this, &LessonCard::rebuild);
    connect(&runner, &BuiltInLessonRunner::stepChanged, this, &LessonCard::rebuild);
    // With no transport there is no song connection, and the finished text is not refreshed on
    // song edits.
    if (Transport* transport = runner.transport())
        connect(&transport->song(), &SongModel::songChanged, this, [this] {
            // Only the done phase's text is rebuilt on a song edit; other phases wait for phase or
            // step signals.
            if (runner_ && runner_->phase() == LessonRunner::Phase::done) rebuild();
        });
    rebuild();
}

LessonCard::~LessonCard() = default;

// Null once the runner is destroyed, since runner_ is a weak pointer.
BuiltInLessonRunner* LessonCard::runner() const { return runner_.data(); }

QAbstractButton* LessonCard::addButton(int style, const QString& identifier, const QString& label,
                                       std::function<void()> action) {
    // The symbol comes from the identifier: Back and Next get arrows, Pause shows a pause symbol
    // only while labelled as pause, and everything else, including Pause labelled as play, shows
    // play.
    Icon symbol = Icon::playFill;
    if (identifier == "lessonBack") symbol = Icon::backwardFill;
    else if (identifier == "lessonNext") symbol = Icon::forwardFill;
    else if (identifier == "lessonPause" && label == LessonCardText::pauseLabel) symbol = Icon::pauseFill;
    // Round buttons carry no title; their label goes to the tooltip and accessible name.
    auto* button = makeButton(style, symbol, style == round ? QString() : label, this);
    button->setObjectName(identifier);
    button->setAccessibleName(label);
    if (style == round) button->setToolTip(label);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    button->show();
    // The order of addButton calls is the order layoutContent places buttons in.
    buttons_.push_back(button);
    return button;
}

void LessonCard::rebuild() {
    // A button may be rebuilding the card from its own click: the old ones go once that is over.
    for (QAbstractButton* button : buttons_) {
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    texts_.clear();
    // Only the line body turns the progress bar back on, so other bodies never show a stale one.
    progressShown_ = false;
    if (!runner_) return;
    // Button actions hold this weak copy, so a click after the runner is gone does nothing rather
    // than calling a dead object.
    QPointer<BuiltInLessonRunner> weak(runner_);
    const LessonCardText text = LessonCardText::of(*runner_);
    title_ = QString::fromStdString(text.title);
    const auto back = [weak] {
        if (weak) weak->back();
    };
    switch (text.body) {
    case LessonCardText::Body::finished:
        texts_.push_back({QString::fromStdString(text.headline), Theme::font(TextStyle::headline, FontWeight::semibold),
                          Theme::primaryText(), QStringLiteral("lessonFinished"), std::nullopt, {}});
        texts_.push_back({QString::fromStdString(text.owned), Theme::font(TextStyle::callout), Theme::secondaryText(),
                          QStringLiteral("lessonOwned"), std::nullopt, {}});
        addButton(bordered, QStringLiteral("lessonCloseDone"), LessonCardText::closeLabel, [this] {
            if (close_) close_();
        });
        break;
    case LessonCardText::Body::yourTurn:
        texts_.push_back({LessonCardText::yourTurnLabel, Theme::font(TextStyle::headline, FontWeight::semibold),
                          Theme::primaryText(), QStringLiteral("lessonYourTurnLabel"), Icon::handPointUpLeftFill, {}});
        texts_.push_back({QString::fromStdString(text.yourTurn), Theme::font(TextStyle::callout), Theme::primaryText(),
                          QStringLiteral("lessonYourTurn"), std::nullopt, {}});
        if (text.showsCarryOnNote)
            texts_.push_back({LessonCardText::carryOnNote, Theme::font(TextStyle::caption), Theme::secondaryText(),
                              QStringLiteral("lessonCarryOnNote"), std::nullopt, {}});
        addButton(prominent, QStringLiteral("lessonContinue"), LessonCardText::continueLabel, [weak] {
            if (weak) weak->carryOn();
        });
        addButton(round, QStringLiteral("lessonBack"), LessonCardText::backLabel, back);
        break;
    case LessonCardText::Body::line:
        texts_.push_back({QString::fromStdString(text.line), Theme::font(TextStyle::callout), Theme::primaryText(),
                          QStringLiteral("lessonLine"), std::nullopt, {}});
        addButton(round, QStringLiteral("lessonBack"), LessonCardText::backLabel, back);
        // One button toggles: while paused it is labelled play and resumes, otherwise labelled
        // pause and pauses; addButton picks the symbol from that label.
        if (text.paused)
            addButton(round, QStringLiteral("lessonPause"), LessonCardText::playLabel, [weak] {
                if (weak) weak->resume();
            });
        else
            addButton(round, QStringLiteral("lessonPause"), LessonCardText::pauseLabel, [weak] {
                if (weak) weak->pause();
            });
        addButton(round, QStringLiteral("lessonNext"), LessonCardText::nextLabel, [weak] {
            if (weak) weak->next();
        });
        progressShown_ = true;
        progress_ = text.progress;
        progressOf_ = text.progressOf;
        break;
    }
    // Stored so layoutContent can choose the row height, gap and Back's position without rereading
    // the runner.
    body_ = int(text.body);
    // Layout runs first so contentHeight_ is current when updateGeometry makes the layout ask
    // heightForWidth.
    layoutContent();
    updateGeometry();
    update();
    // Lets the window place the card again after its height changed.
    Q_EMIT contentChanged();
}

QRectF LessonCard::cardRect() const {
    // Widget width less both side margins, held between 240 and maximumCardWidth; the height is
    // the last laid-out content height.
    const qreal cardWidth = std::min<qreal>(std::max(width() - 2 * sideMargin, 240), maximumCardWidth);
    return QRectF(sideMargin, topMargin, cardWidth, contentHeight_);
}

void LessonCard::layoutContent() {
    // The same width as cardRect, so layout and painting agree.
    const qreal cardWidth = std::min<qreal>(std::max(width() - 2 * sideMargin, 240), maximumCardWidth);
    const qreal inner = cardWidth - 2 * padding;
    const qreal left = sideMargin + padding;
    qreal y = topMargin + padding;
    const qreal headerHeight = QFontMetricsF(Theme::font(TextStyle::caption, FontWeight::semibold)).height();
    headerRect_ = QRectF(left, y, inner, headerHeight);
    // The close button's 44-point tap area takes 14 less above and below and 12 less at its trailing
    // side, so it does not make the header taller.
    closeButton_->setGeometry(int(std::round(left + inner + 12 - hitSize)), int(std::round(y + headerHeight / 2 - hitSize / 2)),
                              int(hitSize), int(hitSize));
    // Kept above the texts and buttons, which are created after it.
    closeButton_->raise();
    y += headerHeight + spacing;
    for (Text& text : texts_) {
        const QFontMetricsF metrics(text.font);
        // Same indent as paintEvent uses (symbol side plus 6), so the wrap width matches what is
        // drawn.
        const qreal indent = text.symbol ? metrics.height() + 6 : 0;
        // A very tall box lets only the width constrain wrapping, so the height returned is the
        // full wrapped height.
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, inner - indent, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text.text);
        // An empty string still takes one line.
        const qreal height = std::max(bounds.height(), metrics.height());
        text.rect = QRectF(left, y, inner, height);
        y += height + spacing;
    }
    // The row of buttons: round ones are 44 wide with 14 between, 34 tall in the layout.
    const bool roundRow = body_ == int(LessonCardText::Body::line);
    // The finished body's bordered button uses the 30-point row; the round and prominent rows use
    // 34.
    const qreal row = body_ == int(LessonCardText::Body::finished) ? rowHeight : roundSize;
    qreal x = left;
    const bool turn = body_ == int(LessonCardText::Body::yourTurn);
    for (QAbstractButton* button : buttons_) {
        const QSize size = button->sizeHint();
        if (turn && button->objectName() == "lessonBack") {
            // Continue leads, Back trails.
            button->setGeometry(int(left + inner - size.width() + 5), int(y + row / 2 - size.height() / 2.0), size.width(), size.height());
            continue;
        }
        button->setGeometry(int(std::round(x)), int(std::round(y + row / 2 - size.height() / 2.0)), size.width(), size.height());
        // Round buttons sit 14 apart, others 8.
        x += size.width() + (roundRow ? roundGap : 8);
    }
    progressRect_ = QRectF();
    // A 6-point bar centred on the button row and aligned to the inner right edge; only the line
    // body shows it.
    if (progressShown_) progressRect_ = QRectF(left + inner - progressWidth, y + row / 2 - 3, progressWidth, 6);
    y += row + padding;
    // Measured from topMargin and rounded up, so a fractional end such as 212.3 gives 213 and
    // nothing is clipped.
    contentHeight_ = int(std::ceil(y - topMargin));
}

// The width argument is ignored; the height is from the last layout at the current width.
int LessonCard::heightForWidth(int) const { return topMargin + contentHeight_ + bottomMargin; }

QSize LessonCard::sizeHint() const { return QSize(maximumCardWidth + 2 * sideMargin, heightForWidth(width())); }

// Text wraps to the new width, so contentHeight_ is recomputed on each resize.
void LessonCard::resizeEvent(QResizeEvent*) { layoutContent(); }

void LessonCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    // The shadow: black at 0.4 spread over 12, 4 down.
    paintSoftShadow(painter, card, cornerRadius, 12, QPointF(0, 4), 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::windowBackground());
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
    // The material is laid over a window-coloured base, so the card's fill does not depend on what
    // lies behind it.
    painter.setBrush(Theme::material(Theme::Material::thick));
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
    painter.setPen(QPen(withAlpha(Theme::yellow(), 0.5), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset half a point so the 1-point border falls on whole pixels instead of blurring across
    // two.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);

    // The header: the play symbol and the title, in yellow, on one line.
    const QFont caption = Theme::font(TextStyle::caption, FontWeight::semibold);
    const qreal symbolSize = QFontMetricsF(caption).height();
    paintIcon(painter, Icon::playRectangleFill, QRectF(headerRect_.left(), headerRect_.top(), symbolSize, symbolSize), Theme::yellow());
    painter.setPen(Theme::yellow());
    painter.setFont(caption);
    // The right inset is 44 - 12 - 14 + 8 = 26 points, keeping the elided title clear of the close
    // button.
    const QRectF titleRect = headerRect_.adjusted(symbolSize + 5, 0, -(hitSize - 12 - 14 + 8), 0);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(caption).elidedText(title_, Qt::ElideRight, int(titleRect.width())));

    for (const Text& text : texts_) {
        painter.setFont(text.font);
        painter.setPen(text.colour);
        QRectF rect = text.rect;
        if (text.symbol) {
            const qreal side = QFontMetricsF(text.font).height();
            paintIcon(painter, *text.symbol, QRectF(rect.left(), rect.top(), side, side), text.colour);
            rect.adjust(side + 6, 0, 0, 0);
        }
        painter.drawText(rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text.text);
    }
    if (progressShown_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Theme::primaryText(), 0.15));
        painter.drawRoundedRect(progressRect_, 3, 3);
        // For example, 3 of 4 fills 0.75 of the bar; a total of 0 or less divides by 1, and the
        // result is clamped to the range 0 to 1.
        const qreal fraction = std::clamp(qreal(progress_) / std::max(progressOf_, 1), 0.0, 1.0);
        // Nothing is drawn at zero, so no sliver of yellow appears at the start.
        if (fraction > 0) {
            painter.setBrush(Theme::yellow());
            painter.drawRoundedRect(QRectF(progressRect_.topLeft(), QSizeF(progressRect_.width() * fraction, progressRect_.height())), 3, 3);
        }
    }
}

std::vector<AccessibleElement> LessonCard::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    // Mirrors what is painted, in the same rects: title, each text, then the progress bar with its
    // value as "progress of total".
    elements.push_back({QStringLiteral("lessonTitle"), QAccessible::StaticText, title_, {}, headerRect_, {}});
    for (const Text& text : texts_) elements.push_back({text.identifier, QAccessible::StaticText, text.text, {}, text.rect, {}});
    if (progressShown_)
        elements.push_back({QStringLiteral("lessonProgress"), QAccessible::ProgressBar, QStringLiteral("Progress"),
                            QStringLiteral("%1 of %2").arg(progress_).arg(progressOf_), progressRect_, {}});
    return elements;
}

// ---- The lock --------------------------------------------------------------------------------

LessonLock::LessonLock(LessonRunner& runner, bool showsBar, QWidget* parent)
    : QWidget(parent), runner_(&runner), showsBar_(showsBar) {
    setObjectName(QStringLiteral("lessonLock"));
    setAccessibleName(QString::fromUtf8(LessonCardText::lockLabel));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Watching the parent keeps the lock matched to it on resize and above any child added later.
    if (parent != nullptr) parent->installEventFilter(this);
    connect(&runner, &LessonRunner::phaseChanged, this, &LessonLock::follow);
    follow();
}

LessonLock::~LessonLock() = default;

void LessonLock::follow() {
    // Hidden once the runner is gone; otherwise LessonLockState decides.
    const bool shown = runner_ && LessonLockState::of(*runner_, showsBar_).shown;
    // Always covers the whole parent, so every click on it lands here.
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
    setVisible(shown);
    // Stays above the parent's other children while it is shown.
    if (shown) raise();
    update();
}

QRectF LessonLock::barRect() const {
    if (!runner_) return {};
    const LessonLockState state = LessonLockState::of(*runner_, showsBar_);
    if (!state.bar) return {};
    const QFont font = Theme::font(TextStyle::caption, FontWeight::semibold);
    const QFontMetricsF metrics(font);
    // 10 leading space, symbol as wide as a text line, 5 gap, the text, 10 trailing space.
    const qreal width = 10 + metrics.height() + 5 + metrics.horizontalAdvance(QString::fromUtf8(*state.bar)) + 10;
    const qreal height = metrics.height() + 8;
    // Centred horizontally and sitting 6 points above the bottom edge.
    return QRectF((this->width() - width) / 2, this->height() - 6 - height, width, height);
}

bool LessonLock::eventFilter(QObject* watched, QEvent* event) {
    // A child added later would stack above the lock; follow raises it again.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        follow();
    // The parent's events are only watched, never consumed.
    return QWidget::eventFilter(watched, event);
}

bool LessonLock::event(QEvent* event) {
    // Every click, drag, double click and context click ends here: the views below never see it.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
        event->accept();
        // Returning true ends dispatch; wheel, key and other events are not in this list and go
        // through QWidget::event.
        return true;
    default: return QWidget::event(event);
    }
}

void LessonLock::paintEvent(QPaintEvent*) {
    // The lock itself is invisible: it takes the clicks as a widget over its column, drawn or not.
    QPainter painter(this);
    const QRectF bar = barRect();
    // Without a bar the lock paints nothing.
    if (bar.isEmpty() || !runner_) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Theme::yellow(), 0.85));
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    const QFont font = Theme::font(TextStyle::caption, FontWeight::semibold);
    const qreal side = QFontMetricsF(font).height();
    // Top inset of 4 is half the 8 added to the bar's height, which centres the symbol vertically.
    paintIcon(painter, Icon::playRectangleFill, QRectF(bar.left() + 10, bar.top() + 4, side, side), Qt::black);
    painter.setPen(Qt::black);
    painter.setFont(font);
    painter.drawText(bar.adjusted(10 + side + 5, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(*LessonLockState::of(*runner_, showsBar_).bar));
}

// ---- In the main window -----------------------------------------------------------------------

void installLessonViews() {
    LessonViewMakers makers;
    makers.card = [](LessonRunner& lesson, std::function<void()> close, std::function<void()> moved,
                     QWidget* window) -> QWidget* {
        auto* runner = dynamic_cast<BuiltInLessonRunner*>(&lesson);
        // Other runner types, and a runner that is recording, get no card; the maker returns null.
        if (runner == nullptr || runner->recording()) return nullptr;
        auto* card = new LessonCard(*runner, std::move(close), window);
        // The card is the connection's context, so the forwarding stops once the card is
        // destroyed; an empty moved is skipped.
        QObject::connect(card, &LessonCard::contentChanged, card, [moved = std::move(moved)] {
            if (moved) moved();
        });
        return card;
    };
    // Locks built here never show the bar.
    makers.lock = [](LessonRunner& lesson, QWidget* column) -> QWidget* { return new LessonLock(lesson, false, column); };
    setLessonViewMakers(std::move(makers));
}

} // namespace vl
