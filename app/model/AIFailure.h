// A refusal of the sound assistant for people, in one sentence; and the result of inventing a sound
// from a description (a level-matched sound design, or such a refusal). Plain values; any thread.
#pragma once

#include <string>
#include <variant>

namespace vl {

struct SoundDesign;

struct AIFailure {
    std::string message;
    friend bool operator==(const AIFailure&, const AIFailure&) = default;
};

// Needs app/designs/SoundDesign.h wherever the value is made or read.
using InventedSound = std::variant<SoundDesign, AIFailure>;

} // namespace vl
