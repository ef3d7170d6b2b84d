/*
 * Turns an exception from applying patch text into a one-line CodeProblem, and finds which module
 * a line of patch text defines. Error mapping goes by the exception's dynamic type: a reader
 * problem is replaced when any line opens a module-language module, and otherwise keeps its line
 * and that line's trimmed text; a patch refusal prefers its wording for people. The module helpers
 * split the text at line feeds, and moduleNameAt and lineDefining both leave the test of one line
 * to definedModuleName.
 */
#include "app/model/CodeForm.h"

#include "SynthEngine/patch/PatchOperationError.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <algorithm>
#include <cctype>

namespace vl {
namespace {

// Line n (1-based) of the text split at every line feed, empty lines counted; none past the end.
std::optional<std::string_view> lineOf(std::string_view text, std::int64_t n) {
    std::size_t start = 0;
    for (std::int64_t line = 1;; ++line) {
        const std::size_t end = text.find('\n', start);
        // Without a following line feed the line runs to the text's end; an n below 1 never
        // matches, so the scan ends with none.
        if (line == n) return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

// The 1-based number of the first line that opens a module written in the module language: "module"
// at the margin, a blank, then a name ("module Phasor"); none when no line does.
std::optional<std::int64_t> moduleLanguageLine(std::string_view text) {
    constexpr std::string_view opener = "module ";
    std::int64_t number = 1;
    // The <= bound also checks a last line after a final feed; min keeps end at the size when no
    // feed follows, and start then passes the size and stops the loop.
    for (std::size_t start = 0; start <= text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.starts_with(opener)) {
            const std::string_view rest = trimSpacesAndTabs(line.substr(opener.size()));
            // The name must start with a letter or underscore, so "module 3" or a bare "module "
            // is not counted.
            if (!rest.empty() && (std::isalpha(static_cast<unsigned char>(rest.front())) != 0 || rest.front() == '_'))
                return number;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

CodeProblem CodeProblem::from(const std::exception& error, std::string_view text) {
    if (const auto* problem = dynamic_cast<const Vlpl::Problem*>(&error)) {
        // The reader knows only modules of the sound ("name = Module(…)"); a module written in the
        // module language gets the plain word that sounds cannot play one.
        if (const auto line = moduleLanguageLine(text)) {
            const auto shown = lineOf(text, *line);
            return {line, shown ? std::optional<std::string>(std::string(trimSpacesAndTabs(*shown))) : std::nullopt,
                    std::string(moduleLanguageMessage)};
        }
        CodeProblem result{std::nullopt, std::nullopt, problem->message};
        if (problem->line >= 1) {
            result.line = problem->line;
            if (const auto line = lineOf(text, problem->line)) result.lineText = std::string(trimSpacesAndTabs(*line));
        }
        return result;
    }
    if (const auto* refusal = dynamic_cast<const PatchOperationError*>(&error))
        return {std::nullopt, std::nullopt, refusal->forPeople ? *refusal->forPeople : refusal->message};
    return {std::nullopt, std::nullopt, error.what()};
}

std::string CodeProblem::text() const {
    if (!line) return message;
    if (lineText && !lineText->empty())
        return "Line " + std::to_string(*line) + " \u00B7 " + *lineText + ": " + message;
    return "Line " + std::to_string(*line) + ": " + message;
}

std::optional<QString> definedModuleName(const QString& line) {
    qsizetype at = 0;
    while (at < line.size() && line[at] == u' ') ++at;
    const QStringView rest = QStringView(line).mid(at);
    const qsizetype equals = rest.indexOf(u'=');
    // A comment line is refused only when "#" is its first character after the spaces; a "#" later
    // in the name fails the character check below.
    if (equals < 0 || rest.startsWith(u'#')) return std::nullopt;
    QString name = trimSpacesAndTabs(rest.left(equals).toString());
    if (name.isEmpty()) return std::nullopt;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A character above U+FFFF takes two units, so it is combined from its surrogate pair and
        // the index skips the low half; such a letter still counts as one letter.
        const char32_t c = name[i].isHighSurrogate() && i + 1 < name.size()
                               ? QChar::surrogateToUcs4(name[i], name[i + 1])
                               : char32_t(name[i].unicode());
        if (c > 0xFFFF) ++i;
        if (c != U'_' && !QChar::isLetterOrNumber(c)) return std::nullopt;
    }
    qsizetype after = equals + 1;
    while (after < rest.size() && rest[after] == u' ') ++after;
    if (after >= rest.size()) return std::nullopt;
    const char32_t first = rest[after].isHighSurrogate() && after + 1 < rest.size()
                               ? QChar::surrogateToUcs4(rest[after], rest[after + 1])
                               : char32_t(rest[after].unicode());
    // The assigned value must begin with an upper-case letter, so "x = 0.5" and "x = osc" give
    // none.
    if (!QChar::isUpper(first)) return std::nullopt;
    return name;
}

std::optional<QString> moduleNameAt(std::int64_t position, const QString& text) {
    const qsizetype at = qsizetype(std::clamp<std::int64_t>(position, 0, text.size()));
    // The line is found by searching back for a feed from just before the position, so a position
    // on a feed belongs to the line that feed ends: in "a\nb", position 1 gives "a" and position 2
    // gives "b".
    const qsizetype start = at == 0 ? 0 : text.lastIndexOf(u'\n', at - 1) + 1;
    qsizetype end = text.indexOf(u'\n', at);
    if (end < 0) end = text.size();
    return definedModuleName(text.mid(start, end - start));
}

std::optional<TextRange> lineDefining(const QString& name, const QString& text) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        // The returned range leaves out the line feed; the empty line after a trailing feed is
        // never scanned, because the loop stops at the text's size.
        if (definedModuleName(text.mid(start, end - start)) == name) return TextRange{start, end - start};
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace vl
