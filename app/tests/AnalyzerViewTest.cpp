// The analyzer view over an editing model whose sound feeds an analyzer from the default voice's sine,
// rendered by hand: its identifiers and names, the picker writing the node's mode, the redraw timer
// running only while shown, what each mode paints (pictures saved for review at scale 1 and 2), the
// marks' chips, and the flow card's painter.
#include "ModelFixtures.h"
#include "app/flow/FlowCanvasPainter.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/ui/FrameTicker.h"
#include "platform/foundation/MemorySettings.h"
#include "app/analyzer/AnalyzerPainter.h"
#include "app/analyzer/AnalyzerView.h"
#include "app/rack/CardInserts.h"
#include "app/rack/ModuleTint.h"
#include "app/ui/UiHarness.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace vl {
namespace {

// The default voice with its sine also into the analyzer "an1".
Patch analyzedVoice() {
    Patch patch = Patch::defaultPatch();
    patch.nodes.push_back(fixtures::node("an1", "analyzer@1"));
    patch.links.push_back(fixtures::link("la", "sine.out", "an1.in"));
    return patch;
}

class AnalyzerViewTest : public vltest::ModelTest {
protected:
    // The sound is loaded on the engine queue: rendered until the engine plays it (its analyzer reads).
    AnalyzerViewTest() {
        makeModelWithoutLibrary(analyzedVoice());
        EXPECT_TRUE(vltest::waitFor([&] {
            renderSelectedPart();
            return !host().engine()->readScope("an1", 1).empty();
        }));
    }
    // Plays the note, rendered by hand from the block in which the engine first sounds it (notes reach
    // it through the engine queue), for a quarter of a second. The note goes to the engine itself: the
    // host's noteOn would start the output, whose thread would render the engine beside this one.
    void play(std::uint8_t note) {
        host().engine()->noteOn(note, 1.0f);
        EXPECT_TRUE(vltest::waitFor([&] {
            renderSelectedPart();
            const std::vector<float> newest = host().engine()->readScope("an1", 64);
            return std::any_of(newest.begin(), newest.end(), [](float s) { return std::fabs(s) > 0.1f; });
        }));
        for (int i = 0; i < 190; ++i) renderSelectedPart();
    }
    // Refreshes the canvas as the timer would, a thirtieth of a second apart.
    void refresh(AnalyzerView& view, int times) {
        for (int i = 0; i < times; ++i) {
            now_ += 1.0 / 30;
            for (int b = 0; b < 25; ++b) renderSelectedPart();
            view.canvas().refresh(now_);
        }
    }
    double now_ = 100;
};

TEST_F(AnalyzerViewTest, PickerWritesTheModeAndNamesFollowIt) {
    AnalyzerView view(model(), "an1", true, moduleTint("analyzer@1"));
    ASSERT_TRUE(harness::show(view, QSize(300, 190)));
    ASSERT_NE(view.picker(), nullptr);
    EXPECT_EQ(view.picker()->objectName(), "analyzerMode.an1");
    EXPECT_EQ(view.picker()->accessibleName(), "View");
    EXPECT_EQ(view.canvas().objectName(), "analyzer.an1");
    EXPECT_EQ(view.canvas().accessibleName(), "Spectrum of an1") << "a node without a display shows the spectrum";
    EXPECT_EQ(view.picker()->height(), 22);
    EXPECT_EQ(view.canvas().geometry(), QRect(0, 30, 300, 160)) << "the picker, 8 apart, then the drawing";

    harness::click(*view.picker(), view.picker()->segment(AnalyzerMode::scope).center());
    EXPECT_EQ(model().analyzerDisplay("an1").mode, AnalyzerMode::scope);
    harness::render(view);
    EXPECT_EQ(view.canvas().accessibleName(), "Scope of an1");
    harness::press(*view.picker(), Qt::Key_Right);
    EXPECT_EQ(model().analyzerDisplay("an1").mode, AnalyzerMode::spectrogram);
    harness::press(*view.picker(), Qt::Key_Right);
    EXPECT_EQ(model().analyzerDisplay("an1").mode, AnalyzerMode::spectrogram) << "the last segment stays";

    AnalyzerView flow(model(), "an1", false, moduleTint("analyzer@1"));
    EXPECT_EQ(flow.picker(), nullptr);
    model().setAnalyzerDisplay(AnalyzerMode::scope, "an1");
    ASSERT_TRUE(harness::show(flow, QSize(300, 160)));
    EXPECT_EQ(flow.canvas().geometry(), QRect(0, 0, 300, 160)) << "without the picker only the drawing";
    EXPECT_EQ(flow.canvas().accessibleName(), "Scope of an1") << "the mode still follows the node";
}

TEST_F(AnalyzerViewTest, RedrawsOnlyWhileShown) {
    AnalyzerView view(model(), "an1", true, moduleTint("analyzer@1"));
    EXPECT_FALSE(view.isRefreshing());
    ASSERT_TRUE(harness::show(view, QSize(300, 190)));
    EXPECT_TRUE(view.isRefreshing());
    view.hide();
    EXPECT_FALSE(view.isRefreshing());
}

TEST_F(AnalyzerViewTest, EachModePaintsWhatItShows) {
    const QColor tint = moduleTint("analyzer@1");
    AnalyzerView view(model(), "an1", true, tint);
    ASSERT_TRUE(harness::show(view, QSize(300, 190)));
    model().setAnalyzerDisplayFromLesson("an1", AnalyzerMark{440, std::nullopt});
    model().setAnalyzerDisplayFromLesson("an1", AnalyzerMark{1500, std::nullopt});
    model().setAnalyzerDisplayFromLesson("an1", AnalyzerMark{12000, std::nullopt});
    play(69);
    refresh(view, 12);

    // The spectrum: the tinted line peaks over 440 Hz near the top, and is low far from it.
    const QRect canvas = view.canvas().geometry();
    const QRectF plot = AnalyzerGeometry::spectrumPlot(QRectF(0, 0, canvas.width(), canvas.height()));
    const std::size_t band = view.canvas().analyzer().loudestBand();
    EXPECT_NEAR(std::log2(SpectrumAnalyzer::bandCentre(band, 320) / 440), 0, 0.02)
        << "band " << band << " at " << view.canvas().analyzer().spectrum()[band] << " dB";
    const QImage spectrum = harness::render(view);
    harness::save(spectrum, "analyzer-rack-spectrum");
    harness::save(harness::render(view, 2), "analyzer-rack-spectrum@2x");
    const QImage canvasPicture = spectrum.copy(canvas);
    // Just under the line's top at the sine's band the fill and line are the family's (green) tint.
    const double xBand = plot.left() + plot.width() * double(band) / 319;
    const double yPeak = AnalyzerGeometry::levelY(view.canvas().analyzer().spectrum()[band], plot);
    const QColor underPeak = harness::colourAt(canvasPicture, {xBand, yPeak + 12});
    EXPECT_GT(underPeak.green(), underPeak.red() + 40) << "the analyzer family's tint";
    EXPECT_LT(harness::colourAt(canvasPicture, {xBand - 40, yPeak + 12}).green(), 60) << "dark beside the peak";

    const auto chips = AnalyzerPainter::markChips(model().analyzerDisplay("an1"), QRectF(QPointF(), canvas.size()));
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].text, "440 Hz");
    EXPECT_EQ(chips[1].text, "1.5 kHz");
    EXPECT_EQ(chips[2].text, "12 kHz");
    const QColor chip = harness::colourAt(canvasPicture, chips[0].chip.topLeft() + QPointF(1.5, chips[0].chip.height() / 2));
    EXPECT_GT(chip.lightness(), 200) << "the chip is white";

    model().setAnalyzerDisplay(AnalyzerMode::scope, "an1");
    refresh(view, 1);
    harness::save(harness::render(view), "analyzer-rack-scope");
    harness::save(harness::render(view, 2), "analyzer-rack-scope@2x");
    model().setAnalyzerDisplay(AnalyzerMode::spectrogram, "an1");
    refresh(view, 2);
    const QImage spectrogram = harness::render(view);
    harness::save(spectrogram, "analyzer-rack-spectrogram");
    // The row of 440 Hz is bright at the newest (right) column.
    const QRectF image = AnalyzerGeometry::spectrogramPlot(QRectF(QPointF(), canvas.size()));
    const double y440 = image.bottom() - image.height() * AnalyzerGeometry::frequencyPosition(440);
    EXPECT_GT(harness::colourAt(spectrogram.copy(canvas), {image.right() - 2, y440}).lightness(), 150);
}

