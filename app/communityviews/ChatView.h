// The chat tab: the room's messages oldest first with the newest at the bottom, kept live while the
// tab is on screen; a banner with Retry when live updates stopped; and the composer. A message is
// one painted row: its author line with the post menu, its bubble (the viewer's own on the right in
// the accent colour, the developer's in yellow, others' in gray) and its moderation note. Rows are
// kept by message id, so a live message adds one row and leaves the others as they are.
//
// Threads: main thread.
#pragma once

#include "app/community/CommunityRecords.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace vl {

class CommunityButton;
class RowStack;
class CommunityStore;
class Composer;
enum class BubbleKind;

class ChatMessageRow : public QWidget {
    Q_OBJECT
public:
    ChatMessageRow(const ChatMessage& message, BubbleKind kind, QWidget* parent = nullptr);
    const ChatMessage& message() const { return message_; }
    BubbleKind kind() const { return kind_; }
    // Whether the row's height may have changed.
    bool setMessage(const ChatMessage& message, BubbleKind kind);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Where the post menu's ellipsis and the bubble are drawn.
    QRectF menuRect() const;
    QRectF bubbleRect() const;

Q_SIGNALS:
    void menuRequested(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout {
        QRectF author, menu, bubble, text, note;
        int height = 0;
    };
    Layout layoutFor(int width) const;

    ChatMessage message_;
    BubbleKind kind_;
    mutable std::vector<std::pair<int, Layout>> cache_; // by width, the newest last
};

class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(CommunityStore& store, std::function<void()> join, QWidget* parent = nullptr);
    ~ChatView() override;

    Composer& composer() const { return *composer_; }
    QWidget& banner() const { return *banner_; }
    CommunityButton& retryButton() const { return *retry_; }
    QLabel& emptyLabel() const { return *empty_; }
    QScrollArea& scrollArea() const { return *scroll_; }
    std::vector<ChatMessageRow*> rows() const;
    // The menu of a row, as it would open now.
    QMenu& rowMenu(const ChatMessageRow& row);
    void send();
    bool sending() const { return sending_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    void follow();
    void scrollToBottomLater();

    CommunityStore& store_;
    std::function<void()> join_;
    bool sending_ = false;
    bool stickToBottom_ = true;
    QWidget* banner_;
    CommunityButton* retry_;
    QScrollArea* scroll_;
    QWidget* content_;
    RowStack* stack_;
    QLabel* empty_;
    Composer* composer_;
    QMenu* menu_;
    std::map<QUuid, ChatMessageRow*, bool (*)(const QUuid&, const QUuid&)> rows_;
    std::vector<ChatMessageRow*> order_;
};

} // namespace vl
