/*
 * Parses GLSL compiler logs in the Mesa, glslang and NVIDIA formats into diagnostics placed in the
 * scene, the wrapper or the interface. errors() tries the three line parsers in turn on each log
 * line. describe() formats up to maxEntries of those diagnostics, quoting the scene's own line
 * where it can. When no diagnostic is found, it falls back to the first non-blank raw log line.
 */
#include "app/shader/ShaderLog.h"

#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vl {

namespace {

// Every piece is kept, so empty text gives one empty line and a trailing newline gives a final
// empty one; any \r is left for the caller to trim.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Reads decimal digits at `at`; advances past them. None when there are none.
std::optional<int> readInt(std::string_view text, std::size_t& at) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // With no number here, or one out of int range, `at` is left unchanged.
    if (error != std::errc() || end == text.data() + at) return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

bool skip(std::string_view text, std::size_t& at, std::string_view expected) {
    if (text.substr(at).starts_with(expected)) {
        at += expected.size();
        return true;
    }
    return false;
}

std::optional<ShaderDiagnostic> located(int compilerLine, int column, std::string_view message) {
    // The compiler counts lines through the whole wrapped text; ShaderSource::place maps that
    // number to the part it falls in and the line within that part.
    const ShaderSource::Place place = ShaderSource::place(compilerLine);
    return ShaderDiagnostic{place.part, place.line, column, std::string(trimSpacesTabsAndReturns(message))};
}

// Mesa: "S:L(C): error: M".
std::optional<ShaderDiagnostic> mesaLine(std::string_view line) {
    std::size_t at = 0;
    if (!readInt(line, at) || !skip(line, at, ":")) return std::nullopt;
    const auto number = readInt(line, at);
    if (!number || !skip(line, at, "(")) return std::nullopt;
    const auto column = readInt(line, at);
    if (!column || !skip(line, at, "): error: ")) return std::nullopt;
    return located(*number, *column, line.substr(at));
}

// glslang: "ERROR: S:L: M", without "compilation terminated" and the count at the end.
std::optional<ShaderDiagnostic> glslangLine(std::string_view line) {
    std::size_t at = 0;
    if (!skip(line, at, "ERROR: ")) return std::nullopt;
    if (!readInt(line, at) || !skip(line, at, ":")) return std::nullopt;
    const auto number = readInt(line, at);
    if (!number || !skip(line, at, ": ")) return std::nullopt;
    const std::string_view message = line.substr(at);
    if (message.find("compilation terminated") != std::string_view::npos) return std::nullopt;
    // glslang gives no column, so 0 is passed and describe() leaves the column out.
    return located(*number, 0, message);
}

// NVIDIA: "S(L) : error CNNNN: M".
std::optional<ShaderDiagnostic> nvidiaLine(std::string_view line) {
    std::size_t at = 0;
    if (!readInt(line, at) || !skip(line, at, "(")) return std::nullopt;
    const auto number = readInt(line, at);
    if (!number || !skip(line, at, ") : error ")) return std::nullopt;
    const std::size_t colon = line.find(": ", at);
    if (colon == std::string_view::npos) return std::nullopt;
    return located(*number, 0, line.substr(colon + 2));
}

} // namespace

std::vector<ShaderDiagnostic> ShaderLog::errors(std::string_view log) {
    std::vector<ShaderDiagnostic> out;
    for (std::string_view line : splitLines(log)) {
        // Carriage returns left by CRLF logs are cut before matching; lines that none of the three
        // formats accepts are ignored.
        line = trimCharacters(line, "\r");
        if (auto d = mesaLine(line)) {
            out.push_back(std::move(*d));
        } else if (auto g = glslangLine(line)) {
            out.push_back(std::move(*g));
        } else if (auto n = nvidiaLine(line)) {
            out.push_back(std::move(*n));
        }
    }
    return out;
}

std::string ShaderLog::describe(std::string_view log, std::string_view scene) {
    const std::vector<std::string_view> sceneLines = splitLines(scene);
    const bool hasMap = ShaderSource::definesMap(scene);
    std::vector<std::string> entries;
    for (const ShaderDiagnostic& d : errors(log)) {
        // Only the first maxEntries diagnostics are described; the rest are dropped.
        if (entries.size() == static_cast<std::size_t>(maxEntries)) break;
        std::string entry;
        switch (d.part) {
        case ShaderPart::scene:
            entry = "line " + std::to_string(d.line);
            if (d.column > 0) entry += ":" + std::to_string(d.column);
            entry += ": " + d.message;
            // A scene without map() whose error names rayMarch or calcNormal gets a hint giving
            // the signature map needs.
            if (!hasMap && (d.message.find("rayMarch") != std::string::npos ||
                            d.message.find("calcNormal") != std::string::npos))
                entry += " (rayMarch and calcNormal need the scene to define float map(vec3 p))";
            if (d.line >= 1 && static_cast<std::size_t>(d.line) <= sceneLines.size())
                entry += "\n    " +
                         std::string(trimSpacesAndTabs(sceneLines[static_cast<std::size_t>(d.line) - 1]));
            break;
        case ShaderPart::wrapper:
            entry = d.message + " (scene must be: vec4 scene(vec2 uv, Uniforms u))";
            break;
        case ShaderPart::interface:
            entry = "in the interface: " + d.message + " (don't redefine helpers such as palette or noise)";
            break;
        }
        entries.push_back(std::move(entry));
    }
    if (!entries.empty()) {
        std::string message = entries[0];
        for (std::size_t i = 1; i < entries.size(); ++i) message += "\n" + entries[i];
        return message;
    }
    // With no recognised diagnostic, the first non-blank raw line, cut to 300 characters, stands
    // for the error.
    for (std::string_view line : splitLines(log)) {
        if (trimSpacesTabsAndReturns(line).empty()) continue;
        return "compile error: " + std::string(line.substr(0, 300));
    }
    return "compile error: unknown error";
}

} // namespace vl
