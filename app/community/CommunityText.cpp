#include "app/community/CommunityText.h"

namespace vl {

namespace {

bool isCommunityTrimmed(char32_t c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool isCommunityBlank(char32_t c) { return c == 0x09 || QChar::category(c) == QChar::Separator_Space; }

// The text without the characters the predicate picks at both ends. The trimmed sets hold no
// characters outside the basic plane, so surrogates are never cut in two.
template <typename Pick>
QString trimCommunityEnds(const QString& text, Pick pick) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && pick(text[begin].unicode())) ++begin;
    while (end > begin && pick(text[end - 1].unicode())) --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString trimCommunityText(const QString& text) { return trimCommunityEnds(text, isCommunityTrimmed); }
QString trimCommunityBlanks(const QString& text) { return trimCommunityEnds(text, isCommunityBlank); }

qsizetype unicodeScalarCount(const QString& text) {
    qsizetype count = 0;
    for (const QChar c : text)
        if (!c.isLowSurrogate()) ++count;
    return count;
}

} // namespace vl
