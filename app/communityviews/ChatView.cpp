/*
 * Shows the community chat as a scrolling column of hand-painted message rows above a composer,
 * with a banner while live updates are paused. ChatView keeps one ChatMessageRow per message id.
 * On each relevant change the store reports, it reuses, updates, creates or drops rows to match
 * the store's list, then hands the new order to RowStack. Each row lays out its author line,
 * bubble and moderation note for a given width and caches a few widths. Showing the view starts
 * the store's chat and hiding it stops it; sending goes through the store, and a successful post
 * clears the shared draft.
 */
#include "app/communityviews/ChatView.h"

#include "app/community/CommunityStore.h"
#include "app/communityviews/CommunityViewText.h"
#include "app/communityviews/CommunityWidgets.h"

#include <QCoro/QCoroTask>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

namespace {

// Paddings and heights in pixels, shared by the layout and the painting; menuWidth is the width of
// the ellipsis button's area.
constexpr qreal bubblePadX = 12, bubblePadY = 8, lineGap = 3, authorHeight = 22, menuWidth = 28;

// A translucent tint for each kind: the accent at 30% for own messages, yellow at 18% for the
// developer's and the secondary text colour at 15% for everyone else.
QColor bubbleFill(BubbleKind kind) {
    QColor colour;
    switch (kind) {
    case BubbleKind::own: colour = Theme::accent(); colour.setAlphaF(0.3f); break;
    case BubbleKind::developer: colour = Theme::yellow(); colour.setAlphaF(0.18f); break;
    case BubbleKind::other: colour = Theme::secondaryText(); colour.setAlphaF(0.15f); break;
    }
    return colour;
}

} // namespace

// ---- ChatMessageRow ------------------------------------------------------------------------------

