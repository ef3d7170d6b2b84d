#include "app/pluginviews/PluginPanelLayer.h"

#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginScreens.h"
#include "app/pluginviews/PluginWindowView.h"
#include "app/ui/SoftShadow.h"
#include "app/ui/Transition.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vl {

namespace {

// The panel's corners and its shadow: black at 0.35 spread over 24, 8 down.
constexpr qreal pluginPanelCornerRadius = 12;
constexpr int pluginPanelShadowSpread = 24;
constexpr int pluginPanelShadowDrop = 8;
constexpr qreal pluginPanelShadowOpacity = 0.35;
// Room round a panel for its shadow.
constexpr int pluginPanelShadowRoom = 40;
// The least room kept between a panel and the edges of the layer.
constexpr int pluginPanelMargin = 16;

} // namespace

// One panel and its shadow as they come and go. While it comes or goes the stage paints a picture of
// the panel, faded and scaled about its centre, and the panel itself stands outside the stage, where
// it stays shown (it lays out, loads and keeps the keys) but draws nothing; fully in, the panel takes
// its place and the stage paints only its shadow.
class PluginPanelStage : public QWidget {
public:
    explicit PluginPanelStage(QWidget* layer) : QWidget(layer), transition_(PluginPanelLayer::transitionTime, this) {
        setObjectName(QStringLiteral("pluginPanelStage"));
        connect(&transition_, &Transition::presenceChanged, this, [this] { follow(); });
    }

    PluginWindowView* panel() const { return panel_; }
    Transition& transition() { return transition_; }
    PluginPanelLayer::Appearance appearance() const {
        const double presence = transition_.presence();
        return {presence, PluginPanelLayer::arrivingScale + (1 - PluginPanelLayer::arrivingScale) * presence, live_};
    }

    void hold(PluginWindowView* panel) {
        panel_ = panel;
        park();
    }
    void arrive() {
        transition_.setShown(true);
        follow();
    }
    // From now on a picture of the panel as it was goes, never the panel.
    void leave() {
        picture_ = panel_->picture();
        leaving_ = true;
        live_ = false;
        park();
        transition_.setShown(false);
        update();
    }
    // Centred in the rectangle, with room for the shadow.
    void place(const QRect& within) {
        const QSize size = panel_->size() + QSize(2 * pluginPanelShadowRoom, 2 * pluginPanelShadowRoom);
        setGeometry(QRect(within.topLeft() + QPoint((within.width() - size.width()) / 2, (within.height() - size.height()) / 2),
                          size));
        if (live_) panel_->move(pluginPanelShadowRoom, pluginPanelShadowRoom);
        else park();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const PluginPanelLayer::Appearance look = appearance();
        if (panel_ == nullptr || look.opacity <= 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame(pluginPanelShadowRoom, pluginPanelShadowRoom, panel_->width(), panel_->height());
        if (!look.live) {
            painter.setOpacity(look.opacity);
            painter.translate(frame.center());
            painter.scale(look.scale, look.scale);
            painter.translate(-frame.center());
        }
        paintSoftShadow(painter, frame, pluginPanelCornerRadius, pluginPanelShadowSpread, QPointF(0, pluginPanelShadowDrop),
                        pluginPanelShadowOpacity);
        if (!look.live) painter.drawPixmap(frame.topLeft(), picture_);
    }

private:
    void follow() {
        if (panel_ == nullptr) return;
        const bool live = !leaving_ && transition_.presence() >= 1;
        if (live != live_) {
            live_ = live;
            if (live_) {
                panel_->move(pluginPanelShadowRoom, pluginPanelShadowRoom);
                picture_ = QPixmap();
            } else {
                park();
            }
        }
        // Coming in, the picture follows the panel as it loads.
        if (!live_ && !leaving_) picture_ = panel_->picture();
        update();
    }
    void park() {
        if (panel_ != nullptr) panel_->move(width() + pluginPanelShadowRoom, pluginPanelShadowRoom);
    }

    Transition transition_;
    PluginWindowView* panel_ = nullptr;
    QPixmap picture_;
    bool live_ = false;
    bool leaving_ = false;
};

PluginPanelLayer::PluginPanelLayer(SynthModel& model, QWidget* content, QWidget* parent)
    : QWidget(parent != nullptr ? parent : content), model_(model), content_(content),
      backdrop_(new Transition(transitionTime, this)) {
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

std::optional<PluginPanelLayer::Appearance> PluginPanelLayer::appearance(const PluginWindowView* panel) {
    const auto* stage = panel != nullptr ? dynamic_cast<const PluginPanelStage*>(panel->parentWidget()) : nullptr;
    if (stage == nullptr) return std::nullopt;
    return stage->appearance();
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
        panel->installEventFilter(this);
        panel->setFocusPolicy(Qt::StrongFocus);
        stage_->hold(panel);
        stage_->show();
        stage_->arrive();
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
    stage->leave();
}

void PluginPanelLayer::hideWhenGone() {
    if (model_.pluginWindow() || backdrop_->presence() > 0 || !leaving_.empty()) return;
    hide();
}

void PluginPanelLayer::place() {
    if (!content_) return;
    if (content_ == parentWidget()) setGeometry(content_->rect());
    else setGeometry(QRect(content_->mapTo(parentWidget(), QPoint(0, 0)), content_->size()));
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
    if ((event->type() == QEvent::Resize && (watched == content_ || qobject_cast<PluginWindowView*>(watched) != nullptr)) ||
        (event->type() == QEvent::Move && watched == content_))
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
