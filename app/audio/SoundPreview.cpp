/*
 * Renders a sound's audition on a pool thread and posts the result back to the main thread, where
 * it plays only if no newer request came since. The shared State holds the request number and the
 * result counts. The pool and main-thread jobs hold it only weakly, so a result that arrives after
 * the preview is gone does nothing.
 */
#include "app/audio/SoundPreview.h"

#include "app/audio/AudioHost.h"
#include "app/audio/PcmBuffer.h"
#include "app/designs/Audition.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"

#include <exception>
#include <optional>

namespace vl {

// Main thread only; renders reach it through a weak pointer on the main thread.
struct SoundPreview::State {
    AudioHost* host = nullptr;
    std::uint64_t requested = 0; // the newest request
    std::uint64_t finished = 0;
    std::uint64_t played = 0;
};

SoundPreview::SoundPreview(AudioHost& host) : state_(std::make_shared<State>()) {
    state_->host = &host;
}

SoundPreview::~SoundPreview() = default;

void SoundPreview::preview(const Patch& patch) {
    // Read at request time and carried with the job, so the buffer is labelled with the rate it
    // was rendered at.
    const double rate = state_->host->engine()->sampleRate();
    // A result plays only if this number is still the newest; a later preview or dropPending
    // raises it.
    const std::uint64_t request = ++state_->requested;
    std::weak_ptr<State> weak = state_;
    runOnPool([weak = std::move(weak), patch, rate, request]() mutable {
        std::optional<StereoSamples> samples;
        try {
            samples = renderAudition(patch, std::nullopt, rate);
        } catch (const std::exception&) {
            // A sound that does not load (or a render without memory) previews as nothing.
        }
        postToMain([weak = std::move(weak), samples = std::move(samples), rate, request]() mutable {
            const std::shared_ptr<State> state = weak.lock();
            if (!state) return;
            // Counted before the checks, so failed and outdated renders count as finished too.
            ++state->finished;
            if (!samples || request != state->requested) return;
            const std::optional<PcmBuffer> buffer =
                makePCMBuffer(std::move(samples->left), std::move(samples->right), rate);
            // Out of memory while wrapping: nothing plays and played stays unchanged.
            if (!buffer) return;
            ++state->played;
            state->host->playPreview(*buffer);
        });
    });
}

void SoundPreview::dropPending() {
    ++state_->requested;
}

std::uint64_t SoundPreview::finished() const {
    return state_->finished;
}

std::uint64_t SoundPreview::played() const {
    return state_->played;
}

} // namespace vl