ChatMessageRow::ChatMessageRow(const ChatMessage& message, BubbleKind kind, QWidget* parent)
    : QWidget(parent), message_(message), kind_(kind) {
    // The accessible name reads the author, then the body; a moderation note becomes the
    // description.
    setObjectName(QStringLiteral("community.message"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(authorNameText(message.author) + QStringLiteral(": ") + message.body);
    if (const auto note = moderationNote(message.moderationState)) setAccessibleDescription(note->text);
}

bool ChatMessageRow::setMessage(const ChatMessage& message, BubbleKind kind) {
    // Returns true only when something that affects the row's height changed; reload uses this to
    // decide whether the stack must be laid out again.
    if (message == message_ && kind == kind_) return false;
    const bool reflow = message.body != message_.body || message.moderationState != message_.moderationState ||
                        message.author != message_.author || kind != kind_;
    message_ = message;
    kind_ = kind;
    // Every cached layout is dropped on any change, including one that keeps the height.
    cache_.clear();
    setAccessibleName(authorNameText(message.author) + QStringLiteral(": ") + message.body);
    if (reflow) updateGeometry();
    update();
    return reflow;
}

ChatMessageRow::Layout ChatMessageRow::layoutFor(int width) const {
    // The layout asks at a few widths (with and without the scroll bar): each is kept.
    for (const auto& [cachedWidth, cached] : cache_)
        if (cachedWidth == width) return cached;
    Layout layout;
    const bool own = kind_ == BubbleKind::own;
    // The author line is capped so the menu button always fits beside it, and own rows put the
    // line against the right edge.
    const qreal authorWidth = std::min<qreal>(authorLineWidth(message_.author, message_.createdAt), width - menuWidth);
    const qreal lineWidth = authorWidth + 4 + menuWidth;
    const qreal lineLeft = own ? width - lineWidth : 0;
    layout.author = QRectF(lineLeft, 0, authorWidth, authorHeight);
    layout.menu = QRectF(lineLeft + authorWidth + 4, 0, menuWidth, authorHeight);
    // A bubble takes at most 82% of the width and never less than 60: at 400 px the limit is 328
    // and text wraps at 304, while at 50 px the limit is still 60.
    const qreal maxBubble = std::max<qreal>(60, std::min<qreal>(width * 0.82, width - 8));
    const QFontMetricsF metrics(Theme::font(TextStyle::body));
    const QRectF text = metrics.boundingRect(QRectF(0, 0, maxBubble - 2 * bubblePadX, 1e6),
                                             Qt::TextWordWrap, message_.body);
    const qreal bubbleWidth = std::ceil(text.width()) + 2 * bubblePadX;
    // An empty body still gets one line's height. Text 20 high with an 18-px line gives a 36-px
    // bubble, starting at 25.
    const qreal bubbleHeight = std::ceil(std::max(text.height(), metrics.height())) + 2 * bubblePadY;
    const qreal top = authorHeight + lineGap;
    layout.bubble = QRectF(own ? width - bubbleWidth : 0, top, bubbleWidth, bubbleHeight);
    layout.text = layout.bubble.adjusted(bubblePadX, bubblePadY, -bubblePadX, -bubblePadY);
    qreal bottom = layout.bubble.bottom();
    if (moderationNote(message_.moderationState)) {
        const qreal noteHeight = QFontMetricsF(Theme::font(TextStyle::caption)).height();
        layout.note = QRectF(own ? 0 : 0, bottom + lineGap, width, noteHeight);
        bottom = layout.note.bottom();
    }
    layout.height = int(std::ceil(bottom));
    // Up to three widths are kept, and the oldest is dropped first.
    if (cache_.size() >= 3) cache_.erase(cache_.begin());
    cache_.emplace_back(width, layout);
    return layout;
}

int ChatMessageRow::heightForWidth(int width) const { return layoutFor(width).height; }
// The layout asks the height for the width it gives; the hint reuses the last answer.
QSize ChatMessageRow::sizeHint() const { return {360, cache_.empty() ? 60 : cache_.back().second.height}; }
// Both rectangles are taken at the row's current width.
QRectF ChatMessageRow::menuRect() const { return layoutFor(width()).menu; }
QRectF ChatMessageRow::bubbleRect() const { return layoutFor(width()).bubble; }

void ChatMessageRow::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void ChatMessageRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout layout = layoutFor(width());
    // The author line is centred in its 22-px strip as if it were 16 px high, which puts it 3 px
    // from the top.
    paintAuthorLine(painter, layout.author.topLeft() + QPointF(0, (authorHeight - 16) / 2), message_.author, message_.createdAt);
    paintCachedIcon(painter, Icon::ellipsis, QRectF(layout.menu.center() - QPointF(7, 7), QSizeF(14, 14)),
                    Theme::secondaryText(), IconWeight::bold);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bubbleFill(kind_));
    painter.drawRoundedRect(layout.bubble, 14, 14);
    painter.setPen(Theme::primaryText());
    painter.setFont(Theme::font(TextStyle::body));
    painter.drawText(layout.text, Qt::TextWordWrap, message_.body);
    if (const auto note = moderationNote(message_.moderationState)) {
        const QColor colour = note->red ? Theme::red() : Theme::orange();
        const QFont caption = Theme::font(TextStyle::caption);
        const qreal textWidth = QFontMetricsF(caption).horizontalAdvance(note->text);
        // Own notes sit at the right edge: a 13-px icon, then the text starting 18 px from the
        // icon's left edge.
        const qreal left = kind_ == BubbleKind::own ? width() - textWidth - 18 : 0;
        paintCachedIcon(painter, communitySymbol(note->symbol), QRectF(left, layout.note.center().y() - 6.5, 13, 13), colour);
        painter.setFont(caption);
        painter.setPen(colour);
        painter.drawText(QRectF(left + 18, layout.note.top(), textWidth + 2, layout.note.height()), Qt::AlignVCenter, note->text);
    }
}

void ChatMessageRow::mousePressEvent(QMouseEvent* event) {
    // A left click inside the ellipsis opens the menu below the button's bottom-left corner; any
    // other click goes on to QWidget.
    if (event->button() == Qt::LeftButton && layoutFor(width()).menu.contains(event->position()))
        Q_EMIT menuRequested(mapToGlobal(layoutFor(width()).menu.bottomLeft().toPoint()));
    else QWidget::mousePressEvent(event);
}

