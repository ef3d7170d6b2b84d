// The part engines of a song and the engine's track mixer over them (se_mixer_*): up to eight parts,
// each delayed by its own number of frames and scaled by its own gain, summed, faded, heard through
// a listening mode and limited to 0.966. The audio host makes one of eight parts and replaces it only
// when the output's sample rate changes; its audio callback renders it with render(left, right, ...).
//
// Threads: the setters run on any thread but the audio thread (the mixer reads them at its next
// chunk, without locks); fade comes from one thread at a time; the audio callback renders. The parts
// and their handles never change after creation, so the callback may use them without
// synchronisation while the object lives.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "synthengine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vl {

class EngineMixer {
public:
    static constexpr int maxParts = 8;
    static constexpr std::int64_t maxDelay = 16383; // frames

    // How the mixed output is heard.
    enum class Monitor : std::int32_t {
        off = 0,    // unchanged
        phone = 1,  // as through a phone's speaker (mono, 300 Hz to 6 kHz)
        laptop = 2, // as through a laptop's speakers (half width, 150 Hz to 12 kHz)
    };
    static constexpr std::array<Monitor, 3> allMonitors{Monitor::off, Monitor::phone, Monitor::laptop};
    // The mode of a raw value 0, 1 or 2; none for any other value.
    static std::optional<Monitor> monitorFromRawValue(std::int32_t rawValue);
    // The mode's name for people: "Off", "Phone speaker", "Laptop speakers".
    static std::string_view label(Monitor monitor);

    // Any thread: `parts` engines (1 to 8; other counts stop the program) of maxFrames frames at
    // sampleRate, and the mixer over them, with every gain 1, every delay 0, the monitor off and
    // the fade level 1.
    EngineMixer(int parts, std::uint32_t maxFrames, double sampleRate);
    // Once nothing renders the mixer any more; the part engines go when their last owner lets go.
    ~EngineMixer();
    EngineMixer(const EngineMixer&) = delete;
    EngineMixer& operator=(const EngineMixer&) = delete;

    // The part engines, by part index. Any thread.
    const std::vector<std::shared_ptr<SynthEngine>>& parts() const { return parts_; }
    // The part engines' sample rate. Any thread.
    double sampleRate() const;

    // A part's gain 0..2 (NaN counts as 0), reached over about 10 ms. The index must fit in 32
    // unsigned bits (else the program stops); parts above 7 are ignored.
    void setGain(std::int64_t part, float gain);
    // Delays a part by frames, limited to 0..16383. The index must fit in 32 unsigned bits (else
    // the program stops); parts above 7 are ignored.
    void setDelay(std::int64_t part, std::int64_t frames);
    // The listening mode, from the next chunk on, with cleared filter states.
    void setMonitor(Monitor monitor);
    // One thread at a time: fades the output to a level 0..1 over seconds (0 or more) along a
    // raised cosine from the level reached at the next chunk.
    void fade(float level, double seconds);
    // The fade level at the end of the last chunk rendered.
    float fadeLevel() const;

    // Audio thread: renders frames into left, and into right when it is given and differs from left
    // (else the parts' left channels into left). A nonzero host time stamps the parts' first chunk
    // for SynthEngine::lastTimeStamp. Allocates nothing and takes no lock.
    void render(float* left, float* right, std::uint32_t frames, std::uint64_t hostTime) noexcept;
    // The thread that renders the mixer: `frames` frames (0 or more) into two new arrays, without a
    // time stamp. Nothing else may render the mixer meanwhile.
    StereoSamples render(std::int64_t frames);

    // The C mixer and the part engines' handles in part order, for an audio callback that calls
    // se_mixer_render itself. Owned by this object.
    se_mixer* handle() const { return handle_; }
    se_engine* const* partHandles() const { return partHandles_.data(); }
    std::uint32_t partCount() const { return std::uint32_t(parts_.size()); }

private:
    std::vector<std::shared_ptr<SynthEngine>> parts_;
    std::vector<se_engine*> partHandles_; // filled once at creation
    se_mixer* handle_ = nullptr;
};

} // namespace vl
