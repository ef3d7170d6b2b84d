/*
 * Scales the level heights to the area, keeping fixed minimums.
 */
#include "app/shell/OpenLevels.h"

#include <algorithm>

namespace vl {

LevelHeights levelHeights(double areaHeight) {
    // Example: H 400 gives 220 and 260, because both floors apply; H 1000 gives 450 and 500.
    return {std::max(0.45 * areaHeight, 220.0), std::max(0.5 * areaHeight, 260.0)};
}

} // namespace vl