TEST_F(AnalyzerViewTest, ASilentScopeIsAFlatLineOnTheCentre) {
    model().setAnalyzerDisplay(AnalyzerMode::scope, "an1");
    AnalyzerView view(model(), "an1", false, moduleTint("analyzer@1"));
    ASSERT_TRUE(harness::show(view, QSize(300, 160)));
    refresh(view, 2);
    const QImage picture = harness::render(view);
    harness::save(picture, "analyzer-flow-scope-silent");
    const QRectF plot = AnalyzerGeometry::scopePlot(QRectF(0, 0, 300, 160));
    const QColor ground = harness::colourAt(picture, {150, plot.top() + 10});
    EXPECT_GT(harness::inkCount(picture, QRectF(20, plot.center().y() - 1, 260, 2), ground), 400) << "the trace";
    EXPECT_EQ(harness::inkCount(picture, QRectF(20, plot.top() + 4, 260, plot.height() / 2 - 10), ground), 0)
        << "nothing above it";
}

TEST_F(AnalyzerViewTest, TheRackInsertAndTheFlowCardPainter) {
    registerAnalyzerCardInsert();
    QWidget parent;
    QWidget* insert = CardInserts::shared().make(InsertKind::analyzer, &parent, model(), "an1");
    ASSERT_NE(qobject_cast<AnalyzerView*>(insert), nullptr);
    EXPECT_EQ(insert->sizeHint().height(), 190);
    CardInserts::shared().remove(InsertKind::analyzer);

    play(69);
    const auto paintCard = analyzerFlowCardPainter(model());
    for (const AnalyzerMode mode : {AnalyzerMode::spectrum, AnalyzerMode::scope, AnalyzerMode::spectrogram}) {
        model().setAnalyzerDisplay(mode, "an1");
        QImage card(QSize(600, 340), QImage::Format_ARGB32_Premultiplied);
        card.setDevicePixelRatio(2);
        card.fill(QColor(40, 42, 48));
        QPainter painter(&card);
        paintCard(painter, QRectF(0, 0, 300, 170), "an1");
        painter.end();
        harness::save(card, QString::fromStdString("analyzer-flow-" + AnalyzerGeometry::modeName(mode)));
        EXPECT_GT(harness::inkCount(card, QRectF(10, 10, 280, 150), QColor(40, 42, 48)), 1000) << int(mode);
    }
}

