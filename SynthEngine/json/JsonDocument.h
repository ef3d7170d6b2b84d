// The JSON trees of the host's documents (sounds, faces, pictures), their reading from untrusted
// bytes and their writing. Numbers that are not integers are 32-bit floats: a document stores
// nothing wider, and keeping them as floats writes each as its shortest single-precision text
// (0.005, never 0.004999999888241291) and reads it back to the same float. Any thread.
#pragma once

#include "SynthEngine/json/JsonFwd.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vl {

// Reads a whole document. Throws JsonReadError for text that is not one JSON value (trailing text,
// comments, NaN or numbers beyond the float range included) or that passes a limit.
Json parseJson(std::string_view bytes, const JsonLimits& limits);

// The text of a document: two-space indentation, one key or element a line, keys sorted, UTF-8
// kept as it is (invalid sequences become U+FFFD), no newline at the end. Never fails.
std::string writeJson(const Json& document);

// A text as a JSON string literal, quotes and escapes included: for naming things in messages.
std::string quotedJson(std::string_view text);

} // namespace vl
