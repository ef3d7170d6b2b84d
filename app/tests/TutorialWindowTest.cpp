// The tutorial card in the main window: the first launch in a fresh home offers the tour, the card
// follows the runner through its steps, the Help menu lists the tutorials with the finished ones
// checked, and closing the card drops the tutorial. Pictures under ui-review/.
#include "ShellFixtures.h"
#include "app/commands/MenuCommands.h"
#include "app/model/SynthModel.h"
#include "app/shell/MainWindow.h"
#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialCard.h"
#include "app/tutorials/TutorialCardText.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/SettingsKeys.h"

#include <QAbstractButton>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInTutorialRunner;
using vl::MainWindow;
namespace harness = vl::harness;

struct TutorialWindow : vltest::SessionFixture {
    explicit TutorialWindow(QStringList arguments = {}) : vltest::SessionFixture(std::move(arguments)) {
        adjust = [](vl::AppSession::Options& options) { options.builtInTutorials = true; };
        make();
        window = std::make_unique<MainWindow>(*session, nullptr, ticker);
        EXPECT_TRUE(harness::show(*window, MainWindow::defaultWindowSize));
    }
    ~TutorialWindow() {
        window.reset();
        session.reset();
    }
    QAbstractButton* button(const char* identifier) {
        return window->tutorialCard() ? window->tutorialCard()->findChild<QAbstractButton*>(identifier) : nullptr;
    }
    std::unique_ptr<MainWindow> window;
};

TEST(TutorialWindowTest, AFirstLaunchOffersTheTourAndStartShowsTheFirstStep) {
    TutorialWindow f;
    vl::TutorialCard* card = f.window->tutorialCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(vl::accessibilityTree(card).contains("\"New here? A quick tour\""));
    EXPECT_LE(card->geometry().top() - f.window->centralWidget()->geometry().top(), 12);
    harness::save(harness::render(*f.window), "tutorial-window-offer");

    ASSERT_NE(f.button("tutorialStart"), nullptr);
    f.button("tutorialStart")->click();
    auto* runner = dynamic_cast<BuiltInTutorialRunner*>(f.session->tutorial());
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->phase(), BuiltInTutorialRunner::Phase::step);
    QCoreApplication::processEvents();
    ASSERT_NE(f.button("tutorialShowMe"), nullptr);
    // The card judges the goal four times a second: three notes played end the first step.
    for (std::uint8_t pitch : {60, 62, 64}) f.session->audio().noteOn(pitch, 0.7f);
    f.clock.advance(250ms);
    f.clock.advance(250ms);
    EXPECT_TRUE(runner->alreadyMet() || runner->completed());
    f.button("tutorialNext")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(runner->index(), 1);
    EXPECT_EQ(f.session->model().patch().name, "Round Saw Bass");
    harness::save(harness::render(*f.window), "tutorial-window-step");

    // The close button drops the tutorial and its card.
    harness::click(*f.button("tutorialClose"), {30, 22});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.session->tutorial(), nullptr);
    EXPECT_EQ(f.window->tutorialCard(), nullptr);
}

TEST(TutorialWindowTest, NoOfferOnceOfferedAndTheHelpMenuChecksFinishedTutorials) {
    TutorialWindow second;
    EXPECT_TRUE(second.settings.boolean(vl::SettingsKey::tutorialOffered));
    second.session->setTutorial(nullptr);
    second.session->offerFirstTutorial();
    EXPECT_EQ(second.window->tutorialCard(), nullptr);

    second.session->startTutorial("velocity");
    auto* runner = dynamic_cast<BuiltInTutorialRunner*>(second.session->tutorial());
    ASSERT_NE(runner, nullptr);
    for (int i = 0; i < 5; ++i) runner->next();
    QMenu& tutorials = *second.window->menus().action(vl::Command::tutorials)->menu();
    second.window->menus().refreshCatalogue();
    QStringList checked;
    int listed = 0;
    for (QAction* action : tutorials.actions()) {
        if (action->objectName().startsWith("tutorial.")) ++listed;
        if (!action->icon().isNull()) checked << action->objectName(); // a check mark beside it
    }
    EXPECT_EQ(listed, 16);
    EXPECT_EQ(checked, QStringList{"tutorial.velocity"});
}

// A step's text keeps what its mark-up says: bold, italic, code, and the struck-through runs.
TEST(TutorialWindowTest, AStepsTextKeepsItsBoldAndStruckThroughRuns) {
    EXPECT_EQ(vl::TutorialCard::richText("Turn **Cutoff** down, ~~not up~~ & listen"),
              QStringLiteral("Turn <b>Cutoff</b> down, <s>not up</s> &amp; listen"));
    EXPECT_EQ(vl::TutorialCard::richText("*soft* and `code`"), QStringLiteral("<i>soft</i> and <code>code</code>"));
}

} // namespace
