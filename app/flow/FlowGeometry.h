// Points, sizes and rectangles of the flow canvas: lengths in canvas points, origin at the top-left
// corner of the drawing, y growing downwards. Plain values compared exactly (no tolerance), so two
// layouts are equal only when every length is.
#pragma once

namespace vl {

struct FlowPoint {
    double x = 0;
    double y = 0;
    bool operator==(const FlowPoint&) const = default;

    FlowPoint offsetBy(double dx, double dy) const { return {x + dx, y + dy}; }
};

struct FlowSize {
    double width = 0;
    double height = 0;
    bool operator==(const FlowSize&) const = default;
};

struct FlowRect {
    double x = 0; // the left edge
    double y = 0; // the top edge
    double width = 0;
    double height = 0;
    bool operator==(const FlowRect&) const = default;

    double minX() const { return x; }
    double midX() const { return x + width * 0.5; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double midY() const { return y + height * 0.5; }
    double maxY() const { return y + height; }
    FlowRect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
};

// An opaque sRGB colour, each channel 0 to 1.
struct FlowColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const FlowColor&) const = default;
};

} // namespace vl