// The flow canvas draws the analyzer cards' displays over its cached cards, a frame at a time while
// it is shown, so they move while the cards stay as drawn.
TEST_F(AnalyzerViewTest, FlowCardsDrawTheDisplayLive) {
    ManualClock clock;
    FrameTicker ticker(clock);
    MemorySettings settings;
    FlowCanvasState::Inputs inputs;
    inputs.patch = analyzedVoice();
    inputs.metrics = FlowLayout::Metrics::mainWindow();
    FlowCanvasWidget canvas(std::move(inputs), settings, nullptr, ticker);
    double seconds = 10;
    canvas.setProviders({analyzerFlowCardPainter(model(), [&] { return seconds; }), {}, {}});
    EXPECT_FALSE(canvas.isAnimatingAnalyzers()) << "not while hidden";
    ASSERT_TRUE(harness::show(canvas, QSize(900, 560)));
    EXPECT_TRUE(canvas.isAnimatingAnalyzers());

    FlowCanvasState& state = canvas.state();
    const FlowLayout::NodeBox* box = state.layout().node("an1");
    ASSERT_NE(box, nullptr);
    const std::optional<QRectF> display = FlowCanvasPainter::analyzerDisplayRect(*box, state.layout().metrics);
    ASSERT_TRUE(display.has_value());
    const QRectF shown(display->left() * state.scale() + state.offset().width,
                       display->top() * state.scale() + state.offset().height, display->width() * state.scale(),
                       display->height() * state.scale());
    const QImage silent = harness::render(canvas);
    const QRectF lowerHalf = shown.adjusted(4, shown.height() / 2, -4, -10);
    const int before = harness::inkCount(silent, lowerHalf, harness::colourAt(silent, lowerHalf.topLeft()), 60);

    play(69);
    EXPECT_EQ(harness::render(canvas), silent) << "not again within a thirtieth of a second";
    seconds += 0.05;
    const QImage playing = harness::render(canvas);
    harness::save(playing, "analyzer-flow-canvas");
    const int after = harness::inkCount(playing, lowerHalf, harness::colourAt(silent, lowerHalf.topLeft()), 60);
    EXPECT_GT(after, before + 50) << "the sine's band rose in the display";

    canvas.hide();
    EXPECT_FALSE(canvas.isAnimatingAnalyzers());
}

TEST(AnalyzerFlowMetrics, OnlyAnalyzerCardsHaveADisplay) {
    FlowLayout::NodeBox analyzer;
    analyzer.type = "analyzer@1";
    analyzer.frame = {10, 20, 320, 240};
    FlowLayout::NodeBox other = analyzer;
    other.type = "vca@1";
    const auto& main = FlowLayout::Metrics::mainWindow();
    const std::optional<QRectF> display = FlowCanvasPainter::analyzerDisplayRect(analyzer, main);
    ASSERT_TRUE(display.has_value());
    EXPECT_DOUBLE_EQ(display->height(), 170);
    EXPECT_DOUBLE_EQ(display->left(), 10 + main.horizontalPadding);
    EXPECT_FALSE(FlowCanvasPainter::analyzerDisplayRect(other, main).has_value());
    EXPECT_FALSE(FlowCanvasPainter::analyzerDisplayRect(analyzer, FlowLayout::Metrics::standard()).has_value())
        << "the standard metrics leave no room";
}

} // namespace
} // namespace vl
