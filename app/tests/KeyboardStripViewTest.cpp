/*
 * Tests the KeyboardStrip widget inside a real window. StripWindow builds an AudioHost that plays
 * on a null output at 48000, keeps its settings in a temporary folder and uses an in-memory MIDI
 * system. It then lays out a line edit, a button and the strip. Tests send Qt key and mouse
 * events, then check the host's held notes and played count, what the engine reports it played,
 * and rendered pixels. Played events may arrive later than the call that caused them, so `played`
 * polls until enough come in.
 */
#include "app/audio/AudioHost.h"
#include "app/keyboardstrip/KeyboardStrip.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/midi/MemoryMidiSystem.h"
#include "testsupport/WaitFor.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl {
namespace {

using vltest::waitFor;

// A window holding a field, a button and the strip over an audio host that plays on the null output.
struct StripWindow {
    // Declared before `settings`, whose file lives in this folder: members are built in
    // declaration order.
    QTemporaryDir folder;
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
    std::unique_ptr<AudioHost> host;
    // Declared after `host`, so the window and its child strip, which was built from `*host`, are
    // destroyed before the host.
    QWidget window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    KeyboardStrip* strip = nullptr;

    StripWindow() {
        AudioHost::Options options;
        options.output = std::make_unique<NullAudioOutput>(48000);
        options.arguments = QStringList();
        options.settings = &settings;
        options.midiSystem = [] { return std::make_shared<MemoryMidiSystem>(); };
        host = std::make_unique<AudioHost>(std::move(options));
        // The host is started before the strip is built over it.
        host->start();
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        button = new QPushButton(QStringLiteral("Play"), &window);
        strip = new KeyboardStrip(*host, &window);
        layout->addWidget(field);
        layout->addWidget(button);
        layout->addWidget(strip, 1);
    }
    // Hides the window before the members are torn down.
    ~StripWindow() { window.hide(); }