// A right click anywhere on the row opens the same menu at the pointer.
void ChatMessageRow::contextMenuEvent(QContextMenuEvent* event) { Q_EMIT menuRequested(event->globalPos()); }

// ---- ChatView ------------------------------------------------------------------------------------

ChatView::ChatView(CommunityStore& store, std::function<void()> join, QWidget* parent)
    : QWidget(parent), store_(store), join_(std::move(join)), rows_(uuidTextLess) {
    setObjectName(QStringLiteral("community.chat"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("community.chatPaused"));
    banner_->setAutoFillBackground(true);
    {
        QPalette palette = banner_->palette();
        QColor orange = Theme::orange();
        orange.setAlphaF(0.2f);
        palette.setColor(QPalette::Window, orange);
        banner_->setPalette(palette);
    }
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->addWidget(new SymbolLabel(Icon::wifiExclamationmark, QStringLiteral("Live updates paused"), TextStyle::callout,
                                         Theme::primaryText(), banner_));
    bannerRow->addStretch(1);
    retry_ = new CommunityButton(QStringLiteral("Retry"), std::nullopt, CommunityButton::Style::plain, banner_);
    retry_->setObjectName(QStringLiteral("community.chatRetry"));
    retry_->setTextStyle(TextStyle::callout, FontWeight::semibold);
    bannerRow->addWidget(retry_);
    outer->addWidget(banner_);
    // Retry asks the store to start the chat again, and follow shows or hides the banner from the
    // store's chatInterrupted.
    connect(retry_, &QAbstractButton::clicked, this, [this] { store_.startChat(); });

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    // The empty-state label sits above the rows and is shown only when chatEmptyText returns a
    // text.
    empty_ = plainLabel(QString(), TextStyle::body, Theme::secondaryText());
    empty_->setObjectName(QStringLiteral("community.chatEmpty"));
    empty_->setContentsMargins(8, 8, 8, 8);
    column->addWidget(empty_);
    stack_ = new RowStack(10, false, content_);
    column->addWidget(stack_);
    column->addStretch(1);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_, 1);

    composer_ = new Composer(QStringLiteral("Message everyone"), chatMessageLimit, this);
    outer->addWidget(composer_);
    // Every edit goes to the store's draft, so the text outlives the view and follow can put it
    // back.
    connect(composer_, &Composer::textEdited, this, [this](const QString& text) { store_.setChatDraft(text); });
    connect(composer_, &Composer::postRequested, this, &ChatView::send);
    connect(composer_, &Composer::joinRequested, this, [this] {
        if (join_) join_();
    });

    menu_ = new QMenu(this);
    // The view follows the bottom while it is there; scrolling up holds the place.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { stickToBottom_ = value >= scroll_->verticalScrollBar()->maximum() - 4; });
    // When the content grows while the view is at the bottom (within 4 px, as judged by the
    // handler above), the view jumps to the new bottom.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (stickToBottom_) scroll_->verticalScrollBar()->setValue(maximum);
    });
    // Account changes also reload the rows, because each bubble's kind depends on the account.
    connect(&store_, &CommunityStore::changed, this, [this](CommunityStore::Field field) {
        switch (field) {
        case CommunityStore::Field::messages: reload(); break;
        case CommunityStore::Field::account:
            reload();
            follow();
            break;
        case CommunityStore::Field::loaded:
        case CommunityStore::Field::chatInterrupted:
        case CommunityStore::Field::chatDraft: follow(); break;
        default: break;
        }
    });
    reload();
    follow();
}

ChatView::~ChatView() = default;

std::vector<ChatMessageRow*> ChatView::rows() const { return order_; }

void ChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The live chat runs only while the view is visible.
    store_.startChat();
    follow();
    scrollToBottomLater();
}

void ChatView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    store_.stopChat();
}

