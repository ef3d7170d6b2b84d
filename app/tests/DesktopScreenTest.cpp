// The main window on a desktop (Xvfb with the openbox window manager, Qt on its xcb platform), read
// back from the X server itself: what the screen shows of the plug-in panel over the window, with
// the generic view and with a plug-in's own X11 view, and of a lesson's card afterwards, must be what
// the window paints. A widget's grab shows what Qt paints; only the screen shows what reaches the
// user where native windows and overlays meet.
#include "ShellFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/commands/MenuCommands.h"
#include "app/lessons/BuiltInLessonCatalogue.h"
#include "app/lessons/LessonCard.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "app/pluginviews/PluginPanelLayer.h"
#include "app/pluginviews/PluginWindowView.h"
#include "app/pluginviews/PluginX11View.h"
#include "app/shell/MainWindow.h"
#include "app/ui/UiHarness.h"
#include "platform/tests/PluginFixtures.h"
#include "testsupport/WaitFor.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace {

using namespace std::chrono_literals;
namespace harness = vl::harness;

// How long a window may take to come up on a busy machine (it takes a fraction of a second).
constexpr int exposePatience = 60000;

const std::string jx10URI = "http://drobilla.net/plugins/mda/JX10";
const std::string fil4URI = "http://gareus.org/oss/lv2/fil4#stereo";

struct LessonFolder {
    LessonFolder() {
        std::ofstream(path() / "level.json") << R"({"id": "test.level", "title": "Level", "series": "Test", "number": 2,
            "summary": "A test.", "patchName": "My Level",
            "riff": {"tempo": 120, "bars": [[60]]},
            "steps": [{"text": "This is the level of the whole sound, the last thing it passes.", "chapter": "The amplifier"},
                      {"text": "Your go.", "yourTurn": "Turn the level down and play a note."},
                      {"text": "And that is all."}]})";
    }
    std::filesystem::path path() const { return std::filesystem::path(dir.path().toStdString()); }
    QTemporaryDir dir;
};

// What the screen shows against what the window paints, over a rectangle of the window.
struct Comparison {
    int pixels = 0;
    int differing = 0;
    double share() const { return pixels > 0 ? double(differing) / pixels : 1; }
};

