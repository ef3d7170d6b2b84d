/*
 * Maps error kinds to and from their names, and builds the ready-to-show messages for refused
 * sources, slow frames and stopped helpers.
 */
#include "app/shader/ShaderError.h"

#include <array>
#include <cstdio>

namespace vl {

namespace {

// The names must stay in the order of ShaderError::Kind, since both lookups go by the enumerator's
// index.
constexpr std::array<std::string_view, 5> kindNames{"invalid", "compile", "tooSlow", "gpu", "unavailable"};

} // namespace

std::string_view ShaderError::kindName(Kind kind) {
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<ShaderError::Kind> ShaderError::kindNamed(std::string_view name) {
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == name) return static_cast<Kind>(i);
    return std::nullopt;
}

ShaderError ShaderError::invalid(const std::vector<ShaderValidator::Finding>& findings) {
    std::string message;
    // Up to five findings are joined by newlines with none trailing; no findings gives an empty
    // message.
    for (std::size_t i = 0; i < findings.size() && i < 5; ++i) {
        if (i > 0) message += "\n";
        message += findings[i].text();
    }
    return {Kind::invalid, message};
}

ShaderError ShaderError::tooSlow(int width, int height, double milliseconds, double limitMilliseconds) {
    char text[400];
    // The times are rounded: 12.34 ms against 8 reads "took 12.3 ms … the limit is 8 ms"; snprintf
    // cuts the text to the 400-byte buffer.
    std::snprintf(
        text, sizeof text,
        "too slow: one frame at %d×%d took %.1f ms on the GPU; the limit is %.0f ms. Use fewer ray-march "
        "steps, fewer fbm octaves or fewer loop iterations.",
        width, height, milliseconds, limitMilliseconds);
    return {Kind::tooSlow, text};
}

ShaderError ShaderError::stopped(int seconds) {
    return {Kind::gpu, "the GPU stopped the shader (no answer within " + std::to_string(seconds) +
                           " s); it is probably far too heavy"};
}

} // namespace vl
