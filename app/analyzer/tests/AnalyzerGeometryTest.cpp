// The analyzer view's geometry and texts without a window: frequency and level scales, mark labels and
// chips, the scope's scale and time label, and the names of the modes.
#include "app/analyzer/AnalyzerGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vl {
namespace {

using namespace AnalyzerGeometry;

// Every character 6 points wide and 10 high, as a small font roughly measures.
QSizeF fixedWidthText(const std::string& text) { return {6.0 * double(text.size()), 10.0}; }

TEST(AnalyzerGeometry, MarkLabels) {
    struct Case {
        double hz;
        std::optional<std::string> label;
        std::string text;
    };
    const Case cases[] = {
        {440, {}, "440 Hz"},        {1500, {}, "1.5 kHz"},      {12000, {}, "12 kHz"},
        {999.5, {}, "1000 Hz"},     {440.5, {}, "441 Hz"},      {1000, {}, "1.0 kHz"},
        {9999, {}, "10.0 kHz"},     {10000, {}, "10 kHz"},      {19500, {}, "20 kHz"},
        {12.4, {}, "12 Hz"},        {440, "A4", "A4"},           {3000, "", ""},
    };
    // Whole hertz below 1000 Hz, one decimal from 1 kHz, whole kHz from 10 kHz. The unit follows
    // the unrounded value, so 999.5 reads "1000 Hz" and 9999 reads "10.0 kHz". A given label
    // replaces the text, even an empty one.
    for (const Case& c : cases) EXPECT_EQ(markLabel({c.hz, c.label}), c.text) << c.hz;
}

TEST(AnalyzerGeometry, FrequencyAndLevelScales) {
    EXPECT_DOUBLE_EQ(frequencyPosition(20), 0);
    EXPECT_DOUBLE_EQ(frequencyPosition(5), 0) << "below 20 Hz at the left edge";
    // 200 Hz is one of the three decades above 20 Hz.
    EXPECT_DOUBLE_EQ(frequencyPosition(200), 1.0 / 3);
    EXPECT_NEAR(frequencyPosition(19999), 1, 1e-4);
    EXPECT_DOUBLE_EQ(frequencyPosition(20000), 1);
    EXPECT_DOUBLE_EQ(frequencyPosition(40000), 1) << "above 20 kHz at the right edge";

    const QRectF plot(6, 6, 288, 96);
    EXPECT_DOUBLE_EQ(levelY(0, plot), 6);
    EXPECT_DOUBLE_EQ(levelY(6, plot), 6) << "above 0 dB at the top";
    // 0 dB at the top and -96 dB at the bottom, so -48 dB lands halfway: 6 + 96 / 2 = 54.
    EXPECT_DOUBLE_EQ(levelY(-48, plot), 54);
    EXPECT_DOUBLE_EQ(levelY(-96, plot), 102);
    EXPECT_DOUBLE_EQ(levelY(-120, plot), 102);

    const std::vector<float> levels(320, -48.0f);
    const auto line = bandLine(levels, plot);
    ASSERT_EQ(line.size(), 320u);
    // The 320 points span the plot from its left edge to its right edge.
    EXPECT_EQ(line.front(), QPointF(6, 54));
    EXPECT_EQ(line.back(), QPointF(294, 54));

    EXPECT_EQ(spectrumPlot(QRectF(0, 0, 300, 190)), QRectF(6, 6, 288, 178));
    EXPECT_EQ(scopePlot(QRectF(0, 0, 300, 190)), QRectF(6, 8, 288, 174));
    EXPECT_EQ(spectrogramPlot(QRectF(0, 0, 300, 190)), QRectF(4, 4, 292, 182));
    // The small text steps 8, 10, 12 as the canvas grows taller.
    EXPECT_DOUBLE_EQ(smallTextSize(QRectF(0, 0, 10, 65)), 8);
    EXPECT_DOUBLE_EQ(smallTextSize(QRectF(0, 0, 10, 130)), 10);
    EXPECT_DOUBLE_EQ(smallTextSize(QRectF(0, 0, 10, 400)), 12);
    EXPECT_EQ(frequencyLabel(100), "100");
    EXPECT_EQ(frequencyLabel(1000), "1k");
    EXPECT_EQ(frequencyLabel(10000), "10k");
    // Only the grid's labelled frequencies get text.
    EXPECT_EQ(frequencyLabel(500), "");
}

TEST(AnalyzerGeometry, ChipsSitBesideTheirLinesAndStackDownward) {
    const QRectF plot(6, 6, 288, 178);
    // Three nearby marks stack, each 3 below the previous one; a lone far mark stays on top.
    const std::vector<AnalyzerMark> marks = {{440, {}}, {450, {}}, {460, "A"}, {50, {}}};
    const auto chips = placeMarks(marks, plot, fixedWidthText);
    ASSERT_EQ(chips.size(), 4u);
    const double x440 = 6 + 288 * frequencyPosition(440);
    EXPECT_DOUBLE_EQ(chips[0].x, x440);
    // The chip sits 3 right of its line and 2 below the plot's top. Its width is the text plus 6
    // (6 × 6 + 6 = 42) and its height is 12; each stacked chip sits 15 lower (12 + 3).
    EXPECT_EQ(chips[0].chip, QRectF(x440 + 3, 8, 6 * 6 + 6, 12));
    EXPECT_EQ(chips[0].text, "440 Hz");
    EXPECT_DOUBLE_EQ(chips[1].chip.top(), 8 + 15);
    EXPECT_DOUBLE_EQ(chips[2].chip.top(), 8 + 30);
    EXPECT_DOUBLE_EQ(chips[3].chip.top(), 8) << "a mark far away stays at the top";

    // Near the right edge the chip goes to the left of its line; 20 kHz and above at the edge.
    const auto right = placeMarks(std::vector<AnalyzerMark>{{25000, {}}}, plot, fixedWidthText);
    EXPECT_DOUBLE_EQ(right[0].x, 294);
    // Placed to the left of the line: 294 - 42 - 3 = 294 - 36 - 9.
    EXPECT_DOUBLE_EQ(right[0].chip.left(), 294 - 36 - 9);
    const auto left = placeMarks(std::vector<AnalyzerMark>{{5, {}}}, plot, fixedWidthText);
    EXPECT_DOUBLE_EQ(left[0].x, 6);
}

TEST(AnalyzerGeometry, AChipThatDoesNotFitStaysOverlapping) {
    const QRectF plot(0, 0, 300, 40); // room for two chips of 12
    const std::vector<AnalyzerMark> marks(4, AnalyzerMark{1000, {}});
    const auto chips = placeMarks(marks, plot, fixedWidthText);
    // In a 40-high plot the third chip would start at 32 and end at 44, past the bottom, so it and
    // the fourth stay at the second's place.
    EXPECT_DOUBLE_EQ(chips[0].chip.top(), 2);
    EXPECT_DOUBLE_EQ(chips[1].chip.top(), 17);
    EXPECT_DOUBLE_EQ(chips[2].chip.top(), 17) << "17 + 12 + 12 is past the bottom: it stays";
    EXPECT_DOUBLE_EQ(chips[3].chip.top(), 17);
}

TEST(AnalyzerGeometry, ScopeScaleAndTimeLabel) {
    const QRectF plot(6, 8, 288, 100);
    const std::vector<float> silent(1024, 0.0f);
    // Silence or an empty trace uses 0.05 as the scale, so a flat trace is not blown up.
    EXPECT_DOUBLE_EQ(scopeScale(silent), 0.05);
    EXPECT_DOUBLE_EQ(scopeScale({}), 0.05);
    for (const QPointF& p : scopeLine(silent, plot)) ASSERT_DOUBLE_EQ(p.y(), 58) << "flat on the centre";

    std::vector<float> trace(1024, 0.0f);
    trace[10] = -0.5f;
    trace[20] = 0.25f;
    const auto line = scopeLine(trace, plot);
    EXPECT_DOUBLE_EQ(scopeScale(trace), 0.5);
    // y = centre - sample / scale × 0.45 × height; centre = 8 + 50 = 58, and -0.5 / 0.5 gives 58 +
    // 45.
    EXPECT_DOUBLE_EQ(line[10].y(), 58 + 45) << "the loudest sample reaches 45 % of the height";
    EXPECT_DOUBLE_EQ(line[20].y(), 58 - 22.5);
    EXPECT_DOUBLE_EQ(line.back().x(), 294);

    // The label is 1024 samples in milliseconds, rounded: 1024 / 48000 ≈ 21.3, 1024 / 44100 ≈
    // 23.2, 1024 / 96000 ≈ 10.7.
    EXPECT_EQ(scopeTimeLabel(48000), "21 ms");
    EXPECT_EQ(scopeTimeLabel(44100), "23 ms");
    EXPECT_EQ(scopeTimeLabel(96000), "11 ms");
}

TEST(AnalyzerGeometry, ModeNamesAndAccessibleLabel) {
    EXPECT_EQ(modeName(AnalyzerMode::spectrum), "Spectrum");
    EXPECT_EQ(modeName(AnalyzerMode::scope), "Scope");
    EXPECT_EQ(modeName(AnalyzerMode::spectrogram), "Spectrogram");
    // The accessible label reads "<mode> of <node>".
    EXPECT_EQ(accessibleLabel(AnalyzerMode::scope, "an1"), "Scope of an1");
}

} // namespace
} // namespace vl
