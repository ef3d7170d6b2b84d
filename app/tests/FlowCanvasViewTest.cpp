#include "FlowCanvasFixtures.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/SettingsKeys.h"
#include "testsupport/SyntheticSound.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

using namespace std::chrono_literals;
using namespace fixtures;
using testsupport::amplifierChain;

// The default voice, with a second envelope wire into the output's right input (a level into a
// sound input: a converter).
Patch voiceWithConverter() {
    Patch sound = Patch::defaultPatch();
    sound.name = "Converter voice";
    sound.links.push_back(link("conv", "env.out", "out.right"));
    return sound;
}

// The default voice with a filter after the sine, the filter and the envelope made into the module
// of your own "Tone Core": the sine into its "in", the voice's gate into "gate"; "out" (the filtered
// sound) into the amplifier's input, "out2" (the envelope) into its gain.
Patch voiceWithToneCore() {
    Patch sound = Patch::defaultPatch();
    sound.name = "Tone Core voice";
    std::erase_if(sound.nodes, [](const Patch::Node& node) { return node.id == "env"; });
    std::erase_if(sound.links, [](const Patch::Link& link) {
        return link.id == "l3" || link.id == "l4" || link.id == "l5";
    });
    sound.nodes.push_back(group("tone",
                                {input("in", 0), input("gate", 0), node("filter", "filter.svf@1", 1),
                                 node("env", "env.adsr@1", 1), output("out", 2), output("out2", 2)},
                                {link("i1", "in.out", "filter.in"), link("i2", "gate.out", "env.gate"),
                                 link("i3", "env.out", "filter.env"), link("i4", "filter.out", "out.in"),
                                 link("i5", "env.out", "out2.in")},
                                3));
    sound.nodes.back().setName(std::string("Tone Core"));
    sound.links.push_back(link("t1", "sine.out", "tone.in"));
    sound.links.push_back(link("t2", "voice.gate", "tone.gate"));
    sound.links.push_back(link("t3", "tone.out", "vca.in"));
    sound.links.push_back(link("t4", "tone.out2", "vca.gain"));
    return sound;
}

// A canvas in an offscreen window, on a manual clock.
struct CanvasWindow {
    ManualClock clock;
    FrameTicker ticker{clock};
    MemorySettings settings;
    std::vector<std::string> picked;
    std::unique_ptr<FlowCanvasWidget> canvas;

    explicit CanvasWindow(Patch sound = voiceWithConverter(), bool editable = false, QSize size = {900, 560}) {
        FlowCanvasState::Inputs inputs;
        inputs.patch = std::move(sound);
        inputs.editable = editable;
        inputs.onSelectNode = [this](const std::string& id) { picked.push_back(id); };
        canvas = std::make_unique<FlowCanvasWidget>(std::move(inputs), settings, nullptr, ticker);
        EXPECT_TRUE(harness::show(*canvas, size));
    }
    FlowCanvasState& state() { return canvas->state(); }
    QImage picture(qreal ratio = 1) { return harness::render(*canvas, ratio); }
    // A canvas point in the widget's coordinates.
    QPointF view(FlowPoint canvasPoint) {
        const FlowPoint p = state().toView(canvasPoint);
        return {p.x, p.y};
    }
    const FlowLayout::LinkPath& link(const std::string& id) {
        for (const auto& l : state().layout().links)
            if (l.id == id) return l;
        throw std::runtime_error("no link " + id);
    }
    // The point of a link at a fraction of its length, in the widget's coordinates.
    QPointF along(const std::string& id, double fraction) {
        const auto paths = FlowCanvasPainter::linkPaths(state().layout());
        const auto& links = state().layout().links;
        for (std::size_t i = 0; i < links.size(); ++i)
            if (links[i].id == id) {
                const QPointF p = paths[i].pointAtPercent(fraction);
                return view({p.x(), p.y()});
            }
        throw std::runtime_error("no link " + id);
    }
    void wheel(QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, canvas->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(canvas.get(), &event);
    }
};

// How far a colour is from the canvas's background, as the largest channel difference.
int distanceFromCanvas(QColor colour) {
    const QColor canvas = FlowPalette::canvas();
    return std::max({std::abs(colour.red() - canvas.red()), std::abs(colour.green() - canvas.green()),
                     std::abs(colour.blue() - canvas.blue())});
}

