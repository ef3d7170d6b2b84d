// The lines logged through Qt while an instance lives, as "category: message". One instance at a
// time; lines may come from any thread.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <mutex>
#include <string>
#include <vector>

namespace vl::testsupport {

class LogCapture {
public:
    LogCapture() {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        const std::lock_guard lock(current_->mutex_);
        current_->lines_.push_back(std::string(context.category ? context.category : "") + ": " +
                                   message.toStdString());
    }
    static inline LogCapture* current_ = nullptr;
    QtMessageHandler previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace vl::testsupport
