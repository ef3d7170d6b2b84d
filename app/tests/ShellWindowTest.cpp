// The main window in an offscreen window over a real session on the null output: picking modules in
// the canvas, the toolbar's buttons and tips, a lesson holding the controls, the computer keys
// playing the open sound, the space bar, the stacked levels of open modules, the single windows, the
// library sidebar, the menus, the prompt bar and the settings window, and pictures of the window for
// review.
#include "AppearingDevice.h"
#include "ShellFixtures.h"
#include "WindowFixture.h"
#include "app/ownmodules/MakeModuleSheet.h"
#include "app/ownmodules/SelectionBar.h"
#include "app/audio/AudioHost.h"
#include "app/songmodel/Transport.h"
#include "app/codepane/CodePaneView.h"
#include "app/codeview/CodeTextView.h"
#include "app/commands/MenuCommands.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/library/FactoryPatches.h"
#include "app/model/SynthModel.h"
#include "app/keyboardstrip/KeyboardStrip.h"
#include "app/promptbar/PromptBar.h"
#include "app/rack/KnobEntryDialog.h"
#include "app/rack/KnobView.h"
#include "app/rack/RackView.h"
#include "app/shell/FlowCanvasHost.h"
#include "app/shell/SongRingsLayer.h"
#include "app/songmodel/Transport.h"
#include "SongModelFixtures.h"
#include "app/controls/EuclidRing.h"
#include "app/designs/FactoryDesigns.h"
#include "app/designs/SoundDesign.h"
#include "app/flow/FlowCanvasPainter.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/rack/ModuleTint.h"
#include "app/shell/InspectorColumn.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualNavigation.h"
#include "app/manualwindow/ManualWindow.h"
#include "app/rack/ModuleCardView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SoundDeviceNotice.h"
#include "app/shell/WindowRouter.h"
#include "app/tutorials/TutorialRunner.h"
#include "app/settings/AIModelSection.h"
#include "app/settings/SettingsWindow.h"
#include "app/sidebar/SidebarView.h"
#include "app/songmodel/SongModel.h"
#include "app/visualswindow/VisualsWindow.h"
#include "app/ui/ApplicationLook.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/foundation/UndoManager.h"
#include "testsupport/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

using vltest::FakeLesson;

// Scans starterPatches() in order and returns the first patch whose id matches; when none matches
// it throws std::runtime_error naming the id, so a renamed or removed starter fails the test at
// once with a readable message.
const Patch& starter(std::string_view id) {
    for (const Patch& patch : starterPatches())
        if (patch.id == id) return patch;
    throw std::runtime_error("no starter " + std::string(id));
}

using vltest::WindowFixture;

// Clicks on the top canvas drive three states at once, the window's focus, the inspector rack's
// focus and the model's flow selection, and the modules button toggles the inspector's column.
TEST(ShellWindow, ClickingAModuleFocusesItsCardAndOpensTheInspector) {
    WindowFixture f;
    // The inspector starts shown, so this first click hides it; the module click below must then
    // bring the column back by itself.
    harness::click(*f.window->modulesButton(), {10, 10});
    EXPECT_FALSE(f.window->inspector()->isVisible());
    // moduleCentre gives the point of the filter node inside the top canvas, so the click lands on
    // the card and not on empty canvas.
    harness::click(*f.window->canvas()->topCanvas(), f.moduleCentre("filter"));
    EXPECT_EQ(f.window->state().focusNode(), "filter");
    EXPECT_TRUE(f.window->inspector()->isVisible());
    EXPECT_EQ(f.window->inspector()->rack()->state().focusNode(), "filter");
    EXPECT_EQ(f.model().flowSelection(), std::vector<std::string>{"filter"});
    // Shift extends the selection rather than replacing it, and the vector keeps click order, so
    // filter stays first and env is appended.
    harness::click(*f.window->canvas()->topCanvas(), f.moduleCentre("env"), Qt::ShiftModifier);
    EXPECT_EQ(f.model().flowSelection(), (std::vector<std::string>{"filter", "env"}));
    // Two clicks in a row show the button is a toggle: hidden, then shown again.
    harness::click(*f.window->modulesButton(), {10, 10});
    EXPECT_FALSE(f.window->inspector()->isVisible());
    harness::click(*f.window->modulesButton(), {10, 10});
    EXPECT_TRUE(f.window->inspector()->isVisible());
}

// Opening the code pane is remembered in the settings, and the pane reads the open sound and
// follows focus set anywhere in the window.
TEST(ShellWindow, CodeShowsThePaneAndKeepsTheChoice) {
    WindowFixture f;
    EXPECT_FALSE(f.window->codePane()->isVisible());
    harness::click(*f.window->codeButton(), {10, 10});
    EXPECT_TRUE(f.window->codePane()->isVisible());
    // The choice is written to the settings as soon as the button is clicked, not when the window
    // closes.
    EXPECT_TRUE(f.settings.boolean(SettingsKey::showsCode));
    // Bounds rather than an exact width, so the pane may settle anywhere from 280 to 520 pixels as
    // the columns share the window.
    EXPECT_GE(f.window->codePane()->width(), 280);
    EXPECT_LE(f.window->codePane()->width(), 520);
    // Saves a rendered picture of the window under that name for review; it checks nothing.
    harness::save(harness::render(*f.window), "shell-window-code");
    // The pane shows the open sound as text and follows the module focused elsewhere.
    auto* pane = qobject_cast<CodePaneView*>(f.window->codePane());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->textView()->toPlainText().contains("filter")) << pane->textView()->toPlainText().toStdString();
    // Focus is set through the window's state, not in the pane, and the pane's own selection must
    // follow it.
    f.window->state().focusModule("filter");
    EXPECT_EQ(pane->pane().selected(), QStringLiteral("filter"));
}

// A fresh window has nothing to undo, so the button is disabled and its tip is the bare word.
TEST(ShellWindow, UndoAndRedoTipsNameTheStep) {
    WindowFixture f;
    EXPECT_FALSE(f.window->undoButton()->isEnabled());
    EXPECT_EQ(f.window->undoButton()->toolTip(), "Undo");
    harness::click(*f.window->transport()->tempoUp(), {8, 8});
    EXPECT_TRUE(f.window->undoButton()->isEnabled());
    // The step name is built from the tempo after the click, cast to int, which truncates: a tempo
    // of 121.0 gives "Tempo 121" and the tip "Undo Tempo 121".
    const QString step = QString::fromStdString("Tempo " + std::to_string(int(f.model().clip().tempo)));
    EXPECT_EQ(f.window->undoButton()->toolTip(), "Undo " + step);
    // Undoing moves the same step name from the Undo tip to the Redo tip.
    harness::click(*f.window->undoButton(), {8, 8});
    EXPECT_EQ(f.window->redoButton()->toolTip(), "Redo " + step);
    EXPECT_TRUE(f.window->redoButton()->isEnabled());
}

