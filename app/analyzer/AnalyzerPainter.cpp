/*
 * Paints the analyzer card with a QPainter. paint() saves the painter, fills the dark rounded card
 * and hands off by display.mode to the spectrum, scope or spectrogram drawer, then restores the
 * painter so the caller's pen, brush and hints come back unchanged. Each drawer takes its plot and
 * positions from AnalyzerGeometry and its data from SpectrumAnalyzer, and adds only colours, pens
 * and fonts. markChips lays out the mark chips with the semibold font metrics used to paint them,
 * and drawSpectrum draws through it. Text size follows the plot height through smallTextSize.
 */
#include "app/analyzer/AnalyzerPainter.h"

#include "app/analyzer/SpectrumAnalyzer.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vl::AnalyzerPainter {

namespace {

// The display's own colours: white or black at an opacity, over the dark ground of the card.
QColor analyzerWhite(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
// Black at the given opacity, used for the card ground and the chip text.
QColor analyzerBlack(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
// Keeps the tint's colour and replaces only its alpha.
QColor analyzerTint(const QColor& tint, double opacity) {
    QColor colour = tint;
    colour.setAlphaF(float(opacity));
    return colour;
}

// smallTextSize is rounded and set as a pixel size, never below 1.
QFont analyzerSmallFont(const QRectF& plot, FontWeight weight) {
    QFont font = Theme::font(TextStyle::caption2, weight);
    font.setPixelSize(std::max(1, int(std::lround(AnalyzerGeometry::smallTextSize(plot)))));
    return font;
}

// Draws the text with its bottom-left (or bottom-right, or left-centre) corner at the point.
enum class Anchor { bottomLeft, bottomRight, leftCentre };
// drawText at a point puts the baseline there. Bottom anchors lift the baseline by the descent so
// descenders end at the point's y, and the left-centre anchor lowers it by half of ascent minus
// descent to centre the glyphs on y.
void analyzerText(QPainter& painter, const QString& text, QPointF at, Anchor anchor) {
    const QFontMetricsF metrics(painter.font());
    const double width = metrics.horizontalAdvance(text);
    QPointF baseline;
    switch (anchor) {
    case Anchor::bottomLeft: baseline = {at.x(), at.y() - metrics.descent()}; break;
    case Anchor::bottomRight: baseline = {at.x() - width, at.y() - metrics.descent()}; break;
    case Anchor::leftCentre: baseline = {at.x(), at.y() + (metrics.ascent() - metrics.descent()) / 2}; break;
    }
    painter.drawText(baseline, text);
}

// Copies the points into a QList, which QPolygonF takes.
QPolygonF analyzerPolygon(const std::vector<QPointF>& points) { return QPolygonF(QList<QPointF>(points.begin(), points.end())); }

void drawFrequencyGrid(QPainter& painter, const QRectF& plot) {
    for (double hz : AnalyzerGeometry::gridFrequencies) {
        const double x = plot.left() + plot.width() * AnalyzerGeometry::frequencyPosition(hz);
        const bool decade = !AnalyzerGeometry::frequencyLabel(hz).empty();
        painter.setPen(QPen(analyzerWhite(0.1), decade ? 1 : 0.5));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter.setFont(analyzerSmallFont(plot, FontWeight::medium));
    painter.setPen(analyzerWhite(0.55));
    for (double hz : AnalyzerGeometry::gridFrequencies) {
        const std::string label = AnalyzerGeometry::frequencyLabel(hz);
        if (label.empty()) continue;
        const double x = plot.left() + plot.width() * AnalyzerGeometry::frequencyPosition(hz);
        analyzerText(painter, QString::fromStdString(label), {x + 3, plot.bottom() - 3}, Anchor::bottomLeft);
    }
}

// Drawing order is the layering: grid, level lines, the tinted fill under the spectrum, its
// outline, the peak line, then the mark lines and chips over everything.
void drawSpectrum(QPainter& painter, const QRectF& canvas, const SpectrumAnalyzer& analyzer,
                  const AnalyzerDisplay& display, const QColor& tint) {
    const QRectF plot = AnalyzerGeometry::spectrumPlot(canvas);
    drawFrequencyGrid(painter, plot);
    painter.setFont(analyzerSmallFont(plot, FontWeight::medium));
    for (double db : AnalyzerGeometry::gridLevels) {
        const double y = AnalyzerGeometry::levelY(db, plot);
        painter.setPen(QPen(analyzerWhite(0.08), 0.5));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(analyzerWhite(0.4));
        // The level is written as its integer dB, such as "-48", just above its line.
        analyzerText(painter, QString::number(int(db)), {plot.left() + 2, y - 1}, Anchor::bottomLeft);
    }

    const QPolygonF line = analyzerPolygon(AnalyzerGeometry::bandLine(analyzer.spectrum(), plot));
    // The spectrum polyline runs left to right, so closing through the bottom-right and then the
    // bottom-left corner gives the area under the curve.
    QPainterPath fill;
    fill.addPolygon(line);
    fill.lineTo(plot.bottomRight());
    fill.lineTo(plot.bottomLeft());
    fill.closeSubpath();
    // The gradient runs along the plot's height: 0.55 opacity of the tint at the top fading to
    // 0.05 at the bottom.
    QLinearGradient gradient(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
    gradient.setColorAt(0, analyzerTint(tint, 0.55));
    gradient.setColorAt(1, analyzerTint(tint, 0.05));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(fill);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(tint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
    painter.setPen(QPen(analyzerWhite(0.35), 0.75));
    painter.drawPolyline(analyzerPolygon(AnalyzerGeometry::bandLine(analyzer.peaks(), plot)));

    const QFont chipFont = analyzerSmallFont(plot, FontWeight::semibold);
    // markChips computes the layout from the same canvas and font, so the painted chips are the
    // ones markChips returns to other callers.
    for (const AnalyzerGeometry::MarkChip& chip : markChips(display, canvas)) {
        QPen dashed(analyzerWhite(1), 1.2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        dashed.setMiterLimit(10);
        // Qt gives a custom dash pattern in units of the pen width, so dividing by the width 1.2
        // gives dashes 4 long and gaps 3 long in plot units.
        dashed.setDashPattern({4 / 1.2, 3 / 1.2});
        painter.setPen(dashed);
        painter.drawLine(QPointF(chip.x, plot.top()), QPointF(chip.x, plot.bottom()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(analyzerWhite(1));
        painter.drawRoundedRect(chip.chip, 3, 3);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(analyzerBlack(1));
        painter.setFont(chipFont);
        painter.drawText(chip.chip, Qt::AlignCenter, QString::fromStdString(chip.text));
    }
}

// A faint centre line marks zero, then the tinted trace, then the time span of the window in the
// bottom-right corner.
void drawScope(QPainter& painter, const QRectF& canvas, const SpectrumAnalyzer& analyzer, const QColor& tint) {
    const QRectF plot = AnalyzerGeometry::scopePlot(canvas);
    painter.setPen(QPen(analyzerWhite(0.15), 0.5));
    painter.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right(), plot.center().y()));
    painter.setPen(QPen(tint, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(analyzerPolygon(AnalyzerGeometry::scopeLine(analyzer.scope(), plot)));
    painter.setFont(analyzerSmallFont(plot, FontWeight::medium));
    painter.setPen(analyzerWhite(0.45));
    analyzerText(painter, QString::fromStdString(AnalyzerGeometry::scopeTimeLabel(analyzer.sampleRate())),
                 {plot.right() - 2, plot.bottom()}, Anchor::bottomRight);
}

void drawSpectrogram(QPainter& painter, const QRectF& canvas, const SpectrumAnalyzer& analyzer) {
    const QRectF plot = AnalyzerGeometry::spectrogramPlot(canvas);
    // A QImage built on an external buffer does not copy it, so the data behind pixels must stay
    // valid until drawImage has finished. RGBX8888 uses 4 bytes a pixel, hence the row stride of
    // width × 4.
    const auto pixels = analyzer.spectrogramPixels();
    const QImage image(pixels.data(), int(SpectrumAnalyzer::imageWidth), int(SpectrumAnalyzer::imageHeight),
                       int(SpectrumAnalyzer::imageWidth * 4), QImage::Format_RGBX8888);
    // A null image, for example one of zero size, is skipped, but the frequency ticks are still
    // drawn.
    if (!image.isNull()) {
        // save and restore limit the rounded clip and the smoothing hint to the image alone.
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(plot, AnalyzerGeometry::imageCornerRadius, AnalyzerGeometry::imageCornerRadius);
        painter.setClipPath(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(plot, image);
        painter.restore();
    }
    painter.setFont(analyzerSmallFont(plot, FontWeight::medium));
    for (double hz : {100.0, 1000.0, 10000.0}) {
        // The frequency axis runs upward with the same logarithmic scale as the spectrum: 100 Hz
        // sits log10(5) / 3 ≈ 0.23 of the height above the bottom. Each tick is 6 long, and its
        // label starts at 8 and is centred on the tick.
        const double y = plot.bottom() - plot.height() * AnalyzerGeometry::frequencyPosition(hz);
        painter.setPen(QPen(analyzerWhite(0.6), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.left() + 6, y));
        painter.setPen(analyzerWhite(0.7));
        analyzerText(painter, QString::fromStdString(AnalyzerGeometry::frequencyLabel(hz)), {plot.left() + 8, y},
                     Anchor::leftCentre);
    }
}

} // namespace

// Measures with the same semibold small font that drawSpectrum paints the chips in, so chip sizes
// match the painted text.
std::vector<AnalyzerGeometry::MarkChip> markChips(const AnalyzerDisplay& display, const QRectF& canvas) {
    const QRectF plot = AnalyzerGeometry::spectrumPlot(canvas);
    const QFontMetricsF metrics(analyzerSmallFont(plot, FontWeight::semibold));
    // The lambda holds metrics by reference; placeMarks calls it only before returning, while
    // metrics is still alive.
    return AnalyzerGeometry::placeMarks(display.marks, plot, [&](const std::string& text) {
        const QRectF bounds = metrics.boundingRect(plot, Qt::TextSingleLine, QString::fromStdString(text));
        return bounds.size();
    });
}

void paint(QPainter& painter, const QRectF& canvas, const SpectrumAnalyzer& analyzer, const AnalyzerDisplay& display,
           const QColor& tint) {
    painter.save();
    // Antialiasing applies to everything painted here and is undone by the restore at the end.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(analyzerBlack(0.55));
    painter.drawRoundedRect(canvas, AnalyzerGeometry::cornerRadius, AnalyzerGeometry::cornerRadius);
    painter.setBrush(Qt::NoBrush);
    switch (display.mode) {
    case AnalyzerMode::spectrum: drawSpectrum(painter, canvas, analyzer, display, tint); break;
    case AnalyzerMode::scope: drawScope(painter, canvas, analyzer, tint); break;
    case AnalyzerMode::spectrogram: drawSpectrogram(painter, canvas, analyzer); break;
    }
    painter.restore();
}

} // namespace vl::AnalyzerPainter
