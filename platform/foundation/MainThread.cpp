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

void postToMain(std::function<void()> function) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no main loop to run it. That happens at the end of a run:
    // the application lets go of its instance before it waits for the thread pool, so work that
    // finishes then (a plug-in load, say) has nowhere to answer, and its answer is dropped.
    if (application == nullptr) return;
#if defined(__SANITIZE_THREAD__)
    // Qt's event queue hands the function over under its own futex-based lock, which the thread
    // sanitizer cannot see: it would take the main thread's first read of the function for a race
    // with this thread's writing it. Under the sanitizer the hand-over also passes a lock it sees.
    static std::mutex handOver;
    const std::lock_guard posting(handOver);
    QMetaObject::invokeMethod(
        application,
        [function = std::move(function)] {
            { const std::lock_guard received(handOver); }
            function();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
#endif
}

} // namespace vl
