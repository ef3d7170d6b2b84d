// Why a scene was refused, and the frame budget a scene is timed against. Plain values; any thread.
#pragma once

#include "app/shader/ShaderValidator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct ShaderError {
    enum class Kind {
        invalid,     // the validator refused the source
        compile,     // the GLSL compiler or linker refused the wrapped text
        tooSlow,     // the test frame took longer than the budget
        gpu,         // the GPU (or the helper that drives it) stopped or refused the test frame
        unavailable, // no OpenGL, or no memory for the test frame
    };
    Kind kind = Kind::compile;
    std::string message; // ready to show

    bool operator==(const ShaderError&) const = default;

    // "invalid", "compile", "tooSlow", "gpu", "unavailable", and back.
    static std::string_view kindName(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);

    // The validator's first five findings, one a line ("line N: message", or the message alone).
    static ShaderError invalid(const std::vector<ShaderValidator::Finding>& findings);
    // "too slow: one frame at W×H took T ms on the GPU; the limit is L ms. …"
    static ShaderError tooSlow(int width, int height, double milliseconds, double limitMilliseconds);
    // The helper that compiles and times scenes gave no answer in time and was stopped.
    static ShaderError stopped(int seconds);

    static constexpr std::string_view glUnavailable = "OpenGL is not available on this computer.";
};

struct ShaderBudget {
    double limitMilliseconds = 8;    // the longest accepted frame
    int width = 1206, height = 2622; // the pixel size of the timed frame
    bool operator==(const ShaderBudget&) const = default;
};

} // namespace vl
