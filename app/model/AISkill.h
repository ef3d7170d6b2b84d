// What a request to the sound assistant is about: the sound (the patch), the pattern (the clip that
// loops on it) or the visual. Plain value; any thread.
#pragma once

namespace vl {

enum class AISkill { sound, pattern, visual };

} // namespace vl
