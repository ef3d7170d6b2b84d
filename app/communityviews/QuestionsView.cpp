/*
 * Builds the community's list of questions and the screen for one question, along with the toggle
 * switch and the painted row those screens use. QuestionsView mirrors the store's questions into
 * QuestionRow widgets inside a RowStack. It keeps each row by question id and updates it in place,
 * rebuilding rows when questions or the account change and only adjusting visibility and texts
 * when loading or the waiting filter changes. A QuestionRow paints its title lines, author line,
 * answer mark, moderation note and chevron itself, and caches both its wrapped title and its
 * recent height answers. QuestionDetailView shows the question card, one card per answer and a
 * composer whose draft lives in the store's reply drafts, keyed by question id. Answers are
 * requested each time that view is shown.
 */
#include "app/communityviews/QuestionsView.h"

#include "app/community/CommunityStore.h"
#include "app/communityviews/CommunitySheets.h"
#include "app/communityviews/CommunityViewText.h"
#include "app/communityviews/CommunityWidgets.h"
#include "app/settings/FormSection.h"

#include <QCoro/QCoroTask>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>

namespace vl {

namespace {

// Padding inside a row, plus the room kept at the right for the chevron. heightForWidth,
// paintEvent and placeReport all subtract the same amounts, so a row 360 wide always lays out text
// in 360 - 24 - 18 = 318.
constexpr int rowPadX = 12, rowPadY = 9, chevronRoom = 18;

// A rounded card holding rows parted by hairlines.
class Card : public QWidget {
public:
    // A developer's card carries a yellow wash over the ground; a list's card draws hairlines
    // between its rows.
    explicit Card(QWidget* parent = nullptr, bool developer = false, bool separators = false)
        : QWidget(parent), developer_(developer), separators_(separators) {}

protected:
    // The ground is drawn first. For a developer's card, the same rounded rectangle is drawn again
    // in yellow at 12% alpha, so the ground still shows through the wash.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::controlBackground());
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        if (developer_) {
            QColor wash = Theme::yellow();
            wash.setAlphaF(0.12f);
            painter.setBrush(wash);
            painter.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        // A hairline is drawn at the top edge of every layout item after the first, running from x
        // 12 to the right edge. Items that hold no widget, such as spacers or nested layouts, get
        // none.
        if (separators_ && layout()) {
            for (int i = 1; i < layout()->count(); ++i)
                if (QWidget* row = layout()->itemAt(i)->widget())
                    painter.fillRect(QRectF(12, row->geometry().top(), width() - 12, 1), Theme::separator());
        }
    }

private:
    // Both flags are fixed at construction; nothing changes them later.
    bool developer_;
    bool separators_;
};

} // namespace

// ---- CommunitySwitch -----------------------------------------------------------------------------

CommunitySwitch::CommunitySwitch(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    // Strong focus lets the switch be reached by Tab and toggled by key. It stretches across the
    // row but keeps the fixed height from sizeHint.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Returns early on an unchanged value, so nothing is repainted. It never emits toggled: only mouse
// and key input do. This lets the view push the store's value back in without starting a loop.
void CommunitySwitch::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    update();
}

QSize CommunitySwitch::sizeHint() const { return {260, 30}; }

// The title fills all but the last 50 px. The 40×22 track ends 2 px from the right edge, and the
// 18 px knob sits 2 px inside it. At width 260 the track spans 218–258; the knob spans 238–256
// when on and 220–238 when off.
void CommunitySwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Theme::font(TextStyle::body));
    painter.setPen(Theme::primaryText());
    painter.drawText(QRectF(0, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    const QRectF track(width() - 42, (height() - 22) / 2.0, 40, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on_ ? Theme::green() : Theme::gray().darker(160));
    painter.drawRoundedRect(track, 11, 11);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(on_ ? track.right() - 20 : track.left() + 2, track.top() + 2, 18, 18));
    if (hasFocus()) Theme::paintFocusRing(painter, track, 11);
}

// Any button's release flips the state. setOn runs first, so toggled carries the new value.
void CommunitySwitch::mouseReleaseEvent(QMouseEvent*) {
    setOn(!on_);
    Q_EMIT toggled(on_);
}

// Space and Return toggle the switch; every other key goes to QWidget so focus navigation still
// works.
void CommunitySwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        setOn(!on_);
        Q_EMIT toggled(on_);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- QuestionRow ---------------------------------------------------------------------------------

