/*
 * A widget shell over ModuleScopeModel that pulls a reading through its Reader on every frame
 * while shown, feeds it to the model and repaints. showEvent subscribes to the frame ticker and
 * hideEvent cancels the subscription, so a hidden scope does no reads. paintEvent hands the
 * painting to paintScope, which draws either the trace or the level track and bar.
 * registerModuleScopeInsert builds one for a card's node only when the node exists and scopedPort
 * names an output for it.
 */
#include "app/ownmodules/ModuleScopeView.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "app/rack/ModuleTint.h"
#include "app/ui/Accessibility.h"

#include <QPainter>
#include <QPainterPath>

namespace vl {

ModuleScopeView::ModuleScopeView(ModuleScopeModel scope, Reader reader, QColor tint, QWidget* parent,
                                 FrameTicker& ticker)
    : QWidget(parent), scope_(std::move(scope)), reader_(std::move(reader)), tint_(tint), ticker_(ticker) {
    // Names the widget after the node id, e.g. "scope." followed by the id.
    setObjectName(QString::fromStdString("scope." + scope_.node()));
    // Clicks fall through to the card header beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    installAccessibility();
    hideFromAccessibility(this);
}

QSize ModuleScopeView::sizeHint() const {
    return {int(ModuleScopeModel::width), int(ModuleScopeModel::height)};
}

void ModuleScopeView::tick(Clock::Instant now) {
    // Without a reader the model gets no reading, which it treats as 0, 0.
    scope_.tick(now, reader_ ? reader_(scope_.node(), scope_.port()) : std::nullopt);
    update();
}

void ModuleScopeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The isActive guard keeps repeated show events from stacking subscriptions. The lambda
    // captures this, and hideEvent ends the subscription.
    if (!frames_.isActive()) frames_ = ticker_.subscribe([this](Clock::Instant now) { tick(now); });
}

void ModuleScopeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_.cancel();
}

void ModuleScopeView::paintScope(QPainter& painter, double w, double h) const {
    painter.setRenderHint(QPainter::Antialiasing);
    if (scope_.drawsTrace()) {
        const std::vector<QPointF> points = ModuleScopeModel::tracePoints(scope_.history(), w, h);
        // Below two points neither a trace nor a track is drawn.
        if (points.size() < 2) return;
        QPainterPath path(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
        QPen pen(tint_, ModuleScopeModel::traceLine);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
        return;
    }
    const double r = ModuleScopeModel::barCorner;
    QPainterPath track;
    track.addRoundedRect(ModuleScopeModel::levelTrack(w, h), r, r);
    // The faint track is filled even at level 0, so the slot stays visible.
    painter.fillPath(track, QColor::fromRgbF(1, 1, 1, 0.08f));
    const QRectF bar = ModuleScopeModel::levelBar(scope_.level(), w, h);
    if (bar.isEmpty()) return;
    QPainterPath shape;
    // The x radius is capped at half the bar's width, so a very low level still gives a
    // well-formed rounded shape.
    shape.addRoundedRect(bar, std::min(r, bar.width() / 2), r);
    painter.fillPath(shape, tint_);
}

void ModuleScopeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintScope(painter, width(), height());
}

void registerModuleScopeInsert() {
    CardInserts::shared().add(InsertKind::scope, [](QWidget* parent, SynthModel& model, const std::string& id) -> QWidget* {
        const Patch::Node* node = model.patch().node(id);
        // An unknown node gets no insert widget.
        if (node == nullptr) return nullptr;
        const std::optional<ModuleCatalog::Module> module = ModuleCatalog::shared().moduleForNode(*node);
        std::vector<std::string> outputs;
        if (module)
            for (const auto& port : module->outputs) outputs.push_back(port.name);
        const std::optional<std::string> port = ModuleScopeModel::scopedPort(node->type, outputs);
        // Types without a scoped port, including "voice@1", get no widget.
        if (!port) return nullptr;
        // Holds the AudioHost and asks it for the engine on every read, so a change of engine is
        // picked up on the next tick. No engine yields no reading.
        AudioHost* audio = &model.audio();
        ModuleScopeView::Reader reader = [audio](const std::string& path, const std::string& name)
            -> std::optional<ModuleScopeModel::Reading> {
            const std::shared_ptr<SynthEngine>& engine = audio->engine();
            if (!engine) return std::nullopt;
            return engine->readPort(path, name);
        };
        // Uses the default shared frame ticker and the tint of the node's type.
        return new ModuleScopeView(ModuleScopeModel(id, node->type.str(), *port), std::move(reader), moduleTint(node->type),
                                   parent);
    });
}

} // namespace vl
