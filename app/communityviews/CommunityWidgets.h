// The small widgets every community screen shares: plain-text labels, painted buttons with symbols,
// the author line, the moderation note, the length counter, the composer, the post menu, the
// two-segment picker and the sheet (a window-modal dialog with a bar and a form). Texts of posts,
// handles and server messages are always shown as plain text: nothing a person writes draws markup
// or opens a link.
//
// Threads: main thread.
#pragma once

#include "app/community/CommunityRecords.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QUrl;
class QScrollArea;
class QVBoxLayout;

namespace vl {

class CommunityStore;
class FormSection;

// A label that shows its text as it stands (never rich text), wrapping.
QLabel* plainLabel(const QString& text, TextStyle style, const QColor& colour, FontWeight weight = FontWeight::regular,
                   QWidget* parent = nullptr);
// Makes a label plain, selectable text in the colour and style given.
void stylePlain(QLabel& label, TextStyle style, const QColor& colour, FontWeight weight = FontWeight::regular);
// The symbol of a name the views use; every name in the community views has one.
Icon communitySymbol(const char* name);

// A symbol beside a text, in one colour: the answer mark, moderation notes, the paused banner.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(Icon icon, const QString& text, TextStyle style, const QColor& colour, QWidget* parent = nullptr,
                FontWeight weight = FontWeight::regular);
    QLabel& label() const { return *label_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon icon_;
    QColor colour_;
    int side_;
    QLabel* label_;
};

// A button painted in the community's styles, with an optional symbol before its title.
class CommunityButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style {
        plain,      // accent text, no ground (toolbar and list buttons)
        bordered,   // a light rounded ground
        prominent,  // the tint as ground, white text
        iconOnly,   // a symbol alone
    };
    CommunityButton(const QString& title, std::optional<Icon> icon, Style style, QWidget* parent = nullptr);

    void setTint(const QColor& tint);        // the text or ground colour; the accent by default
    void setIcon(std::optional<Icon> icon);
    void setSymbolSide(int side);
    void setTextStyle(TextStyle style, FontWeight weight = FontWeight::regular);
    void setFullWidth(bool full);
    void setMinimumButtonHeight(int height);
    QColor tint() const { return tint_; }
    std::optional<Icon> symbol() const { return icon_; }
    Style style() const { return style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Style style_;
    std::optional<Icon> icon_;
    QColor tint_;
    QFont font_;
    int symbolSide_ = 15;
    bool fullWidth_ = false;
    bool hovered_ = false;
    int minimumHeight_ = 28;
};

// "@sam" (semibold caption), the yellow "Developer" badge, and the date relative to now.
class AuthorLabel : public QWidget {
    Q_OBJECT
public:
    AuthorLabel(const std::optional<CommunityAuthor>& author, CommunityDate date, QWidget* parent = nullptr);
    QLabel& name() const { return *name_; }
    QLabel* badge() const { return badge_; }
    QLabel& date() const { return *date_; }

private:
    QLabel* name_;
    QLabel* badge_ = nullptr;
    QLabel* date_;
};

// Paints the author line ("@sam", the badge, the date) with its top left at `origin`; its height.
qreal paintAuthorLine(QPainter& painter, QPointF origin, const std::optional<CommunityAuthor>& author, CommunityDate date);
// How wide that line is.
qreal authorLineWidth(const std::optional<CommunityAuthor>& author, CommunityDate date);
// The author's handle; none when the profile is gone.
std::optional<QString> authorHandle(const std::optional<CommunityAuthor>& author);
// Now, as a community date.
CommunityDate communityNow();

// Draws the symbol into the box from a picture kept per symbol, colour, size and pixel ratio: rows
// that repaint often draw their symbols without rebuilding the paths each time.
void paintCachedIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& colour,
                     IconWeight weight = IconWeight::regular);

// Breaks a text into the lines a width allows, word by word (a word longer than the width is cut
// where it must), measuring each word once per font for the whole process: long lists lay out their
// rows without shaping every text again.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width);

// The note under a post under review or hidden; none for a visible post.
QWidget* makeModerationNote(ModerationState state, QWidget* parent = nullptr);

// "401 / 500" once a text is near its limit, red over it; hidden otherwise.
class LengthCounter : public QLabel {
    Q_OBJECT
public:
    explicit LengthCounter(QWidget* parent = nullptr);
    void set(qsizetype count, int limit);
};

// A text field that grows with its lines, from `minimumLines` to `maximumLines`, then scrolls.
class GrowingTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextField(int minimumLines, int maximumLines, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int minimumLines_, maximumLines_;
};

// The entry row under a conversation: a growing field with the send button and the counter, or for
// someone who may not post yet, "Join to post". The caller owns the draft: it sets the text and hears
// every edit; `post` asks it to send (it alone clears the draft and sets `sending`).
class Composer : public QWidget {
    Q_OBJECT
public:
    Composer(const QString& placeholder, int limit, QWidget* parent = nullptr);

