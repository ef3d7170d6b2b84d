// What one XY plot draws in one frame: the node's new points, whether they carry on from the last
// frame's, the display settings read with them and the engine's rate. A plain value.
#pragma once

#include "app/visuals/XYSettings.h"

#include <array>
#include <string>
#include <vector>

namespace vl {

struct XYFrame {
    using Point = std::array<float, 4>; // x, y, z, beam brightness

    std::string node;           // the id of the "xyplot@1" node
    std::vector<Point> samples; // oldest first
    bool continuous = false;    // the first sample directly follows the previous frame's last
    XYSettings settings;
    double sampleRate = 48000;

    // A frame without points: the node, not continuous, the default settings and the rate.
    static XYFrame empty(std::string node, double sampleRate) {
        XYFrame frame;
        frame.node = std::move(node);
        frame.sampleRate = sampleRate;
        return frame;
    }
};

} // namespace vl
