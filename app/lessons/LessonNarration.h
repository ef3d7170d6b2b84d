// The two forms of a step's text and the narration clip that speaks it. A mark in braces
// ("{wait}") is neither spoken nor shown; text in square brackets is spoken but not shown. The clip
// is a WAV file in the lesson folder named from the spoken text's SHA-1 digest.
//
// Pure functions of their input (and, for the clip, of the lesson folder); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// The words the narration says: every brace mark, with the white space on both sides of it,
// becomes one space; then space separators and tabs (not line breaks) are trimmed from both ends. A
// mark ends at its first "}"; an opening brace without a closing one stays in the text.
std::string spokenText(std::string_view text);
// What the lesson card shows: the spoken text with every bracket mark removed the same way.
std::string cardText(std::string_view text);
// The clip's file name for a spoken text: the first six bytes of the SHA-1 digest of its UTF-8 bytes
// as twelve lower-case hexadecimal digits, and ".wav". No normalisation: composed and decomposed
// accents name different clips.
std::string narrationFileName(std::string_view spoken);
// The narration clip of a step text in `folder` (the lesson folder when none is given), when that
// file exists; none without a folder or a clip.
std::optional<std::filesystem::path> narrationClipPath(std::string_view stepText,
                                                       const std::optional<std::filesystem::path>& folder);
std::optional<std::filesystem::path> narrationClipPath(std::string_view stepText);

} // namespace vl
