/*
 * Embeds an LV2 plug-in's X11 interface in a widget by giving it a native holder window that sits
 * over the widget's place in the top-level window. The constructor loads the interface into the
 * holder and sends it each current parameter value. After that it hands on every later change,
 * queued onto the main thread, while the interface's own writes go to the unit as parameter sets.
 * A timer calls the interface's idle until idle reports false. Events on the view and on each
 * ancestor re-place, clip or hide the holder, which becomes a child of the top-level window's
 * handle while shown.
 */
#include "app/pluginviews/PluginX11View.h"

#include "app/ui/Theme.h"
#include "platform/plugins/Lv2UiHost.h"
#include "platform/plugins/PluginUnit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <optional>
#include <stdexcept>

namespace vl {

namespace {

// The holder: where the interface's own window does not reach, it shows the panel's background.
class PluginInterfaceHolder : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Theme::windowBackground());
    }
};

} // namespace

bool PluginX11View::available(const std::string& pluginURI) {
    return QGuiApplication::platformName() == QStringLiteral("xcb") && Lv2UiHost::find(pluginURI).has_value();
}

PluginX11View::PluginX11View(std::shared_ptr<PluginUnit> unit, const std::string& pluginURI, double sampleRate,
                             QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)) {
    setObjectName(QStringLiteral("pluginOwnView"));
    const std::optional<Lv2UiHost::Interface> found = Lv2UiHost::find(pluginURI);
    if (!found) throw std::runtime_error("it has no X11 interface");
    holder_ = new PluginInterfaceHolder();
    holder_->setObjectName(QStringLiteral("pluginOwnViewHolder"));
    holder_->resize(pluginViewDefaultSize);
    // The native window must exist before its id is handed to the interface as the parent to build
    // in.
    holder_->create();
    // The callbacks keep only a weak unit and a guarded view, so a call after either is gone does
    // nothing.
    std::weak_ptr<PluginUnit> weakUnit = unit_;
    QPointer<PluginX11View> self(this);
    try {
        ui_ = Lv2UiHost::create(
            *found, std::uintptr_t(holder_->winId()), sampleRate,
            [weakUnit](std::uint32_t port, float value) {
                // As the plug-in's own window: every observer hears of it, the host's included.
                if (const auto unit = weakUnit.lock()) unit->setParameterValue(port, value, 0);
            },
            [self](int width, int height) {
                // A size of zero or less is ignored; a valid one becomes the size hint, and
                // updateGeometry makes the layout ask again.
                if (!self || width <= 0 || height <= 0) return;
                self->preferred_ = QSize(width, height);
                self->updateGeometry();
            });
    } catch (...) {
        // A throwing constructor runs no destructor, so the holder must be freed here.
        delete holder_.data();
        throw;
    }
    // Parameters the unit has no value for are skipped; the rest give the interface the plug-in's
    // state from the start.
    for (const PluginParameterInfo& info : unit_->allParameters())
        if (const std::optional<float> value = unit_->parameterValue(info.address)) ui_->portEvent(std::uint32_t(info.address), *value);
    observer_ = unit_->addParameterObserver([self](std::uint64_t address, float value) {
        QMetaObject::invokeMethod(
            qApp,
            [self, address, value] {
                if (self && self->ui_) self->ui_->portEvent(std::uint32_t(address), value);
            },
            Qt::QueuedConnection);
    });
    timer_ = startTimer(idleMilliseconds);
    watchAncestors();
}

PluginX11View::~PluginX11View() {
    if (observer_ != 0) unit_->removeParameterObserver(observer_);
    // The interface goes before the holder window it was built inside.
    ui_.reset();
    delete holder_.data(); // unless its top-level window took it with it
}

QWindow* PluginX11View::holder() const { return holder_.data(); }

bool PluginX11View::event(QEvent* event) {
    // Base handling runs first, so the geometry read in place() is already updated.
    const bool handled = QWidget::event(event);
    follow(*event);
    return handled;
}

bool PluginX11View::eventFilter(QObject* watched, QEvent* event) {
    follow(*event);
    return QWidget::eventFilter(watched, event);
}

// Its own and its ancestors' moves, sizes, showing, hiding and new parents move the holder.
void PluginX11View::follow(const QEvent& event) {
    switch (event.type()) {
    case QEvent::ParentChange:
        // A new parent means a new ancestor chain, so the filters move before the holder is
        // placed.
        watchAncestors();
        place();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        place();
        break;
    default:
        break;
    }
}

// Every ancestor's move, resize, showing and hiding moves, cuts or hides the holder.
void PluginX11View::watchAncestors() {
    // Filters on the old chain come off first, so a former ancestor no longer moves the holder.
    for (const QPointer<QWidget>& ancestor : ancestors_)
        if (ancestor) ancestor->removeEventFilter(this);
    ancestors_.clear();
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        ancestors_.emplace_back(ancestor);
    }
}

void PluginX11View::place() {
    if (!holder_) return;
    QWidget* top = window();
    QWindow* topWindow = top != this ? top->windowHandle() : nullptr;
    // The part of the view its ancestors show (a panel's view scrolls inside it).
    QRect shown(mapTo(top, QPoint(0, 0)), size());
    // For example, a 400×300 view at (0,0) in a 300×200 scroll viewport at (0,0) leaves a shown
    // rect of 300×200.
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr && ancestor != top; ancestor = ancestor->parentWidget())
        shown &= QRect(ancestor->mapTo(top, QPoint(0, 0)), ancestor->size());
    if (topWindow == nullptr || !isVisible() || shown.isEmpty()) {
        holder_->hide();
        // Not a child of a window that may go before the view does.
        if (holder_->parent() != nullptr && (topWindow == nullptr || !isVisible())) holder_->setParent(nullptr);
        return;
    }
    if (holder_->parent() != topWindow) holder_->setParent(topWindow);
    const QRect whole(mapTo(top, QPoint(0, 0)), size());
    holder_->setGeometry(whole);
    // An empty region clears the mask; otherwise the mask is the shown rect in the holder's own
    // coordinates.
    holder_->setMask(shown == whole ? QRegion() : QRegion(shown.translated(-whole.topLeft())));
    if (!holder_->isVisible()) holder_->show();
}

void PluginX11View::timerEvent(QTimerEvent*) {
    // Once idle reports false the timer is killed and never started again.
    if (ui_ && !ui_->idle()) {
        killTimer(timer_);
        timer_ = 0;
    }
}

} // namespace vl
