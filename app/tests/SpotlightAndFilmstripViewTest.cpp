/*
 * Tests two rack overlays: a pulsing ring drawn over another control, and a frame that shows one
 * picture from a filmstrip. SpotlightRing::pulseAt is checked as a plain function of seconds. Each
 * ring test builds a window, overlays a ring on a child of it and shows it through the harness. It
 * then checks the ring's shape and its position as the target moves. It also checks that clicks
 * reach the control beneath, that accessibility skips the ring, that the pulse runs on a manual
 * clock and that the rendered colours match. The filmstrip tests decode a strip built in memory by
 * pngStrip, or one that will not decode.
 */
#include "app/rack/FilmstripFrame.h"
#include "app/rack/SpotlightRing.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"

#include <QBuffer>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;

TEST(SpotlightRing, PulsesOverSixTenthsOfASecondAndBack) {
    // The pulse runs 0 → 1 → 0 over 1.2 s: 0.3 s gives 0.5, 0.6 s the peak and 1.2 s zero again.
    // Negative time reads as 0. The last case is 1e9 half-periods, which is 5e8 whole cycles, and
    // it must still come out at exactly 0.
    const std::pair<double, double> cases[] = {{0, 0},   {0.3, 0.5}, {0.6, 1},   {0.9, 0.5},
                                               {1.2, 0}, {1.5, 0.5}, {-1, 0},    {1e9 * 0.6, 0}};
    for (const auto& [seconds, pulse] : cases) EXPECT_NEAR(SpotlightRing::pulseAt(seconds), pulse, 1e-9) << seconds;
    // A tenth of the rise, at 0.06 s, would give 0.1 on a straight line; below 0.05 shows the
    // curve starts slowly. Likewise 0.54 s would be 0.9 on a line, and above 0.95 shows it
    // flattens near the peak.
    EXPECT_LT(SpotlightRing::pulseAt(0.06), 0.05); // easing in
    EXPECT_GT(SpotlightRing::pulseAt(0.54), 0.95); // and out
}

// The ticker runs on a manual clock, so time moves only when a test calls advance. The window is
// the parent of every widget the tests create with new, and deletes them.
struct SpotlightRingTest : testing::Test {
    ManualClock clock;
    FrameTicker ticker{clock};
    QWidget window;
};

TEST_F(SpotlightRingTest, ACircleIsItsDiameterAcrossAndCentredOnWhatItRings) {
    auto* dial = new QPushButton(&window);
    dial->setGeometry(100, 80, 58, 58);
    // The first argument, 58 + 16 = 74, becomes the 74 × 74 shape checked below. Leaving the
    // second argument empty gives a circle; the next test passes a value and gets a rounded
    // rectangle.
    auto* ring = new SpotlightRing(58 + 16, std::nullopt, nullptr, ticker);
    ring->overlay(dial);
    ASSERT_TRUE(harness::show(window, {300, 240}));
    EXPECT_EQ(ring->shapeRect().size(), QSizeF(74, 74));
    // The centre lands on the dial's centre: 100 + 58/2 = 129 and 80 + 58/2 = 109.
    EXPECT_EQ(ring->mapTo(&window, ring->shapeRect().center()), QPointF(129, 109));
    dial->move(10, 10);
    // Moving the dial to (10, 10) moves the ring without a new overlay call: 10 + 29 = 39.
    EXPECT_EQ(ring->mapTo(&window, ring->shapeRect().center()), QPointF(39, 39));
}

TEST_F(SpotlightRingTest, ARoundedRectangleTakesTheSizeOfWhatItOverlays) {
    auto* card = new QWidget(&window);
    card->setGeometry(40, 50, 180, 90);
    // With 0 as the first argument and 11 as the second, the ring covers the card's own rectangle
    // instead of a fixed size, and it follows a resize.
    auto* ring = new SpotlightRing(0, 11, nullptr, ticker);
    ring->overlay(card);
    ASSERT_TRUE(harness::show(window, {300, 240}));
    EXPECT_EQ(QRectF(ring->mapTo(&window, ring->shapeRect().topLeft()), ring->shapeRect().size()),
              QRectF(40, 50, 180, 90));
    card->resize(120, 60);
    EXPECT_EQ(ring->shapeRect().size(), QSizeF(120, 60));
}

