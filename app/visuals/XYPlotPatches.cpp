#include "app/visuals/XYPlotPatches.h"

namespace vl {

const std::vector<Patch>& xyPlotPatches() {
    static const std::vector<Patch> plots;
    return plots;
}

} // namespace vl
