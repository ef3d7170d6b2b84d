/*
 * Keeps each Transition's presence in step with a QVariantAnimation that runs from the current
 * presence to 0 or 1 through a custom ease-out easing curve. setShown reads a process-wide driving
 * mode when it starts a change: let the animation's timer run, pause it so that only advanceAll
 * moves it, or settle at once. Every Transition adds itself to a shared list in its constructor
 * and removes itself in its destructor; advanceAll walks that list. settle is the one place where
 * the presence lands on its end and settled is emitted, and its running_ guard makes that happen
 * once per change.
 */
#include "app/ui/Transition.h"

#include "app/ui/TimingCurve.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <vector>

namespace vl {

namespace {

// One value for the whole process. Changing it does not touch animations already running on the
// timer.
Transition::Driving currentDriving = Transition::Driving::timer;

// Every transition alive, for stepping them together.
std::vector<Transition*>& liveTransitions() {
    static std::vector<Transition*> transitions;
    return transitions;
}

// A free function with the qreal-to-qreal signature that QEasingCurve::setCustomType takes.
qreal easeOutCurve(qreal time) { return Transition::easeOut(time); }

} // namespace

Transition::Driving Transition::driving() { return currentDriving; }

void Transition::setDriving(Driving driving) { currentDriving = driving; }

void Transition::advanceAll(std::chrono::milliseconds time) {
    // A transition that settles may make or end others: step a copy, skipping ones gone meanwhile.
    const std::vector<Transition*> transitions = liveTransitions();
    for (Transition* transition : transitions) {
        const auto& live = liveTransitions();
        if (std::find(live.begin(), live.end(), transition) != live.end()) transition->advance(time);
    }
}

double Transition::easeOut(double time) {
    static const TimingCurve curve = TimingCurve::easeOut();
    return curve.value(time);
}

// A duration of zero or less is raised to 1 ms. The animation is a QObject child, so it is deleted
// with this object.
Transition::Transition(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent), duration_(std::max(duration, std::chrono::milliseconds(1))),
      animation_(new QVariantAnimation(this)) {
    QEasingCurve curve;
    curve.setCustomType(easeOutCurve);
    animation_->setEasingCurve(curve);
    animation_->setDuration(int(duration_.count()));
    // Values that arrive while not running are ignored, so nothing the animation reports after a
    // settle moves the presence off its end.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (running_) setPresence(value.toDouble());
    });
    // The last value the timer reports may fall short of the end; settle sets 0 or 1 exactly.
    connect(animation_, &QAbstractAnimation::finished, this, &Transition::settle);
    liveTransitions().push_back(this);
}

Transition::~Transition() {
    auto& live = liveTransitions();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void Transition::setShown(bool shown) {
    if (shown == shown_) return;
    animation_->stop();
    shown_ = shown;
    running_ = true;
    if (currentDriving == Driving::instant) {
        settle();
        return;
    }
    animation_->setStartValue(presence_);
    animation_->setEndValue(shown ? 1.0 : 0.0);
    animation_->start();
    // Stepped: the timer leaves it where it is; advanceAll moves it.
    if (currentDriving == Driving::stepped) animation_->pause();
}

void Transition::finish() {
    if (!running_) return;
    animation_->stop();
    settle();
}

void Transition::advance(std::chrono::milliseconds time) {
    // Transitions that are settled or stopped are passed over by the steps.
    if (!running_ || animation_->state() == QAbstractAnimation::Stopped) return;
    // For example, a 200 ms transition at 150 ms advanced by 60 reaches 210, so it lands through
    // finish instead of being set to a time past its end.
    const int at = animation_->currentTime() + int(time.count());
    if (at >= animation_->duration()) {
        finish();
        return;
    }
    animation_->setCurrentTime(at);
}

void Transition::setPresence(double presence) {
    // Exact equality skips repeated signals when the value did not move.
    if (presence == presence_) return;
    presence_ = presence;
    Q_EMIT presenceChanged(presence_);
}

void Transition::settle() {
    if (!running_) return;
    running_ = false;
    setPresence(shown_ ? 1.0 : 0.0);
    Q_EMIT settled(shown_);
}

} // namespace vl
