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
#include <type_traits>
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

// What the reader makes of a text, in little room. A module line is read twice: once to check it,
// and again, from the text, when its node is handed on (forEachNode), so that the record holds
// nothing for it but where its name stands; a module can be written in ten bytes. Names are found by
// where they begin in the text as read, which the record keeps; the ports a wire leaves out are the
// registry's. A link names its nodes by index and its ports by their place in `ports`; links sit in a
// double-ended queue, so that whoever hands them on can let each go as it goes. Not copied or moved:
// the views point into it.
struct ReadPatch {
    struct Link {
        uint32_t fromNode = 0;
        uint32_t fromPort = 0;
        uint32_t toNode = 0;
        uint32_t toPort = 0;
    };
    // A setting a module line gives: its index among its kind's settings, and its value. A node's
    // settings follow each other in the order of its kind's, each at most once (the last one written).
    struct Setting {
        uint32_t index = 0;
        float value = 0;
    };
    // A node as the record gives it back: its name, its kind (never null: implicit modules are built
    // in) and the settings its line gives, valid until the next node is given.
    struct Node {
        std::string_view name;
        const se::graph::ModuleInfo* info = nullptr;
        const Setting* settings = nullptr;
        size_t settingCount = 0;
        std::string_view type() const { return info != nullptr ? std::string_view(info->type) : std::string_view(); }
    };

    ReadPatch() = default;
    ReadPatch(const ReadPatch&) = delete;
    ReadPatch& operator=(const ReadPatch&) = delete;

    std::string text;  // the text as read: without carriage returns, with plain arrows and quotes
                       // (empty when read in place: the caller's text is that text)
    std::string_view read; // the text as read, wherever it is
    std::string title;     // empty when the text has no header
    size_t nodeCount = 0;   // the nodes: those of the module lines in text order, then the implicit ones
    size_t moduleLines = 0; // of them, those of the module lines
    // Where the name of each node begins in the text as read, by index, while the links need them (a
    // text without links keeps none). A name (letters, digits and _) runs to the first byte that can't
    // be in one, which every name in the text is followed by, or to the text's end.
    std::vector<uint64_t> nameAt;
    std::deque<Link> links;
    std::vector<std::string_view> ports; // each port name the links use, once
    std::vector<bool> kindsUsed;         // by place in the registry, whether any node is of that kind

    // The name of the node at `index`, while nameAt holds it.
    std::string_view name(size_t index) const;
};

// Gives each node of a record that read whole, in order, to `each` (a callable taking a
// const ReadPatch::Node& and returning false to stop): the module lines read again from the text,
// then the implicit modules. Returns false when stopped. Any thread.
template <class Each>
bool forEachNode(const ReadPatch& patch, Each&& each);

// Reads a patch text into `out`, which should be empty: the title, then the nodes of the module lines
// in text order followed by the implicit modules the wires name, then the links of the wire lines.
// Returns true when the whole text reads. Returns false with the first problem in `problem`: the
// first faulty module line, or when all module lines are sound, the first faulty wire line; `out` then
// holds what was read before it and is not to be used. Any thread; keeps nothing between calls.
bool read(std::string_view text, ParsedPatch& out, TextProblem& problem);

// The same into the compact record, which should be new: the whole text is read once (its module
// lines again by forEachNode).
bool read(std::string_view text, ReadPatch& out, TextProblem& problem);

// The same, reading the text in place: its first `length` bytes are made the text as read (they only
// shrink; `out` holds views into them, so they must outlive it) instead of a copy in `out`.
bool readInPlace(char* text, size_t length, ReadPatch& out, TextProblem& problem);

// Calls each(node, context) for every node of the record, as forEachNode does.
bool forEachNode(const ReadPatch& patch, bool (*each)(const ReadPatch::Node& node, void* context), void* context);

template <class Each>
bool forEachNode(const ReadPatch& patch, Each&& each) {
    using Callable = std::remove_reference_t<Each>;
    return forEachNode(
        patch, [](const ReadPatch::Node& node, void* context) { return bool((*static_cast<Callable*>(context))(node)); },
        const_cast<void*>(static_cast<const void*>(&each)));
}

} // namespace se::patchtext