// The rows of ink in a column of the picture, from y0 to y1, where the blue channel leads the red by
// more than `lead` (a blue wire on the dark canvas).
int blueRows(const QImage& picture, int x, int y0, int y1, int lead = 60) {
    int rows = 0;
    for (int y = y0; y <= y1; ++y) {
        const QColor c = picture.pixelColor(x, y);
        if (c.blue() - c.red() > lead) ++rows;
    }
    return rows;
}

TEST(FlowCanvasPicture, TheGridKeepsItsSpacingAtEveryScale) {
    CanvasWindow w;
    const std::vector<std::pair<double, double>> rows{{0.2, 19.2}, {0.5, 24}, {1, 24}, {3, 72}};
    for (const auto& [scale, spacing] : rows) {
        // The layout far away: only dots in view.
        w.state().setView(scale, {-100000, -100000});
        const QImage picture = w.picture();
        const FlowGridGeometry grid = flowGrid(scale, {-100000, -100000});
        const int y = int(std::lround(grid.firstY + 3 * grid.spacing));
        std::vector<double> centres;
        double sum = 0;
        int count = 0;
        for (int x = 0; x < 700; ++x) {
            const bool ink = distanceFromCanvas(picture.pixelColor(x, y)) > 6;
            if (ink) {
                sum += x;
                ++count;
            } else if (count > 0) {
                centres.push_back(sum / count);
                sum = 0;
                count = 0;
            }
        }
        ASSERT_GE(centres.size(), 5u) << scale;
        const double measured = (centres.back() - centres.front()) / double(centres.size() - 1);
        EXPECT_NEAR(measured, spacing, 0.5) << "scale " << scale;
    }
}

TEST(FlowCanvasPicture, AWireThickensAndGlowsWithItsLevel) {
    CanvasWindow w;
    w.state().setView(1, {40, 40});
    // The amplifier's output into the output module is straight and level.
    const QPointF middle = w.along("l7", 0.5);
    const int x = int(middle.x()), y = int(middle.y());
    const int rest = blueRows(w.picture(), x, y - 12, y + 12);
    w.state().setActivity({{"l7", 1}});
    const int loud = blueRows(w.picture(), x, y - 12, y + 12);
    EXPECT_GE(rest, 1);
    EXPECT_LE(rest, 3) << "1.8 wide at rest";
    EXPECT_GE(loud, rest + 4) << "3.2 wide with an 8-wide glow at level 1";
    EXPECT_TRUE(w.canvas->isAnimating()) << "a wire above a hundredth moves";
    w.state().setActivity({});
    EXPECT_FALSE(w.canvas->isAnimating());
}

TEST(FlowCanvasPicture, ASoundWireAtAUsualLevelGlowsLikeAControlWireAtTwoThirds) {
    CanvasWindow w;
    w.state().setView(1, {40, 40});
    // The amplifier's output into the output module carries sound: at a tenth (-20 dBFS), what a
    // voice usually plays, its glow spreads well beyond the wire, as a wire of values at two thirds.
    const QPointF middle = w.along("l7", 0.5);
    const int x = int(middle.x()), y = int(middle.y());
    const auto tinted = [&] { return blueRows(w.picture(), x, y - 12, y + 12, 15); };
    const int rest = tinted();
    w.state().setActivity({{"l7", 0.1}});
    const int tenth = tinted();
    EXPECT_GE(tenth, rest + 10);
    w.state().setActivity({{"l7", 1}});
    EXPECT_LE(tenth, tinted());
    // A tail 60 dB down draws as a wire at rest.
    w.state().setActivity({{"l7", 0.001}});
    EXPECT_EQ(tinted(), rest);
}