void ChatView::scrollToBottomLater() {
    stickToBottom_ = true;
    // Deferred to the event loop so the scroll range has time to grow for rows laid out in the
    // meantime; stickToBottom_ keeps the view following later range changes too.
    QTimer::singleShot(0, this, [this] { scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum()); });
}

void ChatView::reload() {
    const std::vector<ChatMessage>& messages = store_.messages();
    const std::optional<CommunityAccount>& account = store_.account();
    std::vector<ChatMessageRow*> order;
    order.reserve(messages.size());
    decltype(rows_) kept(uuidTextLess);
    bool reflowed = false;
    for (const ChatMessage& message : messages) {
        const BubbleKind kind = bubbleKind(message, account);
        ChatMessageRow* row = nullptr;
        // Each row that is found is taken out of rows_, so whatever is left there afterwards
        // belongs to messages that are no longer in the list.
        if (auto found = rows_.find(message.id); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
            reflowed = row->setMessage(message, kind) || reflowed;
        } else {
            row = new ChatMessageRow(message, kind, stack_);
            // The row is created as a child of stack_; the connection captures it by pointer.
            connect(row, &ChatMessageRow::menuRequested, this, [this, row](QPoint at) { rowMenu(*row).popup(at); });
        }
        kept[message.id] = row;
        order.push_back(row);
    }
    for (auto& [id, row] : rows_) {
        // Hidden at once so it stops showing, while deleteLater defers its destruction to the
        // event loop.
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    // The usual change is messages added at the end: those rows are placed, the rest stay put.
    std::vector<ChatMessageRow*> remaining;
    // remaining is the old order with the dropped rows taken out.
    for (ChatMessageRow* row : order_)
        if (rows_.count(row->message().id) && rows_.at(row->message().id) == row) remaining.push_back(row);
    // The stack may just append when no row's height changed and every old row survives, in order,
    // as a prefix of the new order. Old [a, b] and new [a, b, c] appends; removing b, or inserting
    // a row before it, triggers a full layout.
    const bool appended = !reflowed && remaining.size() == order_.size() && remaining.size() <= order.size() &&
                          std::equal(remaining.begin(), remaining.end(), order.begin());
    stack_->setRows(std::vector<QWidget*>(order.begin(), order.end()), appended);
    order_ = std::move(order);
    const std::optional<QString> empty = chatEmptyText(messages.empty(), store_.loaded());
    empty_->setText(empty.value_or(QString()));
    empty_->setVisible(empty.has_value());
}

void ChatView::follow() {
    banner_->setVisible(store_.chatInterrupted());
    // Posting is allowed only when the store's stage is ready.
    composer_->setCanPost(store_.stage() == CommunityStore::Stage::ready);
    composer_->setSending(sending_);
    // The composer is refilled from the store's draft each time follow runs.
    composer_->setText(store_.chatDraft());
    const std::optional<QString> empty = chatEmptyText(store_.messages().empty(), store_.loaded());
    empty_->setText(empty.value_or(QString()));
    empty_->setVisible(empty.has_value());
}

QMenu& ChatView::rowMenu(const ChatMessageRow& row) {
    const ChatMessage& m = row.message();
    // One menu is shared by every row and refilled for the row it opens for.
    fillPostMenu(*menu_, store_, PostTarget{PostRef::message(m.id), m.authorId, authorHandle(m.author), m.moderationState}, join_);
    return *menu_;
}

void ChatView::send() {
    // A second send while one is pending is ignored.
    if (sending_) return;
    sending_ = true;
    follow();
    scrollToBottomLater();
    // The view may be gone by the time the send finishes: the draft is still cleared through the
    // store, but the view's own state is updated only while the QPointer still holds it.
    QPointer<ChatView> self(this);
    CommunityStore* store = &store_;
    QCoro::connect(store_.sendChat(store_.chatDraft()), store, [self, store](bool posted) {
        // A failed send keeps the draft, so the same text can be sent again.
        if (posted) store->setChatDraft(QString());
        if (self) {
            self->sending_ = false;
            self->follow();
        }
    });
}

} // namespace vl
