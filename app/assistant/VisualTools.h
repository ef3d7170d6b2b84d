// The visual skill's four tools as the language model session offers them: writeShader,
// describeVisual and setVisualKnob over one workshop, and bindVisualKnob over the editing model;
// their names, descriptions and argument schemas. Main thread.
#pragma once

#include "SynthAI/LanguageModelSession.h"
#include "app/assistant/ShaderWorkshop.h"
#include "app/shader/ShaderError.h"

#include <memory>
#include <vector>

namespace vl {

struct VisualToolSet {
    std::shared_ptr<ShaderWorkshop> workshop; // tries counted for this request
    std::vector<Tool> tools;                  // writeShader, describeVisual, setVisualKnob, bindVisualKnob
};

// A new workshop (no tries used) over the model and the timer, and the four tools.
VisualToolSet visualTools(SynthModel& model, ShaderTimer timer);

// The frame budget of the primary screen: 8 ms at its pixel size, the smaller side as the width
// (portrait); without a screen, 8 ms at 1206 × 2622. The compiler calibrates the limit on a software
// renderer as for any budget.
ShaderBudget mainScreenShaderBudget();
// The same for a screen of that size in points and device pixel ratio.
ShaderBudget shaderBudgetForScreen(double width, double height, double pixelRatio);

} // namespace vl
