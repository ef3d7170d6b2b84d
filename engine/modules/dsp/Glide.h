// A one-pole glide in single precision, for gains and volumes that move toward a target.
#pragma once

namespace se::dsp {

// One step from `current` toward `target` by `coefficient` (0..1). A step too small to change a
// float lands on the target: the glide would otherwise stop short of it for good.
[[gnu::always_inline]] inline float glide(float current, float target, float coefficient) {
    const float next = current + (target - current) * coefficient;
    return next == current ? target : next;
}

} // namespace se::dsp
