// The main window without traps, in an offscreen window over a real session: a plug-in's panel lies
// over the columns inside the window at every size it can have and gives the keys back when Escape
// closes it; the breadcrumb over the flow area names the open song, whose crumb brings the columns
// back; every stop of the keyboard through the sidebar shows the focus. Pictures for review under
// ui-review/.
#include "AppearingDevice.h"
#include "SongModelFixtures.h"
#include "WindowFixture.h"
#include "app/flow/FlowEditingPanel.h"
#include "app/ownmodules/ModuleBreadcrumb.h"
#include "app/pluginviews/PluginPanelLayer.h"
#include "app/pluginviews/PluginWindowView.h"
#include "app/rack/RackView.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/SoundDeviceNotice.h"
#include "app/sidebar/SidebarView.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/tutorials/TutorialCard.h"
#include "app/ui/Transition.h"
#include "testsupport/WaitFor.h"

#include <QApplication>

#include <atomic>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

using vltest::WindowFixture;

// A plug-in this computer does not have: its panel says it has no view of its own, at the view
// size every plug-in starts from.
vl::Patch::Plugin absentPlugin() {
    vl::Patch::Plugin plugin;
    plugin.type = "aumu";
    plugin.subtype = "0x00000001";
    plugin.manufacturer = "Nobo";
    plugin.name = "Nowhere Piano";
    plugin.maker = "Nobody";
    return plugin;
}

// Where a widget lies in its window.
QRect inWindow(const QWidget& widget) { return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()}; }

TEST(ShellPluginPanel, ThePanelLiesOverTheColumnsInsideTheWindowAtEverySizeAndEscapeClosesIt) {
    const vl::Transition::DrivingScope instant(vl::Transition::Driving::instant);
    WindowFixture f;
    const std::string plugin = f.model().addPluginModule(absentPlugin());
    ASSERT_FALSE(plugin.empty());
    auto* columns = f.window->findChild<QSplitter*>(QStringLiteral("columns"));
    ASSERT_NE(columns, nullptr);
    auto* layer = f.window->findChild<vl::PluginPanelLayer*>();
    ASSERT_NE(layer, nullptr);
    auto* sidebar = qobject_cast<vl::SidebarView*>(f.window->sidebar());
    ASSERT_NE(sidebar, nullptr);
    QLineEdit* search = sidebar->searchField();

    const struct {
        QSize size;
        const char* picture;
    } sizes[] = {{{1440, 900}, "shell-plugin-panel-1440x900"},
                 {{1920, 1080}, "shell-plugin-panel-1920x1080"},
                 {vl::MainWindow::minimumWindowSize, "shell-plugin-panel-smallest"}};
    for (const auto& at : sizes) {
        SCOPED_TRACE(at.picture);
        f.window->resize(at.size);
        QApplication::processEvents();
        const QList<int> widths = columns->sizes();
        search->setFocus();
        QApplication::processEvents();

        f.model().showPluginWindow(plugin);
        ASSERT_NE(layer->panel(), nullptr);
        layer->panel()->loadNow();
        QApplication::processEvents();
        vl::PluginWindowView& panel = *layer->panel();
        EXPECT_EQ(columns->count(), 3) << "the panel is no column of the window";
        EXPECT_EQ(columns->sizes(), widths) << "the columns keep their widths";
        EXPECT_TRUE(f.window->rect().contains(inWindow(panel))) << "the panel lies inside the window";
        EXPECT_TRUE(f.window->rect().contains(inWindow(*panel.doneButton()))) << "Done is in reach";
        EXPECT_TRUE(inWindow(*layer).contains(inWindow(*columns).intersected(inWindow(*layer)))) << "over the columns";
        EXPECT_TRUE(panel.isAncestorOf(QApplication::focusWidget()) || panel.hasFocus()) << "the panel has the keys";
        vl::harness::save(vl::harness::render(*f.window), at.picture);

        // The covered window takes no keys, and asking for the panel again keeps it.
        search->setFocus();
        QApplication::processEvents();
        EXPECT_FALSE(search->hasFocus()) << "the field under the backdrop";
        f.model().showPluginWindow(plugin);
        EXPECT_EQ(layer->panel(), &panel);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(f.model().pluginWindow(), std::nullopt) << "Escape closes the panel";
        QApplication::processEvents();
        EXPECT_TRUE(search->hasFocus()) << "the keys go back where they were";
    }
}

