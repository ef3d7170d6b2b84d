/*
 * A card's plot view. While the widget is shown, a precise timer asks for a repaint about 60 times
 * a second. Each paintGL reads the node's newest frame through its XYCapture and hands it to an
 * XYScreenRenderer made on the first paint, clearing to black when there is no renderer or nothing
 * drew. The capture belongs to one node and is replaced when the node changes.
 * registerXYPlotCardInsert gives the rack this view, or a plain black widget where the platform
 * has no OpenGL.
 */
#include "app/xyplot/XYPlotView.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/visualsrender/AudioHostFeed.h"
#include "app/xyplot/XYCapture.h"
#include "app/xyplot/gl/XYPlotRenderer.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPainter>
#include <algorithm>

namespace vl {

XYPlotView::XYPlotView(SynthModel& model, std::string node, QWidget* parent)
    : QOpenGLWidget(parent), model_(model), node_(std::move(node)),
      capture_(std::make_unique<XYCapture>(node_)) {
    setObjectName(QString::fromStdString("xyplot." + node_));
    setAccessibleName(QString::fromStdString("XY Plot " + node_));
    setMinimumSize(80, 80);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    timer_.setTimerType(Qt::PreciseTimer);
    // 1000 / 60 is 16 in integer division, so ticks come every 16 ms, a little over 60 a second.
    timer_.setInterval(1000 / framesPerSecond);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
}

XYPlotView::~XYPlotView() {
    if (screen_ && context()) {
        makeCurrent();
        screen_.reset(); // its GL objects go while the context is current
        doneCurrent();
    }
}

void XYPlotView::setNode(std::string node) {
    if (node == node_) return;
    node_ = std::move(node);
    // Draws are keyed by node, so the next paint also makes a fresh renderer for the new key and
    // drops the old one.
    capture_ = std::make_unique<XYCapture>(node_);
    setObjectName(QString::fromStdString("xyplot." + node_));
    setAccessibleName(QString::fromStdString("XY Plot " + node_));
}

bool XYPlotView::hasRenderer() const {
    return screen_ != nullptr;
}

void XYPlotView::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    // The timer runs only while shown, so hidden views neither read nor draw.
    timer_.start();
}

void XYPlotView::hideEvent(QHideEvent* event) {
    QOpenGLWidget::hideEvent(event);
    timer_.stop();
}

// Nothing is made here: the renderer is made in the first paintGL, where the context is current.
void XYPlotView::initializeGL() {}

void XYPlotView::paintGL() {
    QOpenGLExtraFunctions& gl = *context()->extraFunctions();
    const double now = AudioHostFeed::steadySeconds();
    // This is 0 on the first frame. It is clamped to 0 to 0.1 s when drawn, so a long pause counts
    // as a tenth of a second.
    const double dt = lastTime_ ? now - *lastTime_ : 0.0;
    lastTime_ = now;
    ++framesDrawn_;

    const std::shared_ptr<SynthEngine>& engine = model_.audio().engine();
    const double rate = engine ? engine->sampleRate() : 48000;
    std::optional<XYFrame> frame;
    if (engine) {
        const std::int64_t until = xyTargetSample(engine->lastTimeStamp(), engine->sampleTime(), rate,
                                                  model_.audio().outputLatency(), now, framesPerSecond);
        // The read's third argument is one sixtieth of a second of samples, 800 at 48 kHz.
        frame = capture_->read(*engine, until, std::int64_t(rate / 60));
    }
    // Without an engine or anything read, an empty frame still goes to the renderer, so light
    // already shown keeps fading.
    if (!frame) frame = XYFrame::empty(node_, rate);
    if (!frame->samples.empty()) ++pointsDrawn_;

    // Creation is tried once: when it fails, the view clears to black on every frame from then on.
    if (!screen_ && !screenTried_) {
        screenTried_ = true;
        screen_ = XYScreenRenderer::create(gl);
    }
    const qreal ratio = devicePixelRatioF();
    // Sizes are in physical pixels, each side at least 1: 240 × 240 at a ratio of 2 is 480 × 480.
    const XYTarget target{defaultFramebufferObject(), std::max(1, int(width() * ratio)),
                          std::max(1, int(height() * ratio)), xyFormatRGBA8};
    if (!screen_ || !screen_->draw({{node_, *frame}}, target, std::clamp(dt, 0.0, 0.1))) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
}

bool XYPlotView::openGLAvailable() {
    // The answer is worked out on the first call and kept; a local static is initialised once,
    // even across threads.
    static const bool available = [] {
        // The offscreen and minimal platforms draw widgets without OpenGL.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
        QOpenGLContext context;
        if (!context.create()) return false;
        QOffscreenSurface surface;
        surface.create();
        return surface.isValid() && context.makeCurrent(&surface);
    }();
    return available;
}

namespace {

// Where no OpenGL is to be had (an offscreen platform): the plot's black square, saying so.
class XYPlotStandIn : public QWidget {
public:
    XYPlotStandIn(const std::string& node, QWidget* parent) : QWidget(parent) {
        setObjectName(QString::fromStdString("xyplot." + node));
        setAccessibleName(QString::fromStdString("XY Plot " + node));
        setMinimumSize(80, 80);
    }
    QSize sizeHint() const override { return {240, 240}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QColor(255, 255, 255, 90));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("The XY plot needs OpenGL"));
    }
};

} // namespace

void registerXYPlotCardInsert() {
    CardInserts::shared().add(InsertKind::xyPlot,
                              [](QWidget* parent, SynthModel& model, const std::string& id) -> QWidget* {
                                  // Each new insert asks, but the probe itself runs once.
                                  if (!XYPlotView::openGLAvailable()) return new XYPlotStandIn(id, parent);
                                  return new XYPlotView(model, id, parent);
                              });
}

} // namespace vl
