#include "app/pluginviews/PluginX11View.h"

#include "platform/plugins/Lv2UiHost.h"
#include "platform/plugins/PluginUnit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>

#include <optional>
#include <stdexcept>

namespace vl {

bool PluginX11View::available(const std::string& pluginURI) {
    return QGuiApplication::platformName() == QStringLiteral("xcb") && Lv2UiHost::find(pluginURI).has_value();
}

PluginX11View::PluginX11View(std::shared_ptr<PluginUnit> unit, const std::string& pluginURI, double sampleRate,
                             QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)) {
    setObjectName(QStringLiteral("pluginOwnView"));
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    const std::optional<Lv2UiHost::Interface> found = Lv2UiHost::find(pluginURI);
    if (!found) throw std::runtime_error("it has no X11 interface");
    std::weak_ptr<PluginUnit> weakUnit = unit_;
    QPointer<PluginX11View> self(this);
    ui_ = Lv2UiHost::create(
        *found, std::uintptr_t(winId()), sampleRate,
        [weakUnit](std::uint32_t port, float value) {
            // As the plug-in's own window: every observer hears of it, the host's included.
            if (const auto unit = weakUnit.lock()) unit->setParameterValue(port, value, 0);
        },
        [self](int width, int height) {
            if (!self || width <= 0 || height <= 0) return;
            self->preferred_ = QSize(width, height);
            self->updateGeometry();
        });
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
}

PluginX11View::~PluginX11View() {
    if (observer_ != 0) unit_->removeParameterObserver(observer_);
    ui_.reset();
}

void PluginX11View::timerEvent(QTimerEvent*) {
    if (ui_ && !ui_->idle()) {
        killTimer(timer_);
        timer_ = 0;
    }
}

} // namespace vl
