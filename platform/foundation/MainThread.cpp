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
    Q_ASSERT_X(application != nullptr, "postToMain", "no QCoreApplication");
    QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
}

} // namespace vl
