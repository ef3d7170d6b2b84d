// The visuals window without widgets: the toolbar's title, whether the picture shows the XY screen,
// and the knob of each shader parameter with the actions a drag, a step and the menu take on the
// editing model. Main thread (the model's).
#pragma once

#include "app/rack/KnobDrag.h"
#include "app/visuals/Visual.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace vl {

class SynthModel;

// The title while the picture shows the XY plots of a screen.
inline constexpr std::string_view xyScreenTitle = "XY Plot (from the Screen)";
// The tooltip of the toolbar's menu.
inline constexpr std::string_view chooseVisualHelp = "Choose the visual";

// Whether any part's sound sends an XY plot into a screen (modules of your own flattened).
bool showsXYScreen(std::span<const Patch> parts);
// The XY plots of a patch the screen shows: those whose "visual" output goes into a "screen@1",
// among the first two (XYScreen).
std::size_t xyPlotsOnScreens(const Patch& patch);
// The toolbar's title: the XY title while the screen is shown, else the shader's name.
std::string visualTitle(const Visual& visual, bool xyScreen);

// The knob of parameter `index` of the visual: titled with the parameter's name, at the position of
// its value within its range (0 for an empty range), in the visuals' violet. Its scale is the plain
// 0…1 scale under a neutral setting name, so that every knob reads a percentage of its range whatever
// the parameter is called.
KnobLook visualKnobLook(const Visual& visual, std::size_t index);
// The parameter's value at a knob position: min + position × (max − min).
float visualValueAt(const VisualParam& param, double position);
// The undo action name of a knob: "Visual " and the parameter's name.
std::string visualKnobActionName(const VisualParam& param);
// The undo action name of choosing a built-in: Visual “Name”.
std::string chooseVisualActionName(std::string_view shaderName);

// How many knobs a row of the knobs' panel holds: as many as fit in `room` points (knobs `knobWidth`
// wide, `spacing` apart), spread evenly over the rows that takes (7 knobs with room for 5: rows of 4
// and 3). At least 1 while there are knobs, even without room for one; 0 without knobs.
std::size_t visualKnobColumns(std::size_t count, double knobWidth, double spacing, double room);

// The actions of the window on the model.
struct VisualKnobActions {
    SynthModel& model;

    // A drag starts: the sound becomes the user's own and the visual is remembered.
    void begin() const;
    // During a drag: the value, live (no undo step, no file).
    void change(std::size_t index, double position) const;
    // The drag ends: one undo step and one write when the visual changed, nothing otherwise.
    void end(std::size_t index) const;
    // One step (the keyboard, assistive technology): one undo step.
    void adjust(std::size_t index, double position) const;
    // The toolbar's menu: the built-in with the id, at its defaults, as one undo step.
    void choose(std::string_view builtInID) const;
};

} // namespace vl
