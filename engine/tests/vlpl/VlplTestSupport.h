// Helpers of the module-language tests: a text read the way the entry points read it, its first problem
// as "line: message", one line's tokens and values printed compactly, and the default sound's text.
#pragma once

#include "vlpl/CheckModules.h"
#include "vlpl/ExprPrinter.h"
#include "vlpl/ExpressionParser.h"
#include "vlpl/Lexer.h"
#include "vlpl/LineParser.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vlpl_test {

using namespace se::dsp_level;

// The quotes messages put around a token or name they quote.
inline const std::string lq = "\xE2\x80\x9C"; // “
inline const std::string rq = "\xE2\x80\x9D"; // ”

// A module text, and optionally a patch text, as checkModules reads them.
struct Checked {
    bool ok = false;
    std::vector<Module> modules;
    ModulePatch patch;
    Problem problem;
    bool inPatch = false;

    // "ok", or the first problem as "line: message".
    std::string outcome() const { return ok ? "ok" : std::to_string(problem.line) + ": " + problem.message; }
    const Module& module(size_t i = 0) const { return modules.at(i); }
};

inline Checked check(std::string_view moduleText, std::optional<std::string_view> patchText = std::nullopt) {
    Checked c;
    c.ok = checkModules(moduleText, patchText, c.modules, c.patch, c.problem, c.inPatch);
    return c;
}

// The patch text of the default sound, from the tests' data.
inline std::string defaultSound() {
    std::ifstream file(VL_ENGINE_TEST_DATA "/default-sound.vlpl");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The body lines joined into "module M", the lines and "end": body line k is line k + 1 of the text.
inline std::string moduleOf(std::string_view body) {
    return "module M\n" + std::string(body) + "\nend\n";
}

inline std::string numberText(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A cursor over one tokenized line (line 7), or an empty cursor with the tokenizer's problem.
inline LineParser cursorOver(std::string_view line) {
    LineParser p;
    p.load(line, 7);
    return p;
}

// The value a line holds, as an S-expression, or "line: message"; then the tokens left over, if any.
inline std::string valueOf(std::string_view line) {
    LineParser p = cursorOver(line);
    const ExprPtr value = parseValue(p);
    const Problem& scanned = p.scanProblem();
    if (!scanned.message.empty()) return std::to_string(scanned.line) + ": " + scanned.message;
    if (!value) return std::to_string(p.problem.line) + ": " + p.problem.message;
    std::string text = toSExpression(*value);
    if (p.current().kind != Token::Kind::end) text += " | " + p.current().text;
    return text;
}

} // namespace vlpl_test
