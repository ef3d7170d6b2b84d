#include "platform/foundation/PoolWork.h"

#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#include <deque>
#include <mutex>
#endif

namespace vl {

#if defined(__SANITIZE_THREAD__)
namespace {

struct PoolHandOver {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
};

// Never destroyed: pool threads may still take from it while the process exits.
PoolHandOver& poolHandOver() {
    static auto* made = new PoolHandOver;
    return *made;
}

} // namespace

void runOnPool(std::function<void()> work) {
    {
        const std::lock_guard lock(poolHandOver().mutex);
        poolHandOver().work.push_back(std::move(work));
    }
    // Each of these takes one piece of work, whichever it is: as many run as were queued.
    QThreadPool::globalInstance()->start([] {
        std::function<void()> next;
        {
            const std::lock_guard lock(poolHandOver().mutex);
            next = std::move(poolHandOver().work.front());
            poolHandOver().work.pop_front();
        }
        next();
    });
}
#else
void runOnPool(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }
#endif

} // namespace vl