    // Returns false when the harness could not show the window. Focus goes to the button, not the
    // field, so that typed keys reach the strip's handling rather than a text field. processEvents
    // lets the focus change take effect.
    bool show() {
        if (!harness::show(window, {900, 240})) return false;
        button->setFocus();
        QApplication::processEvents();
        return true;
    }
    // The notes the selected part's engine played, as "on 48 0.85" and "off 48", once they arrive.
    std::vector<std::string> played(std::size_t count) {
        std::vector<std::string> events;
        waitFor([&] {
            // Each drain empties the engine's queue, so a later call to `played` sees only newer
            // events.
            for (const auto& event : host->engine()->drainPlayedEvents()) {
                std::string text = event.kind == SynthEngine::PlayedEvent::Kind::noteOn ? "on " : "off ";
                text += std::to_string(event.note);
                if (event.kind == SynthEngine::PlayedEvent::Kind::noteOn)
                    text += " " + std::to_string(event.velocity).substr(0, 4);
                events.push_back(text);
            }
            // On timeout, the events that did arrive are returned, so the comparison in the test
            // shows what is missing.
            return events.size() >= count;
        });
        return events;
    }
};

TEST(KeyboardStrip, KeysPressedOnTheStripReachTheAudioHostAsNotesAtEightyFivePercent) {
    StripWindow w;
    ASSERT_TRUE(w.show());
    QTest::keyPress(w.strip, Qt::Key_Z);
    // The held note shows on the host as soon as keyPress returns. The played events are read
    // later through `played`.
    EXPECT_EQ(w.host->heldOnPart(), (std::map<std::uint8_t, int>{{48, 0}}));
    QTest::keyPress(w.strip, Qt::Key_Z, Qt::NoModifier, -1); // held: nothing more
    QTest::keyRelease(w.strip, Qt::Key_Z);
    EXPECT_EQ(w.played(2), (std::vector<std::string>{"on 48 0.85", "off 48"}));
    // Only the one note-on is counted: the second press of the held Z added nothing.
    EXPECT_EQ(w.host->notesPlayed(), 1);
}

// The strip sees keys from any widget of its window before the window's shortcuts. A plain Q plays
// 60 instead of triggering Zoom, and Shift+Z plays 48. Control+Z reaches Undo. Alt+Z plays
// nothing. That makes two notes.
TEST(KeyboardStrip, KeysOfAnyWidgetOfItsWindowPlayAheadOfTheWindowsShortcuts) {
    StripWindow w;
    auto* undo = new QAction(QStringLiteral("Undo"), &w.window);
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    auto* zoom = new QAction(QStringLiteral("Zoom"), &w.window);
    zoom->setShortcut(QKeySequence(Qt::Key_Q));
    w.window.addAction(undo);
    w.window.addAction(zoom);
    int undos = 0, zooms = 0;
    QObject::connect(undo, &QAction::triggered, [&] { ++undos; });
    QObject::connect(zoom, &QAction::triggered, [&] { ++zooms; });
    ASSERT_TRUE(w.show());

    QTest::keyClick(w.button, Qt::Key_Q);                        // plays, the plain shortcut does not fire
    QTest::keyClick(w.button, Qt::Key_Z, Qt::ShiftModifier);     // Shift plays like the key itself
    QTest::keyClick(w.button, Qt::Key_Z, Qt::ControlModifier);   // Control passes to the application
    QTest::keyClick(w.button, Qt::Key_Z, Qt::AltModifier);
    EXPECT_EQ(w.played(4), (std::vector<std::string>{"on 60 0.85", "off 60", "on 48 0.85", "off 48"}));
    EXPECT_EQ(zooms, 0);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(w.host->notesPlayed(), 2);
}

TEST(KeyboardStrip, TypingIntoAFocusedFieldIsTheFieldsAndArrowsMoveTheOctave) {
    StripWindow w;
    ASSERT_TRUE(w.show());
    w.field->setFocus();
    QApplication::processEvents();
    // With the line edit focused, letters become its text and play nothing.
    QTest::keyClicks(w.field, QStringLiteral("zq"));
    EXPECT_EQ(w.field->text(), QStringLiteral("zq"));
    EXPECT_EQ(w.host->notesPlayed(), 0);

    w.button->setFocus();
    // Arrow keys still move the octave from the button, so Z then plays 60.
    QTest::keyClick(w.button, Qt::Key_Right);
    EXPECT_EQ(w.strip->model().computerOctave(), 60);
    QTest::keyClick(w.button, Qt::Key_Z);
    EXPECT_EQ(w.played(2), (std::vector<std::string>{"on 60 0.85", "off 60"}));
}

TEST(KeyboardStrip, APhysicalKeyPlaysItsPositionWhateverTheLayoutTypes) {
    StripWindow w;
    ASSERT_TRUE(w.show());
    // Where Z sits on a US keyboard, a French one types W: the scan code decides.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, 52, 0x77, 0, QStringLiteral("w"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, 52, 0x77, 0, QStringLiteral("w"));
    QApplication::sendEvent(w.button, &press);
    QApplication::sendEvent(w.button, &release);
    EXPECT_EQ(w.played(2), (std::vector<std::string>{"on 48 0.85", "off 48"}));
}

// Activating another window ends both held keys: two ons and two offs, and the model holds
// nothing. Back in the window, C is pressed and then the strip is hidden. Hiding ends C, and V,
// clicked while hidden, plays nothing. The count stays at 3 (Z, X, C).
TEST(KeyboardStrip, KeysEndWhenTheWindowIsNoLongerActiveAndAHiddenStripPlaysNothing) {
    StripWindow w;
    ASSERT_TRUE(w.show());
    QTest::keyPress(w.button, Qt::Key_Z);
    QTest::keyPress(w.button, Qt::Key_X);
    QWidget other;
    ASSERT_TRUE(harness::show(other, {200, 100}));
    EXPECT_TRUE(w.host->heldOnPart().empty()) << "another window took the keys";
    EXPECT_TRUE(w.strip->model().held().empty());
    EXPECT_EQ(w.played(4).size(), 4u);

    QApplication::setActiveWindow(&w.window);
    QTest::keyPress(w.button, Qt::Key_C);
    w.strip->hide();
    EXPECT_TRUE(w.host->heldOnPart().empty()) << "hiding ends the keys";
    QTest::keyClick(w.button, Qt::Key_V);
    EXPECT_EQ(w.host->notesPlayed(), 3);
}

TEST(KeyboardStrip, TheMousePlaysAndGlides) {
    StripWindow w;
    ASSERT_TRUE(w.show());
    const QRectF piano = w.strip->pianoRect();
    // The piano's width divided by 29 white keys gives one white key's width.
    const qreal key = piano.width() / 29;
    // 10 above the bottom lies in the white-only part of the keys. Dragging in four steps from the
    // centre of white key 0 to white key 2 plays 36, 38 and 40, each ended as the next starts.
    const QPointF c3(piano.left() + key * 0.5, piano.bottom() - 10);
    const QPointF e3(piano.left() + key * 2.5, piano.bottom() - 10);
    harness::drag(*w.strip, c3, e3, 4);
    EXPECT_EQ(w.played(6), (std::vector<std::string>{"on 36 0.85", "off 36", "on 38 0.85", "off 38", "on 40 0.85", "off 40"}));
    harness::click(*w.strip, QPointF(piano.left() + key, piano.top() + 5)); // between the first two: the black key
    EXPECT_EQ(w.played(2), (std::vector<std::string>{"on 37 0.85", "off 37"}));
}

TEST(KeyboardStrip, ALitKeyIsDrawnAsAHeldOneAndTheStripIsOneAccessibleElement) {
    StripWindow w;
    w.strip->setLit(NoteSet{60, 61});
    ASSERT_TRUE(w.show());
    QTest::keyPress(w.button, Qt::Key_Z); // 48 held
    const QRectF piano = w.strip->pianoRect();
    const qreal key = piano.width() / 29;
    // With the lowest note at 36, white key index 7 is 48 and index 14 is 60. A black key sits on
    // the boundary at index + 1, so blackKeyAt(14) is 61 and blackKeyAt(15) is 63. The heights 0.7
    // and 0.2 put points in the white-only and black areas.
    const auto whiteKeyAt = [&](int index) {
        return w.strip->mapTo(&w.window, QPointF(piano.left() + key * (index + 0.5), piano.top() + piano.height() * 0.7));
    };
    const auto blackKeyAt = [&](int index) {
        return w.strip->mapTo(&w.window, QPointF(piano.left() + key * (index + 1), piano.top() + piano.height() * 0.2));
    };
    for (const qreal scale : {1.0, 2.0}) {
        // Checked at scales 1 and 2. Held and lit keys both take the accent colour, and unlit keys
        // keep their plain white and black.
        const QImage picture = harness::render(w.window, scale);
        EXPECT_FALSE(harness::save(picture, QStringLiteral("keyboard-strip@%1x").arg(scale)).isEmpty());
        EXPECT_EQ(harness::colourAt(picture, whiteKeyAt(7)), Theme::accent()) << "48, held";
        EXPECT_EQ(harness::colourAt(picture, whiteKeyAt(14)), Theme::accent()) << "60, lit";
        EXPECT_EQ(harness::colourAt(picture, blackKeyAt(14)), Theme::accent()) << "61, lit";
        EXPECT_EQ(harness::colourAt(picture, whiteKeyAt(8)), QColor(237, 237, 237)) << "50";
        EXPECT_EQ(harness::colourAt(picture, blackKeyAt(15)), QColor(31, 31, 31)) << "63";
        const QRectF header(w.strip->mapTo(&w.window, QPointF(30, 0)), QSizeF(400, w.strip->headerHeight()));
        // More than 200 pixels of the regular material colour in the header show that its text was
        // drawn.
        EXPECT_GT(harness::inkCount(picture, header, Theme::material(Theme::Material::regular)), 200) << "the header's text";
    }
    QTest::keyRelease(w.button, Qt::Key_Z);

    // The strip is exposed as a single keyboard element with a name and a description, not as one
    // element per key.
    installAccessibility();
    EXPECT_EQ(accessibilityTree(w.strip),
              QStringLiteral("Client [keyboard] \"Piano keyboard\" \u2014 \"Play with the mouse, or the computer keys Z to M "
                             "and Q to I\"\n"));
    EXPECT_EQ(w.strip->accessibleDescription(), QStringLiteral("Play with the mouse, or the computer keys Z to M and Q to I"));
}

} // namespace
} // namespace vl
