// A declarative factory sound: what the song tools read of a sound design. A design has a slug that
// names it in files ("kick-808"), a name for people, a kind, possibly its own chain of note-making
// modules (a generator, so that its patch plays by itself), and compiles into a patch whose id is
// "factory." followed by the slug. The designs implement it; callers only read. Any thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/values/PatchKind.h"

#include <string>

namespace vl {

class SoundDesign {
public:
    virtual ~SoundDesign() = default;

    virtual std::string slug() const = 0;
    virtual std::string name() const = 0;
    virtual PatchKind kind() const = 0;
    // Whether the design brings its own generator of notes.
    virtual bool hasGenerator() const = 0;
    // The design compiled into a patch; never fails.
    virtual Patch makePatch() const = 0;
};

} // namespace vl
