/*
 * Builds the analyzer's widgets and drives them. A three-segment picker writes the node's mode
 * into the editing model. A canvas owns a SpectrumAnalyzer and hands it, with the model's display,
 * to AnalyzerPainter::paint. The view stacks the two and runs a timer between its show and hide
 * events. Each tick refreshes the canvas with steady-clock seconds, but only while part of the
 * canvas is visible. Mode changes arrive through the model's analyzerDisplaysChanged signal, which
 * repaints the picker and the canvas. The file also registers the view as the rack's analyzer
 * insert, and builds the flow canvas's painter, which keeps one analyzer per node id and throttles
 * its own updates.
 */
#include "app/analyzer/AnalyzerView.h"

#include "app/analyzer/AnalyzerPainter.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/ModuleTint.h"
#include "app/ui/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <chrono>
#include <map>

namespace vl {

namespace {

// keyPressEvent indexes this array with int(mode) ± 1, and segment() places each mode at int(mode)
// thirds, so the order here must match the enum's values.
constexpr AnalyzerMode analyzerModes[] = {AnalyzerMode::spectrum, AnalyzerMode::scope, AnalyzerMode::spectrogram};
constexpr double analyzerPickerHeight = 22;

// Only differences between these readings are used (elapsed time and throttling), so the clock's
// epoch does not matter.
double analyzerSteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const SynthEngine* analyzerEngine(const SynthModel& model) { return model.audio().engine().get(); }

} // namespace

// ---- The picker --------------------------------------------------------------------------------

AnalyzerModePicker::AnalyzerModePicker(SynthModel& model, std::string node, QWidget* parent)
    : QWidget(parent), model_(model), node_(std::move(node)) {
    setObjectName(QString::fromStdString("analyzerMode." + node_));
    setAccessibleName(QStringLiteral("View"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Re-reads the mode on every display change the model announces, keeping the accessible
    // description and the highlight in step with the model.
    connect(&model_, &SynthModel::analyzerDisplaysChanged, this, [this] {
        setAccessibleDescription(QString::fromStdString(AnalyzerGeometry::modeName(mode())));
        update();
    });
    setAccessibleDescription(QString::fromStdString(AnalyzerGeometry::modeName(mode())));
}

AnalyzerMode AnalyzerModePicker::mode() const { return model_.analyzerDisplay(node_).mode; }

QSize AnalyzerModePicker::sizeHint() const { return {240, int(analyzerPickerHeight)}; }

QRectF AnalyzerModePicker::segment(AnalyzerMode mode) const {
    // The one-pixel inset keeps segments inside the drawn border; a 240 × 22 picker gives a
    // 238-wide track, so each segment is about 79.3 wide and the scope one starts at x ≈ 80.3.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double width = track.width() / 3;
    return QRectF(track.left() + width * double(int(mode)), track.top(), width, track.height());
}

void AnalyzerModePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::separator(), 1));
    painter.setBrush(Theme::controlBackground());
    painter.drawRoundedRect(track, 6, 6);
    const AnalyzerMode chosen = mode();
    QFont font = Theme::font(TextStyle::caption, FontWeight::medium);
    painter.setFont(font);
    for (AnalyzerMode each : analyzerModes) {
        const QRectF box = segment(each);
        if (each == chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::material(Theme::Material::thick));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
        } else if (int(each) > 0 && int(each) != int(chosen) + 1) {
            // Reached for a segment that is not chosen, not the first, and not directly after the
            // chosen one, so no divider touches the highlight; with spectrum chosen only the
            // spectrogram's left edge gets a line, and with scope chosen there are none.
            painter.setPen(QPen(Theme::separator(), 1));
            painter.drawLine(QPointF(box.left(), box.top() + 5), QPointF(box.left(), box.bottom() - 5));
        }
        painter.setPen(each == chosen ? Theme::primaryText() : Theme::secondaryText());
        painter.drawText(box, Qt::AlignCenter, QString::fromStdString(AnalyzerGeometry::modeName(each)));
    }
    if (hasFocus()) Theme::paintFocusRing(painter, track, 6);
}

void AnalyzerModePicker::mousePressEvent(QMouseEvent* event) {
    // A click in the border outside every segment changes nothing; clicking the chosen segment
    // sets the same mode again.
    for (AnalyzerMode each : analyzerModes)
        if (segment(each).contains(event->position())) model_.setAnalyzerDisplay(each, node_);
}

void AnalyzerModePicker::keyPressEvent(QKeyEvent* event) {
    // Only the arrow keys step; every other key goes to QWidget so that focus movement and
    // shortcuts keep working.
    const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Clamped rather than wrapped: Left on spectrum stays on spectrum, though the model is still
    // told.
    const int next = std::clamp(int(mode()) + step, 0, 2);
    model_.setAnalyzerDisplay(analyzerModes[next], node_);
}

