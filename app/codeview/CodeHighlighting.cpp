/*
 * Colours the patch text in a code pane without any widget. codeSpans walks codePattern's matches
 * on one line and gives each match the role of its participating group. codeLineMark and
 * codeModuleTypeColour choose a line's background and the tint of its type word, looking at the
 * module the line defines, and codeModuleTypes supplies the id-to-type map for that tint.
 */
#include "app/codeview/CodeHighlighting.h"

#include "SynthEngine/patch/Patch.h"
#include "app/model/CodeForm.h"
#include "app/rack/ModuleTint.h"

namespace vl {

namespace {

QColor rgba(double red, double green, double blue, double alpha = 1) {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

// Groups 1 to 7 of the pattern and the roles they give, in the order they are looked at.
struct Group {
    int index;
    CodeRole role;
};
// Only one of the seven alternatives takes part in any match; groups 4 and 6 both give number.
constexpr Group groupOrder[] = {
    {1, CodeRole::comment}, {2, CodeRole::string},     {3, CodeRole::arrow},   {4, CodeRole::number},
    {6, CodeRole::number},  {5, CodeRole::moduleType}, {7, CodeRole::section},
};

} // namespace

const QRegularExpression& codePattern() {
    // Alternatives are tried in order at each position. A comment therefore swallows any quotes or
    // numbers after "#", and digits inside quotes stay part of the string. "-1.5 kHz" is one
    // number span, while the lookbehind keeps "v2" or ".5" from starting a number.
    static const QRegularExpression pattern(
        QString::fromUtf8(
            R"re((#.*$)|("[^"]*")|(->|→)|(×\d+)|(\b[A-Z][A-Za-z]*(?=\())|((?<![\w.])[+-]?\d+(?:\.\d+)?(?:\s(?:kHz|Hz|ms|s|ct|oct|st))?\b)|(^\s*(?:notes|effects)\s*$))re"),
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

std::vector<CodeSpan> codeSpans(QStringView line) {
    std::vector<CodeSpan> spans;
    QRegularExpressionMatchIterator matches = codePattern().globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // A match of no characters gives no span.
        if (match.capturedLength(0) == 0) continue;
        for (const Group& group : groupOrder) {
            if (match.capturedStart(group.index) < 0) continue;
            // The span covers the whole match, in UTF-16 units of the line.
            spans.push_back({match.capturedStart(0), match.capturedLength(0), group.role});
            break;
        }
    }
    return spans;
}

CodeLineMark codeLineMark(std::int64_t lineNumber, const QString& line, std::optional<std::int64_t> problemLine,
                          const std::optional<QString>& chosen) {
    // Checked first, so the problem's line wins even when it also defines the chosen module.
    if (problemLine && *problemLine == lineNumber) return CodeLineMark::problem;
    if (chosen) {
        const std::optional<QString> defined = definedModuleName(line);
        if (defined && *defined == *chosen) return CodeLineMark::chosen;
    }
    return CodeLineMark::none;
}

QColor codeModuleTypeColour(const QString& line, const std::map<std::string, std::string>& types) {
    if (const std::optional<QString> defined = definedModuleName(line)) {
        // Ids are looked up as UTF-8 std::string keys.
        if (const auto found = types.find(defined->toStdString()); found != types.end())
            return moduleTint(found->second);
    }
    return CodeColours::moduleType();
}

std::map<std::string, std::string> codeModuleTypes(const Patch& patch) {
    std::map<std::string, std::string> types;
    // emplace leaves an existing key in place, so the first node with a repeated id keeps its
    // type.
    for (const Patch::Node& node : patch.nodes) types.emplace(node.id, node.type);
    return types;
}

namespace CodeColours {
QColor plain() { return rgba(0.93, 0.94, 0.96); }
QColor comment() { return rgba(0.49, 0.51, 0.59); }
QColor string() { return rgba(0.5, 0.85, 0.64); }
QColor arrow() { return rgba(0.56, 0.59, 0.67); }
QColor number() { return rgba(1.0, 0.81, 0.42); }
QColor moduleType() { return rgba(0.55, 0.72, 1.0); }
QColor section() { return rgba(0.77, 0.61, 1.0); }
// The line backgrounds are translucent (22%, 35% for the selection), so the text colours still
// show through.
QColor problemLine() { return rgba(1.0, 0.32, 0.32, 0.22); }
QColor chosenLine() { return rgba(0.24, 0.55, 1.0, 0.22); }
QColor selection() { return rgba(0.24, 0.55, 1.0, 0.35); }
QColor of(CodeRole role) {
    switch (role) {
    case CodeRole::comment: return comment();
    case CodeRole::string: return string();
    case CodeRole::arrow: return arrow();
    case CodeRole::number: return number();
    case CodeRole::moduleType: return moduleType();
    case CodeRole::section: return section();
    }
    // Reached only for a value outside the listed roles.
    return plain();
}
} // namespace CodeColours

} // namespace vl
