// The floating card through which the user follows a tutorial: a header (a graduation cap, what the
// tutorial is doing, the close button) and what the runner's phase calls for: the offer of the tour,
// the question whether to carry on, the step with its controls (Done / Already done / Show me and
// Skip / Next), the Listen button and a progress bar, or the end with the next tutorial. While it is
// shown it asks the runner to judge the goal four times a second on its clock.
//
// Painted: a rounded card, at most 560 wide, in the thick material with a yellow hairline and a soft
// shadow; the step's text with its "**bold**" spans (shown plain when the inline reader refuses it).
// Buttons are child widgets named as the accessibility identifiers ("tutorialStart",
// "tutorialShowMe", "tutorialListen" …); the card is "tutorialCard".
//
// Threads: main thread.
#pragma once

#include "app/tutorials/Tutorial.h"
#include "app/ui/Accessibility.h"
#include "platform/foundation/Clock.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QTextDocument;

namespace vl {

class BuiltInTutorialRunner;

class TutorialCard : public QWidget, public AccessibleElements {
    Q_OBJECT

public:
    // The card's widest, the space around the card inside the widget (the shadow below).
    static constexpr int maximumCardWidth = 560;
    static constexpr int sideMargin = 10, topMargin = 2, bottomMargin = 18;

    // close: the owner ends the tutorial; startTutorial: none when the card offers no next tutorial.
    TutorialCard(BuiltInTutorialRunner& runner, TutorialContext context, std::function<void()> close,
                 std::function<void(const std::string& id)> startTutorial, Clock& clock = Clock::current(),
                 QWidget* parent = nullptr);
    ~TutorialCard() override;

    // The runner shown; none once it is gone.
    BuiltInTutorialRunner* runner() const;
    // The card's size at a width (the widget's width: card and margins).
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    // One tick of the timeline: the runner judges the goal (done every 0.25 s while shown).
    void tick();

    std::vector<AccessibleElement> accessibleElements() const override;

    // A step's text as the card shows it: the inline mark-up's runs bold, italic, code or struck
    // through; the text as it stands when it does not read.
    static QString richText(const std::string& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Block; // one painted text of the content
    void rebuild();
    void layoutContent();
    void scheduleTick();
    QRectF cardRect() const;
    QAbstractButton* addButton(const QString& title, const QString& identifier, int style,
                               std::function<void()> action);

    QPointer<BuiltInTutorialRunner> runner_;
    TutorialContext context_;
    std::function<void()> close_;
    std::function<void(const std::string&)> startTutorial_;
    Clock& clock_;
    Clock::Timer ticker_;

    QString heading_;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<QAbstractButton*> rowButtons_; // the phase's buttons, left to right
    QAbstractButton* closeButton_ = nullptr;
    QAbstractButton* listenButton_ = nullptr;
    QString doneLabel_;                     // "Done" or "Already done" beside the goal's controls
    bool progressShown_ = false;
    int progress_ = 0, progressOf_ = 1;
    QRectF progressRect_, doneRect_, headerRect_;
    int contentHeight_ = 0;
};

} // namespace vl
