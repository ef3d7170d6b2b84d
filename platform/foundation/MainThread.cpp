#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QThread>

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
    QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
}

} // namespace vl
