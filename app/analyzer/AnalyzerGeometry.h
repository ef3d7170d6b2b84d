// Where the analyzer view draws what: the plots inside the canvas, the frequency and level scales,
// the spectrum and scope lines, the mark chips stacked so that they do not overlap, and the texts
// (mode names, mark labels, the scope's time label). Pure geometry in points; the view paints it and
// the tests read it without a window. Any thread.
#pragma once

#include "app/model/AnalyzerDisplay.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace vl::AnalyzerGeometry {

// Grid frequencies (Hz) of the spectrum; the decades among them are drawn stronger and labelled.
inline constexpr double gridFrequencies[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
inline constexpr double gridLevels[] = {-24, -48, -72}; // dB
inline constexpr double rackHeight = 190;                 // the rack card's insert height
inline constexpr double cornerRadius = 8, imageCornerRadius = 5;
inline constexpr int refreshPerSecond = 30;              // the most redraws a second

// "Spectrum", "Scope", "Spectrogram".
std::string modeName(AnalyzerMode mode);
// The view's accessible name: the mode's name, " of ", the node ("Scope of an1").
std::string accessibleLabel(AnalyzerMode mode, const std::string& node);

// The plot of each mode inside the canvas.
QRectF spectrumPlot(const QRectF& canvas);    // inset 6
QRectF scopePlot(const QRectF& canvas);       // inset 6 left and right, 8 top and bottom
QRectF spectrogramPlot(const QRectF& canvas); // inset 4
// The small text's point size: the plot height / 13, within 8 … 12.
double smallTextSize(const QRectF& plot);

// 0 at 20 Hz (and below) to 1 at 20 kHz (and above), logarithmic.
double frequencyPosition(double hz);
// The y of a level in the spectrum plot: 0 dB at the top, -96 dB at the bottom, clamped.
double levelY(double db, const QRectF& plot);
// The label of a decade grid line or tick ("100", "1k", "10k"); empty for the others.
std::string frequencyLabel(double hz);

// The points of a band line (320 spectrum or peak levels) across the plot.
std::vector<QPointF> bandLine(std::span<const float> levels, const QRectF& plot);
// The scope's scale: its largest magnitude, at least 0.05.
double scopeScale(std::span<const float> trace);
// The points of the scope trace: the loudest sample reaches 45 % of the height from the centre.
std::vector<QPointF> scopeLine(std::span<const float> trace, const QRectF& plot);
// The length of 1024 samples at the rate, "%.0f ms" ("21 ms" at 48 kHz).
std::string scopeTimeLabel(double sampleRate);

// A mark's text: its label, else "12 kHz" from 10 kHz up, "1.5 kHz" from 1 kHz up, else "440 Hz".
std::string markLabel(const AnalyzerMark& mark);

struct MarkChip {
    double x = 0;        // the dashed line's x
    QRectF chip;         // the label chip
    std::string text;
    bool operator==(const MarkChip&) const = default;
};
// The size of a text in the small semibold font.
using MeasureText = std::function<QSizeF(const std::string& text)>;
// The marks' lines and chips in list order: each chip beside its line (to its left when it would pass
// the plot's right edge), moved down below the chips it meets while it still fits in the plot.
std::vector<MarkChip> placeMarks(std::span<const AnalyzerMark> marks, const QRectF& plot, const MeasureText& measure);

} // namespace vl::AnalyzerGeometry