TEST(FlowCanvasPicture, WhileAWireIsDraggedOtherWiresFadeToThreeTenths) {
    CanvasWindow w(voiceWithConverter(), true);
    w.state().setView(1, {40, 40});
    w.state().setWireTypes(true);
    const QPointF other = w.along("l7", 0.5), own = w.along("l4", 0.5);
    const QImage before = w.picture();
    w.state().setEditing(true);
    w.state().setArmed(Patch::Link::Endpoint{"voice", "gate"});
    w.state().setWireEnd(FlowPoint{-300, -300});
    const QImage during = w.picture();
    const double faded = double(distanceFromCanvas(during.pixelColor(other.toPoint()))) /
                         distanceFromCanvas(before.pixelColor(other.toPoint()));
    EXPECT_NEAR(faded, 0.3, 0.1);
    EXPECT_EQ(during.pixelColor(own.toPoint()), before.pixelColor(own.toPoint())) << "the dragged output's wires stay";
}

TEST(FlowCanvasPicture, ATypedConverterWireChangesColourAtItsMiddle) {
    CanvasWindow w;
    w.state().setView(1, {40, 40});
    w.state().setWireTypes(true);
    const QImage picture = w.picture();
    const QColor early = picture.pixelColor(w.along("conv", 0.3).toPoint());
    const QColor late = picture.pixelColor(w.along("conv", 0.75).toPoint());
    EXPECT_GT(early.green(), early.blue()) << "the level's green on the first half";
    EXPECT_GT(late.blue(), late.green()) << "the sound's blue on the second half";
    // Untyped, the whole wire wears its link's colour.
    w.state().setWireTypes(false);
    const QImage plain = w.picture();
    const QColor plainEarly = plain.pixelColor(w.along("conv", 0.3).toPoint());
    const QColor plainLate = plain.pixelColor(w.along("conv", 0.75).toPoint());
    EXPECT_EQ(plainEarly.blue() > plainEarly.green(), plainLate.blue() > plainLate.green());
}

TEST(FlowCanvasPicture, OnlyTheOutputThatAudioReachesInsideAModuleOfYourOwnIsDrawnAsSound) {
    CanvasWindow w(voiceWithToneCore());
    w.state().setView(1, {40, 40});
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "plain");
        w.state().setWireTypes(typed);
        const QImage picture = w.picture();
        EXPECT_FALSE(harness::save(picture, typed ? "flow-tone-core-typed" : "flow-tone-core").isEmpty());
        const QColor sound = picture.pixelColor(w.along("t3", 0.5).toPoint());
        const QColor envelope = picture.pixelColor(w.along("t4", 0.5).toPoint());
        EXPECT_GT(sound.blue(), sound.green() + 30) << "the filtered sound in the audio blue";
        EXPECT_GT(envelope.green(), envelope.blue() + 30) << "the envelope in the control green";
    }
}

TEST(FlowCanvasPicture, TheSelectedCardWearsAnAccentBorder) {
    CanvasWindow w;
    w.state().setView(1, {40, 40});
    const FlowRect frame = w.state().layout().node("vca")->frame;
    const QPointF edge = w.view({frame.midX(), frame.minY() + 0.5});
    const QColor plain = w.picture().pixelColor(edge.toPoint());
    w.state().setSelection(std::string("vca"), {});
    const QColor selected = w.picture().pixelColor(edge.toPoint());
    EXPECT_LT(distanceFromCanvas(plain), 60);
    EXPECT_GT(selected.blue(), 200);
    EXPECT_GT(selected.blue() - selected.red(), 150);
}

TEST(FlowCanvasPicture, KindGlyphsAppearFromAZoomOf1399) {
    CanvasWindow w;
    w.state().setWireTypes(true);
    // The amplifier's wired input: a solid symbol, with its glyph in the canvas colour once zoomed in.
    const auto darkInside = [&](double scale) {
        w.state().setView(scale, {20, 20});
        const QImage picture = w.picture();
        const FlowPoint p = w.state().layout().node("vca")->input("in")->position;
        const QPointF c = w.view(p);
        const double half = portSymbolSize(scale, w.state().layout().metrics) * scale * 0.3;
        int dark = 0;
        for (int y = int(c.y() - half); y <= int(c.y() + half); ++y)
            for (int x = int(c.x() - half); x <= int(c.x() + half); ++x)
                if (distanceFromCanvas(picture.pixelColor(x, y)) < 40) ++dark;
        return dark;
    };
    EXPECT_EQ(darkInside(1.398), 0);
    EXPECT_GT(darkInside(1.399), 4);
}

