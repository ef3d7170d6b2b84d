// The XY plots drawn with OpenGL on Mesa's software renderer: a lit figure and a silent one fading to
// black, the textures each path keeps (formats, the wide beam's own texture, the paint layer, the
// feedback swap), the programs by key, two plots added in one target, and pictures of the six
// factory sounds in glow and paint written to xy-gallery/ in the build folder.
#include "SynthEngine/bridge/SynthEngine.h"
#include "XYGlFixture.h"
#include "app/visuals/XYPlotPatches.h"
#include "app/xyplot/XYCapture.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using vl::XYFrame;
using vl::XYSettings;
using vl::xytest::GlTarget;

// One sixtieth of a second of a circle of the radius at `hertz`, continuing at sample `start`.
XYFrame circleFrame(std::int64_t start, double radius = 0.6, double hertz = 110, XYSettings settings = {}) {
    XYFrame frame;
    frame.node = "plot";
    frame.continuous = start > 0;
    frame.settings = settings;
    frame.sampleRate = 48000;
    for (std::int64_t t = start; t < start + 800; ++t) {
        const double a = 2 * M_PI * hertz * double(t) / 48000;
        frame.samples.push_back({float(radius * std::cos(a)), float(radius * std::sin(a)), 0, 1});
    }
    return frame;
}

int brightest(const QImage& image, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            most = std::max({most, qRed(p), qGreen(p), qBlue(p)});
        }
    return most;
}

class XYPlotGl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(target.ready()) << "no OpenGL 3.3 context";
        screen = vl::XYScreenRenderer::create(target.gl());
        ASSERT_TRUE(screen);
        screen->adaptive = false;
    }
    bool draw(const XYFrame& frame, double dt = 1.0 / 60, const std::string& key = "0/plot") {
        const bool drew = screen->draw({{key, frame}}, target.target(), dt);
        screen->finish();
        return drew;
    }
    GlTarget target{320, 240};
    std::unique_ptr<vl::XYScreenRenderer> screen;
};

TEST_F(XYPlotGl, ACircleGlowsOnItsPathAndASilentPlotFadesToBlack) {
    for (int k = 0; k < 30; ++k) ASSERT_TRUE(draw(circleFrame(800 * k)));
    const QImage lit = target.image();
    // The circle's radius in pixels: 0.6 × 0.9 × half the shorter side.
    const int r = int(std::lround(0.6 * 0.9 * 120));
    const QRgb onPath = lit.pixel(160 + r, 120);
    EXPECT_GT(brightest(lit, QRect(158 + r, 118, 5, 5)), 120) << "light on the circle";
    EXPECT_GT(qGreen(onPath), qRed(onPath)) << "green";
    EXPECT_LT(brightest(lit, QRect(150, 110, 20, 20)), 40) << "dark inside";
    EXPECT_LT(brightest(lit, QRect(0, 0, 20, 20)), 10) << "black outside";
    lit.save(QDir(VL_XY_GALLERY).filePath("circle-synthetic.png"));

    // Silence: frames without points keep the look and fade (to 1/e in 0.35 s); within three seconds, black.
    for (int k = 0; k < 180; ++k) draw(XYFrame::empty("plot", 48000));
    EXPECT_EQ(brightest(target.image()), 0);
    EXPECT_EQ(screen->lastSettings().at("0/plot"), XYSettings::defaults());
}

TEST_F(XYPlotGl, TheGlowTexturesFollowTheColourAndTheWidth) {
    XYSettings white;
    white.colour = XYSettings::Colour::white;
    draw(circleFrame(0, 0.6, 110, white));
    vl::XYPlotRenderer* plot = screen->renderer("0/plot");
    ASSERT_TRUE(plot);
    EXPECT_EQ(plot->formatOf(plot->phosphor()), vl::xyFormatR16F) << "single-channel light";
    EXPECT_EQ(plot->sizeOf(plot->phosphor()), (std::array<int, 2>{320, 240}));
    EXPECT_EQ(plot->beamLow(), 0u) << "a fine beam draws straight into the phosphor";
    EXPECT_EQ(
        screen->gpu().pipeline("xyBeamVertex", "xyBeamMono", vl::xyFormatR16F, vl::XYPlotGPU::Blend::add),
        screen->gpu().pipeline("xyBeamVertex", "xyBeamMono", 33325, vl::XYPlotGPU::Blend::add));
    EXPECT_EQ(vl::XYPlotGPU::key("xyBeamVertex", "xyBeamMono", vl::xyFormatR16F, vl::XYPlotGPU::Blend::add),
              "xyBeamVertex/xyBeamMono/33325/add");

    XYSettings cycling = white;
    cycling.hue = 0.5f;
    cycling.width = 1;
    const unsigned before = plot->phosphor();
    draw(circleFrame(800, 0.6, 110, cycling));
    const unsigned recreated = plot->phosphor();
    EXPECT_EQ(plot->formatOf(plot->phosphor()), vl::xyFormatRGBA16F) << "colour light after the hue turns";
    EXPECT_NE(recreated, before);
    for (int k = 2; k < 20; ++k) draw(circleFrame(800 * k, 0.6, 110, cycling));
    EXPECT_EQ(plot->phosphor(), recreated) << "kept while its size and format stay";
    // A width-1 beam on 240 pixels: 17.3 pixels, drawn at an eighth of the size (2.2 pixels there).
    EXPECT_EQ(plot->sizeOf(plot->beamLow()), (std::array<int, 2>{40, 30}));
    EXPECT_GT(brightest(target.image()), 60);
}