// Two cutoff steps and one undo leave one step to undo and one to redo, so Undo and Redo would
// both be enabled; any disabled button below is held by the lesson and not by an empty stack.
TEST(ShellWindow, APlayingLessonHoldsUndoRedoTheTransportAndTheKeyboard) {
    WindowFixture f;
    f.model().setParamWithUndo("filter", "cutoff", 300, "Filter cutoff");
    f.model().setParamWithUndo("filter", "cutoff", 400, "Filter cutoff");
    f.model().undo();
    auto lesson = std::make_shared<FakeLesson>();
    // A FakeLesson left in its starting phase, here given keys of its own, is what holds the
    // controls.
    lesson->setKeys({60, 64});
    f.session->setLesson(lesson);
    TransportControls& transport = *f.window->transport();
    // Each held control is checked in turn, and its accessible name is printed on failure to tell
    // which one stayed enabled.
    for (QWidget* control : std::initializer_list<QWidget*>{f.window->undoButton(), f.window->redoButton(), transport.play(),
                                                            transport.tempoDown(), transport.tempoUp(), transport.loop()})
        EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
    // Z plays a note when nothing holds the keyboard, as the yourTurn step below shows; an
    // unchanged count here proves the lesson swallowed the key.
    const std::int64_t notes = f.session->audio().notesPlayed();
    harness::press(*f.window, Qt::Key_Z);
    EXPECT_EQ(f.session->audio().notesPlayed(), notes);
    // Space would start the transport, as another test shows; it stays stopped while the lesson
    // plays.
    harness::press(*f.window, Qt::Key_Space);
    EXPECT_FALSE(f.session->transport().isPlaying());
    // Buttons that only open windows or columns stay usable during the lesson.
    for (QWidget* control : std::initializer_list<QWidget*>{f.window->communityButton(), f.window->visualsButton(),
                                                            f.window->codeButton(), f.window->modulesButton()})
        EXPECT_TRUE(control->isEnabled());
    harness::save(harness::render(*f.window), "shell-window-lesson");

    // In the yourTurn phase the controls come back, and the same Z now plays exactly one note,
    // notes + 1.
    lesson->setPhase(LessonRunner::Phase::yourTurn);
    EXPECT_TRUE(f.window->undoButton()->isEnabled());
    EXPECT_TRUE(transport.play()->isEnabled());
    harness::press(*f.window, Qt::Key_Z);
    EXPECT_EQ(f.session->audio().notesPlayed(), notes + 1);
}

// A key on the computer keyboard sounds the open patch through the running audio, seen as the
// loudest level rising.
TEST(ShellWindow, AComputerKeyPlaysTheOpenSound) {
    WindowFixture f;
    // A plain sine starter is opened, so the level rises only while a note plays.
    f.model().open(starter("factory.pure-sine"));
    ASSERT_TRUE(f.session->audio().isRunning());
    // Silent before the key, so the rise waited for below comes from the key alone.
    EXPECT_LT(f.session->audio().loudestLevel(), 0.001f);
    // keyPress without a release keeps the note held while the level is polled.
    QTest::keyPress(f.window.get(), Qt::Key_Z);
    // −60 dBFS.
    EXPECT_TRUE(vltest::waitFor([&] {
        // Processing events inside the predicate lets the queued key reach the window and the
        // level updates arrive while waitFor polls.
        QCoreApplication::processEvents();
        return f.session->audio().loudestLevel() > 0.001f;
    })) << f.session->audio().loudestLevel();
    // Releases the key pressed above so the note is not left held.
    QTest::keyRelease(f.window.get(), Qt::Key_Z);
}

// Space goes to a focused text field as a typed character; only when the canvas has focus does it
// toggle the transport.
TEST(ShellWindow, SpacePlaysUnlessATextFieldHasTheKeyboard) {
    WindowFixture f;
    // The sidebar owns the field through Qt parenting, so it is deleted with the window and needs
    // no delete here.
    auto* field = new QLineEdit(f.window->sidebar());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), " ");
    EXPECT_FALSE(f.session->transport().isPlaying());
    // Focus moves off the field so the space reaches the window's play shortcut instead of being
    // typed.
    f.window->canvas()->topCanvas()->setFocus();
    QTest::keyClick(f.window->canvas()->topCanvas(), Qt::Key_Space);
    EXPECT_TRUE(f.session->transport().isPlaying());
    EXPECT_EQ(f.window->transport()->play()->title(), "Stop");
    // A second space stops the transport, so the key toggles rather than only starting.
    QTest::keyClick(f.window->canvas()->topCanvas(), Qt::Key_Space);
    EXPECT_FALSE(f.session->transport().isPlaying());
}

// The title leads with the open sound's name and an em dash; the listening badge shows only while
// a monitor other than off is chosen, sits at a fixed place and turns the monitor off when
// clicked.
TEST(ShellWindow, TitleAndListeningBadge) {
    WindowFixture f;
    EXPECT_TRUE(f.window->windowTitle().startsWith(QStringLiteral("Acid Starter \u2014 ")));
    EXPECT_FALSE(f.window->badge()->isVisible());
    f.session->audio().setListenAs(EngineMixer::Monitor::phone);
    ASSERT_TRUE(f.window->badge()->isVisible());
    EXPECT_EQ(f.window->badge()->accessibleName(), QStringLiteral("Listening as \U0001F4F1 Phone. Turn off"));
    const QRect badge = f.window->badge()->geometry();
    // mapTo with (0, 0) gives the columns' top-left in window coordinates; the badge sits 10
    // pixels below it.
    EXPECT_EQ(badge.top(), f.window->columns()->mapTo(f.window.get(), QPoint(0, 0)).y() + 10);
    // QRect::right() is left + width - 1, so width - right - 1 is the gap to the window's right
    // edge: a 1440-wide window with the badge's right at 1423 gives 1440 - 1423 - 1 = 16.
    EXPECT_EQ(f.window->width() - badge.right() - 1, 16);
    harness::save(harness::render(*f.window), "shell-window");
    // Clicking the badge is its "Turn off" action, and the badge then hides itself.
    harness::click(*f.window->badge(), {10, 10});
    EXPECT_EQ(f.session->audio().listenAs(), EngineMixer::Monitor::off);
    EXPECT_FALSE(f.window->badge()->isVisible());
}