TEST(FlowCanvasPicture, ScreenshotsForReview) {
    CanvasWindow w(voiceWithConverter(), false, {1000, 620});
    w.state().setActivity({{"l3", 0.6}, {"l7", 0.8}, {"l5", 0.3}});
    w.state().setSelection(std::string("vca"), {});
    w.state().hover(w.state().layout().node("vca")->input("gain")->position);
    EXPECT_FALSE(harness::save(w.picture(), "flow-plain").isEmpty());
    EXPECT_FALSE(harness::save(w.picture(2), "flow-plain@2x").isEmpty());
    w.state().setWireTypes(true);
    EXPECT_FALSE(harness::save(w.picture(), "flow-typed").isEmpty());
    w.state().zoomBy(2 / w.state().scale(), {500, 300});
    EXPECT_FALSE(harness::save(w.picture(), "flow-typed-scale-2-zooming").isEmpty());
    w.clock.advance(FlowCanvasState::viewRest);
    EXPECT_FALSE(harness::save(w.picture(), "flow-typed-scale-2").isEmpty());
}

// The share of pixels where two pictures of one size differ by more than `by` in a channel.
double differingShare(const QImage& a, const QImage& b, int by) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())}) > by)
                ++differing;
        }
    return double(differing) / (a.width() * a.height());
}

TEST(FlowCanvasPicture, WhileTheViewMovesTheCardsAndWiresFollowScaledThenRestSharp) {
    CanvasWindow w(voiceWithConverter(), false, {900, 560});
    w.state().setActivity({{"l3", 0.6}, {"l7", 0.8}});
    w.state().setSelection(std::string("vca"), {});
    w.state().setView(1, {40, 40});
    (void)w.picture();
    w.state().zoomBy(1.3, {450, 280});
    const QImage moving = w.picture();
    // The same view drawn from scratch in another canvas.
    CanvasWindow fresh(voiceWithConverter(), false, {900, 560});
    fresh.state().setActivity({{"l3", 0.6}, {"l7", 0.8}});
    fresh.state().setSelection(std::string("vca"), {});
    fresh.state().setView(w.state().scale(), w.state().offset());
    const QImage sharp = fresh.picture();
    EXPECT_GT(differingShare(moving, sharp, 0), 0.0) << "while moving, the kept pictures are shown scaled";
    EXPECT_LT(differingShare(moving, sharp, 96), 0.02) << "and they land where the cards and wires belong";
    // Once the view has rested, the canvas asks for a frame of its own and paints it sharp (the
    // clocks go together: the dashes move with time).
    for (CanvasWindow* window : {&w, &fresh}) window->clock.advance(FlowCanvasState::viewRest - 1ms);
    EXPECT_GT(differingShare(w.picture(), fresh.picture(), 0), 0.0);
    for (CanvasWindow* window : {&w, &fresh}) window->clock.advance(1ms);
    EXPECT_EQ(differingShare(w.picture(), fresh.picture(), 0), 0.0);
}

// ---- The pointer ---------------------------------------------------------------------------------

TEST(FlowCanvasPointer, ADragOnEmptyCanvasPansFromItsSecondMove) {
    CanvasWindow w;
    w.state().setView(1, {300, 300});
    const FlowSize before = w.state().offset();
    // Eight steps of (12.5, −6.25): the first passes 6 points and only sets where the pan starts.
    harness::drag(*w.canvas, {20, 520}, {120, 470}, 8);
    // (Qt Test moves to whole points: the first step is 12 or 13 across and 6 or 7 up.)
    EXPECT_NEAR(w.state().offset().width, before.width + 100 - 12.5, 1);
    EXPECT_NEAR(w.state().offset().height, before.height - 50 + 6.25, 1);
    EXPECT_FALSE(w.state().isPanning());
    // A move shorter than 6 points is a click, not a pan.
    const FlowSize after = w.state().offset();
    harness::drag(*w.canvas, {20, 520}, {23, 522}, 1);
    EXPECT_EQ(w.state().offset(), after);
}

