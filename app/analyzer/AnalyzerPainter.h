// Paints one analyzer display into a rectangle: the dark rounded ground, then the spectrum (grids,
// filled band line, peaks, marks), the scope trace with its time label, or the spectrogram image with
// its ticks, as the display's mode says. Used by the analyzer view on rack cards and by the flow
// canvas inside analyzer cards. Main thread (fonts).
#pragma once

#include "app/analyzer/AnalyzerGeometry.h"

#include <QColor>

#include <string>
#include <vector>

class QPainter;

namespace vl {

class SpectrumAnalyzer;

namespace AnalyzerPainter {

// Everything painted for one redraw.
void paint(QPainter& painter, const QRectF& canvas, const SpectrumAnalyzer& analyzer, const AnalyzerDisplay& display,
           const QColor& tint);

// The chips the spectrum's marks were placed in, measured with the painter's small semibold font.
std::vector<AnalyzerGeometry::MarkChip> markChips(const AnalyzerDisplay& display, const QRectF& canvas);

} // namespace AnalyzerPainter
} // namespace vl