// The badge pushes the rack's first card down rather than covering it, at every window width, and
// the column takes its space back when the badge goes.
TEST(ShellWindow, TheListeningBadgeLeavesTheColumnUnderItFree) {
    WindowFixture f;
    RackView& rack = *f.window->inspector()->rack();
    // Rectangles in the window's coordinates.
    const auto inWindow = [&](QWidget& widget) { return QRect(widget.mapTo(f.window.get(), QPoint(0, 0)), widget.size()); };
    // A lambda, so each use looks the first card up again after resizes and relayouts.
    const auto firstCard = [&]() -> QWidget& { return *rack.row(rack.rowOrder().front()); };
    // The card's top before any badge is shown, to compare against once the badge goes.
    const int freeTop = inWindow(firstCard()).top();
    // Measuring the rack's own padding keeps the check below from depending on it.
    const int cardGap = freeTop - inWindow(rack).top(); // the rack's own padding above its first card
    f.session->audio().setListenAs(EngineMixer::Monitor::phone);
    // Widths from the window's minimum to 1920, including the default; SCOPED_TRACE labels any
    // failure with the width in use.
    for (const int width : {MainWindow::minimumWindowSize.width(), 1200, MainWindow::defaultWindowSize.width(), 1920}) {
        SCOPED_TRACE(width);
        f.window->resize(width, MainWindow::defaultWindowSize.height());
        // Processing events lets the resize's layout run before any geometry is read.
        QCoreApplication::processEvents();
        const QRect badge = f.window->badge()->geometry();
        EXPECT_EQ(f.window->width() - badge.right() - 1, 16);
        EXPECT_FALSE(badge.intersects(inWindow(firstCard())));
        // QRect::bottom() is top + height - 1, hence the extra 1: with a rack padding of 8 the
        // card's top must be 10 + 8 = 18 pixels below the badge's last row.
        EXPECT_EQ(inWindow(firstCard()).top() - badge.bottom() - 1, 10 + cardGap)
            << "the badge's gap below it, then the rack's own";
    }
    // Back to the default size so the saved picture matches the usual window.
    f.window->resize(MainWindow::defaultWindowSize);
    QCoreApplication::processEvents();
    harness::save(harness::render(*f.window), "shell-window-listening");

    // With the inspector hidden, the code pane under it keeps its buttons clear of it.
    harness::click(*f.window->modulesButton(), {10, 10});
    // The code pane is opened only after the inspector is hidden, so it takes that column under
    // the badge.
    harness::click(*f.window->codeButton(), {10, 10});
    QCoreApplication::processEvents();
    auto* pane = qobject_cast<CodePaneView*>(f.window->codePane());
    ASSERT_NE(pane, nullptr);
    // Each of the pane's two buttons is checked against the badge, naming the button on failure.
    for (QWidget* button : std::initializer_list<QWidget*>{pane->copyButton(), pane->shareButton()})
        EXPECT_FALSE(f.window->badge()->geometry().intersects(inWindow(*button))) << button->objectName().toStdString();
    harness::save(harness::render(*f.window), "shell-window-listening-code");

    // Once the badge goes, the columns take their place back.
    harness::click(*f.window->modulesButton(), {10, 10});
    // The modules click above shows the inspector again; switching the monitor off must then put
    // the first card back exactly at freeTop.
    f.session->audio().setListenAs(EngineMixer::Monitor::off);
    QCoreApplication::processEvents();
    EXPECT_EQ(inWindow(firstCard()).top(), freeTop);
    // The copy button's offset inside the pane equals its own y and the layout's top margin is 0,
    // so the pane keeps no room for the gone badge.
    EXPECT_EQ(inWindow(*pane->copyButton()).top() - inWindow(*pane).top(), pane->copyButton()->y());
    EXPECT_EQ(pane->layout()->contentsMargins().top(), 0);
}

// While the code text holds typed changes, Ctrl+Z and redo work on that typing; once it is all
// taken back, the same keys step the sound's own undo stack.
TEST(ShellWindow, UndoKeysInTheCodePaneTakeBackTypingElseTheSoundsSteps) {
    WindowFixture f;
    harness::click(*f.window->codeButton(), {10, 10});
    auto* pane = qobject_cast<CodePaneView*>(f.window->codePane());
    ASSERT_NE(pane, nullptr);
    CodeTextView& text = *pane->textView();
    const QString start = text.toPlainText();
    // Reads the cutoff afresh on each call; params.at throws if the filter has no cutoff, which
    // fails the test.
    const auto cutoff = [&] { return f.model().patch().node("filter")->params.at("cutoff"); };
    const float before = cutoff();
    text.setFocus();
    // Ctrl+End puts the cursor at the end, so the typed "abc" is appended and the text is exactly
    // start + "abc".
    QTest::keyClick(&text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&text, "abc");
    ASSERT_EQ(text.toPlainText(), start + "abc");

    // Typing first: taken back, redone, taken back again; the sound has no step of it.
    const Qt::KeyboardModifiers redoShift = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::keyClick(&text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text.toPlainText(), start);
    QTest::keyClick(&text, Qt::Key_Z, redoShift);
    EXPECT_EQ(text.toPlainText(), start + "abc");
    QTest::keyClick(&text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text.toPlainText(), start);
    // Typing in the code pane never became a step of the sound, so the model has nothing to undo.
    EXPECT_FALSE(f.model().undoManager().canUndo());

    // Nothing typed: the keys are the sound's Undo and Redo, and the text follows the sound.
    f.model().setParamWithUndo("filter", "cutoff", 5000, "Filter cutoff");
    // Setting a parameter from the model leaves the keyboard focus in the text, so the keys below
    // still go to the text view.
    ASSERT_TRUE(text.hasFocus());
    // Each row is a key, its modifiers and the cutoff expected after it; Ctrl+Shift+Z and Ctrl+Y
    // both redo, and with no typing left the keys reach the sound's steps.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        float cutoff;
    } keys[] = {
        {Qt::Key_Z, Qt::ControlModifier, before},
        {Qt::Key_Z, redoShift, 5000},
        {Qt::Key_Z, Qt::ControlModifier, before},
        {Qt::Key_Y, Qt::ControlModifier, 5000},
    };
    for (const auto& step : keys) {
        QTest::keyClick(&text, step.key, step.modifiers);
        // On failure the key is printed as a sequence, such as "Ctrl+Y".
        EXPECT_FLOAT_EQ(cutoff(), step.cutoff) << QKeySequence(step.key | step.modifiers).toString().toStdString();
        // After each step the text is rebuilt from the sound, so it equals the pane's soundText.
        EXPECT_EQ(text.toPlainText(), pane->pane().soundText());
    }
    // After the last redo the cutoff step is on top of the undo stack again.
    EXPECT_EQ(f.model().undoManager().undoActionName(), "Filter cutoff");
}