TEST(FlowCanvasPointer, CtrlWheelZoomsAboutThePointerAndThePlainWheelPans) {
    CanvasWindow w;
    w.state().setView(1, {100, 100});
    const QPointF pointer(400, 250);
    const FlowPoint under = w.state().toCanvas({pointer.x(), pointer.y()});
    w.wheel(pointer, {0, 120}, Qt::ControlModifier);
    EXPECT_NEAR(w.state().scale(), 1.2, 1e-9);
    const FlowPoint still = w.state().toView(under);
    EXPECT_NEAR(still.x, pointer.x(), 1e-9);
    EXPECT_NEAR(still.y, pointer.y(), 1e-9);
    for (int notch = 0; notch < 20; ++notch) w.wheel(pointer, {0, 120}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.state().scale(), 3);
    for (int notch = 0; notch < 40; ++notch) w.wheel(pointer, {0, -120}, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.state().scale(), 0.2);

    const FlowSize before = w.state().offset();
    w.wheel(pointer, {0, -120}, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(w.state().scale(), 0.2);
    EXPECT_NEAR(w.state().offset().height, before.height - 40, 1e-9);
}

TEST(FlowCanvasPointer, ADoubleClickOnTheBackgroundFitsOnTheSpring) {
    CanvasWindow w;
    const auto fitted = FlowCanvasState::fitted({900, 560}, w.state().layout().size);
    EXPECT_DOUBLE_EQ(w.state().scale(), fitted->first) << "fitted when shown";
    w.state().setView(0.5, {-200, -50});
    harness::doubleClick(*w.canvas, {20, 520});
    EXPECT_TRUE(w.state().isAnimatingFit());
    for (int frame = 0; frame < 60; ++frame) w.clock.advance(FrameTicker::framePeriod);
    EXPECT_DOUBLE_EQ(w.state().scale(), fitted->first);
    EXPECT_DOUBLE_EQ(w.state().offset().width, fitted->second.width);
}

TEST(FlowCanvasPointer, AClickOnACardPicksItsModule) {
    CanvasWindow w;
    const FlowRect frame = w.state().layout().node("env")->frame;
    harness::click(*w.canvas, w.view({frame.midX(), frame.midY()}));
    EXPECT_EQ(w.picked, std::vector<std::string>{"env"});
    harness::click(*w.canvas, {20, 520});
    EXPECT_EQ(w.picked.size(), 1u);
}

TEST(FlowCanvasPointer, HoveringAPortShowsItsTip) {
    CanvasWindow w;
    w.state().setView(1, {40, 60});
    const FlowPoint gain = w.state().layout().node("vca")->input("gain")->position;
    const QPointF at = w.view(gain);
    const QRectF above(at.x() - 120, at.y() - 40, 100, 26);
    const QColor background = FlowPalette::canvas();
    const int before = harness::inkCount(w.picture(), above, background);
    QTest::mouseMove(w.canvas.get(), at.toPoint());
    EXPECT_EQ(w.state().hovered(), (FlowPortRef{"vca", "gain", true}));
    EXPECT_GT(harness::inkCount(w.picture(), above, background), before + 200);
}

// While a port's tip shows, assistive technology meets it as one element that reads as the tip does,
// after everything else the canvas lists; when the pointer leaves, the element goes with the tip.
TEST(FlowCanvasPointer, ThePortTipIsOneAccessibleElementWhileItShows) {
    CanvasWindow w;
    w.state().setView(1, {40, 60});
    const std::size_t elements = w.canvas->accessibleElementCount();
    EXPECT_FALSE(accessibilityTree(w.canvas.get()).contains("portTip"));

    // From the background (a move to where the pointer already is tells the canvas nothing).
    QTest::mouseMove(w.canvas.get(), QPoint(5, 5));
    QTest::mouseMove(w.canvas.get(), w.view(w.state().layout().node("vca")->input("gain")->position).toPoint());
    const QString tree = accessibilityTree(w.canvas.get());
    EXPECT_EQ(tree.count("[portTip]"), 1) << qPrintable(tree);
    EXPECT_TRUE(tree.contains(QRegularExpression("\n  ToolTip \\[portTip\\] \"Gain, wired from [^\"]+\"\n$")))
        << qPrintable(tree);
    ASSERT_EQ(w.canvas->accessibleElementCount(), elements + 1);
    const AccessibleElement tip = w.canvas->accessibleElement(elements);
    EXPECT_EQ(tip.identifier, "portTip");
    EXPECT_EQ(tip.role, QAccessible::ToolTip);
    EXPECT_TRUE(QRectF(w.canvas->rect()).contains(tip.rect)) << "the tip's rectangle is where it is drawn";
    EXPECT_GT(harness::inkCount(w.picture(), tip.rect.adjusted(4, 4, -4, -4), FlowPalette::canvas()), 50);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.canvas.get(), &leave);
    EXPECT_FALSE(accessibilityTree(w.canvas.get()).contains("portTip"));
    EXPECT_EQ(w.canvas->accessibleElementCount(), elements);
}