TEST_F(XYPlotGl, PaintKeepsACanvasAndFeedbackSwapsItWithTheEcho) {
    XYSettings paint;
    paint.blend = XYSettings::Blend::paint;
    paint.persistence = 30;
    paint.width = 1;
    draw(circleFrame(0, 0.6, 110, paint));
    vl::XYPlotRenderer* plot = screen->renderer("0/plot");
    ASSERT_TRUE(plot);
    EXPECT_EQ(plot->phosphor(), 0u);
    ASSERT_NE(plot->canvas(), 0u);
    EXPECT_EQ(plot->echo(), 0u) << "no echo without feedback";
    // A 1.0-width brush on 240 pixels is 72 pixels: its layer at half size.
    EXPECT_EQ(plot->sizeOf(plot->layer()), (std::array<int, 2>{160, 120}));
    EXPECT_GT(brightest(target.image()), 60);

    paint.feedback = 0.9f;
    const unsigned canvas = plot->canvas();
    draw(circleFrame(800, 0.6, 110, paint));
    ASSERT_NE(plot->echo(), 0u);
    EXPECT_EQ(plot->echo(), canvas) << "what was shown feeds back next";
    const unsigned shown = plot->canvas();
    draw(circleFrame(1600, 0.6, 110, paint));
    EXPECT_EQ(plot->canvas(), canvas);
    EXPECT_EQ(plot->echo(), shown) << "and they swap every feedback frame";
    EXPECT_GT(plot->state().feedbackTime, 0);

    // Back to glow: the canvas and the layer go.
    draw(circleFrame(2400));
    EXPECT_EQ(plot->canvas(), 0u);
    EXPECT_EQ(plot->layer(), 0u);
    EXPECT_NE(plot->phosphor(), 0u);
}

TEST_F(XYPlotGl, TwoPlotsAddTheirLightAndAPlotNotDrawnIsDropped) {
    XYSettings ember;
    ember.colour = XYSettings::Colour::ember;
    for (int k = 0; k < 20; ++k) {
        const std::vector<std::pair<std::string, XYFrame>> frames = {
            {"0/plot", circleFrame(800 * k, 0.3)}, {"1/plot", circleFrame(800 * k, 0.8, 110, ember)}};
        ASSERT_TRUE(screen->draw(frames, target.target(), 1.0 / 60));
        screen->finish();
    }
    const QImage both = target.image();
    const QRgb inner = both.pixel(160 + int(std::lround(0.3 * 0.9 * 120)), 120);
    const QRgb outer = both.pixel(160 + int(std::lround(0.8 * 0.9 * 120)), 120);
    EXPECT_GT(qGreen(inner), qRed(inner)) << "the first plot, green";
    EXPECT_GT(qRed(outer), qGreen(outer)) << "the second, ember, added on top";
    EXPECT_EQ(screen->rendererCount(), 2u);
    draw(circleFrame(800 * 20, 0.3));
    EXPECT_EQ(screen->rendererCount(), 1u);
    EXPECT_FALSE(screen->renderer("1/plot"));
    EXPECT_EQ(screen->lastSettings().size(), 2u) << "settings are remembered for every key";
}

// Each factory sound played offline and drawn at 60 frames a second for two seconds, as the screen
// shows it; the pictures are kept for people to look at.
TEST(XYPlotGlGallery, TheSixFactorySoundsDrawTheirFigures) {
    GlTarget target(480, 480);
    ASSERT_TRUE(target.ready());
    QDir().mkpath(VL_XY_GALLERY);
    for (const vl::Patch& patch : vl::xyPlotPatches()) {
        SCOPED_TRACE(patch.id);
        std::unique_ptr<vl::XYScreenRenderer> screen = vl::XYScreenRenderer::create(target.gl());
        ASSERT_TRUE(screen);
        vl::SynthEngine engine(512, 48000);
        engine.load(patch);
        engine.noteOn(45, 0.9f);
        vl::XYCapture capture("plot");
        for (int k = 1; k <= 150; ++k) {
            engine.renderOffline(800 * k - engine.sampleTime(), 256);
            std::optional<XYFrame> frame = capture.read(engine, 800 * k, 800);
            screen->draw({{"0/plot", frame ? *frame : XYFrame::empty("plot", 48000)}}, target.target(),
                         1.0 / 60);
            screen->finish();
        }
        const QImage picture = target.image();
        EXPECT_GT(brightest(picture), 60) << "the figure is lit";
        picture.save(QDir(VL_XY_GALLERY).filePath(QString::fromStdString(patch.id) + ".png"));
    }
}

} // namespace
