// What the output's render function renders on the audio thread: the mixer of the part engines,
// held for as long as a stream renders it, and after it the players (previews and narration), which
// the mixer's fade, ducking and listening filter never touch. The audio host makes one for every
// stream it opens and lets it go on the main thread only after that stream is closed, so a mixer and
// its engines are never freed on the audio thread. The players belong to the host and outlive it.
#pragma once

#include "SynthEngine/mixer/EngineMixer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vl {

class PlayerVoice;

class MixerCallback {
public:
    static constexpr std::size_t maxPlayers = 2;
    using Players = std::array<PlayerVoice*, maxPlayers>; // null entries play nothing

    // Main thread: captures the mixer, its C handle and its part engines' handles, and the players.
    explicit MixerCallback(std::shared_ptr<EngineMixer> mixer, Players players = {});

    // AudioOutput's render function, with a MixerCallback as its context. Audio thread: renders the
    // mixer into left, and into right when it is given (else one channel into left), then adds the
    // players; nothing without left. The host time stamps the part engines' first chunk and the ends
    // of the players' sounds. No lock, no allocation.
    static void render(void* context, float* left, float* right, std::uint32_t frames,
                       std::uint64_t hostTime) noexcept;

    // Any thread: the mixer rendered.
    const std::shared_ptr<EngineMixer>& mixer() const { return mixer_; }

private:
    const std::shared_ptr<EngineMixer> mixer_;
    se_mixer* const handle_;
    se_engine* const* const parts_;
    const std::uint32_t partCount_;
    const Players players_;
};

} // namespace vl
