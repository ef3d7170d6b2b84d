/*
 * Compiles every factory sound design into a patch, in factoryDesigns() order; designedPatches
 * builds that list once, on its first call, and keeps it in a function static.
 */
#include "app/designs/DesignedPatches.h"

#include "app/designs/FactoryDesigns.h"

namespace vl {

std::vector<Patch> compileFactoryDesigns() {
    std::vector<Patch> patches;
    patches.reserve(factoryDesigns().size());
    for (const SoundDesign& design : factoryDesigns()) patches.push_back(design.makePatch());
    return patches;
}

const std::vector<Patch>& designedPatches() {
    static const std::vector<Patch> designed = compileFactoryDesigns();
    return designed;
}

} // namespace vl
