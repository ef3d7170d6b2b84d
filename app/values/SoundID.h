// The ids of sounds: what may name a sound's files (its sound file and its visual file), and new ids.
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// The longest id, in characters as people see them (grapheme clusters).
inline constexpr int maxSoundIDLength = 128;

// Whether an id may name files: 1 to 128 characters as people see them, every Unicode scalar a letter,
// mark or number (general categories L, M and N, of any script), "-" or "_". Spaces, points, slashes
// and other punctuation are refused, and so is text that is not UTF-8.
bool isValidSoundID(std::string_view id);

// A new random id: a version 4 UUID in upper case, 36 characters in groups of 8-4-4-4-12.
std::string newSoundID();

} // namespace vl
