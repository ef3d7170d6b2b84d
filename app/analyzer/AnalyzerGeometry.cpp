/*
 * Maps analyzer data to points and rectangles inside a plot, and to label strings, with no painter
 * or window involved. Each mode's plot is a fixed inset of the canvas. frequencyPosition and
 * levelY turn Hz and dB into plot fractions, which bandLine and placeMarks use. scopeLine divides
 * by scopeScale so the loudest sample sets the height. placeMarks receives text measurement as a
 * callback, so chip layout needs no font. No state is kept between calls.
 */
#include "app/analyzer/AnalyzerGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vl::AnalyzerGeometry {

std::string modeName(AnalyzerMode mode) {
    // Every enumerator returns inside the switch; the return after it covers a value cast from
    // outside the enum.
    switch (mode) {
    case AnalyzerMode::spectrum: return "Spectrum";
    case AnalyzerMode::scope: return "Scope";
    case AnalyzerMode::spectrogram: return "Spectrogram";
    }
    return "Spectrum";
}

std::string accessibleLabel(AnalyzerMode mode, const std::string& node) { return modeName(mode) + " of " + node; }

QRectF spectrumPlot(const QRectF& canvas) { return canvas.adjusted(6, 6, -6, -6); }
QRectF scopePlot(const QRectF& canvas) { return canvas.adjusted(6, 8, -6, -8); }
QRectF spectrogramPlot(const QRectF& canvas) { return canvas.adjusted(4, 4, -4, -4); }
// A plot 130 high gives 10; one 65 high gives 5, raised to 8.
double smallTextSize(const QRectF& plot) { return std::clamp(plot.height() / 13, 8.0, 12.0); }

double frequencyPosition(double hz) {
    // The negated comparison also sends NaN to 1. Three decades span 0 … 1: 200 Hz gives 1/3, and
    // 1000 Hz gives (3 - 1.301) / 3 ≈ 0.566.
    if (!(hz < 20000)) return 1;
    return (std::log10(std::max(hz, 20.0)) - std::log10(20.0)) / 3;
}

double levelY(double db, const QRectF& plot) {
    // -48 dB gives (−48 + 96) / 96 = 0.5, mid-height; levels above 0 dB clamp to the top and below
    // -96 dB to the bottom, since y grows downward.
    return plot.bottom() - plot.height() * std::clamp((db + 96) / 96, 0.0, 1.0);
}

std::string frequencyLabel(double hz) {
    // The comparisons are exact, so only the decade values of the grid lists get a label.
    if (hz == 100) return "100";
    if (hz == 1000) return "1k";
    if (hz == 10000) return "10k";
    return {};
}

std::vector<QPointF> bandLine(std::span<const float> levels, const QRectF& plot) {
    std::vector<QPointF> points;
    points.reserve(levels.size());
    // Spreads the points so the first sits on the left edge and the last on the right, 319 steps
    // for 320 levels. With one level the divisor becomes 1, and the single point sits on the left
    // edge; with none the result is empty.
    const double last = levels.size() > 1 ? double(levels.size() - 1) : 1;
    for (std::size_t i = 0; i < levels.size(); ++i)
        points.emplace_back(plot.left() + plot.width() * double(i) / last, levelY(levels[i], plot));
    return points;
}

double scopeScale(std::span<const float> trace) {
    // The 0.05 floor keeps a near-silent trace from being stretched to full height and keeps the
    // divisor in scopeLine above zero.
    double largest = 0.05;
    for (float s : trace) largest = std::max(largest, double(std::fabs(s)));
    return largest;
}

std::vector<QPointF> scopeLine(std::span<const float> trace, const QRectF& plot) {
    const double scale = scopeScale(trace);
    std::vector<QPointF> points;
    points.reserve(trace.size());
    const double last = trace.size() > 1 ? double(trace.size() - 1) : 1;
    for (std::size_t i = 0; i < trace.size(); ++i)
        points.emplace_back(plot.left() + plot.width() * double(i) / last,
                            plot.center().y() - double(trace[i]) / scale * plot.height() * 0.45);
    return points;
}

std::string scopeTimeLabel(double sampleRate) {
    char text[32];
    // At 48000 Hz, 1024 / 48000 × 1000 ≈ 21.3, printed as "21 ms".
    std::snprintf(text, sizeof text, "%.0f ms", 1024 / sampleRate * 1000);
    return text;
}

std::string markLabel(const AnalyzerMark& mark) {
    // A mark's own label always wins over the frequency text.
    if (mark.label) return *mark.label;
    char text[48];
    // The branches test the unrounded value, so 999.6 Hz falls to the last branch and prints "1000
    // Hz", not "1.0 kHz".
    if (mark.hz >= 10000) std::snprintf(text, sizeof text, "%.0f kHz", mark.hz / 1000);
    else if (mark.hz >= 1000) std::snprintf(text, sizeof text, "%.1f kHz", mark.hz / 1000);
    else std::snprintf(text, sizeof text, "%.0f Hz", std::round(mark.hz));
    return text;
}

std::vector<MarkChip> placeMarks(std::span<const AnalyzerMark> marks, const QRectF& plot, const MeasureText& measure) {
    std::vector<MarkChip> placed;
    placed.reserve(marks.size());
    for (const AnalyzerMark& mark : marks) {
        MarkChip chip;
        chip.x = plot.left() + plot.width() * frequencyPosition(mark.hz);
        chip.text = markLabel(mark);
        const QSizeF size = measure(chip.text);
        const double w = size.width(), h = size.height();
        // A chip at x + 3 that is w + 6 wide ends at x + w + 9, so the test leaves 1 point of
        // margin before the plot's right edge. Otherwise the chip goes to the left, from x - w - 9
        // to x - 3, the same gap mirrored.
        const double left = chip.x + w + 10 > plot.right() ? chip.x - w - 9 : chip.x + 3;
        chip.chip = QRectF(left, plot.top() + 2, w + 6, h + 2);
        // On the first overlap the chip moves down one chip height plus 3 and the scan starts
        // over, because its new place may meet a chip checked earlier. The other chip is grown by
        // 2 sideways and 1 vertically, so near misses count as overlaps. When the chip can no
        // longer move it stays where it is, even if it overlaps.
        for (bool moved = true; moved;) {
            moved = false;
            for (const MarkChip& other : placed) {
                if (!chip.chip.intersects(other.chip.adjusted(-2, -1, 2, 1))) continue;
                if (chip.chip.bottom() + chip.chip.height() < plot.bottom()) {
                    chip.chip.translate(0, chip.chip.height() + 3);
                    moved = true;
                }
                break;
            }
        }
        placed.push_back(std::move(chip));
    }
    return placed;
}

} // namespace vl::AnalyzerGeometry