// ---- The drawing -------------------------------------------------------------------------------

AnalyzerCanvas::AnalyzerCanvas(SynthModel& model, std::string node, QColor tint, QWidget* parent)
    : QWidget(parent), model_(model), node_(std::move(node)), tint_(tint) {
    setObjectName(QString::fromStdString("analyzer." + node_));
    setAccessibleName(QString::fromStdString(AnalyzerGeometry::accessibleLabel(model_.analyzerDisplay(node_).mode, node_)));
    // Not opaque, so Qt paints what lies behind first and the corners outside the painter's
    // rounded ground show the parent.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(60);
}

// analyzerEngine may give null, and then the analyzer has nothing to read and lets the display
// fall.
void AnalyzerCanvas::refresh(double now) {
    analyzer_.update(analyzerEngine(model_), node_, now);
    update();
}

void AnalyzerCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AnalyzerDisplay display = model_.analyzerDisplay(node_);
    // Set again at every paint so the name follows mode changes; the constructor's name matches
    // only the mode at creation.
    setAccessibleName(QString::fromStdString(AnalyzerGeometry::accessibleLabel(display.mode, node_)));
    AnalyzerPainter::paint(painter, QRectF(rect()), analyzer_, display, tint_);
}

// ---- The view ----------------------------------------------------------------------------------

AnalyzerView::AnalyzerView(SynthModel& model, std::string node, bool showsPicker, QColor tint, QWidget* parent)
    : QWidget(parent), model_(model), node_(std::move(node)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (showsPicker) {
        picker_ = new AnalyzerModePicker(model_, node_, this);
        layout->addWidget(picker_);
    }
    canvas_ = new AnalyzerCanvas(model_, node_, tint, this);
    layout->addWidget(canvas_, 1);
    // At 30 refreshes a second this is about 33 ms.
    timer_.setInterval(1000 / AnalyzerGeometry::refreshPerSecond);
    // A card scrolled out of the rack's view analyses nothing until it is seen again.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!canvas_->visibleRegion().isEmpty()) canvas_->refresh(analyzerSteadySeconds());
    });
    // Repaints at once on a mode change instead of waiting for the next tick.
    connect(&model_, &SynthModel::analyzerDisplaysChanged, this, &AnalyzerView::modeChanged);
}

void AnalyzerView::modeChanged() { canvas_->update(); }

QSize AnalyzerView::sizeHint() const { return {300, int(AnalyzerGeometry::rackHeight)}; }

void AnalyzerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Started here and stopped in hideEvent, so a hidden view never reads the engine.
    timer_.start();
}

void AnalyzerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void registerAnalyzerCardInsert() {
    CardInserts::shared().add(InsertKind::analyzer, [](QWidget* parent, SynthModel& model, const std::string& id) -> QWidget* {
        return new AnalyzerView(model, id, true, moduleTint("analyzer@1"), parent);
    });
}

std::function<void(QPainter&, const QRectF&, const std::string& id)>
analyzerFlowCardPainter(SynthModel& model, std::function<double()> now) {
    // An empty function falls back to the steady clock; callers may pass their own clock.
    if (!now) now = analyzerSteadySeconds;
    struct FlowAnalyzer {
        SpectrumAnalyzer analyzer;
        double lastUpdate = -1;
    };
    // Shared so that every copy of the returned function uses the same analyzers; entries are
    // never removed. unique_ptr is used because a SpectrumAnalyzer cannot be copied or moved.
    auto analyzers = std::make_shared<std::map<std::string, std::unique_ptr<FlowAnalyzer>, std::less<>>>();
    // Captured by pointer: the model must outlive the returned painter.
    SynthModel* target = &model;
    return [analyzers, target, now](QPainter& painter, const QRectF& rect, const std::string& id) {
        std::unique_ptr<FlowAnalyzer>& entry = (*analyzers)[id];
        if (!entry) entry = std::make_unique<FlowAnalyzer>();
        const double seconds = now();
        // The first paint of a node always analyses; after that, paints closer together than one
        // refresh period reuse the last analysis, and a clock that goes backwards blocks updates
        // until it passes lastUpdate again.
        if (entry->lastUpdate < 0 || seconds - entry->lastUpdate >= 1.0 / AnalyzerGeometry::refreshPerSecond) {
            entry->analyzer.update(analyzerEngine(*target), id, seconds);
            entry->lastUpdate = seconds;
        }
        AnalyzerPainter::paint(painter, rect, entry->analyzer, target->analyzerDisplay(id), moduleTint("analyzer@1"));
    };
}

} // namespace vl
