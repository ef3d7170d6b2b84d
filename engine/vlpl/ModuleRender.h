// One buffer of a patch of modules for eight voices, as the module-render entry plays it: the texts
// read, an interpreter built, every lane started from silence, the frames rendered, everything freed.
#pragma once

#include "vlpl/Problem.h"

#include <cstdint>
#include <string_view>

namespace se::dsp_level {

inline constexpr int32_t renderLanes = 8;
inline constexpr double lowestRenderRate = 8000;
inline constexpr double highestRenderRate = 768000;
// The delay lines of one render may take this much for their eight lanes: one history of 10 s at
// 768 kHz, the longest a text may ask for at the highest rate.
inline constexpr uint64_t renderHistoryLimit = uint64_t(256) << 20;

// Renders `frames` samples of the patch `patchText` of the modules of `moduleText` at `rate` for 8
// lanes. `input` holds seven planes of frames * 8 floats one after another (freq, gate, velocity,
// touch, note, bend, mod; sample j of lane k at j * 8 + k); `output` one plane. Nothing is rendered
// when frames is 0 or less. False, with the output untouched, when the rate is not a finite number
// from 8000 to 768000 Hz, when frames are asked for without both buffers, when a text does not read,
// or when the delay lines would take more than 256 MiB; `problem` then holds why (line 0 for the
// first two and the last). Deterministic: the same arguments give the same output. No tempo is set
// (120 BPM, 4 beats a bar) and no event plays. Any thread; may throw std::bad_alloc.
bool renderModules(std::string_view moduleText, std::string_view patchText, int32_t frames, const float* input,
                   float* output, double rate, Problem& problem);

} // namespace se::dsp_level
