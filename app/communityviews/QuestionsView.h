// The "Ask the developer" tab and the question it opens. The list: the Ask button, the developer's
// "Waiting for my answer" switch, a line saying everything here is public, and one row per question
// in the store's order (newest first), each opening its detail, with its post actions in a context
// menu and a Report button shown while the pointer is over it. The detail: the question in full,
// its replies with their menus, and a reply composer whose text the store keeps per question.
//
// Threads: main thread.
#pragma once

#include "app/community/CommunityRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QMenu;

namespace vl {

class AskView;
class CommunityButton;
class CommunityStore;
class Composer;
class FormSection;
class PostMenuButton;
class RowStack;

// A toggle switch with a title on its left.
class CommunitySwitch : public QWidget {
    Q_OBJECT
public:
    explicit CommunitySwitch(const QString& title, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on); // without telling toggled
    QSize sizeHint() const override;

Q_SIGNALS:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    bool on_ = false;
};

// One question's row: the title, the author line with the answer mark, and the moderation note,
// painted in one widget; selecting it opens the question.
class QuestionRow : public QWidget {
    Q_OBJECT
public:
    QuestionRow(const CommunityQuestion& question, bool reportable, QWidget* parent = nullptr);
    ~QuestionRow() override;
    const CommunityQuestion& question() const { return question_; }
    void setQuestion(const CommunityQuestion& question, bool reportable);
    // The hover Report button (shown while the pointer is over the row, when the row can be reported).
    CommunityButton& reportButton() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void opened();
    void reportRequested();
    void menuRequested(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void describe();
    void placeReport();
    int titleHeight(int textWidth) const;

    CommunityQuestion question_;
    bool reportable_ = true;
    bool hovered_ = false;
    mutable std::vector<std::pair<int, int>> cache_; // width and height, the newest last
    mutable QStringList titleLines_;
    mutable int titleWidth_ = -1;
    mutable CommunityButton* report_ = nullptr;
};

class QuestionsView : public QWidget {
    Q_OBJECT
public:
    QuestionsView(CommunityStore& store, std::function<void()> join, QWidget* parent = nullptr);

    CommunityButton& askButton() const { return *ask_; }
    CommunitySwitch& waitingSwitch() const { return *waiting_; }
    QLabel& emptyLabel() const { return *empty_; }
    std::vector<QuestionRow*> rows() const;
    // The ask sheet while it is open.
    AskView* askSheet() const;
    bool asking() const;
    // The context menu of a row, as it would open now.
    QMenu& rowMenu(QuestionRow& row);
    // Reporting a row, as its hover button and its menu do.
    void reportRow(const CommunityQuestion& question);
    // Rebuilds the rows from the store (done on every change of the questions).
    void reload();

Q_SIGNALS:
    void questionOpened(const vl::CommunityQuestion& question);
    void askingChanged(bool asking);

private:
    void openAsk();
    void follow();

    CommunityStore& store_;
    std::function<void()> join_;
    QScrollArea* scroll_;
    CommunityButton* ask_;
    CommunitySwitch* waiting_;
    QWidget* waitingRow_;
    QLabel* empty_;
    RowStack* rowsStack_;
    QWidget* rowsCard_;
    QMenu* menu_;
    QPointer<AskView> askSheet_;
};

class QuestionDetailView : public QWidget {
    Q_OBJECT
public:
    // `back` pops the detail (its Delete calls it, failed or not).
    QuestionDetailView(CommunityStore& store, CommunityQuestion question, std::function<void()> join,
                       std::function<void()> back, QWidget* parent = nullptr);

    // The question as the store now has it.
    CommunityQuestion shown() const;
    Composer& composer() const { return *composer_; }
    PostMenuButton& questionMenu() const { return *menu_; }
    QLabel& titleLabel() const { return *title_; }
    QLabel* bodyLabel() const { return body_; }
    QLabel& noRepliesLabel() const { return *noReplies_; }
    // One widget per answer shown, in order (objectName "community.answer").
    std::vector<QWidget*> answerRows() const;
    // Loads the answers again (done when the view comes on screen).
    void loadAnswers();
    void sendReply();
    bool sending() const { return sending_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildQuestion();
    void rebuildAnswers();
    void follow();

    CommunityStore& store_;
    CommunityQuestion question_;
    std::function<void()> join_, back_;
    bool sending_ = false;
    QScrollArea* scroll_;
    QWidget* questionCard_;
    QVBoxLayout* questionColumn_;
    QLabel* title_;
    QLabel* body_ = nullptr;
    QLabel* noReplies_;
    QWidget* answersCard_;
    QVBoxLayout* answersColumn_;
    Composer* composer_;
    PostMenuButton* menu_;
    CommunityQuestion drawn_;
};

} // namespace vl