// The mean of the three channels over a rectangle of a picture.
double brightness(const QImage& picture, const QRect& area) {
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (picture.rect().contains(x, y)) {
                const QRgb pixel = picture.pixel(x, y);
                sum += (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3.0;
                ++count;
            }
    return count > 0 ? sum / count : 0;
}

struct Desktop : vltest::SessionFixture {
    Desktop() {
        vl::fixtures::useTestSearchPath();
        vl::installLessonViews();
        adjust = [this](vl::AppSession::Options& options) {
            options.builtInTutorials = true;
            options.builtInLessons = std::make_shared<vl::BuiltInLessonCatalogue>(
                vl::BuiltInLessonCatalogue::Options{lessons.path(), &clock});
        };
        make();
        window = std::make_unique<vl::MainWindow>(*session, nullptr, ticker);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), exposePatience));
        settle();
    }
    ~Desktop() {
        if (session) session->setLesson(nullptr);
        window.reset();
        session.reset();
    }
    vl::SynthModel& model() { return session->model(); }
    vl::PluginHost& plugins() { return *session->audio().plugins(); }
    vl::PluginPanelLayer& layer() const { return *window->findChild<vl::PluginPanelLayer*>(); }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Adds the plug-in as a module and waits until it has loaded.
    std::string addPlugin(const std::string& uri) {
        const std::string path = model().addPluginModule(vl::fixtures::installed(uri).record());
        const int part = session->audio().selectedPart();
        EXPECT_TRUE(vltest::waitFor([&] { return plugins().status(part, path) != vl::PluginHost::Status::loading(); }));
        EXPECT_EQ(plugins().status(part, path), vl::PluginHost::Status::ready());
        return path;
    }
    // Shows the plug-in's panel and waits until it has loaded and come fully in.
    vl::PluginWindowView* showPanel(const std::string& path) {
        model().showPluginWindow(path);
        vl::PluginWindowView* panel = layer().panel();
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return nullptr;
        EXPECT_TRUE(vltest::waitFor([&] { return panel->loaded() && layer().presence() >= 1; }));
        settle();
        return panel;
    }
    // The whole X screen as the server shows it.
    QImage screen() const { return window->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32); }
    QImage painted() const { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // A widget's rectangle in the window's coordinates, and a rectangle of the window on the screen.
    QRect inWindow(const QWidget& widget) const { return QRect(widget.mapTo(window.get(), QPoint(0, 0)), widget.size()); }
    QRect onScreen(const QRect& area) const { return area.translated(window->mapToGlobal(QPoint(0, 0))); }

    // Compares the screen with the window's own painting over a rectangle of the window, leaving out
    // a part of it (a plug-in's own window, which the window's painting cannot hold).
    Comparison compare(const QImage& shown, const QImage& drawn, const QRect& area, const QRegion& leftOut = {}) const {
        Comparison result;
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        for (int y = area.top(); y <= area.bottom(); y += 2)
            for (int x = area.left(); x <= area.right(); x += 2) {
                if (leftOut.contains(QPoint(x, y)) || !drawn.rect().contains(x, y) || !shown.rect().contains(origin + QPoint(x, y)))
                    continue;
                const QRgb a = shown.pixel(origin + QPoint(x, y));
                const QRgb b = drawn.pixel(x, y);
                ++result.pixels;
                if (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 || std::abs(qBlue(a) - qBlue(b)) > 8)
                    ++result.differing;
            }
        return result;
    }
    // Waits until the screen shows what the window paints over every area (the window drawing and
    // the X server catching up, however long a busy machine takes), and keeps the two pictures of
    // the last look for review.
    std::vector<Comparison> waitForScreen(const std::vector<QRect>& areas, const QString& name, const QRegion& leftOut = {}) {
        std::vector<Comparison> last;
        QImage shown, drawn;
        vltest::waitFor(
            [&] {
                QCoreApplication::processEvents();
                shown = screen();
                drawn = painted();
                last.clear();
                for (const QRect& area : areas) last.push_back(compare(shown, drawn, area, leftOut));
                return std::all_of(last.begin(), last.end(), [](const Comparison& c) { return c.share() < 0.01; });
            },
            std::chrono::minutes(1));
        harness::save(shown, name + "-screen");
        harness::save(drawn, name + "-painted");
        return last;
    }
    // The widgets inside the window (menus and other windows of their own aside) with a native
    // window of their own.
    QStringList nativeWidgets() const {
        QStringList found;
        for (const QWidget* widget : window->findChildren<QWidget*>())
            if (!widget->isWindow() && widget->internalWinId() != 0) found << QString::fromLatin1(widget->metaObject()->className()) + " " + widget->objectName();
        return found;
    }

    LessonFolder lessons;
    std::unique_ptr<vl::MainWindow> window;
};

// JX10 has no view of its own: its panel shows the generic view, loaded as the panel comes in. On
// the screen: the whole panel with its 24 sliders, the window dimmed beside it, and a slider moved
// by the user moved there too.
TEST(DesktopScreen, TheGenericPanelIsOnTheScreenOverTheDimmedWindow) {
    Desktop f;
    const std::string synth = f.addPlugin(jx10URI);
    const QRect content = f.inWindow(f.layer());
    const double before = brightness(f.screen(), f.onScreen(content));

    vl::PluginWindowView* panel = f.showPanel(synth);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->pluginView(), nullptr);
    const QRect panelArea = f.inWindow(*panel);
    const std::vector<Comparison> seen = f.waitForScreen({panelArea, content}, "desktop-generic-panel");
    EXPECT_LT(seen[0].share(), 0.01) << "the panel: " << seen[0].differing << " of " << seen[0].pixels << " pixels differ";
    EXPECT_LT(seen[1].share(), 0.01) << "the window: " << seen[1].differing << " of " << seen[1].pixels << " pixels differ";
    // The backdrop: beside the panel, the window shows at 1 − 0.32 of its brightness.
    const QImage shown = f.screen();
    const QRect beside(content.left(), content.top(), std::max(1, panelArea.left() - content.left() - 48), content.height());
    EXPECT_NEAR(brightness(shown, f.onScreen(beside)) / brightness(f.painted(), beside), 1, 0.03);
    EXPECT_LT(brightness(shown, f.onScreen(content)), before * 0.9) << "the window under the panel is dimmed";
    EXPECT_TRUE(f.nativeWidgets().isEmpty()) << f.nativeWidgets().join(", ").toStdString();

    // A slider dragged: the screen follows the panel as it changes.
    auto* slider = panel->pluginView()->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    const int was = slider->value();
    slider->setFocus();
    for (int i = 0; i < 20; ++i) QTest::keyClick(slider, slider->value() > slider->minimum() + 20 ? Qt::Key_PageDown : Qt::Key_PageUp);
    ASSERT_NE(slider->value(), was);
    const std::vector<Comparison> changed = f.waitForScreen({f.inWindow(*panel)}, "desktop-generic-panel-changed");
    EXPECT_LT(changed[0].share(), 0.01) << changed[0].differing << " of " << changed[0].pixels << " pixels differ";
}

