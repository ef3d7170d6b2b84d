// A patch of modules compiled to WebAssembly, as the module-compile entry does it: the texts read, the
// patch compiled for 8 voices at a sample rate, everything but the bytes freed.
#pragma once

#include "vlpl/Problem.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace se::dsp_level {

// The module of the patch `patchText` of the modules of `moduleText` at `rate` (the compiler's bytes,
// Compiler.h). Empty, with `problem` filled, when the rate is not a finite number from 8000 to 768000
// Hz or the delay lines would take more than 256 MiB (both with line 0, as a render refuses them), when
// a text does not read, or when the compile fails. Any thread; may throw std::bad_alloc.
std::vector<uint8_t> compileModules(std::string_view moduleText, std::string_view patchText, double rate,
                                    Problem& problem);

// The values the module of that patch reads from render's setting array, in order (settingArray,
// Compiler.h); false with `problem` filled when a text does not read. Any thread; may throw
// std::bad_alloc.
bool moduleSettingValues(std::string_view moduleText, std::string_view patchText, std::vector<float>& values,
                         Problem& problem);

} // namespace se::dsp_level