// The breadcrumbs over the flow area and in the rack begin with the open song; its crumb returns to
// the sound's top level and brings back a hidden sidebar, where the songs are.
TEST(ShellBreadcrumb, TheSongsCrumbShowsInTheWindowAndBringsTheColumnsBack) {
    WindowFixture f;
    f.session->transport().song().loadSong(vltest::numberedSong(2, "Night"), 0, true);
    vl::Patch sound = f.model().patch();
    vl::Patch::Node group;
    group.id = "g";
    group.type = "group@1";
    group.setName("Wobble");
    vl::Patch::Group inside;
    vl::Patch::Node lfo;
    lfo.id = "lfo";
    lfo.type = "lfo@1";
    inside.nodes = {lfo};
    group.setGroup(inside);
    sound.nodes.push_back(group);
    f.model().setPatch(sound);
    f.model().setOpenModules({"g"});
    QApplication::processEvents();

    vl::ModuleBreadcrumb* crumbs = f.window->breadcrumb();
    ASSERT_NE(crumbs, nullptr);
    ASSERT_FALSE(crumbs->crumbButtons().empty());
    EXPECT_EQ(crumbs->crumbButtons().front()->objectName(), QStringLiteral("crumb.song"));
    EXPECT_EQ(crumbs->crumbButtons().front()->text(), QStringLiteral("Night"));
    EXPECT_TRUE(crumbs->accessibleName().startsWith(QStringLiteral("Where you are: Night, ")))
        << crumbs->accessibleName().toStdString();
    auto* inRack = qobject_cast<vl::ModuleBreadcrumb*>(f.window->inspector()->rack()->breadcrumb());
    ASSERT_NE(inRack, nullptr);
    ASSERT_FALSE(inRack->crumbButtons().empty());
    EXPECT_EQ(inRack->crumbButtons().front()->objectName(), QStringLiteral("crumb.song"));
    vl::harness::save(vl::harness::render(*f.window), "shell-breadcrumb-song");

    f.window->state().setShowSidebar(false);
    QApplication::processEvents();
    crumbs->crumbButtons().front()->click();
    QApplication::processEvents();
    EXPECT_TRUE(f.model().openModules().empty()) << "back at the sound's top level";
    EXPECT_TRUE(f.window->sidebar()->isVisible()) << "the columns come back";
}

// While no sound device plays, the tour's card stands below the line that says so, whose words it
// would otherwise cover.
TEST(ShellCards, TheToursCardLeavesTheNoDeviceLineReadable) {
    std::atomic<bool> present = false;
    WindowFixture f(nullptr, true, [&](vl::AppSession::Options& options) {
        options.audio.output = std::make_unique<vl::fixtures::AppearingDevice>(present);
        options.builtInTutorials = true;
    });
    auto* notice = f.window->findChild<vl::SoundDeviceNotice*>();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    QWidget* card = f.window->tutorialCard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    EXPECT_FALSE(inWindow(*card).intersects(inWindow(*notice))) << "the card covers none of the line";
    EXPECT_LE(inWindow(*card).top() - inWindow(*notice).bottom(), 12) << "it stands just below it";
    vl::harness::save(vl::harness::render(*f.window), "shell-tour-card-no-device");
}

// In editing mode the bar at the top of the canvas (the hint, the wire's delete, +, Done) covers
// none of the sound: not the note lane with its label, not the track's notes card.
TEST(ShellEditing, TheEditingBarCoversNoneOfTheSound) {
    WindowFixture f;
    vl::FlowCanvasWidget* canvas = f.window->canvas()->topCanvas();
    canvas->state().setEditing(true);
    QApplication::processEvents();
    vl::FlowEditingPanel* bar = canvas->editingPanel();
    ASSERT_NE(bar, nullptr);
    // The view moves below the bar on the fit's spring, frame by frame of the window's clock.
    EXPECT_TRUE(vltest::waitFor([&] {
        f.clock.advance(std::chrono::milliseconds(16));
        QApplication::processEvents();
        return !canvas->state().isAnimatingFit();
    }));
    const QRectF covered(bar->geometry());
    const vl::FlowLayout& layout = canvas->state().layout();
    const auto inView = [&](const vl::FlowRect& rect) {
        const vl::FlowPoint from = canvas->state().toView({rect.x, rect.y});
        const vl::FlowPoint to = canvas->state().toView({rect.maxX(), rect.maxY()});
        return QRectF(QPointF(from.x, from.y), QPointF(to.x, to.y));
    };
    ASSERT_TRUE(layout.noteLane) << "the starting sound has notes";
    EXPECT_FALSE(covered.intersects(inView(*layout.noteLane))) << "the note lane and its label";
    for (const vl::FlowLayout::NodeBox& box : layout.nodes)
        EXPECT_FALSE(covered.intersects(inView(box.frame))) << box.id.str();
    vl::harness::save(vl::harness::render(*f.window), "shell-editing-bar");
}

