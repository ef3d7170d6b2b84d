/*
 * Routes Qt's messages into the innermost live capture, held in one atomic pointer. Each capture,
 * when it ends, puts back the handler and the capture that were there before it, so captures have
 * to end in the reverse order of their making.
 */
#include "platform/foundation/LogCapture.h"

#include <atomic>

namespace vl {

namespace {

std::atomic<LogCapture*> activeCapture{nullptr};

} // namespace

LogCapture::LogCapture() : outer_(activeCapture.load()) {
    activeCapture.store(this);
    previousHandler_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previousHandler_);
    activeCapture.store(outer_);
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<QString> LogCapture::texts(const QString& category) const {
    const std::lock_guard lock(mutex_);
    std::vector<QString> texts;
    for (const Line& line : lines_)
        if (line.category == category) texts.push_back(line.text);
    return texts;
}

void LogCapture::clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

void LogCapture::handle(QtMsgType level, const QMessageLogContext& context, const QString& text) {
    LogCapture* capture = activeCapture.load();
    // With no capture active, the line is dropped rather than passed on to the earlier handler.
    if (capture == nullptr) return;
    const std::lock_guard lock(capture->mutex_);
    // A message with a null category is filed as "default".
    capture->lines_.push_back({QString::fromUtf8(context.category ? context.category : "default"), level, text});
}

} // namespace vl
