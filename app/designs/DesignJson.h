// A sound design written as JSON, for trying designs from the developers' probe only: the
// application never reads this form. Field names are the design's own; records are objects and
// optional parts are left out; enums are written by case name ("saw", "lowPass", "legato", "lead");
// an oscillator's model is {"case": {payload}} ({"basic": {}}); generator links are ["from", "to"]
// pairs; wired nodes and links are written as in a sound file. Any thread.
#pragma once

#include "app/designs/SoundDesign.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace vl {

// Why a design file does not read, naming the field ("oscillators[1].model.fm.ratio: ...").
class DesignReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A design file is refused unread past this size.
inline constexpr std::size_t maxDesignFileBytes = std::size_t(4) << 20;

// Reads a design. Throws DesignReadError for text that is not JSON, a missing or unknown key, a
// value of the wrong type or out of its enum, and for a design that breaks SoundDesign::problem.
SoundDesign readDesignJson(std::string_view bytes);

} // namespace vl