QuestionRow::QuestionRow(const CommunityQuestion& question, bool reportable, QWidget* parent)
    : QWidget(parent), question_(question), reportable_(reportable) {
    // WA_Hover makes the row receive the enter and leave events that drive the hover wash and the
    // Report button. The vertical policy is fixed because the height comes from heightForWidth.
    setObjectName(QStringLiteral("community.question"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    describe();
}

QuestionRow::~QuestionRow() = default;

// Made the first time the pointer comes over the row: a long list makes no buttons it never shows.
CommunityButton& QuestionRow::reportButton() const {
    // The button is built on the first call, even from a const caller, and is parented to the row
    // so it is deleted with it. It starts hidden, and its click is forwarded as reportRequested.
    if (!report_) {
        auto* self = const_cast<QuestionRow*>(this);
        report_ = new CommunityButton(QStringLiteral("Report"), Icon::flag, CommunityButton::Style::bordered, self);
        report_->setObjectName(QStringLiteral("community.rowReport"));
        report_->setTint(Theme::orange());
        report_->setTextStyle(TextStyle::callout, FontWeight::medium);
        report_->setSymbolSide(13);
        report_->setMinimumButtonHeight(24);
        report_->hide();
        connect(report_, &QAbstractButton::clicked, self, &QuestionRow::reportRequested);
    }
    return *report_;
}

// Only the title and the moderation state change the row's height: the title through its wrapped
// lines, the state through the note line. Other changes keep both caches and only repaint.
void QuestionRow::setQuestion(const CommunityQuestion& question, bool reportable) {
    const bool reflow = question.title != question_.title || question.moderationState != question_.moderationState;
    question_ = question;
    reportable_ = reportable;
    if (reflow) {
        cache_.clear();
        titleWidth_ = -1;
    }
    // A row that stops being reportable hides a button that may already be showing under the
    // pointer.
    if (!reportable_ && report_) report_->hide();
    describe();
    if (reflow) updateGeometry();
    update();
}

// Assistive text: the name is the title, and the description is the author's name, then the answer
// mark's text if any, then the moderation note's text if any, joined by ", ".
void QuestionRow::describe() {
    setAccessibleName(question_.title);
    QString description = authorNameText(question_.author);
    const AnswerMark mark = answerMark(question_);
    if (mark.kind != AnswerMark::Kind::none) description += QStringLiteral(", ") + mark.text;
    if (const auto note = moderationNote(question_.moderationState)) description += QStringLiteral(", ") + note->text;
    setAccessibleDescription(description);
}

// The title's lines at a width, kept for the last width asked.
int QuestionRow::titleHeight(int textWidth) const {
    // The title is wrapped again only when the width differs from the last one asked. The height
    // is the line count times the line spacing, rounded up: 3 lines at 21.5 give 65.
    if (textWidth != titleWidth_) {
        titleLines_ = wrappedLines(question_.title, Theme::font(TextStyle::headline), textWidth);
        titleWidth_ = textWidth;
    }
    return int(std::ceil(titleLines_.size() * QFontMetricsF(Theme::font(TextStyle::headline)).lineSpacing()));
}

// Up to three width–height pairs are kept, oldest dropped first. The height is 2×9 of padding, the
// title, 4 + 16 for the author line, and 4 plus a caption's height when there is a note. Two title
// lines of 20 give 78, or 97 with a 15 px caption.
int QuestionRow::heightForWidth(int width) const {
    for (const auto& [cachedWidth, cachedHeight] : cache_)
        if (cachedWidth == width) return cachedHeight;
    // Text width is at least 40, so a very narrow row still wraps its title into some width.
    const int textWidth = std::max(40, width - 2 * rowPadX - chevronRoom);
    int height = rowPadY * 2 + titleHeight(textWidth);
    height += 4 + 16;
    if (moderationNote(question_.moderationState)) height += 4 + QFontMetrics(Theme::font(TextStyle::caption)).height();
    if (cache_.size() >= 3) cache_.erase(cache_.begin());
    cache_.emplace_back(width, height);
    return height;
}

// The layout asks the height for the width it gives; the hint reuses the last answer.
QSize QuestionRow::sizeHint() const { return {360, cache_.empty() ? 64 : cache_.back().second}; }

// A white wash marks the row: alpha 16 with focus, 9 on hover alone.
void QuestionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || hasFocus()) painter.fillRect(rect(), QColor(255, 255, 255, hasFocus() ? 16 : 9));
    const int textWidth = std::max(40, width() - 2 * rowPadX - chevronRoom);
    qreal y = rowPadY;
    // This call must come before the loop below: it rewraps titleLines_ for this width, which may
    // differ from the last width measured. Each line's baseline is its top plus the ascent.
    const int titleBoxHeight = titleHeight(textWidth);
    painter.setPen(Theme::primaryText());
    painter.setFont(Theme::font(TextStyle::headline));
    const QFontMetricsF titleMetrics(painter.font());
    for (qsizetype i = 0; i < titleLines_.size(); ++i)
        painter.drawText(QPointF(rowPadX, y + i * titleMetrics.lineSpacing() + titleMetrics.ascent()), titleLines_[i]);
    // The same 4 px gap that heightForWidth adds before the author line.
    y += titleBoxHeight + 4;
    paintAuthorLine(painter, {qreal(rowPadX), y}, question_.author, question_.createdAt);
    const AnswerMark mark = answerMark(question_);
    // The hover Report button stands where the mark is.
    if (mark.kind != AnswerMark::Kind::none && !(report_ && report_->isVisible())) {
        // The mark's text ends where the chevron room begins. At width 360, right is 330; a 60 px
        // text starts at 270. An answered mark is semibold green, with a 14 px seal at 253–267, 3
        // px before the text.
        const QFont caption = mark.kind == AnswerMark::Kind::answered ? Theme::font(TextStyle::caption, FontWeight::semibold)
                                                                       : Theme::font(TextStyle::caption);
        const QFontMetricsF metrics(caption);
        const qreal right = width() - rowPadX - chevronRoom;
        const qreal textLeft = right - metrics.horizontalAdvance(mark.text);
        painter.setFont(caption);
        if (mark.kind == AnswerMark::Kind::answered) {
            painter.setPen(Theme::green());
            paintCachedIcon(painter, Icon::checkmarkSealFill, QRectF(textLeft - 17, y + 1, 14, 14), Theme::green());
        } else {
            painter.setPen(Theme::secondaryText());
        }
        painter.drawText(QRectF(textLeft, y, right - textLeft + 1, 16), Qt::AlignVCenter | Qt::AlignLeft, mark.text);
    }
    // The author line takes a fixed 16 px whether or not a mark is drawn, matching heightForWidth.
    y += 16;
    // The 13 px symbol is centred on the caption line and the text starts 18 px further right. A
    // note drawn in red or orange is chosen by the note's own flag.
    if (const auto note = moderationNote(question_.moderationState)) {
        y += 4;
        const QColor colour = note->red ? Theme::red() : Theme::orange();
        const QFontMetricsF metrics(Theme::font(TextStyle::caption));
        paintCachedIcon(painter, communitySymbol(note->symbol), QRectF(rowPadX, y + (metrics.height() - 13) / 2, 13, 13), colour);
        painter.setFont(Theme::font(TextStyle::caption));
        painter.setPen(colour);
        painter.drawText(QRectF(rowPadX + 18, y, textWidth, metrics.height()), Qt::AlignVCenter, note->text);
    }
    // The chevron of a row that opens something.
    const QRectF chevron(width() - rowPadX - 10, height() / 2.0 - 6, 10, 12);
    // The chevron is a 10×12 box centred vertically, 10 px inside the right padding. It is drawn
    // as an open stroke from 3 px in at the top, to 2 px short of the box's right edge at
    // mid-height, and back to 3 px in at the bottom.
    QPen pen(Theme::tertiaryText(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({chevron.topLeft() + QPointF(3, 0), QPointF(chevron.right() - 2, chevron.center().y()),
                                    chevron.bottomLeft() + QPointF(3, 0)}));
}

// Puts the button's right edge where the mark ends, centred vertically. It does nothing until the
// button exists, so resizing a row never creates one.
void QuestionRow::placeReport() {
    if (!report_) return;
    const QSize size = report_->sizeHint();
    report_->setGeometry(width() - rowPadX - chevronRoom - size.width(), (height() - size.height()) / 2, size.width(),
                         size.height());
}

void QuestionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeReport();
}

void QuestionRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row, after dragging off it, does not open the question.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT opened();
}

void QuestionRow::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space open the question; other keys go to QWidget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT opened();
        return;
    }
    QWidget::keyPressEvent(event);
}

// For reportable rows the button is created if needed, placed, shown and raised above the row's
// painting. Because paintEvent skips the mark while the button is visible, the button takes the
// mark's place.
void QuestionRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    if (reportable_) {
        reportButton();
        placeReport();
        report_->show();
        report_->raise();
    }
    update();
    QWidget::enterEvent(event);
}

// The button is hidden whatever the row's reportable state, and the repaint brings the mark back.
void QuestionRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    if (report_) report_->hide();
    update();
    QWidget::leaveEvent(event);
}

// Only the global position is passed on; the view fills its shared menu for this row and pops it
// there.
void QuestionRow::contextMenuEvent(QContextMenuEvent* event) { Q_EMIT menuRequested(event->globalPos()); }

// ---- QuestionsView -------------------------------------------------------------------------------

QuestionsView::QuestionsView(CommunityStore& store, std::function<void()> join, QWidget* parent)
    : QWidget(parent), store_(store), join_(std::move(join)) {
    // Content resizes with the scroll area and horizontal scrolling is off, so rows always wrap to
    // the visible width.
    setObjectName(QStringLiteral("community.questions"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 6, 16, 16);
    column->setSpacing(16);

    auto* top = new FormSection(QString(), content);
    ask_ = new CommunityButton(QStringLiteral("Ask a question"), Icon::questionmarkBubbleFill, CommunityButton::Style::plain);
    ask_->setObjectName(QStringLiteral("community.ask"));
    ask_->setTextStyle(TextStyle::headline, FontWeight::bold);
    ask_->setSymbolSide(18);
    ask_->setFullWidth(true);
    ask_->setMinimumButtonHeight(30);
    top->addRow(ask_);
    // The switch sits inside its own row widget so follow() can hide the whole row for accounts
    // that are not the developer's.
    waitingRow_ = new QWidget;
    auto* waitingLine = new QHBoxLayout(waitingRow_);
    waitingLine->setContentsMargins(0, 0, 0, 0);
    waiting_ = new CommunitySwitch(QStringLiteral("Waiting for my answer"));
    waiting_->setObjectName(QStringLiteral("community.waitingOnly"));
    waitingLine->addWidget(waiting_);
    top->addRow(waitingRow_);
    top->addRow(plainLabel(QStringLiteral("Questions and answers are public. The developer's answers carry a Developer "
                                          "badge. Use ••• on any post to report it or block its author."),
                           TextStyle::footnote, Theme::secondaryText()));
    column->addWidget(top);

    // Starts empty; follow() sets both its text and its visibility.
    empty_ = plainLabel(QString(), TextStyle::body, Theme::secondaryText());
    empty_->setObjectName(QStringLiteral("community.questionsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(0, 18, 0, 18);
    column->addWidget(empty_);
    // The card draws no hairlines of its own; the RowStack inside it draws them, with no spacing
    // between rows.
    rowsCard_ = new Card(content);
    auto* cardColumn = new QVBoxLayout(rowsCard_);
    cardColumn->setContentsMargins(0, 4, 0, 4);
    rowsStack_ = new RowStack(0, true, rowsCard_);
    cardColumn->addWidget(rowsStack_);
    column->addWidget(rowsCard_);
    column->addStretch(1);
    scroll_->setWidget(content);

    // One menu serves every row; rowMenu refills it before each popup.
    menu_ = new QMenu(this);
    connect(ask_, &QAbstractButton::clicked, this, &QuestionsView::openAsk);
    // The store's waitingOnly change comes back through follow() as setOn with the same value.
    // That call neither repaints nor emits, so no loop forms.
    connect(waiting_, &CommunitySwitch::toggled, this, [this](bool on) { store_.setWaitingOnly(on); });
    // Questions and account changes rebuild the rows, because whether a row is reportable depends
    // on who is signed in. Loading and the waiting filter only change texts and visibility.
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        if (field == CommunityStore::Field::questions || field == CommunityStore::Field::account) reload();
        else if (field == CommunityStore::Field::loaded || field == CommunityStore::Field::waitingOnly) follow();
    });
    reload();
}

// Keeps only the stack's rows that are QuestionRows, in stack order.
std::vector<QuestionRow*> QuestionsView::rows() const {
    std::vector<QuestionRow*> rows;
    for (QWidget* widget : rowsStack_->rows())
        if (auto* row = qobject_cast<QuestionRow*>(widget)) rows.push_back(row);
    return rows;
}

// The waiting switch is shown only for a developer account. The empty text appears only when
// questionsEmptyText gives one, and the card is hidden whenever the store has no questions.
void QuestionsView::follow() {
    waitingRow_->setVisible(isDeveloperAccount(store_.account()));
    waiting_->setOn(store_.waitingOnly());
    const std::optional<QString> empty = questionsEmptyText(store_.questions().empty(), store_.loaded(), store_.waitingOnly());
    empty_->setText(empty.value_or(QString()));
    empty_->setVisible(empty.has_value());
    rowsCard_->setVisible(!store_.questions().empty());
}

// Each question claims its row from `held`. Rows still unclaimed at the end belong to questions
// that are gone and are removed.
void QuestionsView::reload() {
    // Rows are kept by question id and updated in place; only new questions make new rows.
    std::map<QUuid, QuestionRow*, bool (*)(const QUuid&, const QUuid&)> held(uuidTextLess);
    for (QuestionRow* row : rows()) held[row->question().id] = row;
    const std::optional<CommunityAccount>& account = store_.account();
    std::vector<QWidget*> order;
    order.reserve(store_.questions().size());
    for (const CommunityQuestion& question : store_.questions()) {
        // With no account every row is reportable; only the signed-in user's own questions are
        // not.
        const bool reportable = !(account && account->userId == question.authorId);
        QuestionRow* row = nullptr;
        if (auto found = held.find(question.id); found != held.end()) {
            row = found->second;
            held.erase(found);
            row->setQuestion(question, reportable);
        } else {
            row = new QuestionRow(question, reportable, rowsStack_);
            // The handlers read row->question() when the signal fires, so they see whatever
            // setQuestion stored last.
            connect(row, &QuestionRow::opened, this, [this, row] { Q_EMIT questionOpened(store_.currentQuestion(row->question())); });
            connect(row, &QuestionRow::reportRequested, this, [this, row] { reportRow(row->question()); });
            connect(row, &QuestionRow::menuRequested, this, [this, row](QPoint at) { rowMenu(*row).popup(at); });
        }
        order.push_back(row);
    }
    // Leftover rows are hidden at once so they vanish now, and are deleted once control returns to
    // the event loop.
    for (auto& [id, row] : held) {
        row->hide();
        row->deleteLater();
    }
    // Passing false makes the stack place every row again, since rows may have been reordered or
    // removed.
    rowsStack_->setRows(std::move(order), false);
    follow();
}

// The shared menu is filled for this row's question, with no `deleted` callback.
QMenu& QuestionsView::rowMenu(QuestionRow& row) {
    const CommunityQuestion& q = row.question();
    fillPostMenu(*menu_, store_, PostTarget{PostRef::question(q.id), q.authorId, authorHandle(q.author), q.moderationState}, join_);
    return *menu_;
}

// Anyone whose store is not ready gets the join flow instead of a report; openAsk uses the same
// gate.
void QuestionsView::reportRow(const CommunityQuestion& question) {
    if (store_.stage() != CommunityStore::Stage::ready) {
        if (join_) join_();
        return;
    }
    store_.setReporting(PostRef::question(question.id));
}

AskView* QuestionsView::askSheet() const { return askSheet_; }

bool QuestionsView::asking() const { return askSheet_ && askSheet_->isVisible(); }

// Only one ask sheet opens at a time. askingChanged(true) follows present(), and
// askingChanged(false) comes when the sheet finishes.
void QuestionsView::openAsk() {
    if (store_.stage() != CommunityStore::Stage::ready) {
        if (join_) join_();
        return;
    }
    if (asking()) return;
    askSheet_ = new AskView(store_, this);
    connect(askSheet_, &QDialog::finished, this, [this] { Q_EMIT askingChanged(false); });
    askSheet_->present();
    Q_EMIT askingChanged(true);
}

// ---- QuestionDetailView --------------------------------------------------------------------------

QuestionDetailView::QuestionDetailView(CommunityStore& store, CommunityQuestion question, std::function<void()> join,
                                       std::function<void()> back, QWidget* parent)
    : QWidget(parent), store_(store), question_(std::move(question)), join_(std::move(join)), back_(std::move(back)) {
    // The composer is added below the scroll area, which takes all the stretch, so the entry row
    // stays at the bottom while the content scrolls.
    setObjectName(QStringLiteral("community.questionDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_, 1);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);

    questionCard_ = new Card(content);
    questionColumn_ = new QVBoxLayout(questionCard_);
    questionColumn_->setContentsMargins(14, 12, 14, 12);
    questionColumn_->setSpacing(8);
    // The title label has no parent until rebuildQuestion adds it to the card's column. It is
    // reused across rebuilds rather than recreated.
    title_ = plainLabel(QString(), TextStyle::title3, Theme::primaryText(), FontWeight::semibold);
    title_->setObjectName(QStringLiteral("community.questionTitle"));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(questionCard_);

    auto* header = plainLabel(QStringLiteral("Replies"), TextStyle::subheadline, Theme::secondaryText(), FontWeight::semibold);
    header->setContentsMargins(10, 10, 0, 0);
    column->addWidget(header);
    noReplies_ = plainLabel(QStringLiteral("No replies yet."), TextStyle::body, Theme::secondaryText());
    noReplies_->setObjectName(QStringLiteral("community.noReplies"));
    noReplies_->setContentsMargins(10, 4, 10, 4);
    column->addWidget(noReplies_);
    // A plain container, not a Card: each answer is its own Card, 8 px apart.
    answersCard_ = new QWidget(content);
    answersColumn_ = new QVBoxLayout(answersCard_);
    answersColumn_->setContentsMargins(0, 0, 0, 0);
    answersColumn_->setSpacing(8);
    column->addWidget(answersCard_);
    column->addStretch(1);
    scroll_->setWidget(content);

    // Each edit writes this question's entry into a copy of the store's draft map and hands the
    // whole map back. The resulting replyDrafts change calls follow() and setText, which does not
    // emit textEdited, so no loop forms.
    composer_ = new Composer(QString(), replyLimit, this);
    outer->addWidget(composer_);
    connect(composer_, &Composer::textEdited, this, [this](const QString& text) {
        CommunityStore::DraftMap drafts = store_.replyDrafts();
        drafts[question_.id] = text;
        store_.setReplyDrafts(std::move(drafts));
    });
    connect(composer_, &Composer::postRequested, this, &QuestionDetailView::sendReply);
    connect(composer_, &Composer::joinRequested, this, [this] {
        if (join_) join_();
    });

    // The target starts empty and rebuildQuestion sets it. back_ is passed as `deleted`, so it
    // runs after a Delete of this question, whether or not the Delete succeeded.
    menu_ = new PostMenuButton(store_, {}, join_, back_, this);
    menu_->setObjectName(QStringLiteral("community.questionMenu"));

    // Question changes redraw the card and answer changes redraw the list. An account change
    // redraws the answers and the composer state, and a draft change refreshes the composer.
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        switch (field) {
        case CommunityStore::Field::questions: rebuildQuestion(); break;
        case CommunityStore::Field::answers: rebuildAnswers(); break;
        case CommunityStore::Field::account:
            rebuildAnswers();
            follow();
            break;
        case CommunityStore::Field::replyDrafts: follow(); break;
        default: break;
        }
    });
    rebuildQuestion();
    rebuildAnswers();
    follow();
}

// Asks the store for its current copy of the question this view was opened with.
CommunityQuestion QuestionDetailView::shown() const { return store_.currentQuestion(question_); }

// Returns early when the question is unchanged and the card is already built; the card starts
// empty, so the first call always builds it. Cleared widgets are deleted except the title and body
// labels, which are kept and added back.
void QuestionDetailView::rebuildQuestion() {
    const CommunityQuestion q = shown();
    if (q == drawn_ && questionColumn_->count() > 0) return;
    drawn_ = q;
    while (QLayoutItem* item = questionColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != title_ && widget != body_) widget->deleteLater();
        delete item;
    }
    title_->setText(q.title);
    questionColumn_->addWidget(title_);
    // The body label is made only for a non-empty body and is deleted again when the body becomes
    // empty.
    if (!q.body.isEmpty()) {
        if (!body_) {
            body_ = plainLabel(QString(), TextStyle::body, Theme::primaryText());
            body_->setObjectName(QStringLiteral("community.questionBody"));
            body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        body_->setText(q.body);
        questionColumn_->addWidget(body_);
        body_->show();
    } else if (body_) {
        body_->deleteLater();
        body_ = nullptr;
    }
    // The author line and the moderation note are made anew on every rebuild.
    questionColumn_->addWidget(new AuthorLabel(q.author, q.createdAt));
    if (QWidget* note = makeModerationNote(q.moderationState)) questionColumn_->addWidget(note);
    menu_->setTarget(PostTarget{PostRef::question(q.id), q.authorId, authorHandle(q.author), q.moderationState});
}

// Every answer card is replaced on each call. A question with no entry in the store shows "No
// replies yet." and hides the container.
void QuestionDetailView::rebuildAnswers() {
    while (QLayoutItem* item = answersColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const auto found = store_.answers().find(question_.id);
    // A local empty vector, so the reference below always binds to something.
    const std::vector<CommunityAnswer> none;
    const std::vector<CommunityAnswer>& answers = found == store_.answers().end() ? none : found->second;
    noReplies_->setVisible(answers.empty());
    answersCard_->setVisible(!answers.empty());
    for (const CommunityAnswer& answer : answers) {
        // Answers from a developer get the yellow wash, and the "developer" property records it on
        // the card.
        const bool byDeveloper = answer.author && answer.author->isDeveloper;
        auto* row = new Card(answersCard_, byDeveloper);
        row->setObjectName(QStringLiteral("community.answer"));
        row->setProperty("developer", byDeveloper);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 8, 10);
        line->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto* body = plainLabel(answer.body, TextStyle::body, Theme::primaryText(), FontWeight::regular, row);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(body);
        texts->addWidget(new AuthorLabel(answer.author, answer.createdAt, row));
        if (QWidget* note = makeModerationNote(answer.moderationState, row)) texts->addWidget(note);
        line->addLayout(texts, 1);
        // Answer menus get no `deleted` callback.
        auto* menu = new PostMenuButton(store_,
                                        PostTarget{PostRef::answer(answer.id), answer.authorId, authorHandle(answer.author),
                                                   answer.moderationState},
                                        join_, {}, row);
        line->addWidget(menu, 0, Qt::AlignTop);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu button is the connection's context, so the handler goes away with the button;
        // the click position is mapped to global coordinates for the popup.
        connect(row, &QWidget::customContextMenuRequested, menu,
                [menu, row](QPoint at) { menu->preparedMenu().popup(row->mapToGlobal(at)); });
        row->setAccessibleName(answer.body);
        answersColumn_->addWidget(row);
    }
}

// Keeps only the widgets named as answer cards, in column order.
std::vector<QWidget*> QuestionDetailView::answerRows() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < answersColumn_->count(); ++i)
        if (QWidget* row = answersColumn_->itemAt(i)->widget(); row && row->objectName() == QLatin1String("community.answer"))
            rows.push_back(row);
    return rows;
}

