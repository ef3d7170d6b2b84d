// How the patch text is coloured in the code pane, without a widget: the one pattern that finds the
// pieces of a line (comments, quoted strings, arrows, "×" counts, module types, numbers with their
// units, section lines), the role of each piece, the colours and backgrounds of the code pane, and
// which mark a line wears (the problem's line or the chosen module's line). CodeTextView paints with
// it. Pure functions over the text; any thread once codePattern() has been made (it is made on first
// use, thread-safely).
#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vl {

struct Patch;

// What a piece of a line is, and so how it is drawn.
enum class CodeRole {
    comment,    // "#" to the line's end: the comment colour, italic
    string,     // a double-quoted string
    arrow,      // "->" or "→"
    number,     // a number with its unit ("-1.5 kHz"), or a count ("×3")
    moduleType, // a capitalised word directly before "(": the module's family tint, semibold
    section,    // a line holding only "notes" or "effects": semibold
};

// One coloured piece of a line, in UTF-16 units of the line.
struct CodeSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    CodeRole role = CodeRole::comment;
    bool operator==(const CodeSpan&) const = default;
};

// The mark behind a whole line.
enum class CodeLineMark { none, problem, chosen };

// The pattern of the pieces, compiled once with "^" and "$" at every line's ends and Unicode
// properties for \d, \w, \s and \b.
const QRegularExpression& codePattern();

// The pieces of one line (without its line break), in order. Each match of the pattern is one piece,
// styled by the first of its groups that took part.
std::vector<CodeSpan> codeSpans(QStringView line);

// The mark of a line numbered from 1: the problem's line wins over the line that defines the chosen
// module; none otherwise.
CodeLineMark codeLineMark(std::int64_t lineNumber, const QString& line, std::optional<std::int64_t> problemLine,
                          const std::optional<QString>& chosen);

// The colour of a module type word on a line: the family tint of the type of the module the line
// defines when `types` (module id → type id) knows it, else the plain module-type blue.
QColor codeModuleTypeColour(const QString& line, const std::map<std::string, std::string>& types);

// Module id → type id for every top-level module of a sound: what the view tints type words with.
std::map<std::string, std::string> codeModuleTypes(const Patch& patch);

namespace CodeColours {
QColor plain();            // every character first
QColor comment();
QColor string();
QColor arrow();
QColor number();
QColor moduleType();       // a type word whose module's type is not known
QColor section();
QColor problemLine();      // behind the problem's line
QColor chosenLine();       // behind the chosen module's line
QColor selection();        // behind selected text
QColor of(CodeRole role);  // the colour of a role (moduleType: the plain blue)
} // namespace CodeColours

} // namespace vl
