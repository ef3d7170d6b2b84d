// The analyzer module's display on its card: a spectrum with held peaks and marks, a scope trace or a
// scrolling spectrogram, as the node's display in the editing model says, with a segmented mode
// picker above it on the rack card. Its own SpectrumAnalyzer reads the node from the selected part's
// engine at every redraw, at most 30 times a second and only while the view is visible.
//
// Identifiers: "analyzerMode.<node>" (the picker), "analyzer.<node>" (the drawing, named "Scope of
// <node>" after its mode). Also the rack's analyzer insert and the flow card's painter. Main thread.
#pragma once

#include "app/analyzer/SpectrumAnalyzer.h"
#include "app/model/AnalyzerDisplay.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPainter;

namespace vl {

class SynthModel;

// The three segments "Spectrum", "Scope", "Spectrogram"; the chosen one is the node's mode.
class AnalyzerModePicker : public QWidget {
    Q_OBJECT

public:
    AnalyzerModePicker(SynthModel& model, std::string node, QWidget* parent = nullptr);
    AnalyzerMode mode() const;
    // The segment of a mode, in the picker's coordinates.
    QRectF segment(AnalyzerMode mode) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SynthModel& model_;
    std::string node_;
};

// The drawing alone.
class AnalyzerCanvas : public QWidget {
    Q_OBJECT

public:
    AnalyzerCanvas(SynthModel& model, std::string node, QColor tint, QWidget* parent = nullptr);
    SpectrumAnalyzer& analyzer() { return analyzer_; }
    // Pulls the node's newest samples (now: steady seconds) and repaints.
    void refresh(double now);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SynthModel& model_;
    std::string node_;
    QColor tint_;
    SpectrumAnalyzer analyzer_;
};

class AnalyzerView : public QWidget {
    Q_OBJECT

public:
    AnalyzerView(SynthModel& model, std::string node, bool showsPicker, QColor tint, QWidget* parent = nullptr);

    AnalyzerCanvas& canvas() { return *canvas_; }
    AnalyzerModePicker* picker() { return picker_; }
    // Whether the redraw timer runs (only while the view is visible).
    bool isRefreshing() const { return timer_.isActive(); }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void modeChanged();
    SynthModel& model_;
    std::string node_;
    AnalyzerModePicker* picker_ = nullptr;
    AnalyzerCanvas* canvas_ = nullptr;
    QTimer timer_;
};

// Registers the view (with the picker, in the module family's tint) as the rack's analyzer insert.
void registerAnalyzerCardInsert();
// What the flow canvas draws inside an analyzer card: the same display without the picker, one
// analyzer per node, updated at most 30 times a second by `now` (steady seconds; the steady clock
// when empty).
std::function<void(QPainter&, const QRectF&, const std::string& id)>
analyzerFlowCardPainter(SynthModel& model, std::function<double()> now = {});

} // namespace vl