// By keyboard through the sidebar and on: the search field, the list (its current row ringed) and the
// flow canvas after it (its first module ringed at once) each show that they have the keys, and the
// list stays where the reader left it as the keyboard comes and goes.
TEST(ShellKeyboard, EveryStopThroughTheSidebarShowsTheFocusAndTheListStaysPut) {
    WindowFixture f;
    auto* sidebar = qobject_cast<vl::SidebarView*>(f.window->sidebar());
    ASSERT_NE(sidebar, nullptr);
    QLineEdit* search = sidebar->searchField();
    vl::SidebarList* list = sidebar->list();
    auto* area = sidebar->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the library is longer than the sidebar";
    // The reader has scrolled a little way down.
    bar->setValue(bar->maximum() / 5);
    const int where = bar->value();
    const auto ringed = [](const QImage& picture, QPointF at) {
        const QColor seen = vl::harness::colourAt(picture, at);
        return seen.blueF() > 0.6 && seen.redF() < 0.45;
    };

    search->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    const QImage onSearch = vl::harness::render(*f.window);
    vl::harness::save(onSearch, "shell-tab-search");
    const QRect field(search->mapTo(f.window.get(), QPoint(0, 0)), search->size());
    EXPECT_TRUE(ringed(onSearch, QPointF(field.left() + 0.5, field.center().y()))) << "the field's frame lights up";
    EXPECT_EQ(bar->value(), where) << "focusing the search field leaves the list where it is";

    QTest::keyClick(search, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(bar->value(), where) << "coming in, the list stays put";
    const vl::SidebarList::Item* row = list->currentItem();
    ASSERT_NE(row, nullptr);
    const QRect sight(list->mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size());
    EXPECT_TRUE(sight.contains(row->rect.center().toPoint())) << "the ringed row is one in sight";
    const QImage onList = vl::harness::render(*f.window);
    vl::harness::save(onList, "shell-tab-list");
    const QPoint listAt = list->mapTo(f.window.get(), QPoint(0, 0));
    EXPECT_TRUE(ringed(onList, QPointF(row->rect.center().x(), row->rect.top() + 3) + listAt)) << "the row is ringed";

    QTest::keyClick(list, Qt::Key_Tab);
    auto* canvas = f.window->canvas()->topCanvas();
    ASSERT_EQ(QApplication::focusWidget(), canvas) << "the flow canvas comes after the list";
    EXPECT_EQ(bar->value(), where) << "going out, the list stays put";
    const vl::FlowLayout::NodeBox& first = canvas->state().layout().nodes.front();
    EXPECT_EQ(canvas->focusedElement().toStdString(), "flowNode." + first.id.str()) << "the first module has the keys";
    const QImage onCanvas = vl::harness::render(*f.window);
    vl::harness::save(onCanvas, "shell-tab-canvas");
    const vl::FlowPoint corner = canvas->state().toView({first.frame.x, first.frame.y});
    const QPointF top(corner.x + first.frame.width * canvas->state().scale() / 2, corner.y - 1.5);
    EXPECT_TRUE(ringed(onCanvas, top + QPointF(canvas->mapTo(f.window.get(), QPoint(0, 0))))) << "and is ringed";

    // Back by Shift+Tab: the list again, still where it was, on the same row.
    const QString rowText = row->sound.name + row->track.name + row->song.name;
    while (QApplication::focusWidget() == canvas) QTest::keyClick(canvas, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(bar->value(), where);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->sound.name + list->currentItem()->track.name + list->currentItem()->song.name, rowText);
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_EQ(bar->value(), where) << "and into the search field, still";
}

} // namespace