// Posting is allowed only when the store is ready. The field shows this question's draft, or an
// empty text when there is none.
void QuestionDetailView::follow() {
    composer_->setPlaceholder(replyPlaceholder(isDeveloperAccount(store_.account())));
    composer_->setCanPost(store_.stage() == CommunityStore::Stage::ready);
    composer_->setSending(sending_);
    const auto draft = store_.replyDrafts().find(question_.id);
    composer_->setText(draft == store_.replyDrafts().end() ? QString() : draft->second);
}

void QuestionDetailView::loadAnswers() { store_.loadAnswers(shown().id); }

// Answers are requested again every time the view is shown.
void QuestionDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadAnswers();
}

// A second request while one is pending is ignored. sending_ is set and pushed to the composer
// before the request starts, and the text sent is the store's draft, not the field.
void QuestionDetailView::sendReply() {
    if (sending_) return;
    sending_ = true;
    follow();
    const CommunityQuestion question = shown();
    const auto draft = store_.replyDrafts().find(question.id);
    const QString text = draft == store_.replyDrafts().end() ? QString() : draft->second;
    // The reply finishes even when the view has gone: the draft is the store's.
    QPointer<QuestionDetailView> self(this);
    CommunityStore* store = &store_;
    const QUuid id = question.id;
    // The store is the context object and the view is held through a QPointer, so the result is
    // still handled after the view is gone. The draft is erased only when the reply was posted; on
    // failure the text stays for another try.
    QCoro::connect(store_.reply(question, text), store, [self, store, id](bool posted) {
        if (posted) {
            CommunityStore::DraftMap drafts = store->replyDrafts();
            drafts.erase(id);
            store->setReplyDrafts(std::move(drafts));
        }
        if (self) {
            self->sending_ = false;
            self->follow();
        }
    });
}

} // namespace vl
