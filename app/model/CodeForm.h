// The patch text as the code pane sees it: the one-line report of a text that cannot be applied
// (CodeProblem), and the small functions that relate lines of the text to the modules they define.
// Applying a text is SynthModel::applyCode (SynthModelCode.cpp). Positions and ranges count UTF-16
// units, as the text view's QString does. Plain values and free functions; any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace vl {

// What the code pane says to a text that holds a module written in the module language ("module
// Phasor" … "end"): sounds play only the modules of the catalogue and modules of your own.
inline constexpr std::string_view moduleLanguageMessage =
    "Sounds can't play modules written in the module language. To make a module of your own, select "
    "modules in the flow graph and choose Edit \u25B8 Make Module\u2026";

// Why an applied text was refused, as the code pane shows it on one line.
struct CodeProblem {
    // The problem's 1-based line in the text; none when it is not tied to a line.
    std::optional<std::int64_t> line;
    // That line of the text trimmed of spaces and tabs; none without a line or past the text's end.
    std::optional<std::string> lineText;
    // The reason, as the text reader or the check of the patch worded it.
    std::string message;

    // The report of an error thrown by SynthModel::applyCode for the text that was applied: a
    // Vlpl::Problem keeps its line (none below 1) and message, unless the text holds a module written
    // in the module language (its first such line and moduleLanguageMessage); a PatchOperationError gives its
    // sentence for people, else its message; any other error its what().
    static CodeProblem from(const std::exception& error, std::string_view text);

    // "Line 3 · osc = Oscilator(): Unknown module type", "Line 3: …" without (or with an empty) line
    // text, the message alone without a line.
    std::string text() const;

    bool operator==(const CodeProblem&) const = default;
};

// The name of the module one line of patch text defines: a name of letters, numbers (any script)
// and "_", after leading spaces, assigned with "=" a call of a type that begins with an upper-case
// letter ("osc = Oscillator(shape: 2)" gives "osc"). None for wires, comments and anything else.
std::optional<QString> definedModuleName(const QString& line);

// The module defined by the line that holds the position (past the end counts as the end).
std::optional<QString> moduleNameAt(std::int64_t position, const QString& text);

// Where a line range starts and how many units it spans (its line break excluded).
struct TextRange {
    std::int64_t start = 0;
    std::int64_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// The range of the first line that defines the module name; none in an empty text or without one.
std::optional<TextRange> lineDefining(const QString& name, const QString& text);

} // namespace vl
