// What the output's render function renders on the audio thread: the mixer of the part engines,
// held for as long as a stream renders it. The audio host makes one for every stream it opens and
// lets it go on the main thread only after that stream is closed, so a mixer and its engines are
// never freed on the audio thread.
#pragma once

#include "SynthEngine/mixer/EngineMixer.h"

#include <cstdint>
#include <memory>

namespace vl {

class MixerCallback {
public:
    // Main thread: captures the mixer, its C handle and its part engines' handles.
    explicit MixerCallback(std::shared_ptr<EngineMixer> mixer);

    // AudioOutput's render function, with a MixerCallback as its context. Audio thread: renders the
    // mixer into left, and into right when it is given (else one channel into left); nothing without
    // left. The host time stamps the part engines' first chunk. No lock, no allocation.
    static void render(void* context, float* left, float* right, std::uint32_t frames,
                       std::uint64_t hostTime) noexcept;

    // Any thread: the mixer rendered.
    const std::shared_ptr<EngineMixer>& mixer() const { return mixer_; }

private:
    const std::shared_ptr<EngineMixer> mixer_;
    se_mixer* const handle_;
    se_engine* const* const parts_;
    const std::uint32_t partCount_;
};

} // namespace vl
