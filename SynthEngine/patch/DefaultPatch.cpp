// The built-in sound: a plain sine voice. The engine defines it (it plays it before anything is
// loaded) and hands it over in line form, so the two cannot drift apart. Other parts of the
// application test sounds for equality with it, so every field, setting values included, is part of
// what it is.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "synthengine.h"

namespace vl {

Patch Patch::defaultPatch() {
    // Built once, under the thread-safe initialisation of a local static; every caller gets a copy.
    static const Patch shared = Vlpl::patchFromLineForm(se_patch_default_line_form(), "init");
    return shared;
}

} // namespace vl
