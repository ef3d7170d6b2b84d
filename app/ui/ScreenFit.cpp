#include "app/ui/ScreenFit.h"

#include "app/ui/WindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace vl {
namespace {

// The frame the window manager puts around a shown window; none while it shows none.
QMargins shownFrame(const QWidget& window) {
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The frame to expect before the window shows: that of another shown window, else the estimate.
QMargins expectedFrame(const QWidget& window) {
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && other->isWindow() && !other->isMaximized() &&
            !other->isFullScreen())
            if (const QMargins frame = shownFrame(*other); !frame.isNull()) return frame;
    return estimatedWindowFrame;
}

// Fits its window now and again whenever the shown window's frame turns out another size.
class ScreenFitter : public QObject {
public:
    ScreenFitter(QWidget& window, QSize wanted, QSize minimum, std::optional<QRect> saved)
        : QObject(&window), window_(window), wanted_(wanted), minimum_(minimum), saved_(saved) {
        window.installEventFilter(this);
    }

    QSize minimum() const { return minimum_; }

    void fit(const QMargins& frame) {
        frame_ = frame;
        // The screen the saved geometry is on, while it is there; else the window's own.
        const QScreen* screen = saved_ ? QGuiApplication::screenAt(saved_->center()) : nullptr;
        if (screen == nullptr) screen = window_.screen();
        if (screen == nullptr) screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        const WindowFit fit = fitWindow(screen->availableGeometry(), frame, wanted_, minimum_, saved_);
        window_.setMinimumSize(fit.minimum);
        window_.setGeometry(fit.geometry);
        fitted_ = fit.geometry.size();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ && watched != window_.windowHandle()) return false;
        // The native window is exposed once the window manager has framed and mapped it: it is
        // watched too, since its frame may come without the widget being moved or resized.
        if (event->type() == QEvent::Show && window_.windowHandle() != nullptr &&
            handle_ != window_.windowHandle()) {
            handle_ = window_.windowHandle();
            handle_->installEventFilter(this);
        }
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            if (window_.isVisible() && !window_.isMaximized() && !window_.isFullScreen()) {
                // The frame is learnt when the window manager takes the window; the window is
                // fitted again to it once, and then only if it changes.
                // A window resized since (by the user, or by its own code) keeps its size.
                if (const QMargins frame = shownFrame(window_);
                    !frame.isNull() && frame != frame_ && window_.size() == fitted_)
                    fit(frame);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget& window_;
    QSize wanted_;
    QSize minimum_;
    std::optional<QRect> saved_;
    QMargins frame_;
    QSize fitted_;
    QPointer<QWindow> handle_;
};

} // namespace

void fitToScreen(QWidget& window, QSize wanted, const std::optional<QRect>& saved) {
    // A window fitted before keeps the minimum it asked for then, not the one shrunk to its screen.
    QSize minimum = window.minimumSize();
    for (QObject* child : window.children())
        if (auto* earlier = dynamic_cast<ScreenFitter*>(child)) {
            minimum = earlier->minimum();
            delete earlier;
        }
    auto* fitter = new ScreenFitter(window, wanted, minimum, saved);
    fitter->fit(expectedFrame(window));
}

} // namespace vl
