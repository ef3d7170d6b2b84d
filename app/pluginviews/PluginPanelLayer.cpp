#include "app/pluginviews/PluginPanelLayer.h"

#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginScreens.h"
#include "app/pluginviews/PluginWindowView.h"
#include "app/ui/ScaleFadeEffect.h"
#include "app/ui/Transition.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vl {

namespace {

// Room round a panel for its shadow (24 blur, 8 down).
constexpr int pluginPanelShadowRoom = 40;
// The least room kept between a panel and the edges of the layer.
constexpr int pluginPanelMargin = 16;

} // namespace

// One panel and its shadow as they come and go: drawn through a ScaleFadeEffect that its transition
// drives, and drawn directly once fully in.
class PluginPanelStage : public QWidget {
public:
    explicit PluginPanelStage(QWidget* layer)
        : QWidget(layer), transition_(PluginPanelLayer::transitionTime, this), effect_(new ScaleFadeEffect(this)) {
        setObjectName(QStringLiteral("pluginPanelStage"));
        setGraphicsEffect(effect_);
        appear(0);
        connect(&transition_, &Transition::presenceChanged, this, [this](double presence) { appear(presence); });
    }

    PluginWindowView* panel() const { return panel_; }
    Transition& transition() { return transition_; }
    const ScaleFadeEffect& effect() const { return *effect_; }

    void hold(PluginWindowView* panel) {
        panel_ = panel;
        panel->move(pluginPanelShadowRoom, pluginPanelShadowRoom);
    }
    // Centred in the rectangle, with room for the shadow.
    void place(const QRect& within) {
        const QSize size = panel_->size() + QSize(2 * pluginPanelShadowRoom, 2 * pluginPanelShadowRoom);
        setGeometry(QRect(within.topLeft() + QPoint((within.width() - size.width()) / 2, (within.height() - size.height()) / 2),
                          size));
    }

private:
    void appear(double presence) {
        effect_->setOpacity(presence);
        effect_->setScale(PluginPanelLayer::arrivingScale + (1 - PluginPanelLayer::arrivingScale) * presence);
        effect_->setEnabled(presence < 1);
    }

    Transition transition_;
    ScaleFadeEffect* effect_;
    PluginWindowView* panel_ = nullptr;
};

PluginPanelLayer::PluginPanelLayer(SynthModel& model, QWidget* content)
    : QWidget(content), model_(model), backdrop_(new Transition(transitionTime, this)) {
    setObjectName(QStringLiteral("pluginPanelLayer"));
    hide();
    content->installEventFilter(this);
    connect(backdrop_, &Transition::presenceChanged, this, qOverload<>(&QWidget::update));
    connect(backdrop_, &Transition::settled, this, &PluginPanelLayer::hideWhenGone);
    connect(&model_, &SynthModel::pluginWindowChanged, this, &PluginPanelLayer::follow);
    connect(qApp, &QApplication::focusChanged, this, &PluginPanelLayer::keepFocus);
    follow();
}

// The panels go with QWidget's destructor, after this one, and a panel that held the focus gives it
// up as it goes: the layer must no longer hear of it by then.
PluginPanelLayer::~PluginPanelLayer() {
    disconnect(qApp, &QApplication::focusChanged, this, &PluginPanelLayer::keepFocus);
}

PluginWindowView* PluginPanelLayer::panel() const { return stage_ != nullptr ? stage_->panel() : nullptr; }

std::vector<PluginWindowView*> PluginPanelLayer::leavingPanels() const {
    std::vector<PluginWindowView*> panels;
    for (const QPointer<PluginPanelStage>& stage : leaving_)
        if (stage) panels.push_back(stage->panel());
    return panels;
}

double PluginPanelLayer::presence() const { return backdrop_->presence(); }

const ScaleFadeEffect* PluginPanelLayer::appearance(const PluginWindowView* panel) {
    const auto* stage = panel != nullptr ? dynamic_cast<const PluginPanelStage*>(panel->parentWidget()) : nullptr;
    return stage != nullptr ? &stage->effect() : nullptr;
}

