// The wire lines of one part of the patch text: which links the part writes, when a port is left out,
// and how stereo pairs, repeated links, chains of modules, fan-in and fan-out are written.
//
//   voice -> osc -> amp -> out      chains ending at out or master come first
//   env -> amp.gain, filt.env       fan-out: one source, several destinations
//   lfo1, lfo2 -> amp.gain2         fan-in: several sources, one destination
//   osc -> mix ×3                   a link that occurs three times
//   voices -> fx -> master          left -> left stands for the right -> right twin as well
//
// Every line reads back into the links it stands for, with two exceptions the format accepts: a bare
// left -> left link between stereo kinds reads back with its right -> right twin even when the patch
// had none, and the links of a note input the writer leaves out are not written. Any thread.
#pragma once

#include "patchtext/ParsedPatch.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace se::patchtext {

// The hash of a module name, searchable by view.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
// A set of module names, searchable by view, in constant time however many modules there are.
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// The first node of each name, for lookups by name. The patch must outlive the index and keep its nodes.
class NodeIndex {
public:
    explicit NodeIndex(const ParsedPatch& patch);

    // The first node of the patch with exactly this name, or null.
    const ParsedNode* find(std::string_view name) const;

private:
    std::unordered_map<std::string_view, const ParsedNode*> first_;
};

// The wire lines of a part, each without its line end, in the order they are written. `written` holds
// the name of every module that has a module line anywhere in the text; `sources` the names of this
// part's modules that are the source of at least one link. Does not change the patch.
std::vector<std::string> writeWires(const ParsedPatch& patch, const NameSet& written, const NameSet& sources);
// The same with the patch's index, which the writer builds once for all its parts.
std::vector<std::string> writeWires(const ParsedPatch& patch, const NodeIndex& nodes, const NameSet& written,
                                    const NameSet& sources);

// The source end of a link as written: the module alone when the port is its kind's first output,
// else module.port (also for a module that is missing or has no registry entry).
std::string sourceText(const ParsedPatch& patch, const ParsedLink& link);
// The destination end of a link as written: the module alone when the port is its kind's first input.
std::string targetText(const ParsedPatch& patch, const ParsedLink& link);

// True when the source (destination) end is written as the module alone.
bool sourceIsBare(const ParsedPatch& patch, const ParsedLink& link);
bool targetIsBare(const ParsedPatch& patch, const ParsedLink& link);

} // namespace se::patchtext
