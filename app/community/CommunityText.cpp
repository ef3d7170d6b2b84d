#include "app/community/CommunityText.h"

namespace vl {

namespace {

bool isCommunityTrimmed(char32_t c) {
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

} // namespace

QString trimCommunityText(const QString& text) {
    // The trimmed set holds no characters outside the basic plane, so surrogates are never cut in two.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isCommunityTrimmed(text[begin].unicode())) ++begin;
    while (end > begin && isCommunityTrimmed(text[end - 1].unicode())) --end;
    return text.mid(begin, end - begin);
}

qsizetype unicodeScalarCount(const QString& text) {
    qsizetype count = 0;
    for (const QChar c : text)
        if (!c.isLowSurrogate()) ++count;
    return count;
}

} // namespace vl