void PluginPanelLayer::follow() {
    const std::optional<std::string>& path = model_.pluginWindow();
    if (stage_ != nullptr && (!path || stage_->panel()->path() != *path)) {
        PluginPanelStage* going = stage_;
        stage_ = nullptr;
        leave(going);
    }
    // Clicks reach the window below as soon as no plug-in window is shown.
    setAttribute(Qt::WA_TransparentForMouseEvents, !path);
    backdrop_->setShown(path.has_value());
    if (!path) {
        hideWhenGone();
        return;
    }
    const bool opening = stage_ == nullptr;
    if (opening) {
        if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && !isAncestorOf(focused))
            returnFocus_ = focused;
        const std::string shownPath = *path;
        stage_ = new PluginPanelStage(this);
        auto* panel = new PluginWindowView(
            model_, shownPath,
            [this, shownPath] {
                const std::string closing = shownPath; // the panel (and this callback) may go meanwhile
                closePluginPanel(model_, closing);
            },
            stage_);
        auto* shadow = new QGraphicsDropShadowEffect(panel);
        shadow->setColor(QColor(0, 0, 0, int(0.35 * 255)));
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 8);
        panel->setGraphicsEffect(shadow);
        panel->installEventFilter(this);
        panel->setFocusPolicy(Qt::StrongFocus);
        stage_->hold(panel);
        stage_->show();
        stage_->transition().setShown(true);
    }
    place();
    show();
    raise();
    // Keys go to the panel (Escape and Return close it) while it shows, whether it just opened or
    // was asked for again.
    if (QWidget* focused = QApplication::focusWidget(); focused == nullptr || !stage_->isAncestorOf(focused))
        stage_->panel()->setFocus(Qt::OtherFocusReason);
}

void PluginPanelLayer::keepFocus(QWidget*, QWidget* now) {
    // The window under the backdrop takes no keys either: Tab cannot wander onto what it covers.
    if (stage_ == nullptr || now == nullptr || parentWidget() == nullptr) return;
    if (!parentWidget()->isAncestorOf(now) || stage_->isAncestorOf(now)) return;
    stage_->panel()->setFocus(Qt::OtherFocusReason);
}

void PluginPanelLayer::leave(PluginPanelStage* stage) {
    // It takes no more input while it goes: keys go elsewhere, clicks to what lies below it.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && stage->isAncestorOf(focused)) {
        focused->clearFocus();
        // Back to where the keys were before the panel came, unless another panel takes them.
        if (stage_ == nullptr && returnFocus_) returnFocus_->setFocus(Qt::OtherFocusReason);
    }
    stage->setAttribute(Qt::WA_TransparentForMouseEvents);
    leaving_.emplace_back(stage);
    connect(&stage->transition(), &Transition::settled, this, [this, stage](bool shown) {
        if (shown) return;
        leaving_.erase(std::remove(leaving_.begin(), leaving_.end(), stage), leaving_.end());
        // Later: the panel's own Done may be what closed it, and is still running.
        stage->hide();
        stage->deleteLater();
        hideWhenGone();
    });
    stage->transition().setShown(false);
}

void PluginPanelLayer::hideWhenGone() {
    if (model_.pluginWindow() || backdrop_->presence() > 0 || !leaving_.empty()) return;
    hide();
}

void PluginPanelLayer::place() {
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
    const QSize room = rect().adjusted(pluginPanelMargin, pluginPanelMargin, -pluginPanelMargin, -pluginPanelMargin).size();
    if (stage_ != nullptr) {
        stage_->panel()->setRoom(room);
        stage_->place(rect());
    }
    for (const QPointer<PluginPanelStage>& stage : leaving_)
        if (stage) {
            stage->panel()->setRoom(room);
            stage->place(rect());
        }
}

bool PluginPanelLayer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == parentWidget() || qobject_cast<PluginWindowView*>(watched) != nullptr))
        place();
    return QWidget::eventFilter(watched, event);
}

void PluginPanelLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(dimming * presence() * 255))));
}

void PluginPanelLayer::mousePressEvent(QMouseEvent* event) {
    // Clicks beside the panel neither close it nor reach the window below.
    event->accept();
}

} // namespace vl
