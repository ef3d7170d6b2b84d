// The step bars of a steps module without a widget: the sixteen levels "s1" … "s16" and the pattern
// length "steps" read from the open sound, the bars' rectangles in a view of a given size, what
// assistive technology reads ("x.xx.x…"), and the gesture: a drag up or down on a bar draws its level
// live (one undo step "Steps step N" at the end, for the bar where it began, however far it moves
// sideways); a click, or a wiggle within 4 points, flips the bar between off and full.
//
// Threads: main thread (it reads and edits the editing model).
#pragma once

#include <QRectF>

#include <array>
#include <optional>
#include <string>

namespace vl {

class SynthModel;

class StepBarsModel {
public:
    static constexpr int bars = 16;
    static constexpr double gap = 3;
    static constexpr double corner = 3;
    static constexpr double deadZone = 4;
    static constexpr double levelSteps = 20;
    static constexpr double height = 72;

    StepBarsModel(SynthModel& model, std::string node) : model_(model), node_(std::move(node)) {}

    const std::string& node() const { return node_; }
    // The levels of s1 … s16 (0 for a setting without a value).
    std::array<float, bars> levels() const;
    // "steps" rounded, halves away from zero; 0 without a value.
    int patternLength() const;
    // "x" for a level of 0.5 or more, "." below, for the first (length kept within 1…16) bars.
    std::string accessibilityValue() const;

    // A bar's width in a view `width` wide: (width − 45) / 16, at least 1.
    static double barWidth(double width);
    // The track of bar i and its level's rectangle (empty for a level of 0 or below; at least 3
    // points high otherwise), in a view of the size given.
    static QRectF trackRect(int bar, double width, double height);
    static QRectF levelRect(int bar, float level, double width, double height);
    // The bar under a point x points from the left.
    static int barAt(double x, double width);
    // The level at a height y points from the top: 1 at the top, 0 at the bottom, in steps of 1/20.
    static float levelAt(double y, double height);
    // "s" + (bar + 1), "Steps step " + (bar + 1).
    static std::string setting(int bar);
    static std::string actionName(int bar);

    // The gesture, in the view's coordinates: pressed at `start`, moved to `now`, released.
    void press(double x, double y, double width, double height);
    void move(double x, double y);
    void release();
    // The bar a drag edits; none outside a drag.
    std::optional<int> dragging() const { return dragging_; }

private:
    SynthModel& model_;
    std::string node_;
    std::optional<int> dragging_;
    std::optional<int> pressedBar_;
    double startY_ = 0;
    double height_ = height;
};

} // namespace vl
