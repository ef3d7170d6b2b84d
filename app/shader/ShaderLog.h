// The GLSL compiler's log read back as diagnostics of the three parts of a wrapped scene, and turned
// into the short text a refused scene shows: its errors by scene line with the line's text, or a hint
// when the error lies in the interface or the wrapper. Reads Mesa's ("0:12(5): error: …"),
// glslang's ("ERROR: 1:12: …") and NVIDIA's ("0(12) : error C1008: …") line forms. Any thread.
#pragma once

#include "app/shader/ShaderSource.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct ShaderDiagnostic {
    ShaderPart part = ShaderPart::scene;
    int line = 0;   // within its part, from 1
    int column = 0; // from 1; 0 when the compiler gives none
    std::string message;
    bool operator==(const ShaderDiagnostic&) const = default;
};

class ShaderLog {
public:
    ShaderLog() = delete;

    static constexpr int maxEntries = 5;

    // The errors of a compile or link log, in order; warnings and other lines are skipped.
    static std::vector<ShaderDiagnostic> errors(std::string_view log);

    // The message of a refused compile: up to five entries, one per line, each
    //   scene:     "line L:C: message" (or "line L: message" without a column), then a newline, four
    //              spaces and the scene's line L trimmed, when the scene has that line;
    //   wrapper:   message + " (scene must be: vec4 scene(vec2 uv, Uniforms u))";
    //   interface: "in the interface: " + message + " (don't redefine helpers such as palette or noise)";
    // or, when no line is an error, "compile error: " + the first non-empty log line cut to 300
    // characters ("unknown error" for an empty log).
    static std::string describe(std::string_view log, std::string_view scene);
};

} // namespace vl
