#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#include <mutex>
#endif

namespace vl {

bool isMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

bool mayActAsMainThread() { return QCoreApplication::instance() == nullptr || isMainThread(); }

#if defined(__SANITIZE_THREAD__)
namespace {

// Qt's event queue hands a posted function over under its own futex-based lock, which the thread
// sanitizer cannot see: it would take the main thread's first touch of the function (running it, or
// destroying it unrun when the application goes first) for a race with the thread that posted it.
// Under the sanitizer the function is held by a wrapper that touches it only under a lock it sees,
// held by the posting thread while Qt copies the wrapper in.
std::recursive_mutex& handOver() {
    static auto* made = new std::recursive_mutex; // never destroyed: posts may come while the process exits
    return *made;
}

class HandedOver {
public:
    explicit HandedOver(std::function<void()> function) : function_(std::move(function)) {}
    HandedOver(HandedOver&& other) noexcept {
        const std::lock_guard lock(handOver());
        function_ = std::move(other.function_);
    }
    HandedOver(const HandedOver& other) {
        const std::lock_guard lock(handOver());
        function_ = other.function_;
    }
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() {
        const std::lock_guard lock(handOver());
        function_ = nullptr;
    }
    void operator()() const {
        std::function<void()> function;
        {
            const std::lock_guard lock(handOver());
            function = std::move(function_);
        }
        if (function) function();
    }

private:
    mutable std::function<void()> function_;
};

} // namespace
#endif

void postToMain(std::function<void()> function) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no main loop to run it. That happens at the end of a run:
    // the application lets go of its instance before it waits for the thread pool, so work that
    // finishes then (a plug-in load, say) has nowhere to answer, and its answer is dropped.
    if (application == nullptr) return;
#if defined(__SANITIZE_THREAD__)
    const std::lock_guard posting(handOver());
    QMetaObject::invokeMethod(application, HandedOver(std::move(function)), Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
#endif
}

} // namespace vl
