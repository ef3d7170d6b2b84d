// The XY plots on screen, drawn with OpenGL on a virtual X display (Mesa's llvmpipe) over the editing
// model and an audio host on the null output that plays: the card's view draws Circle and Knots while
// a note sounds and fades to black after it ends; the visuals window shows the sound's plot from its
// Screen under the title "XY Plot (from the Screen)". Pictures go to $VL_UI_REVIEW_DIR.
#include "app/xyplot/XYPlotView.h"

#include "ModelFixtures.h"
#include "app/library/FactoryPatches.h"
#include "app/ui/UiHarness.h"
#include "app/visualswindow/VisualsView.h"
#include "app/visualswindow/VisualsWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QToolButton>
#include <functional>

namespace {

using vl::SynthModel;
using XYPlotViewTest = vltest::ModelTest;

bool runUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

vl::Patch factorySound(const std::string& id) {
    for (const vl::Patch& patch : vl::factoryPatches())
        if (patch.id == id) return patch;
    return {};
}

int brightest(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            most = std::max({most, qRed(c), qGreen(c), qBlue(c)});
        }
    return most;
}

void review(const QImage& picture, const QString& name) {
    const QString folder = qEnvironmentVariable("VL_UI_REVIEW_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    picture.save(folder + "/" + name + ".png");
}

TEST_F(XYPlotViewTest, TheCardDrawsTheFigureWhileANoteSoundsAndFadesToBlackAfter) {
    SynthModel& model = makeModel(factorySound("factory.xy-circle"));
    host().start();
    ASSERT_TRUE(vl::XYPlotView::openGLAvailable()) << "an X display with OpenGL";
    vl::XYPlotView view(model, "plot");
    EXPECT_EQ(view.accessibleName(), "XY Plot plot");
    EXPECT_EQ(view.objectName(), "xyplot.plot");
    ASSERT_TRUE(vl::harness::show(view, {240, 240}));
    host().noteOn(45, 0.9f);
    ASSERT_TRUE(runUntil([&] { return view.pointsDrawn() > 40; }, 30000)) << "frames with points";
    EXPECT_TRUE(view.hasRenderer());
    // The trace builds up over frames, as many as the audio brings (fewer on a busy machine): waited
    // for while the note sounds.
    QImage lit;
    EXPECT_TRUE(runUntil([&] { return brightest(lit = view.grabFramebuffer()) > 100; }, 30000))
        << "the figure is lit: " << brightest(lit);
    review(lit, "xyplot-card-circle");

    host().noteOff(45);
    EXPECT_TRUE(runUntil([&] { return brightest(view.grabFramebuffer()) == 0; }, 20000))
        << "a silent plot fades to black";
    view.hide();
    EXPECT_FALSE(view.isRefreshing()) << "no frames while hidden";
}

TEST_F(XYPlotViewTest, TheVisualsWindowShowsThePlotFromTheScreen) {
    SynthModel& model = makeModel(factorySound("factory.xy-petals"));
    host().start();
    vl::VisualsWindow window(model);
    ASSERT_TRUE(vl::harness::show(window, {480, 400}));
    ASSERT_NE(window.view(), nullptr) << "an X display with OpenGL";
    EXPECT_TRUE(window.visualMenuButton().text().startsWith("XY Plot (from the Screen)"))
        << qPrintable(window.visualMenuButton().text());
    vl::VisualsView& view = *window.view();
    host().noteOn(45, 0.9f);
    ASSERT_TRUE(runUntil(
        [&] { return view.drawingText() == "XY screen (1 plot)" && view.xyPlotsDrawn() == 1; }, 30000));
    QImage lit;
    EXPECT_TRUE(runUntil([&] { return brightest(lit = view.grabFramebuffer()) > 60; }, 30000))
        << "the plot fills the screen: " << brightest(lit);
    review(window.grab().toImage(), "xyplot-visuals-petals");
    host().noteOff(45);
}

} // namespace
