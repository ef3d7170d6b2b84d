// The patch-text reader: turns a patch text into a ParsedPatch, or refuses it with one line-numbered
// message. Patch text comes from other people (pasted text, share links), so the reader treats it as
// untrusted: no input makes it crash or throw (other than std::bad_alloc when memory runs out), and
// wire counts and links are bounded so that a short text cannot ask for unbounded memory.
#pragma once

#include "patchtext/ParsedPatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace se::patchtext {

// The largest count of one wire endpoint (osc -> mix ×3). Real sounds use single digits.
inline constexpr int32_t maxWireCount = 100;
// The most links one text may make, counting each repeat and each right-hand twin of a stereo pair.
inline constexpr size_t maxLinks = 100000;
// The most bytes of module and port names that the links of one text may hold in all.
inline constexpr size_t maxLinkNameBytes = size_t(16) << 20;

// A wire line set aside by the first pass: its number and its content (comment removed, trimmed).
struct PendingWire {
    int32_t line = 0;
    std::string text;
};

// One endpoint of a wire line: module, port (empty when none is written) and count (at least 1).
struct WireEndpoint {
    std::string module;
    std::string port;
    int32_t count = 1;
};

// Reads a patch text into `out`, which should be empty: the title, then the nodes of the module lines
// in text order followed by the implicit modules the wires name, then the links of the wire lines.
// Returns true when the whole text reads. Returns false with the first problem in `problem`: the
// first faulty module line, or when all module lines are sound, the first faulty wire line; `out` then
// holds what was read before it and is not to be used. Any thread; keeps nothing between calls.
bool read(std::string_view text, ParsedPatch& out, TextProblem& problem);

} // namespace se::patchtext