TEST(ShellWindow, ToolTipsAndTheKnobValueBoxWearTheThemeOverTheDesktops) {
    // A desktop theme, as Qt takes it in at start: light palettes of their own for fields, labels,
    // buttons and tool tips. The application's look goes over them.
    const QPalette desktop(QColor(239, 239, 239));
    // The class-name overload of setPalette gives those widget classes palettes of their own, as a
    // desktop theme would.
    for (const char* kind : {"QLineEdit", "QLabel", "QAbstractButton"}) QApplication::setPalette(desktop, kind);
    QToolTip::setPalette(desktop);
    // The look is applied after the desktop palettes so it must override them, and the fixture
    // comes after it so the window is built under the final look.
    applyApplicationLook();
    WindowFixture f;
    // A tool tip as the toolbar shows one.
    QToolTip::showText(f.window->undoButton()->mapToGlobal(QPoint(8, 30)), QStringLiteral("Undo Filter cutoff"),
                       f.window->undoButton());
    QWidget* tip = nullptr;
    // The tool tip's label is a top-level widget of a Qt class that is not public, so it is found
    // by class name and polled until visible.
    ASSERT_TRUE(vltest::waitFor([&] {
        QCoreApplication::processEvents();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
        return tip != nullptr;
    }));
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase), Theme::controlBackground());
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipText), Theme::primaryText());
    const QImage tipPicture = harness::render(*tip, 2);
    harness::save(tipPicture, "shell-tooltip");
    // A point near the top middle of the tip's picture must be the theme's control background, not
    // the desktop's grey.
    EXPECT_EQ(harness::colourAt(tipPicture, QPointF(tip->width() / 2.0, 2)), Theme::controlBackground());
    QToolTip::hideText();

    // The typed value box of a knob in the window's rack.
    RackView& rack = *f.window->inspector()->rack();
    rack.scrollToRow({"filter", true, false});
    KnobView* cutoff = rack.knob("filter", "cutoff");
    ASSERT_NE(cutoff, nullptr);
    // The value box opens later, not during askToType; each poll advances the fake clock 50 ms and
    // processes events until the rack's dialog shows.
    cutoff->askToType();
    ASSERT_TRUE(vltest::waitFor([&] {
        f.clock.advance(std::chrono::milliseconds(50));
        QCoreApplication::processEvents();
        return rack.entryDialog() != nullptr && rack.entryDialog()->isVisible();
    }));
    KnobEntryDialog& box = *rack.entryDialog();
    EXPECT_EQ(box.palette().color(QPalette::Window), Theme::windowBackground());
    EXPECT_EQ(box.field()->palette().color(QPalette::Base), Theme::controlBackground());
    EXPECT_EQ(box.field()->palette().color(QPalette::Text), Theme::primaryText());
    const QImage boxPicture = harness::render(box, 2);
    harness::save(boxPicture, "shell-knob-entry");
    EXPECT_EQ(harness::colourAt(boxPicture, QPointF(4, 4)), Theme::windowBackground());
    // Cancel closes the box without setting a value.
    QTest::mouseClick(box.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

// With no working device the window shows a notice line above the canvas; it goes once a device
// opens and comes back when that device vanishes.
TEST(ShellWindow, WhileNoSoundDevicePlaysALineAboveTheCanvasSaysSoAndGoesWhenOneDoes) {
    // Shared by reference with the device, so flipping it here lets the device open on its next
    // retry.
    std::atomic<bool> present = false;
    fixtures::AppearingDevice* device = nullptr;
    // The window starts the sound as it shows: on no device, since none opens.
    WindowFixture f(nullptr, true, [&](AppSession::Options& options) {
        auto made = std::make_unique<fixtures::AppearingDevice>(present);
        // The raw pointer is kept before ownership moves into the options, so vanish() can be
        // called later.
        device = made.get();
        options.audio.output = std::move(made);
        options.audio.deviceRetryInterval = std::chrono::milliseconds(5);
    });
    auto* notice = f.window->findChild<SoundDeviceNotice*>();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("No sound device is playing"));
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("soundDeviceNotice.advice"))->text(),
              QString::fromUtf8(SoundDeviceNotice::advice));
    // It lies across the top of the detail column, above the canvas, the words all inside it.
    QWidget* flowArea = f.window->canvas()->parentWidget();
    const QRect line = notice->geometry();
    EXPECT_EQ(line.top(), 0);
    EXPECT_EQ(line.width(), flowArea->width());
    EXPECT_GT(flowArea->geometry().top(), line.bottom());
    // A label fits when its height for its width is no more than its height, so no wrapped line of
    // the notice is cut off.
    for (const QLabel* label : notice->findChildren<QLabel*>())
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
    EXPECT_FALSE(harness::save(harness::render(*f.window), "shell-window-no-sound-device").isEmpty());
    EXPECT_FALSE(harness::save(harness::render(*notice, 2), "shell-no-sound-device@2x").isEmpty());
    // Remembered so the flow area's growth can be checked once the notice goes.
    const int heightBeside = flowArea->height();

    // The device comes: the sound moves to it and the line goes, the canvas taking its place.
    present = true;
    // The device is picked up only by a retry, so the test polls until the notice hides and then
    // processes events so the layout settles.
    ASSERT_TRUE(vltest::waitFor([&] { return !notice->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.session->audio().output().name(), "appearing device");
    EXPECT_EQ(flowArea->geometry().top(), 0);
    // The flow area grows by exactly the notice's height: 500 + 40 gives 540.
    EXPECT_EQ(flowArea->height(), heightBeside + line.height());

    // It goes away again while it plays: the line comes back.
    device->vanish();
    ASSERT_TRUE(vltest::waitFor([&] { return notice->isVisible(); }));
}

// The columns start at fixed sizes and may shrink only down to their floors when the window is at
// its minimum size.
TEST(ShellWindow, ColumnsKeepTheirWidths) {
    WindowFixture f;
    EXPECT_EQ(f.window->sidebar()->width(), 270);
    EXPECT_EQ(f.window->inspector()->width(), 340);
    EXPECT_EQ(f.window->keyboard()->height(), 130);
    f.window->resize(MainWindow::minimumWindowSize);
    QCoreApplication::processEvents();
    EXPECT_GE(f.window->sidebar()->width(), 220);
    EXPECT_GE(f.window->inspector()->width(), 280);
    // The window's minimum size is the declared constant, so it cannot be made smaller than the
    // size checked above.
    EXPECT_EQ(f.window->minimumSize(), MainWindow::minimumWindowSize);
}

TEST(ShellWindow, OpenModulesStackTheirLevels) {
    WindowFixture f;
    // Builds a sound with a group node "g" named Wobble that holds a single lfo node.
    Patch sound = Patch::defaultPatch();
    Patch::Node group;
    group.id = "g";
    group.type = "group@1";
    group.setName("Wobble");
    Patch::Group inside;
    Patch::Node lfo;
    lfo.id = "lfo";
    lfo.type = "lfo@1";
    inside.nodes = {lfo};
    group.setGroup(inside);
    sound.nodes.push_back(group);
    f.model().setPatch(sound);
    // A FlowCanvasHost of its own, apart from the window's canvas, shown at 800 by 400.
    FlowCanvasHost host(f.model(), f.settings, [](const std::string&) {}, nullptr, f.ticker);
    ASSERT_TRUE(harness::show(host, {800, 400}));
    // No scroller while nothing is open.
    EXPECT_EQ(host.scroller(), nullptr);
    f.model().setOpenModules({"g"});
    QCoreApplication::processEvents();
    // Opening g adds exactly one level below the top canvas, with a bar naming the group.
    ASSERT_EQ(host.levels().size(), 1u);
    EXPECT_EQ(host.levels()[0].bar->text(), QStringLiteral("Inside Wobble"));
    EXPECT_EQ(host.topCanvas()->height(), 220);
    EXPECT_EQ(host.levels()[0].canvas->height(), 260);
    // Nodes inside a level carry the group id as a prefix: "g" + "/" + "lfo" gives "g/lfo".
    EXPECT_EQ(host.levels()[0].canvas->state().patch().nodes.at(0).id, "g/lfo");
    harness::save(harness::render(host), "shell-open-module");
    // Clicking the centre of the bar's close rectangle closes the module, clearing the model's
    // open modules and the host's levels.
    harness::click(*host.levels()[0].bar, host.levels()[0].bar->closeRect().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.model().openModules().empty());
    EXPECT_TRUE(host.levels().empty());
    EXPECT_EQ(host.scroller(), nullptr);
}

// The flow's Euclid cards draw their ring on the live layer, followed on the frame ticker while shown.
TEST(ShellWindow, TheFlowsEuclidCardsDrawTheirRing) {
    WindowFixture f;
    Patch sound = findFactoryDesign("euclid-kick")->makePatch();
    f.model().setPatch(sound);
    FlowCanvasHost host(f.model(), f.settings, [](const std::string&) {}, nullptr, f.ticker);
    ASSERT_TRUE(harness::show(host, {900, 600}));
    QCoreApplication::processEvents();
    FlowCanvasWidget& canvas = *host.topCanvas();
    EXPECT_TRUE(canvas.isFollowingEuclidRings());
    // The euclid card's box in the canvas layout; the ring's rectangle comes from it and the
    // layout metrics, and is empty when the card draws no ring.
    const FlowLayout::NodeBox* box = canvas.state().layout().node("euclid");
    ASSERT_NE(box, nullptr);
    const std::optional<QRectF> ring = FlowCanvasPainter::euclidRingRect(*box, canvas.state().layout().metrics);
    ASSERT_TRUE(ring);
    const EuclidRingGeometry g = euclidRingGeometry(*ring, false);
    // Step 0 of 16 on the ring, mapped from layout to view coordinates, is where the first hit is
    // drawn.
    const FlowPoint top = canvas.state().toView({g.stepPoint(0, 16).x(), g.stepPoint(0, 16).y()});
    const QImage picture = harness::render(canvas);
    const QColor seen = harness::colourAt(picture, QPointF(top.x, top.y));
    const QColor tint = moduleTint("euclid@1");
    // Only red and blue are compared, each within 0.08, so antialiasing at the edge of the hit
    // still passes.
    EXPECT_NEAR(seen.redF(), tint.redF(), 0.08);
    EXPECT_NEAR(seen.blueF(), tint.blueF(), 0.08) << "the first hit in the tint";
    harness::save(picture, "shell-flow-euclid-ring");
    // Hiding the host stops the canvas following the frame ticker.
    host.hide();
    EXPECT_FALSE(canvas.isFollowingEuclidRings());
}

// A lesson that turns the rings on lays them over the flow area, fading in over half a second, and
// they go when it turns them off or ends.
TEST(ShellWindow, ALessonLaysTheSongsRingsOverTheFlow) {
    WindowFixture f;
    // A three-track song whose first track plays the euclid-kick design with its clip's notes
    // cleared.
    Song song = vltest::numberedSong(3, "Rings");
    song.chords = {"Am", "F", "C", "G"};
    song.tracks[0].patch = findFactoryDesign("euclid-kick")->makePatch();
    song.tracks[0].clip.notes.clear();
    f.session->transport().song().loadSong(song, 1, true);
    SongRingsLayer& layer = *f.window->songRings();
    EXPECT_EQ(layer.view(), nullptr);
    auto lesson = std::make_shared<FakeLesson>();
    f.session->setLesson(lesson);
    // A lesson alone makes no layer: the view stays null until the lesson asks for rings.
    EXPECT_EQ(layer.view(), nullptr) << "a lesson without rings";
    lesson->setShowsRings(true);
    ASSERT_NE(layer.view(), nullptr);
    QWidget* flow = f.window->findChild<QWidget*>("flow");
    ASSERT_NE(flow, nullptr);
    // The rings' view covers the flow widget's whole rectangle.
    EXPECT_EQ(layer.view()->geometry(), flow->rect());
    // 250 ms is halfway through the half-second fade, so an eased opacity lies between 0.3 and
    // 0.6.
    f.clock.advance(std::chrono::milliseconds(250));
    QCoreApplication::processEvents();
    EXPECT_GT(layer.opacity(), 0.3) << "on its way, eased in and out";
    EXPECT_LT(layer.opacity(), 0.6);
    EXPECT_TRUE(layer.isFading());
    // 250 + 300 = 550 ms, past the 500 ms fade: full opacity and no fade running.
    f.clock.advance(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(layer.opacity(), 1);
    EXPECT_FALSE(layer.isFading());
    // The accessibility tree of the rings' view names the ring's hit count and each track's role.
    const QString tree = accessibilityTree(layer.view());
    EXPECT_TRUE(tree.contains("[euclidRing.euclid] \"Euclid ring\" = 4 hits in 16 steps")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("\"T1\" = holds the chords")) << tree.toStdString();
    harness::save(harness::render(*f.window), "shell-song-rings");
    lesson->setShowsRings(false);
    // 600 ms covers the whole fade-out, after which the view is destroyed.
    f.clock.advance(std::chrono::milliseconds(600));
    QCoreApplication::processEvents();
    EXPECT_EQ(layer.view(), nullptr) << "faded out and gone";
    lesson->setShowsRings(true);
    ASSERT_NE(layer.view(), nullptr);
    // Ending the lesson removes the rings too, with no setShowsRings(false) first.
    f.session->setLesson(nullptr);
    f.clock.advance(std::chrono::milliseconds(600));
    QCoreApplication::processEvents();
    EXPECT_EQ(layer.view(), nullptr) << "the lesson ended";
}

// Each routed id opens one window; asking again returns the same window, with its title and size
// checked.
TEST(ShellWindow, SingleWindowsOpenOnceWithTheirTitlesAndSizes) {
    WindowFixture f;
    WindowRouter& router = f.window->router();
    for (const auto& [id, title, size] : std::vector<std::tuple<QString, QString, QSize>>{
             {"visuals", "Visuals", {540, 960}}, {"manual", "Vellora Manual", {560, 820}}, {"community", "Community", {520, 760}}}) {
        QWidget* window = router.open(id);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(router.open(id), window);
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(window->size(), size);
    }
    // Settings are not routed: the router gives nullptr for that id.
    EXPECT_EQ(router.open("settings"), nullptr);
    // The toolbar's community button shows the router's community window.
    harness::click(*f.window->communityButton(), {10, 10});
    EXPECT_TRUE(router.window("community")->isVisible());
    harness::save(harness::render(*router.window("manual")), "shell-manual-window");
}

// A manual request stored in the session opens the manual window and navigates to the requested
// section.
TEST(ShellWindow, AManualRequestOpensTheManualAtItsSection) {
    WindowFixture f;
    f.session->setManualRequest(ManualRequest{.section = "chapter-4-filters", .highlight = "resonance"});
    QWidget* window = f.window->router().window("manual");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* manual = window->findChild<ManualWindow*>();
    ASSERT_NE(manual, nullptr);
    // Sections from the start and end of the manual both exist, so the whole manual is built, not
    // only the requested chapter.
    EXPECT_NE(manual->findChild<QWidget*>("manual.section.about-this-manual"), nullptr);
    EXPECT_NE(manual->findChild<QWidget*>("manual.section.chapter-19-plug-ins"), nullptr);
    // Navigation happens after the window opens, so it is polled for up to 3000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manual->navigation().path().empty(); }, 3000));
    ASSERT_EQ(manual->navigation().path().size(), 1u);
    EXPECT_EQ(manual->navigation().path()[0].section, "chapter-4-filters");
    harness::save(harness::render(*window), "shell-manual-window-chapter");
}

// A "Try it" link to a tutorial, clicked in the manual window, goes to the session, which starts
// that tutorial and shows its card.
TEST(ShellWindow, ATutorialLinkInTheManualWindowStartsTheTutorial) {
    // builtInTutorials is turned on so the filters tutorial exists to start.
    WindowFixture f(nullptr, true, [](AppSession::Options& options) { options.builtInTutorials = true; });
    f.session->setManualRequest(ManualRequest{.section = "chapter-4-filters", .highlight = std::nullopt});
    QWidget* window = f.window->router().window("manual");
    ASSERT_NE(window, nullptr);
    auto* manual = window->findChild<ManualWindow*>();
    ASSERT_NE(manual, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manual->navigation().path().empty(); }, 3000));
    // The link is found by an object name made of "manual.try." and its title.
    auto* link = manual->findChild<QPushButton*>(QStringLiteral("manual.try.Tutorial: Filters"));
    ASSERT_NE(link, nullptr) << "the chapter's Try box links to its tutorial";
    // Before the click either no tutorial runs or a different one, so it is the click that starts
    // filters.
    EXPECT_TRUE(f.session->tutorial() == nullptr || f.session->tutorial()->tutorialID() != "filters");
    link->click();
    ASSERT_NE(f.session->tutorial(), nullptr);
    EXPECT_EQ(f.session->tutorial()->tutorialID(), "filters");
    harness::save(harness::render(*f.window), "shell-tutorial-from-manual");
}

