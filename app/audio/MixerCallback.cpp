#include "app/audio/MixerCallback.h"

#include "app/audio/PlayerVoice.h"

#include <utility>

namespace vl {

MixerCallback::MixerCallback(std::shared_ptr<EngineMixer> mixer, Players players)
    : mixer_(std::move(mixer)), handle_(mixer_->handle()), parts_(mixer_->partHandles()),
      partCount_(mixer_->partCount()), players_(players) {}

void MixerCallback::render(void* context, float* left, float* right, std::uint32_t frames,
                           std::uint64_t hostTime) noexcept {
    if (context == nullptr || left == nullptr) return;
    const auto* self = static_cast<const MixerCallback*>(context);
    se_mixer_render(self->handle_, self->parts_, self->partCount_, left, right, frames, hostTime);
    // As the mixer: a right channel that is the left one is no channel of its own.
    float* const stereoRight = right != left ? right : nullptr;
    for (PlayerVoice* const player : self->players_)
        if (player != nullptr) player->render(left, stereoRight, frames, hostTime);
}

} // namespace vl
