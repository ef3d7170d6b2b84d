// Every top-level window inside its screen's available area, frame included, on the offscreen screen
// the run is given ($VL_TEST_SCREEN, $QT_SCALE_FACTOR): the main window with its keyboard strip whole,
// the settings and visuals windows over it, and a geometry saved on a larger screen.
#include "ShellFixtures.h"
#include "app/keyboardstrip/KeyboardStrip.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/MainWindow.h"
#include "app/shell/WindowRouter.h"
#include "app/ui/UiHarness.h"
#include "app/ui/WindowFit.h"
#include "platform/foundation/SettingsKeys.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace vl {
namespace {

// "1440x900@1": the screen's size in device pixels and the scale factor, for the pictures' names.
QString screenName() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    return QStringLiteral("%1x%2@%3")
        .arg(qRound(screen->geometry().width() * screen->devicePixelRatio()))
        .arg(qRound(screen->geometry().height() * screen->devicePixelRatio()))
        .arg(scale);
}

bool showAndWait(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    QApplication::processEvents();
    return true;
}

// The window's frame inside the available area of its screen, and its minimum size too.
void expectInsideTheScreen(const QWidget& window) {
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << window.objectName().toStdString() << ": frame " << frame.x() << "," << frame.y() << " "
        << frame.width() << "×" << frame.height() << " on " << area.width() << "×" << area.height();
    EXPECT_LE(window.minimumWidth(), area.width()) << window.objectName().toStdString();
    EXPECT_LE(window.minimumHeight(), area.height()) << window.objectName().toStdString();
}

struct ScreenFixture : vltest::SessionFixture {
    ScreenFixture() { make(); }
    ~ScreenFixture() {
        window.reset();
        session.reset();
    }
    MainWindow& open() {
        window = std::make_unique<MainWindow>(*session, nullptr, ticker);
        EXPECT_TRUE(showAndWait(*window));
        return *window;
    }
    std::unique_ptr<MainWindow> window;
};

TEST(WindowsFitTheScreen, TheMainWindowOpensInsideWithItsKeyboardStripWhole) {
    ScreenFixture f;
    MainWindow& window = f.open();
    expectInsideTheScreen(window);
    // The strip's labels sit along its bottom edge: the whole strip is inside the window and drawn.
    const KeyboardStrip& strip = *window.keyboard();
    const QRect stripInWindow(strip.mapTo(&window, QPoint(0, 0)), strip.size());
    EXPECT_TRUE(window.rect().contains(stripInWindow))
        << "strip at y " << stripInWindow.y() << "–" << stripInWindow.bottom() << " in a window "
        << window.height() << " high";
    EXPECT_EQ(strip.visibleRegion().boundingRect(), strip.rect());
    // No column is squeezed below its minimum (its cards and knobs cut): on a screen too small for
    // them all, the window scrolls.
    for (const QWidget* column :
         {window.sidebar(), window.detail(), static_cast<QWidget*>(window.inspector())}) {
        if (!column->isVisible()) continue;
        const QSize least = column->minimumSize().expandedTo(column->minimumSizeHint());
        EXPECT_GE(column->width(), least.width()) << column->objectName().toStdString();
        EXPECT_GE(column->height(), least.height()) << column->objectName().toStdString();
    }
    harness::save(window.grab().toImage(), QStringLiteral("windows-fit-main-") + screenName());
}

TEST(WindowsFitTheScreen, TheSettingsAndVisualsWindowsOpenInside) {
    ScreenFixture f;
    MainWindow& window = f.open();
    SettingsWindow* settings = window.openSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QApplication::processEvents();
    expectInsideTheScreen(*settings);
    QWidget* visuals = window.router().open(QStringLiteral("visuals"));
    ASSERT_NE(visuals, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(visuals));
    QApplication::processEvents();
    expectInsideTheScreen(*visuals);
    harness::save(visuals->grab().toImage(), QStringLiteral("windows-fit-visuals-") + screenName());
}

TEST(WindowsFitTheScreen, AGeometrySavedOnALargerScreenIsBroughtInsideAndTheLastOneIsKept) {
    ScreenFixture f;
    // Left at 2400 × 1400 on a screen larger than this one, partly above and left of it.
    f.settings.set(SettingsKey::windowGeometry, QStringLiteral("-200 -100 2400 1400"));
    MainWindow& window = f.open();
    expectInsideTheScreen(window);
    // Moved and resized by the user (to its minimum size, a third of the way into the room left),
    // then closed: the next window opens there.
    const QRect area = window.screen()->availableGeometry();
    const QMargins frame(window.geometry().left() - window.frameGeometry().left(),
                         window.geometry().top() - window.frameGeometry().top(),
                         window.frameGeometry().right() - window.geometry().right(),
                         window.frameGeometry().bottom() - window.geometry().bottom());
    const QSize size = window.minimumSize();
    const QSize slack = area.size() - size.grownBy(frame);
    const QRect moved(
        area.topLeft() + QPoint(slack.width() / 3 + frame.left(), slack.height() / 3 + frame.top()), size);
    window.setGeometry(moved);
    QApplication::processEvents();
    const QRect left = window.geometry();
    EXPECT_EQ(left, moved);
    window.close();
    f.open();
    EXPECT_EQ(f.window->geometry(), left);
    expectInsideTheScreen(*f.window);
}

// With more than one screen, each of them in turn: a window closed on a screen reopens on it.
TEST(WindowsFitTheScreen, AWindowClosedOnAScreenReopensThere) {
    ScreenFixture f;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        // The smallest window, 40 in from the area's top-left corner; on a screen too small for that,
        // the window takes the whole area.
        const bool roomy = area.width() >= MainWindow::minimumWindowSize.width() + 80 &&
                           area.height() >= MainWindow::minimumWindowSize.height() + 80;
        const QRect there(area.topLeft() + QPoint(40, 40), MainWindow::minimumWindowSize);
        f.settings.set(SettingsKey::windowGeometry, windowGeometryText(there));
        MainWindow& window = f.open();
        EXPECT_EQ(window.screen(), screen) << screen->name().toStdString();
        if (roomy) { EXPECT_EQ(window.geometry(), there) << screen->name().toStdString(); }
        expectInsideTheScreen(window);
        window.close();
    }
}

} // namespace
} // namespace vl