// A module card's book menu goes through the model's openManual: the session stores the request and
// the manual window opens at the module's chapter.
TEST(ShellWindow, ACardsBookMenuOpensItsChapter) {
    WindowFixture f;
    ModuleCardView* card = nullptr;
    // Picks the first card that has a manual button and whose type has a chapter in the shared
    // manual.
    for (ModuleCardView* candidate : f.window->findChildren<ModuleCardView*>())
        if (candidate->manualButton() && Manual::shared()->chapterSection(candidate->type())) {
            card = candidate;
            break;
        }
    ASSERT_NE(card, nullptr);
    // A local menu filled by the card; triggering its first action runs the same code the popup's
    // item would.
    QMenu menu;
    card->fillManualMenu(menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    menu.actions().front()->trigger();
    const std::string chapter = Manual::shared()->chapterSection(card->type())->id;
    ASSERT_TRUE(f.session->manualRequest());
    // The request's section is optional, so the chapter id is wrapped to compare.
    EXPECT_EQ(f.session->manualRequest()->section, std::optional<std::string>(chapter));
    QWidget* window = f.window->router().window("manual");
    ASSERT_NE(window, nullptr);
    auto* manual = window->findChild<ManualWindow*>();
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manual->navigation().path().empty(); }, 3000));
    ASSERT_EQ(manual->navigation().path().size(), 1u);
    EXPECT_EQ(manual->navigation().path()[0].section, chapter);
}

