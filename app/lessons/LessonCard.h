// The lesson on screen: the card at the top of the detail column and the locks over the sidebar and
// the inspector.
//
// LessonCard: a header (a play symbol, the lesson's title and chapter, the close button) over one of
// three bodies (LessonCardText): the narrated line with round back, pause or play and next buttons and
// a progress bar; the learner's turn with Continue and Back; or the finished lesson with Close. It
// follows the runner's phase and step and the song's name. Painted: a rounded card at most 560 wide in
// the thick material with a yellow hairline and a soft shadow, 10 more on each side. Buttons are child
// widgets named as their accessibility identifiers ("lessonClose", "lessonBack", "lessonPause",
// "lessonNext", "lessonContinue"); painted texts are accessible elements ("lessonLine",
// "lessonYourTurn", "lessonFinished"); the card is "lessonCard".
//
// LessonLock: lies over its parent (a column of the window) while the lesson plays or is paused and
// takes every click and drag there; with a bar, it says "Lesson playing" or "Lesson paused" at its
// bottom edge. Absent at the learner's turn, when done and when stopped. One accessibility element,
// "lessonLock".
//
// Threads: main thread.
#pragma once

#include "app/ui/Accessibility.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;

namespace vl {

class BuiltInLessonRunner;
class LessonRunner;
struct LessonCardText;

class LessonCard : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    // The card's widest; the space around the card inside the widget (the shadow below).
    static constexpr int maximumCardWidth = 560;
    static constexpr int sideMargin = 10, topMargin = 0, bottomMargin = 18;

    // close: what the close buttons do (the window stops the lesson and clears it).
    LessonCard(BuiltInLessonRunner& runner, std::function<void()> close, QWidget* parent = nullptr);
    ~LessonCard() override;

    // The runner shown; none once it is gone.
    BuiltInLessonRunner* runner() const;
    // The card's height at a width (the widget's width: card and margins).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    // The card itself, inside the widget.
    QRectF cardRect() const;

    std::vector<AccessibleElement> accessibleElements() const override;

Q_SIGNALS:
    // The card's height may have changed.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Text; // one painted text of the body
    void rebuild();
    void layoutContent();
    QAbstractButton* addButton(int style, const QString& identifier, const QString& label, std::function<void()> action);

    QPointer<BuiltInLessonRunner> runner_;
    std::function<void()> close_;
    QAbstractButton* closeButton_ = nullptr;
    std::vector<QAbstractButton*> buttons_; // the body's, left to right
    QString title_;
    std::vector<Text> texts_;
    int body_ = 0;
    bool progressShown_ = false;
    int progress_ = 1, progressOf_ = 1;
    QRectF headerRect_, progressRect_;
    int contentHeight_ = 0;
};

class LessonLock : public QWidget {
    Q_OBJECT

public:
    // Covers the parent (and follows its size) while the runner holds the controls.
    LessonLock(LessonRunner& runner, bool showsBar, QWidget* parent);
    ~LessonLock() override;

    bool showsBar() const { return showsBar_; }
    // The bar's frame in the lock; empty without a bar.
    QRectF barRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<LessonRunner> runner_;
    bool showsBar_ = false;
};

// Installs the card and the lock as the main window's lesson views (app/shell/LessonViews.h): a card
// for a lesson played by BuiltInLessonRunner unless it is being recorded, locks without a bar.
void installLessonViews();

} // namespace vl
