// The ids of the application's built-in tutorials, in menu order: what the manual's tutorial links
// may name. The lint checks the manual against this list; the session checks links against the
// tutorials its catalogue really has.
//
// Threads: any.
#pragma once

#include <array>
#include <string_view>

namespace vl {

inline constexpr std::array<std::string_view, 16> builtInTutorialIDs = {
    "first-steps", "simplest", "envelopes", "waveforms", "filters", "modulation", "velocity",  "supersaw",
    "fm",          "string",   "drums",     "effects",   "glide",   "distortion", "granular", "wiring",
};

// Whether the id is one of the built-in tutorials' ids (exact).
constexpr bool isBuiltInTutorial(std::string_view id) {
    for (std::string_view known : builtInTutorialIDs)
        if (known == id) return true;
    return false;
}

} // namespace vl
