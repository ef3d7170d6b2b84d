/*
 * Lays the song's rings view over an area and fades it in or out as the session's lesson asks.
 * follow() reacts to the lesson signals, creates the view on first showing and starts a ticker
 * subscription. frame() eases the opacity on each tick and, once the fade ends, deletes a hidden
 * view or takes the effect off a shown one.
 */
#include "app/shell/SongRingsLayer.h"

#include "app/controls/SongRingsView.h"
#include "app/shell/AppSession.h"
#include "app/songmodel/Transport.h"
#include "app/ui/ScaleFadeEffect.h"
#include "app/ui/TimingCurve.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace vl {

SongRingsLayer::SongRingsLayer(AppSession& session, QWidget& area, FrameTicker& ticker)
    : QObject(&area), session_(session), area_(area), ticker_(ticker) {
    // Resizes of the area reach eventFilter, which keeps the view covering the whole area.
    area_.installEventFilter(this);
    for (auto signal : {&AppSession::lessonChanged, &AppSession::lessonShowsRingsChanged})
        connect(&session_, signal, this, &SongRingsLayer::follow);
    follow();
}

SongRingsLayer::~SongRingsLayer() {
    // The view's parent is the area, not this object, so the layer deletes it itself; the QPointer
    // is null if the area already did.
    delete view_.data();
}

bool SongRingsLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &area_ && event->type() == QEvent::Resize && view_) view_->setGeometry(area_.rect());
    return QObject::eventFilter(watched, event);
}

void SongRingsLayer::follow() {
    const bool shown = session_.lessonShowsRings();
    if (shown == shown_) return;
    shown_ = shown;
    if (shown_ && !view_) {
        view_ = new SongRingsView(session_.model(), session_.transport().song(), &area_, ticker_);
        view_->setGeometry(area_.rect());
        view_->raise();
        view_->show();
    }
    // The fade draws through an effect only while it runs: settled, the view draws as it is.
    if (view_ && effect_ == nullptr) {
        effect_ = new ScaleFadeEffect(view_);
        effect_->setOpacity(opacity_);
        view_->setGraphicsEffect(effect_);
    }
    // Starting from the current opacity lets a fade that reverses midway turn back without a jump.
    // Replacing the subscription restarts the half second from now.
    from_ = opacity_;
    since_ = ticker_.clock().now();
    fade_ = ticker_.subscribe([this](Clock::Instant now) { frame(now); });
}

void SongRingsLayer::frame(Clock::Instant now) {
    const double t = std::clamp(std::chrono::duration<double>(now - since_).count() / fadeSeconds, 0.0, 1.0);
    const double target = shown_ ? 1 : 0;
    opacity_ = from_ + (target - from_) * TimingCurve::easeInOut().value(t);
    if (effect_) effect_->setOpacity(opacity_);
    if (t < 1) return;
    fade_.cancel();
    if (!shown_ && view_) {
        delete view_.data();
    } else if (view_) {
        view_->setGraphicsEffect(nullptr); // deletes the effect
    }
    effect_ = nullptr;
}

} // namespace vl
