#include "platform/foundation/TextUtilities.h"

#include <QString>

namespace vl {

namespace {

// The text without the characters the predicate picks at both ends. Neither set holds a character
// outside the basic plane, so a surrogate pair is never cut in two.
template <typename Pick>
QString trimEnds(const QString& text, Pick pick) {
    qsizetype first = 0, end = text.size();
    while (first < end && pick(text[first])) ++first;
    while (end > first && pick(text[end - 1])) --end;
    return text.mid(first, end - first);
}

} // namespace

std::string toLowerUnicode(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toLower().toStdString();
}

QString trimSpacesAndTabs(const QString& text) {
    return trimEnds(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

QString trimSpaceSeparatorsAndTabs(const QString& text) {
    return trimEnds(text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

} // namespace vl
