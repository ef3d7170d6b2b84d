#include "app/audio/PlayerVoice.h"

#include "app/audio/PcmBuffer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vl {

PlayerVoice::Sound::Sound(PcmBuffer buffer) : sampleRate_(buffer.sampleRate) {
    if (!buffer.channels.empty()) left_ = std::move(buffer.channels[0]);
    if (buffer.channels.size() > 1) right_ = std::move(buffer.channels[1]);
    right_.resize(right_.empty() ? 0 : left_.size());
    // Files come from others: what they hold reaches the speakers as a sample could, never as a
    // NaN or a value far beyond full scale.
    for (auto* samples : {&left_, &right_})
        for (float& sample : *samples)
            sample = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
}

void PlayerVoice::play(std::shared_ptr<Sound> sound) {
    handOver(std::move(sound));
}

void PlayerVoice::stop() {
    handOver(std::make_shared<Sound>());
}

void PlayerVoice::handOver(std::shared_ptr<Sound> sound) {
    reclaim();
    sound->serial_ = ++lastSerial_;
    Sound* const handed = sound.get();
    kept_.push_back(std::move(sound));
    // A sound still waiting was never taken: the audio thread cannot reach it any more.
    if (Sound* const waiting = next_.exchange(handed, std::memory_order_acq_rel); waiting != nullptr)
        std::erase_if(kept_, [waiting](const auto& kept) { return kept.get() == waiting; });
}

void PlayerVoice::reclaim() {
    const std::uint64_t taken = taken_.load(std::memory_order_acquire);
    // Taken before the last one taken: replaced. The last one taken: let go once played to its end.
    std::erase_if(kept_, [taken](const auto& sound) {
        return sound->serial_ < taken || (sound->serial_ == taken && sound->ended());
    });
}

void PlayerVoice::convertTo(double rate) {
    const auto convert = [rate](Sound& sound, std::uint64_t from) {
        if (sound.sampleRate_ == rate || sound.sampleRate_ <= 0) return;
        const auto rest = [from](const std::vector<float>& samples) {
            const auto start = std::ptrdiff_t(std::min<std::uint64_t>(from, samples.size()));
            return std::vector<float>(samples.begin() + start, samples.end());
        };
        sound.left_ = convertSampleRate(rest(sound.left_), sound.sampleRate_, rate);
        if (!sound.right_.empty()) {
            sound.right_ = convertSampleRate(rest(sound.right_), sound.sampleRate_, rate);
            sound.right_.resize(sound.left_.size());
        }
        sound.sampleRate_ = rate;
        sound.played_.store(0, std::memory_order_release);
    };
    if (current_ != nullptr) {
        convert(*current_, position_);
        position_ = 0;
    }
    if (Sound* const waiting = next_.load(std::memory_order_acquire); waiting != nullptr)
        convert(*waiting, 0);
}

void PlayerVoice::render(float* left, float* right, std::uint32_t frames, std::uint64_t hostTime) noexcept {
    if (next_.load(std::memory_order_relaxed) != nullptr) {
        if (Sound* const next = next_.exchange(nullptr, std::memory_order_acq_rel); next != nullptr) {
            current_ = next;
            position_ = 0;
            taken_.store(next->serial_, std::memory_order_release);
        }
    }
    if (paused_.load(std::memory_order_acquire)) return;
    Sound* const sound = current_;
    if (sound == nullptr || left == nullptr) return;

    const std::uint64_t total = sound->left_.size();
    const auto n = std::uint32_t(std::min<std::uint64_t>(frames, total - position_));
    const float* l = sound->left_.data() + position_;
    const float* r = sound->right_.empty() ? l : sound->right_.data() + position_;
    if (right != nullptr) {
        for (std::uint32_t i = 0; i < n; ++i) {
            left[i] += l[i];
            right[i] += r[i];
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) left[i] += l[i];
    }
    position_ += n;
    sound->played_.store(position_, std::memory_order_release);
    if (position_ < total) return;

    // The last frame: the sound reaches the output's end n frames into this buffer.
    if (hostTime != 0 && sound->sampleRate_ > 0)
        sound->endHostTime_.store(
            hostTime + std::uint64_t(std::llround(double(n) * 1e9 / sound->sampleRate_)),
            std::memory_order_relaxed);
    // The last touch of the sound: from here on the main thread may let it go.
    sound->ended_.store(true, std::memory_order_release);
    current_ = nullptr;
}

} // namespace vl