TEST(FlowCanvasPointer, TheToolbarSwitchesWireTypesForEveryCanvasAndTellsAssistiveTechnology) {
    CanvasWindow w, other;
    const auto buttons = w.canvas->toolbarButtons();
    ASSERT_EQ(buttons.size(), 2u) << "a read-only canvas: wire types and Fit";
    EXPECT_EQ(buttons[0].first, FlowCanvasWidget::Button::wireTypes);
    const QString tree = accessibilityTree(w.canvas.get());
    EXPECT_TRUE(tree.contains("[flowWireTypes] \"Show wire types\" = Off")) << qPrintable(tree);
    EXPECT_TRUE(tree.contains("[flowFit] \"Fit to screen\"")) << qPrintable(tree);
    EXPECT_TRUE(tree.contains("[flowNode.vca] \"VCA\"")) << qPrintable(tree);
    harness::click(*w.canvas, buttons[0].second.center());
    EXPECT_TRUE(w.settings.boolean(SettingsKey::wireTypes));
    EXPECT_TRUE(accessibilityTree(w.canvas.get()).contains("\"Show wire types\" = On"));
    EXPECT_EQ(w.canvas->accessibleName(), "Patch of Converter voice");

    CanvasWindow editable(voiceWithConverter(), true);
    EXPECT_EQ(editable.canvas->toolbarButtons().size(), 3u);
    harness::click(*editable.canvas, editable.canvas->toolbarButtons()[1].second.center());
    EXPECT_TRUE(editable.state().isEditing());
    EXPECT_EQ(editable.canvas->toolbarButtons().size(), 2u) << "no Edit button while editing";
}

TEST(FlowCanvasPointer, ValuesOnCardsAreReadOnceATickWhileShown) {
    CanvasWindow w;
    int reads = 0;
    w.state().setMeters(FlowMeters{[&](const Patch&, bool wantsReadings) {
        FlowLevels levels;
        if (wantsReadings) {
            ++reads;
            levels.readings["l5"] = FlowReading{0.5f, 0.75f};
        }
        return levels;
    }});
    w.state().setWireTypes(true);
    w.state().setView(2, {0, 0});
    w.state().setWireTypes(true);
    reads = 0;
    w.clock.advance(FlowCanvasState::valueTick);
    EXPECT_EQ(reads, 1) << "one reading for every card";
    EXPECT_EQ(w.canvas->cardValues().at("vca").at("gain").text, "0.75");
    w.clock.advance(FlowCanvasState::valueTick);
    EXPECT_EQ(reads, 2);
    w.state().setView(1, {0, 0});
    w.clock.advance(FlowCanvasState::valueTick * 3);
    EXPECT_EQ(reads, 2) << "no values below a zoom of 2";
}

