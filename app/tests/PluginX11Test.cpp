// A plug-in's own X11 interface in the panel, on a real X display (the test runs under Xvfb): x42's
// fil4 equaliser embeds its window, which draws, a write through the interface's write function
// reaches the card's knob for that parameter, and in a small window the panel still fits.
#include "PluginScreenFixtures.h"
#include "app/pluginviews/PluginPanelLayer.h"
#include "app/pluginviews/PluginWindowView.h"
#include "app/pluginviews/PluginX11View.h"
#include "app/ui/UiHarness.h"
#include "platform/plugins/Lv2UiHost.h"

#include <QApplication>
#include <QScreen>
#include <QPushButton>
#include <QTest>

#include <set>

namespace {

using vl::Patch;
using vltest::PluginScreenTest;

const std::string fil4URI = "http://gareus.org/oss/lv2/fil4#stereo";

class PluginX11 : public PluginScreenTest {};

TEST_F(PluginX11, TheEqualisersOwnWindowEmbedsDrawsAndItsWritesReachTheKnob) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test runs on an X display (xvfb-run)";
    ASSERT_TRUE(vl::Lv2UiHost::find(fil4URI)) << "x42-plugins' fil4 has an X11 interface";

    makeModel();
    const std::string eq = model().addPluginModule(vltest::recordOf(fil4URI));
    waitForPlugins();
    ASSERT_EQ(plugins().status(part(), eq), vl::PluginHost::Status::ready());
    // A knob for the equaliser's gain.
    const std::optional<vl::PluginHost::Parameter> gain = plugins().findParameter(part(), eq, "gain");
    ASSERT_TRUE(gain);
    model().addPluginKnob(eq, gain->address);

    QWidget content;
    vl::PluginPanelLayer layer(model(), &content);
    ASSERT_TRUE(vl::harness::show(content, {1300, 1000}));
    model().showPluginWindow(eq);
    ASSERT_NE(layer.panel(), nullptr);
    layer.panel()->loadNow();
    auto* own = qobject_cast<vl::PluginX11View*>(layer.panel()->pluginView());
    ASSERT_NE(own, nullptr) << "its own interface, not the generic view";
    EXPECT_NE(own->interface().window(), 0u);

    // Read the window's pixels from the display until it has drawn (however long a busy machine
    // takes to let it).
    QImage grab;
    std::set<QRgb> colours;
    const bool drawn = vltest::waitFor([&] {
        grab = content.screen()->grabWindow(own->holder()->winId()).toImage();
        colours.clear();
        for (int y = 0; y < grab.height(); y += 4)
            for (int x = 0; x < grab.width(); x += 4) colours.insert(grab.pixel(x, y));
        return colours.size() > 20;
    });
    ASSERT_FALSE(grab.isNull());
    EXPECT_TRUE(drawn) << "the window is blank: " << colours.size() << " colours";
    vl::harness::save(grab, "plugin-window-fil4");

    // What its interface writes, as a person turning its gain, reaches the card's knob.
    const float wanted = gain->knob.min + (gain->knob.max - gain->knob.min) * 0.75f;
    vl::Lv2UiHost& ui = own->interface();
    ui.writeFunction()(ui.controller(), std::uint32_t(gain->address), sizeof(float), 0, &wanted);
    EXPECT_TRUE(vltest::waitFor([&] {
        QApplication::processEvents();
        return model().patch().paramValue(eq, gain->knob.param) == wanted;
    })) << "the knob shows " << model().patch().paramValue(eq, gain->knob.param).value_or(-1);
    // In a window smaller than its interface the panel still fits, 16 from the edges, the interface
    // scrolling inside it under Done.
    content.resize(900, 520);
    QApplication::processEvents();
    const QRect room = content.rect().adjusted(16, 16, -16, -16);
    vl::PluginWindowView* panel = layer.panel();
    EXPECT_TRUE(room.contains(QRect(panel->mapTo(&content, QPoint(0, 0)), panel->size())));
    EXPECT_TRUE(room.contains(QRect(panel->doneButton()->mapTo(&content, QPoint(0, 0)), panel->doneButton()->size())));
    QImage small;
    EXPECT_TRUE(vltest::waitFor([&] {
        QApplication::processEvents();
        small = content.screen()->grabWindow(content.winId()).toImage();
        return !small.isNull();
    }));
    vl::harness::save(small, "plugin-window-fil4-small");

    QTest::mouseClick(layer.panel()->doneButton(), Qt::LeftButton);
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    EXPECT_EQ(undoName(), "Change " + vltest::recordOf(fil4URI).name);
}

} // namespace
