// A version of a sound as the undo history keeps it: the same value as the Patch it was made from,
// held in shared, immutable pieces (each module, runs of modules and of links, the macros, the
// metadata, and inside a module its display name, code, plug-in record, plug-in state, face,
// pictures and members), so that a version made from another shares every piece the two have in
// common. A thousand versions that each changed one setting hold the sound about once, and one
// module and a few pointers per version.
//
// Threads: any; a version never changes once made, so versions may be shared between threads.
#pragma once

#include "SynthEngine/patch/Patch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vl {

class PatchVersion {
public:
    // The most modules or links one run holds: a version that changed one module makes its run anew
    // and shares the others.
    static constexpr std::size_t runLength = 32;

    // The version of the sound. With a base, every piece equal to the base's piece in the same place
    // is the base's piece itself; a module is looked for at the same place, then by its id (so that
    // modules added or removed before it do not part it from its earlier version).
    // A sound equal to the base's is the base itself.
    static std::shared_ptr<const PatchVersion>
    make(const Patch& patch, const std::shared_ptr<const PatchVersion>& base = nullptr);

    // The sound again, equal to the patch this version was made from.
    Patch patch() const;
    // The sound's name, which undo replaces by the name the sound has now.
    const std::string& name() const { return name_; }
    // This version under another name, every piece shared.
    std::shared_ptr<const PatchVersion> renamed(std::string name) const;

    // The pieces, made in PatchVersion.cpp.
    struct NodePiece;
    struct GroupPiece;
    struct PluginPiece;
    using NodeRuns = std::vector<std::shared_ptr<const std::vector<std::shared_ptr<const NodePiece>>>>;
    using LinkRuns = std::vector<std::shared_ptr<const std::vector<Patch::Link>>>;

private:
    std::int64_t schemaVersion_ = 1;
    std::string id_;
    std::string name_;
    NodeRuns nodes_;
    LinkRuns links_;
    std::shared_ptr<const Patch::Meta> meta_;
    std::shared_ptr<const std::vector<Patch::Macro>> macros_;
};

} // namespace vl
