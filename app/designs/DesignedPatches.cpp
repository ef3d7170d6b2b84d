#include "app/designs/DesignedPatches.h"

namespace vl {

const std::vector<Patch>& designedPatches() {
    static const std::vector<Patch> designed;
    return designed;
}

} // namespace vl