TEST(ShellWindow, TheSidebarListsTheLibraryAndARowClickOpensThatSound) {
    WindowFixture f;
    // Each factory sound in the library has a row in the sidebar list.
    SidebarList& list = *f.window->sidebarView()->list();
    for (const char* id : {"factory.acid-starter", "factory.pure-sine", "factory.warm-pad", "factory.glass-bell"})
        EXPECT_NE(list.soundItem(id), nullptr) << id;
    // Focusing a module first shows that opening a sound from the sidebar clears the focus.
    f.window->state().focusModule("filter");
    const SidebarList::Item* row = list.soundItem("factory.pure-sine");
    ASSERT_NE(row, nullptr);
    // The click lands 40 pixels in from the row's left edge at its vertical centre.
    harness::click(list, QPointF(row->rect.left() + 40, row->rect.center().y()));
    EXPECT_EQ(f.model().patch().id, "factory.pure-sine");
    EXPECT_TRUE(f.window->windowTitle().startsWith("Pure Sine — ")) << f.window->windowTitle().toStdString();
    EXPECT_EQ(f.window->state().focusNode(), std::nullopt) << "the picked sound opens with nothing focused";
    EXPECT_EQ(f.window->inspector()->rack()->state().focusNode(), std::nullopt);
}

// A song row in the sidebar loads all its tracks, selects the first, opens that track's sound and
// starts playing.
TEST(ShellWindow, ClickingASongToStartFromLoadsItsTracksAndPlaysThem) {
    WindowFixture f;
    SidebarList& list = *f.window->sidebarView()->list();
    const SidebarList::Item* row = list.songItem(QStringLiteral("sidebar.song.Sunset House"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->song.value, QStringLiteral("House"));
    harness::click(list, QPointF(row->rect.left() + 40, row->rect.center().y()));
    QCoreApplication::processEvents();
    const Song& song = f.session->transport().song().song();
    EXPECT_EQ(song.name, "Sunset House");
    ASSERT_EQ(song.tracks.size(), 7u);
    EXPECT_EQ(song.tracks[4].name, "Bass");
    EXPECT_EQ(f.session->transport().song().selected(), 0);
    EXPECT_EQ(f.model().patch().id, "factory.punch-kick") << "the first track opens";
    EXPECT_TRUE(f.session->transport().isPlaying());
    harness::save(harness::render(*f.window), "shell-sunset-house");
    // Stops the transport so the song is not left playing.
    f.session->transport().stop();
}

TEST(ShellWindow, TheMenusNameTheStepAndAPlayingLessonHoldsThem) {
    WindowFixture f;
    QStringList titles;
    // Menu titles carry '&' mnemonic markers, which are stripped before comparing.
    for (QAction* menu : f.window->menuBar()->actions()) titles << menu->text().remove('&');
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Song", "Help"}));
    QStringList file;
    for (QAction* item : f.window->menuBar()->actions().first()->menu()->actions())
        if (!item->isSeparator()) file << item->text() + ' ' + item->shortcut().toString();
    EXPECT_EQ(file, (QStringList{"Settings… Ctrl+,", "Close Window Ctrl+W", "Quit Vellora Ctrl+Q"}));

    MenuCommands& menus = f.window->menus();
    // The menus' Undo and Redo name the same steps as the toolbar's buttons.
    QAction& undo = *menus.action(Command::undo);
    QAction& redo = *menus.action(Command::redo);
    EXPECT_EQ(undo.text(), "Undo");
    EXPECT_FALSE(undo.isEnabled());
    harness::click(*f.window->transport()->tempoUp(), {8, 8});
    const double raised = f.model().clip().tempo;
    const QString step = QString::fromStdString("Tempo " + std::to_string(int(raised)));
    EXPECT_EQ(undo.text(), "Undo " + step);
    EXPECT_TRUE(undo.isEnabled());
    // Performing the command undoes the tempo step just as the button does.
    menus.perform(Command::undo);
    EXPECT_LT(f.model().clip().tempo, raised);
    EXPECT_EQ(undo.text(), "Undo");
    EXPECT_EQ(redo.text(), "Redo " + step);
    EXPECT_TRUE(redo.isEnabled());

    auto lesson = std::make_shared<FakeLesson>();
    lesson->setPhase(LessonRunner::Phase::playing);
    f.session->setLesson(lesson);
    // A playing lesson holds these commands, naming each one that stays enabled; Stop All Sound
    // stays available.
    for (Command held : {Command::redo, Command::playStop, Command::pasteAsNewSound})
        EXPECT_FALSE(menus.action(held)->isEnabled()) << commandName(held);
    EXPECT_TRUE(menus.action(Command::stopAllSound)->isEnabled());
    // A held command does nothing when performed: the tempo stays below the raised value.
    menus.perform(Command::redo);
    EXPECT_LT(f.model().clip().tempo, raised) << "the lesson holds Redo";
    menus.perform(Command::playStop);
    EXPECT_FALSE(f.session->transport().isPlaying());

    lesson->setPhase(LessonRunner::Phase::yourTurn);
    EXPECT_TRUE(redo.isEnabled()) << "the menus follow the lesson's phase";
    menus.perform(Command::redo);
    // Once the lesson hands over, redo brings the tempo back exactly to the raised value.
    EXPECT_EQ(f.model().clip().tempo, raised);
}

// The item of the Help menu's submenu (Lessons or Tutorials) with that title.
QAction* helpItem(MainWindow& window, Command submenu, const QString& title) {
    // The submenu's items are read only after aboutToShow is emitted, so anything that fills the
    // menu as it opens has run; ADD_FAILURE records a failure naming the missing title, and
    // nullptr is returned for the caller's ASSERT.
    QMenu* menu = window.menus().action(submenu)->menu();
    Q_EMIT menu->aboutToShow();
    for (QAction* item : menu->actions())
        if (item->text() == title) return item;
    ADD_FAILURE() << title.toStdString();
    return nullptr;
}

TEST(ShellWindow, HelpStartsLessonsAndTutorialsAndSaysWhyALessonCannotStart) {
    // A FakeCatalogue holding one lesson that needs an instrument plugin and one finished
    // tutorial.
    auto catalogue = std::make_shared<vltest::FakeCatalogue>();
    LessonEntry lesson;
    lesson.id = "keys";
    lesson.title = "Electric Keys";
    lesson.menuTitle = "Basics 3 \u00B7 Electric Keys";
    lesson.patchName = "Electric Keys";
    lesson.needsInstrumentPlugin = true;
    lesson.synthName = "MDA ePiano";
    lesson.synthMaker = "mda";
    catalogue->lessonList = {lesson};
    catalogue->tutorialList = {{"first-steps", "First steps", true}};
    WindowFixture f(catalogue, false);

    QAction* start = helpItem(*f.window, Command::lessons, "Basics 3 \u00B7 Electric Keys");
    ASSERT_NE(start, nullptr);
    // The lesson cannot start, so nothing reaches the catalogue and a notice box named
    // lessonNotice explains why.
    start->trigger();
    EXPECT_EQ(catalogue->lastLesson, nullptr) << "nothing started";
    auto* notice = f.window->findChild<QMessageBox*>("lessonNotice");
    ASSERT_NE(notice, nullptr);
    // The notice shows after the trigger returns, so its visibility is polled.
    ASSERT_TRUE(vltest::waitFor([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(), "No LV2 synth on this computer");
    EXPECT_TRUE(notice->informativeText().startsWith("Electric Keys plays a synth from another app"));
    EXPECT_TRUE(notice->informativeText().endsWith("then start the lesson again."));
    harness::save(harness::render(*notice), "shell-lesson-notice");
    harness::save(harness::render(*notice, 2), "shell-lesson-notice@2x");
    // Dismissing with Ok clears the session's notice.
    notice->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(f.session->lessonNotice()) << "dismissing clears the notice";

    QAction* tutorial = helpItem(*f.window, Command::tutorials, "First steps");
    ASSERT_NE(tutorial, nullptr);
    // The tutorial's third field marks it finished, and its item shows an icon.
    EXPECT_FALSE(tutorial->icon().isNull()) << "finished: checked";
    tutorial->trigger();
    ASSERT_NE(f.session->tutorial(), nullptr);
    // Triggering opens the tutorial once, counted by the fake catalogue.
    EXPECT_EQ(catalogue->lastTutorial->opens, 1);
}

TEST(ShellWindow, MakeModuleOpensTheSheetOverTheSelectionAndCancelDropsTheRequest) {
    WindowFixture f;
    // Two modules selected, so Make Module is enabled.
    f.model().setFlowSelection({"filter", "env"});
    MenuCommands& menus = f.window->menus();
    ASSERT_TRUE(menus.action(Command::makeModule)->isEnabled());
    menus.perform(Command::makeModule);
    // The selection becomes the model's pending module.
    EXPECT_EQ(f.model().pendingModule(), (std::vector<std::string>{"filter", "env"}));
    auto* sheet = f.window->findChild<MakeModuleSheet*>("makeModule");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Make a Module");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    harness::save(harness::render(*sheet), "shell-make-module");
    // Cancel drops the pending module but leaves the flow selection as it was.
    sheet->findChild<QPushButton*>("makeModule.cancel")->click();
    EXPECT_FALSE(f.model().pendingModule());
    EXPECT_EQ(f.model().flowSelection(), (std::vector<std::string>{"filter", "env"}));
}

// Selection mode shows the selection bar below the rack; its Cancel ends the mode and hides it.
TEST(ShellWindow, TheSelectionBarShowsWhileSelectingModules) {
    WindowFixture f;
    InspectorColumn& inspector = *f.window->inspector();
    ASSERT_TRUE(inspector.isVisible());
    EXPECT_FALSE(inspector.selectionBar()->isVisible());
    // Selection mode starts with filter already picked, hence "1 selected".
    f.model().startSelectingModules("filter");
    ASSERT_TRUE(inspector.selectionBar()->isVisible());
    EXPECT_EQ(inspector.selectionBar()->findChild<QLabel*>("selection.count")->text(), "1 selected");
    harness::save(harness::render(inspector), "shell-selection-bar");
    // The bar's Cancel ends the mode in the model, and the bar hides.
    inspector.selectionBar()->findChild<QPushButton*>("selection.cancel")->click();
    EXPECT_FALSE(f.model().isSelectingModules());
    EXPECT_FALSE(inspector.selectionBar()->isVisible());
}

TEST(ShellWindow, ThePromptBarAsksToSetUpTheAIAndSettingsAndVisualsOpenOnce) {
    WindowFixture f;
    // With no model id the bar shows but cannot be used: its field is disabled and a note points
    // to Settings.
    PromptBar& bar = *f.window->promptBar();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.isReady());
    EXPECT_FALSE(bar.field().isEnabled());
    EXPECT_TRUE(bar.unavailableNote().isVisible());
    EXPECT_EQ(bar.unavailableNote().text(), "Set up the AI");
    EXPECT_EQ(bar.unavailableNote().toolTip(), "Enter the server's model id in Settings.");
    harness::save(harness::render(*f.window), "shell-window-mounted");

    EXPECT_EQ(f.window->settingsWindow(), nullptr);
    // The first item of the File menu is Settings.
    QAction* settingsItem = f.window->menuBar()->actions().first()->menu()->actions().first();
    settingsItem->trigger();
    SettingsWindow* settings = f.window->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), "Settings");
    EXPECT_EQ(settings->assistantLine().text(), "Enter the server's model id in Settings.");
    ASSERT_NE(settings->aiModel(), nullptr);
    EXPECT_EQ(settings->aiModel()->address().text(), "http://localhost:1234/v1");
    // A second trigger reuses the open settings window instead of making another.
    settingsItem->trigger();
    EXPECT_EQ(f.window->settingsWindow(), settings) << "one settings window";
    settings->close();
    // Closing deletes the window later, so posted deferred deletes are flushed until the window's
    // pointer reads null.
    EXPECT_TRUE(vltest::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.window->settingsWindow() == nullptr;
    }));
    settingsItem->trigger();
    EXPECT_NE(f.window->settingsWindow(), nullptr) << "a closed settings window opens again";
    f.window->settingsWindow()->close();
    EXPECT_TRUE(vltest::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return f.window->settingsWindow() == nullptr;
    }));
    // The note's alert opens Settings too; a model id set there makes the bar ready.
    harness::click(bar.unavailableNote(), {10, 10});
    // Clicking the note opens a setup alert whose button opens Settings.
    ASSERT_NE(bar.setupAlert(), nullptr);
    bar.setupAlert()->findChild<QPushButton*>("ai.setupAlert.openSettings")->click();
    ASSERT_TRUE(vltest::waitFor([&] { return f.window->settingsWindow() != nullptr; }));
    // Entering a model id in the settings makes the bar ready at once, enabling its field and
    // hiding the note.
    f.window->settingsWindow()->aiModel()->model().setEditText("qwen2.5-7b-instruct");
    EXPECT_TRUE(bar.isReady());
    EXPECT_FALSE(bar.unavailableNote().isVisible());
    EXPECT_TRUE(bar.field().isEnabled());

    // The visuals button opens the routed visuals window, which holds a VisualsWindow.
    harness::click(*f.window->visualsButton(), {10, 10});
    QWidget* visuals = f.window->router().window("visuals");
    ASSERT_NE(visuals, nullptr);
    EXPECT_NE(visuals->findChild<VisualsWindow*>(), nullptr);
    harness::save(harness::render(*visuals), "shell-visuals-window");
}

} // namespace
} // namespace vl