// x42's equaliser has an X11 view of its own. On the screen: its view, drawn, under the panel's
// header with Done over the dimmed window; no widget of the window turns native for it. After the
// panel has closed and a menu has come and gone, a lesson's card is on the screen as the window
// paints it, and again after another window has covered it.
TEST(DesktopScreen, AnOwnViewPanelHasItsHeaderAndALessonCardDrawsAfterIt) {
    Desktop f;
    ASSERT_TRUE(vl::PluginX11View::available(fil4URI)) << "x42-plugins' fil4 has an X11 interface";
    const std::string eq = f.addPlugin(fil4URI);
    const QRect content = f.inWindow(f.layer());
    const double before = brightness(f.screen(), f.onScreen(content));

    vl::PluginWindowView* panel = f.showPanel(eq);
    ASSERT_NE(panel, nullptr);
    auto* own = qobject_cast<vl::PluginX11View*>(panel->pluginView());
    ASSERT_NE(own, nullptr) << "its own interface, not the generic view";
    const QRect ownArea = f.inWindow(*own);
    const std::vector<Comparison> seen = f.waitForScreen({f.inWindow(*panel), content}, "desktop-own-view-panel", QRegion(ownArea));
    EXPECT_LT(seen[0].share(), 0.01) << "the header and frame: " << seen[0].differing << " of " << seen[0].pixels << " differ";
    EXPECT_LT(seen[1].share(), 0.01) << "the window: " << seen[1].differing << " of " << seen[1].pixels << " differ";
    const QImage shown = f.screen();
    EXPECT_LT(brightness(shown, f.onScreen(QRect(content.topLeft(), QSize(ownArea.left() - content.left() - 48, content.height())))),
              before * 0.9)
        << "the window beside the panel is dimmed";
    // The plug-in's own drawing where its view stands (the equaliser's curve and knobs: many colours).
    std::set<QRgb> colours;
    const QRect ownOnScreen = f.onScreen(ownArea);
    EXPECT_TRUE(vltest::waitFor([&] {
        const QImage now = f.screen();
        colours.clear();
        for (int y = ownOnScreen.top(); y < ownOnScreen.bottom(); y += 4)
            for (int x = ownOnScreen.left(); x < ownOnScreen.right(); x += 4) colours.insert(now.pixel(x, y));
        return colours.size() > 20;
    })) << "the equaliser's view is blank on the screen: " << colours.size() << " colours";
    EXPECT_TRUE(f.nativeWidgets().isEmpty()) << f.nativeWidgets().join(", ").toStdString();

    QTest::mouseClick(panel->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(vltest::waitFor([&] { return f.layer().isHidden(); }));
    f.settle();
    EXPECT_FALSE(own->holder() != nullptr && own->holder()->isVisible()) << "its window goes with the panel";

    // A menu opened and closed over the window, then a lesson.
    QMenu& lessons = *f.window->menus().action(vl::Command::lessons)->menu();
    lessons.popup(f.window->mapToGlobal(QPoint(400, 120)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lessons, exposePatience));
    f.settle();
    lessons.close();
    f.settle();
    f.session->startLesson(f.session->lessonCatalogue().lessons().at(0), false);
    f.settle();
    QWidget* card = f.window->lessonCard();
    ASSERT_NE(card, nullptr);
    const std::vector<Comparison> cardSeen = f.waitForScreen({f.inWindow(*card)}, "desktop-lesson-card-after-own-view");
    EXPECT_LT(cardSeen[0].share(), 0.01) << cardSeen[0].differing << " of " << cardSeen[0].pixels << " pixels differ";
    EXPECT_TRUE(f.nativeWidgets().isEmpty()) << f.nativeWidgets().join(", ").toStdString();

    // Another window over the card and gone again: the card is drawn anew where it was covered.
    QWidget cover;
    cover.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    cover.setPalette(palette);
    cover.setGeometry(QRect(card->mapToGlobal(QPoint(0, 0)), card->size()));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover, exposePatience));
    f.settle();
    cover.hide();
    f.settle();
    const std::vector<Comparison> exposed = f.waitForScreen({f.inWindow(*card)}, "desktop-lesson-card-exposed");
    EXPECT_LT(exposed[0].share(), 0.01) << exposed[0].differing << " of " << exposed[0].pixels << " pixels differ";
}

} // namespace
