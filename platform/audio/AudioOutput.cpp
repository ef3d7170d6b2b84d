#include "platform/audio/AudioOutput.h"

#include <ctime>
#include <utility>

namespace vl {

AudioOutput::AudioOutput() = default;

// Destroying context_ drops the reports still queued for it.
AudioOutput::~AudioOutput() = default;

void AudioOutput::onConfigurationChange(std::function<void()> handler) {
    handler_ = std::move(handler);
}

std::uint64_t AudioOutput::hostTime() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

void AudioOutput::postConfigurationChange() {
    if (reportPending_.exchange(true, std::memory_order_acq_rel)) return; // one is on its way
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            reportPending_.store(false, std::memory_order_release);
            // A copy: the handler may replace itself, or close and reopen this output.
            if (const auto handler = handler_) handler();
        },
        Qt::QueuedConnection);
}

} // namespace vl
