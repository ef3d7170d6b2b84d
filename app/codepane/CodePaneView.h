// The code pane on screen: a header ("Code", the Copy and Share buttons with their short
// confirmations), the patch text in a CodeTextView, a lesson's message box, the problem banner in the
// error colours ("Line 3 · …" over "The sound keeps the last version that worked."), a note under the
// header when Copy or Share was refused (a sound with a module of your own cannot travel as text),
// and a notice over the top trailing corner, which fades in and out over 0.2 s. What it shows and when an edit applies
// come from its CodePaneModel; the view only draws that and passes the text view's focus on, and
// hands Ctrl+Z and Ctrl+Shift+Z (or Ctrl+Y) in the text to the pane's typing history while it has
// steps (else they are the window's Undo and Redo).
//
// The main window builds it over the open sound's model and binds the module in focus through
// pane(): setSelected() when the window's focus changes, selectedChanged when the caret picks one.
//
// Threads: main thread.
#pragma once

#include "app/codepane/CodePaneModel.h"

#include <QWidget>

#include <chrono>

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;

namespace vl {

class CodeTextView;
class Transition;

// The red band that says why the last edit did not apply; one accessibility element for both lines.
class CodeProblemBanner : public QWidget {
    Q_OBJECT

public:
    explicit CodeProblemBanner(QWidget* parent = nullptr);
    void setProblemText(const QString& text);
    QString problemText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* problem_;
    QLabel* keeps_;
};

class CodePaneView : public QWidget {
    Q_OBJECT

public:
    // The header's height and its side padding.
    static constexpr int headerHeight = 34;
    static constexpr int headerPadding = 12;
    // How long the notice takes to fade in or out.
    static constexpr std::chrono::milliseconds toastFade{200};

    // Shows the open sound of `model` (which must outlive the view); the apply and the confirmations
    // wait on `clock`. The draft is brought up to date as the pane appears (made).
    explicit CodePaneView(SynthModel& model, Clock& clock = Clock::current(), QWidget* parent = nullptr);
    ~CodePaneView() override;

    CodePaneModel& pane() { return pane_; }
    CodeTextView* textView() const { return text_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* shareButton() const { return share_; }
    // Null while there is nothing to show.
    CodeProblemBanner* problemBanner() const { return banner_->isVisibleTo(this) ? banner_ : nullptr; }
    QWidget* messageBox() const { return message_->isVisibleTo(this) ? message_ : nullptr; }
    // The note saying why Copy or Share put nothing on the clipboard; null while there is none.
    QLabel* refusalNote() const { return refusal_->isVisibleTo(this) ? refusalText_ : nullptr; }
    // The notice while the sound has one (null while it has none, even as the last one fades out).
    QLabel* toast() const;
    // How far the notice has faded in: 0 (hidden) … 1.
    double toastPresence() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateButtons();
    void updateProblem();
    void updateTypes();
    void updateMessage();
    void updateToast();
    void updateRefusal();
    void placeToast();

    CodePaneModel pane_;
    QToolButton* copy_;
    QToolButton* share_;
    CodeTextView* text_;
    QWidget* message_;
    QLabel* messageText_;
    QLabel* messageLink_;
    CodeProblemBanner* banner_;
    QWidget* refusal_;
    QLabel* refusalText_;
    QLabel* toast_;
    QGraphicsOpacityEffect* toastOpacity_;
    Transition* toastFading_;
};

} // namespace vl
