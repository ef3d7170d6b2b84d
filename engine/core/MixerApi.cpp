// The C entries of the track mixer. None throws, blocks or locks.
#include <cmath>
#include <new>

#include "core/Mixer.h"
#include "synthengine.h"

namespace {

// The handle is the Mixer's own address under an opaque C type.
se::Mixer* mixerOf(se_mixer* mixer) {
    return reinterpret_cast<se::Mixer*>(mixer);
}
const se::Mixer* mixerOf(const se_mixer* mixer) {
    return reinterpret_cast<const se::Mixer*>(mixer);
}

} // namespace

extern "C" {

se_mixer* se_mixer_create(uint32_t frame_capacity, double sample_rate) {
    // The constructor needs a rate above 0: the negated comparison refuses NaN, 0 and below, and
    // the finiteness test refuses infinity.
    if (!std::isfinite(sample_rate) || !(sample_rate > 0)) return nullptr;
    try {
        // Running out of memory yields a null handle instead of an exception crossing into C.
        return reinterpret_cast<se_mixer*>(new se::Mixer(frame_capacity, sample_rate));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void se_mixer_destroy(se_mixer* mixer) {
    // A null handle is allowed here, as deleting a null pointer does nothing.
    delete mixerOf(mixer);
}

void se_mixer_set_gain(se_mixer* mixer, uint32_t part, float gain) {
    // The handle is passed straight on, so each of these entries needs a live mixer from
    // se_mixer_create.
    mixerOf(mixer)->setGain(part, gain);
}

void se_mixer_set_delay(se_mixer* mixer, uint32_t part, uint32_t frames) {
    mixerOf(mixer)->setDelay(part, frames);
}

void se_mixer_set_monitor(se_mixer* mixer, uint32_t mode) {
    mixerOf(mixer)->setMonitor(mode);
}

void se_mixer_fade_to(se_mixer* mixer, float level, float seconds) {
    mixerOf(mixer)->fadeTo(level, seconds);
}

float se_mixer_fade_level(const se_mixer* mixer) {
    return mixerOf(mixer)->fadeLevel();
}

void se_mixer_render(se_mixer* mixer, se_engine* const* parts, uint32_t part_count, float* left, float* right,
                     uint32_t frames, uint64_t host_time) {
    mixerOf(mixer)->render(parts, part_count, left, right, frames, host_time);
}

} // extern "C"