// Told to assistive technology in editing mode (each module's summary, each port's explanation) and
// read for the values on the cards, every box and port finds its own links: the links gone through
// per module stay as few with ten times the modules, where going through every link for each box or
// port makes them ten times as many.
TEST(FlowCanvasAccessibility, ModulesAndPortsAreDescribedWithoutGoingThroughEveryLinkForEach) {
    const auto perModule = [](int amplifiers) {
        ManualClock clock;
        FrameTicker ticker{clock};
        MemorySettings settings;
        FlowCanvasState::Inputs inputs;
        inputs.patch = amplifierChain(amplifiers);
        inputs.editor = FlowEditor{};
        FlowCanvasWidget canvas(std::move(inputs), settings, nullptr, ticker);
        FlowCanvasState& state = canvas.state();
        state.setEditing(true);
        const FlowLayout& layout = state.layout();

        const std::uint64_t before = FlowLayout::linksExamined();
        const std::vector<AccessibleElement> elements = canvas.accessibleElements();
        state.setWireTypes(true);
        state.setView(2, {0, 0}); // values show on the cards, read once for all of them
        const double gone = double(FlowLayout::linksExamined() - before);

        // The texts are those each box and port gives alone.
        const FlowLayout::NodeBox& box = *layout.node("a8");
        const auto element = [&](const QString& id) {
            const auto found = std::find_if(elements.begin(), elements.end(),
                                            [&](const AccessibleElement& e) { return e.identifier == id; });
            return found == elements.end() ? AccessibleElement{} : *found;
        };
        EXPECT_EQ(element("flowNode.a8").value.toStdString(), layout.connectionSummary("a8"));
        EXPECT_EQ(element("port.in.a8.in").value.toStdString(), portExplanation(*box.input("in"), "a8", layout));
        EXPECT_EQ(element("port.out.a8.out").value.toStdString(), portExplanation(*box.output("out"), "a8", layout));
        EXPECT_TRUE(canvas.cardValues().contains("a8"));
        return gone / double(layout.nodes.size());
    };
    const double few = perModule(1000);
    const double many = perModule(10000);
    EXPECT_LE(many, few * 1.5) << few << " links gone through per module at 1,000 modules";
}

// Assistive technology asks for the elements one by one (name, value, role and actions of each); each
// is told from the links sorted once for the layout, not from a list of every element made anew per
// question: the links gone through per module stay as few with ten times the modules. The tree reads
// as the whole list does.
TEST(FlowCanvasAccessibility, TheTreeAsksForEachElementAloneAndReadsAsTheList) {
    const auto perModule = [](int amplifiers) {
        ManualClock clock;
        FrameTicker ticker{clock};
        MemorySettings settings;
        FlowCanvasState::Inputs inputs;
        inputs.patch = amplifierChain(amplifiers);
        inputs.editor = FlowEditor{};
        inputs.openNodeIDs = {"a3"};
        FlowCanvasWidget canvas(std::move(inputs), settings, nullptr, ticker);
        EXPECT_TRUE(harness::show(canvas, {900, 560}));
        canvas.state().setEditing(true);
        const std::size_t modules = canvas.state().layout().nodes.size();

        const std::uint64_t before = FlowLayout::linksExamined();
        const QString tree = accessibilityTree(&canvas);
        const double gone = double(FlowLayout::linksExamined() - before);

        const std::vector<AccessibleElement> elements = canvas.accessibleElements();
        EXPECT_EQ(canvas.accessibleElementCount(), elements.size());
        EXPECT_GE(tree.count(QLatin1Char('\n')), qsizetype(elements.size()) + 1) << "the canvas and its elements";
        for (std::size_t i = 0; i < elements.size(); i += elements.size() / 97 + 1) {
            const AccessibleElement one = canvas.accessibleElement(i);
            EXPECT_EQ(one.identifier, elements[i].identifier) << i;
            EXPECT_EQ(one.name, elements[i].name) << i;
            EXPECT_EQ(one.value, elements[i].value) << i;
            EXPECT_EQ(one.rect, elements[i].rect) << i;
            EXPECT_EQ(one.actions, elements[i].actions) << i;
        }
        for (const char* line : {"Button [flowNode.a3] \"VCA a3\" = Inputs: in from VCA a2 out. Outputs: out to VCA a4 "
                                 "in. Open: what's inside shows below. {Open}",
                                 "Button [port.in.a3.gain] \"VCA input gain\" = Gain, not wired {Connect}",
                                 "CheckBox [flowWireTypes] \"Show wire types\" = Off {Press}"})
            EXPECT_TRUE(tree.contains(QString::fromUtf8(line))) << line;
        EXPECT_EQ(canvas.accessibleElement(elements.size()).identifier, QString()) << "past the end";
        return gone / double(modules);
    };
    const double few = perModule(1000);
    const double many = perModule(10000);
    EXPECT_LE(many, few * 1.5) << few << " links gone through per module at 1,000 modules";
}

} // namespace
} // namespace vl
