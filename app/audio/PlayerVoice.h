// One player of the audio host (previews, or narration): a voice that plays one sound at a time from
// its start, mixed into the output by the render callback after the part mixer, so that the mixer's
// fade, ducking and listening filter never touch it.
//
// A sound is made on the main thread, already at the output's rate, and handed to the audio thread
// through one atomic slot: a newer sound (or a stop) replaces one still waiting there, and the audio
// thread takes the latest at the start of its next buffer, cutting off what it played. The audio thread
// only copies samples and counts frames; it frees nothing. The main thread keeps every sound and lets
// one go only once the audio thread has taken a newer one or played it to its end (reclaim).
//
// Threads: the main thread for everything but render(), which runs on the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vl {

struct PcmBuffer;

class PlayerVoice {
public:
    // A sound ready to play: one channel (heard on both sides) or two, at the output's rate.
    class Sound {
    public:
        // The buffer's first channel, or its first two, at the buffer's rate (the output's); samples
        // beyond -1...1 are held there and those that are not numbers are silent.
        explicit Sound(PcmBuffer buffer);
        // Nothing: what a stop plays.
        Sound() = default;

        double sampleRate() const { return sampleRate_; }
        std::uint64_t frames() const { return left_.size(); }
        bool isStereo() const { return !right_.empty(); }

        // Any thread: frames rendered so far (of the sound as it is now: a new rate starts the rest
        // of it anew); whether its last frame was rendered, and the host time at which the output
        // reaches the end of it (AudioOutput::hostTime of the buffer and the frames in it; 0 when the
        // render had no time stamp).
        std::uint64_t played() const { return played_.load(std::memory_order_acquire); }
        bool ended() const { return ended_.load(std::memory_order_acquire); }
        std::uint64_t endHostTime() const { return endHostTime_.load(std::memory_order_acquire); }

    private:
        friend class PlayerVoice;
        double sampleRate_ = 0;
        std::vector<float> left_, right_; // right_ empty: left_ on both sides
        std::uint64_t serial_ = 0;        // the order it was handed over in, from 1
        std::atomic<std::uint64_t> played_{0};
        std::atomic<std::uint64_t> endHostTime_{0};
        std::atomic<bool> ended_{false};
    };

    PlayerVoice() = default;
    PlayerVoice(const PlayerVoice&) = delete;
    PlayerVoice& operator=(const PlayerVoice&) = delete;

    // Main thread: from the audio thread's next buffer on, cuts off what plays and plays the sound
    // once from its start. The sound must be at the output's rate.
    void play(std::shared_ptr<Sound> sound);
    // Main thread: from the next buffer on, plays nothing.
    void stop();
    // Main thread: from the next buffer on, holds the sound where it stands (nothing of it is
    // rendered and its frames do not count on) until resume; a new sound waits too.
    void pause() { paused_.store(true, std::memory_order_release); }
    void resume() { paused_.store(false, std::memory_order_release); }
    bool isPaused() const { return paused_.load(std::memory_order_acquire); }
    // Main thread: lets go of the sounds the audio thread no longer plays and will not play.
    void reclaim();
    // Main thread: how many sounds are kept (playing, waiting, or not yet reclaimed).
    std::size_t keptCount() const { return kept_.size(); }

    // Main thread, while nothing renders (the stream closed): makes the sound that plays, and the one
    // waiting, play at `rate`, the one playing from where it was.
    void convertTo(double rate);

    // Audio thread: adds this buffer's share of the sound into left, and into right when it is not
    // null (else the sound's left channel into left). hostTime is the buffer's time stamp (0: none).
    // Never locks, allocates, frees or waits.
    void render(float* left, float* right, std::uint32_t frames, std::uint64_t hostTime) noexcept;

private:
    void handOver(std::shared_ptr<Sound> sound);

    // Main thread -> audio thread: the sound to play next (nullptr: none waits).
    std::atomic<Sound*> next_{nullptr};
    // Main thread -> audio thread: hold the sound.
    std::atomic<bool> paused_{false};
    // Audio thread -> main thread: the serial of the last sound taken.
    std::atomic<std::uint64_t> taken_{0};

    // Audio thread only (or the main thread while nothing renders).
    Sound* current_ = nullptr;
    std::uint64_t position_ = 0;

    // Main thread only.
    std::vector<std::shared_ptr<Sound>> kept_;
    std::uint64_t lastSerial_ = 0;
};

} // namespace vl
