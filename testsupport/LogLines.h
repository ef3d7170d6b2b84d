// The lines logged under one Qt logging category while an instance lives, from any thread. One
// instance at a time.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vltest {

class LogLines {
public:
    explicit LogLines(std::string category) : category_(std::move(category)) {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // How many lines are exactly this text.
    std::size_t count(const std::string& text) const {
        std::size_t found = 0;
        for (const std::string& line : lines()) found += line == text ? 1 : 0;
        return found;
    }
    // How many lines start with this text.
    std::size_t countStarting(const std::string& text) const {
        std::size_t found = 0;
        for (const std::string& line : lines()) found += line.rfind(text, 0) == 0 ? 1 : 0;
        return found;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        LogLines* self = current_;
        if (self == nullptr || context.category == nullptr || self->category_ != context.category) return;
        const std::lock_guard lock(self->mutex_);
        self->lines_.push_back(message.toStdString());
    }

    static inline LogLines* current_ = nullptr;
    const std::string category_;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace vltest
