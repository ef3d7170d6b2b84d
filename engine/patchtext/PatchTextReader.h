// The patch-text reader: turns a patch text into a ParsedPatch, or refuses it with one line-numbered
// message. Patch text comes from other people (pasted text, share links), so the reader treats it as
// untrusted: no input makes it crash or throw (other than std::bad_alloc when memory runs out), and
// wire counts and links are bounded so that a short text cannot ask for unbounded memory.
#pragma once

#include "patchtext/ParsedPatch.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace se::patchtext {

// The largest count of one wire endpoint (osc -> mix ×3). Real sounds use single digits.
inline constexpr int32_t maxWireCount = 100;
// The most links one text may make, counting each repeat and each right-hand twin of a stereo pair.
inline constexpr size_t maxLinks = 100000;
// The most bytes of module and port names that the links of one text may hold in all.
inline constexpr size_t maxLinkNameBytes = size_t(16) << 20;

// A wire line set aside by the first pass: its number and its content (comment removed, trimmed), a
// view into the text being read.
struct PendingWire {
    int32_t line = 0;
    std::string_view text;
};

// One endpoint of a wire line: module, port (empty when none is written) and count (at least 1), views
// into the text being read.
struct WireEndpoint {
    std::string_view module;
    std::string_view port;
    int32_t count = 1;
};

// What the reader makes of a text, in little room: names and written ports are views into the text
// as read, which the record keeps; kinds and the ports a wire leaves out are the registry's.
// A link names its nodes by index and its ports by their place in `ports`. Nodes, settings and links
// sit in double-ended queues, so that whoever hands them on can let each go as it goes. Not copied
// or moved: the views point into it.
struct ReadPatch {
    struct Node {
        const se::graph::ModuleInfo* info = nullptr; // its kind (never null: implicit modules are built in)
        uint32_t settingCount = 0;                   // its settings, next in `settings` after the nodes before
        std::string_view type() const { return info != nullptr ? std::string_view(info->type) : std::string_view(); }
    };
    // A setting a module line gives: its index among its kind's settings, and its value. A node's
    // settings follow each other in the order of its kind's, each at most once (the last one written).
    struct Setting {
        uint32_t index = 0;
        float value = 0;
    };
    struct Link {
        uint32_t fromNode = 0;
        uint32_t fromPort = 0;
        uint32_t toNode = 0;
        uint32_t toPort = 0;
    };

    ReadPatch() = default;
    ReadPatch(const ReadPatch&) = delete;
    ReadPatch& operator=(const ReadPatch&) = delete;

    std::string text;  // the text as read: without carriage returns, with plain arrows and quotes
                       // (empty when read in place: the caller's text is that text)
    std::string title; // empty when the text has no header
    std::deque<std::string_view> names; // of the nodes, by index
    std::deque<Node> nodes;
    std::deque<Setting> settings;
    std::deque<Link> links;
    std::vector<std::string_view> ports; // each port name the links use, once
};

// Reads a patch text into `out`, which should be empty: the title, then the nodes of the module lines
// in text order followed by the implicit modules the wires name, then the links of the wire lines.
// Returns true when the whole text reads. Returns false with the first problem in `problem`: the
// first faulty module line, or when all module lines are sound, the first faulty wire line; `out` then
// holds what was read before it and is not to be used. Any thread; keeps nothing between calls.
bool read(std::string_view text, ParsedPatch& out, TextProblem& problem);

// The same into the compact record, which should be new: the whole text is read once, and what was
// read before a problem stays in `out`.
bool read(std::string_view text, ReadPatch& out, TextProblem& problem);

// The same, reading the text in place: its first `length` bytes are made the text as read (they only
// shrink; `out` holds views into them, so they must outlive it) instead of a copy in `out`.
bool readInPlace(char* text, size_t length, ReadPatch& out, TextProblem& problem);

} // namespace se::patchtext