TEST_F(SpotlightRingTest, ClicksAndDragsPassThroughToTheControlBeneath) {
    auto* button = new QPushButton("Cutoff", &window);
    button->setGeometry(100, 80, 58, 58);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto* ring = new SpotlightRing(74, std::nullopt, nullptr, ticker);
    ring->overlay(button);
    ASSERT_TRUE(harness::show(window, {300, 240}));
    // The point is inside the ring's geometry, yet childAt must find the button there, so the ring
    // takes no part in mouse hit-testing.
    ASSERT_TRUE(ring->geometry().contains(QPoint(129, 109)));
    QWidget* under = window.childAt(129, 109);
    EXPECT_EQ(under, button);
    // (29, 29) is the button's centre in its own coordinates.
    harness::click(*under, {29, 29});
    EXPECT_EQ(clicks, 1);
    // Besides passing clicks through, the ring takes no keyboard focus and does not appear in the
    // accessibility tree.
    EXPECT_EQ(ring->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(accessibilityTree(&window).contains("Spotlight"));
    EXPECT_TRUE(isHiddenFromAccessibility(ring));
}

TEST_F(SpotlightRingTest, PulsesWhileShownOnTheTickersClock) {
    auto* dial = new QWidget(&window);
    dial->setGeometry(100, 80, 58, 58);
    auto* ring = new SpotlightRing(74, std::nullopt, nullptr, ticker);
    ring->overlay(dial);
    ASSERT_TRUE(harness::show(window, {300, 240}));
    // On show the pulse is 0. After 300 ms it is within 0.05 of pulseAt(0.3), which is 0.5; the
    // tolerance leaves room for frame timing. After 600 ms in total it is at the peak.
    EXPECT_EQ(ring->pulse(), 0);
    clock.advance(300ms);
    EXPECT_NEAR(ring->pulse(), SpotlightRing::pulseAt(0.3), 0.05);
    clock.advance(300ms);
    EXPECT_NEAR(ring->pulse(), 1, 0.01);
    // Hiding the only ring must stop the shared ticker and leave no callbacks waiting on the
    // clock.
    ring->hide();
    EXPECT_FALSE(ticker.isRunning());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(SpotlightRingTest, LooksLikeAGlowingYellowRing) {
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Theme::windowBackground()));
    auto* dial = new QWidget(&window);
    dial->setGeometry(40, 40, 58, 58);
    auto* card = new QWidget(&window);
    card->setGeometry(170, 40, 140, 70);
    auto* dialRing = new SpotlightRing(74, std::nullopt, nullptr, ticker);
    dialRing->overlay(dial);
    auto* cardRing = new SpotlightRing(0, 11, nullptr, ticker);
    cardRing->overlay(card);
    ASSERT_TRUE(harness::show(window, {350, 150}));
    // 600 ms brings both rings to the peak of the pulse before rendering at 1× and 2×.
    clock.advance(600ms); // fully swollen
    for (const qreal scale : {1.0, 2.0}) {
        const QImage picture = harness::render(window, scale);
        EXPECT_FALSE(harness::save(picture, QStringLiteral("spotlight-ring@%1x").arg(scale)).isEmpty());
        // On the circle's line: the yellow itself; at the centre: the background untouched.
        const QPointF centre(69, 69);
        // 37 is half the 74 diameter; the sample is taken 37 × 1.08 points right of centre, where
        // the test expects the line at full pulse.
        const QColor onLine = harness::colourAt(picture, centre + QPointF(37 * 1.08, 0));
        EXPECT_GT(onLine.red(), 230);
        EXPECT_GT(onLine.green(), 190);
        EXPECT_LT(onLine.blue(), 90);
        EXPECT_EQ(harness::colourAt(picture, centre).rgb(), Theme::windowBackground().rgb());
        // The glow reaches beyond the line, fainter.
        const QColor glow = harness::colourAt(picture, centre + QPointF(37 * 1.08 + 5, 0));
        // Five points further out, the red must still stand 20 above the background, yet stay
        // below the line's red.
        EXPECT_GT(glow.red(), Theme::windowBackground().red() + 20);
        EXPECT_LT(glow.red(), onLine.red());
    }
}

// Builds a strip 20 points wide with frames 20 × 20 squares stacked downward. Frame i is filled
// with hue i × 300 / frames in integer arithmetic; for 5 frames that gives 0, 60, 120, 180 and
// 240. The image is encoded as PNG into memory and returned as Bytes.
Bytes pngStrip(int frames) {
    QImage image(20, 20 * frames, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int i = 0; i < frames; ++i) painter.fillRect(0, 20 * i, 20, 20, QColor::fromHsv(i * 300 / frames, 200, 230));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(bytes.begin(), bytes.end());
}

TEST(FilmstripFrame, DrawsTheFrameForThePositionScaledToFit) {
    PanelImage strip;
    strip.id = "hues";
    strip.data = pngStrip(5);
    strip.frames = 5;
    FilmstripFrame frame;
    frame.setImage(strip);
    ASSERT_TRUE(harness::show(frame, {80, 40}));
    // The cases fit position × 4 (frames − 1) rounded to the nearest frame and then clamped. For
    // example, 0.125 → 0.5 → frame 1, 0.6 → 2.4 → frame 2, and 3.0 is held at frame 4.
    for (const auto& [position, index] : {std::pair{0.0, 0}, {0.125, 1}, {0.6, 2}, {1.0, 4}, {3.0, 4}}) {
        frame.setPosition(position);
        const QImage picture = harness::render(frame, 2);
        // In an 80 × 40 view, (40, 20) is the centre, so it falls inside the drawn frame whatever
        // its index.
        EXPECT_EQ(harness::colourAt(picture, {40, 20}).hue(), QColor::fromHsv(index * 60, 200, 230).hue()) << position;
        // Kept square: a 40 × 40 frame in the middle, nothing at the sides.
        EXPECT_EQ(harness::colourAt(picture, {10, 20}), frame.palette().window().color()) << position;
    }
    harness::save(harness::render(frame, 2), "filmstrip-frame@2x");
}

// The four bytes are not a picture, so decoding fails even though a frame count is set.
TEST(FilmstripFrame, AStripThatCannotBeDecodedShowsTheWarningSymbol) {
    PanelImage broken;
    broken.id = "broken";
    broken.data = {'n', 'o', 'p', 'e'};
    broken.frames = 4;
    FilmstripFrame frame;
    frame.setImage(broken);
    ASSERT_TRUE(harness::show(frame, {58, 58}));
    const QImage picture = harness::render(frame, 1);
    harness::save(picture, "filmstrip-frame-broken");
    const QColor background = frame.palette().window().color();
    // Between 60 inked points and a third of the 58 × 58 area: something is drawn, but the view is
    // not flooded.
    EXPECT_GT(harness::inkCount(picture, picture.rect(), background, 30), 60);
    EXPECT_LT(harness::inkCount(picture, picture.rect(), background, 30), 58 * 58 / 3);
    // The broken frame adds nothing to the accessibility tree.
    EXPECT_EQ(accessibilityTree(&frame), "");
}

} // namespace
} // namespace vl
