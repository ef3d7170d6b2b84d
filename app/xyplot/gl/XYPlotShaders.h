// The GLSL of the XY plot's shader functions, by name: the vertex functions "xyBeamVertex",
// "xyScreenVertex" and "xyPaintVertex"; the fragment functions "xyBeamMono", "xyBeamColour", "xyDecay",
// "xyDown", "xyUp", "xyExposure", "xyTone", "xyPaintFragment", "xyComposite", "xyFeedback" and
// "xyPresent". ("xyUpsample" runs on the CPU: xyUpsample in XYFramePlan.h.) Any thread.
#pragma once

#include <string_view>

namespace vl {

// The stage's source; empty for a name it does not know.
std::string_view xyShaderSource(std::string_view function);
// Whether the function is a vertex stage.
bool xyIsVertexFunction(std::string_view function);

} // namespace vl
