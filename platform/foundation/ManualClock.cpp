/*
 * Keeps both clocks as atomic nanosecond counts: continuous time directly, and wall time as an
 * offset from it. Advancing moves both, while setting the wall time changes only the offset. Due
 * deadlines go to the base class's fireNext one at a time as time reaches each.
 */
#include "platform/foundation/ManualClock.h"

#include <QtGlobal>
#include <algorithm>

namespace vl {

// The offset is wallStart minus start, so wallNow() at the start returns wallStart exactly.
ManualClock::ManualClock(Instant start, WallTime wallStart)
    : now_(start.time_since_epoch().count()),
      wallOffset_((std::chrono::duration_cast<Duration>(wallStart.time_since_epoch()) - start.time_since_epoch())
                      .count()) {}

ManualClock::~ManualClock() { abandonAll(); }

Clock::Instant ManualClock::now() const { return Instant(Duration(now_.load())); }

Clock::WallTime ManualClock::wallNow() const {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(Duration(now_.load() + wallOffset_.load())));
}

void ManualClock::advance(Duration duration) {
    Q_ASSERT_X(duration.count() >= 0, "ManualClock::advance", "time never goes back");
    // When assertions are off, a negative duration is clamped to zero, so time never moves back.
    advanceTo(now() + std::max(duration, Duration::zero()));
}

void ManualClock::advanceTo(Instant instant) {
    while (const auto deadline = nextDeadline()) {
        if (*deadline > instant) break;
        // The max keeps time from stepping back when a deadline already lies in the past; such a
        // timer fires with the clock showing now, not its deadline.
        now_.store(std::max(now(), *deadline).time_since_epoch().count());
        fireNext(*deadline);
    }
    now_.store(std::max(now(), instant).time_since_epoch().count());
}

void ManualClock::setWallTime(WallTime time) {
    wallOffset_.store((std::chrono::duration_cast<Duration>(time.time_since_epoch()) - now().time_since_epoch()).count());
}

} // namespace vl