    void setText(const QString& text);   // without telling textEdited
    QString text() const;
    void setPlaceholder(const QString& placeholder);
    void setCanPost(bool canPost);
    void setSending(bool sending);
    bool canPost() const { return canPost_; }

    GrowingTextField& field() const { return *field_; }
    CommunityButton& sendButton() const { return *send_; }
    CommunityButton& joinButton() const { return *join_; }
    LengthCounter& counter() const { return *counter_; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void postRequested();
    void joinRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    int limit_;
    bool canPost_ = true;
    bool sending_ = false;
    bool settingText_ = false;
    GrowingTextField* field_;
    CommunityButton* send_;
    CommunityButton* join_;
    LengthCounter* counter_;
};

// One post and what to do after its Delete.
struct PostTarget {
    PostRef post;
    QUuid authorId;
    std::optional<QString> handle;
    ModerationState state = ModerationState::visible;
};
// Fills the menu with the post's actions for whoever is signed in now, acting on the store. `join`
// opens the join sheet; `deleted` (may be empty) runs once a Delete has finished, failed or not.
void fillPostMenu(QMenu& menu, CommunityStore& store, const PostTarget& target, std::function<void()> join,
                  std::function<void()> deleted = {});

// The ellipsis that opens a post's menu, built afresh each time it opens.
class PostMenuButton : public QToolButton {
    Q_OBJECT
public:
    PostMenuButton(CommunityStore& store, PostTarget target, std::function<void()> join,
                   std::function<void()> deleted = {}, QWidget* parent = nullptr);
    void setTarget(PostTarget target) { target_ = std::move(target); }
    // The menu as it would open now (for tests and the probe).
    QMenu& preparedMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CommunityStore& store_;
    PostTarget target_;
    std::function<void()> join_, deleted_;
    QMenu* menu_;
};

// Two segments, one chosen; draws as a rounded track with the chosen one raised.
class SegmentedPicker : public QWidget, public AccessibleElements {
    Q_OBJECT
public:
    SegmentedPicker(const QStringList& segments, QWidget* parent = nullptr);
    int current() const { return current_; }
    void setCurrent(int index); // without telling chosen
    QSize sizeHint() const override;
    QRectF segmentRect(int index) const;

    // To assistive technology a tab list: each segment a tab, named by its title, the chosen one
    // checked and selected, each with the action "Press" that chooses it.
    std::vector<AccessibleElement> accessibleElements() const override;
    void triggerAccessibleAction(int index, const QString& action) override;
    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    QStringList segments_;
    int current_ = 0;
};

// A sheet: a window-modal dialog with a bar (a cancellation button on the left, the title, a
// confirmation button on the right) over a scrolling form of sections.
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(const QString& title, QWidget* parent);

    // The bar's buttons; each hidden until given a title.
    CommunityButton& leadingButton() const { return *leading_; }
    CommunityButton& trailingButton() const { return *trailing_; }
    void setLeading(const QString& title, const QString& identifier);
    void setTrailing(const QString& title, const QString& identifier, bool bold = true);
    // The form's column: sections are added to it in order.
    QVBoxLayout& form() const { return *form_; }
    // A section of the form (added at the end, or at `index`).
    FormSection* addSection(const QString& header = {}, int index = -1);
    // A red error line in a section of its own, kept at the end of the form; hidden while empty.
    void setErrorText(const std::optional<QString>& text);
    QLabel& errorLabel() const { return *error_; }
    // Opens the sheet over its window (window-modal); it is deleted when closed.
    void present();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    CommunityButton* leading_;
    CommunityButton* trailing_;
    QScrollArea* scroll_;
    QVBoxLayout* form_;
    FormSection* errorSection_;
    QLabel* error_;
};

// Rows one above the other, `spacing` apart, placed by the stack itself (each row answers its height
// for a width): rows added at the end are placed alone, and only a new width places every row again.
// With `separators`, a hairline parts the rows.
class RowStack : public QWidget {
    Q_OBJECT
public:
    RowStack(int spacing, bool separators, QWidget* parent = nullptr);
    // The rows in order (the stack's children); with `appended`, the rows before the new ones are
    // those already placed, as they were.
    void setRows(std::vector<QWidget*> rows, bool appended);
    const std::vector<QWidget*>& rows() const { return rows_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {360, height_}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place(std::size_t from);

    int spacing_;
    bool separators_;
    std::vector<QWidget*> rows_;
    int placedWidth_ = -1;
    int height_ = 0;
};

// The style sheet of the community's text fields of the type ("QLineEdit"): a rounded field.
QString communityFieldStyle(const QString& type);
// Opens a link of the community (the chat server, the video channel, mail to the support address) in
// the desktop's handler; tests and the probe put their own opener in.
void openCommunityLink(const QUrl& link);
void setCommunityLinkOpener(std::function<void(const QUrl&)> opener);

// A hairline across a column.
QWidget* communityHairline(QWidget* parent = nullptr);

} // namespace vl
