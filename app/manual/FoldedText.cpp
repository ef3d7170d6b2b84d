#include "app/manual/FoldedText.h"

namespace vl {

namespace {

bool isMark(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The folded form of one character (its code units in `unit`), appended to `out`.
void foldCharacter(QStringView unit, QString& out) {
    if (unit.size() == 1 && unit[0].unicode() < 0x80) {
        const char16_t c = unit[0].unicode();
        out.append(QChar(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c));
        return;
    }
    const QString decomposed = unit.toString().normalized(QString::NormalizationForm_D);
    QString kept;
    for (qsizetype i = 0; i < decomposed.size();) {
        char32_t codePoint = decomposed[i].unicode();
        qsizetype width = 1;
        if (decomposed[i].isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            width = 2;
        }
        if (!isMark(codePoint)) kept.append(QStringView(decomposed).mid(i, width));
        i += width;
    }
    out.append(kept.toCaseFolded());
}

} // namespace

FoldedText::FoldedText(const QString& original) : original_(original) {
    folded_.reserve(original.size());
    starts_.reserve(std::size_t(original.size()) + 1);
    ends_.reserve(std::size_t(original.size()) + 1);
    for (qsizetype i = 0; i < original.size();) {
        const qsizetype width =
            original[i].isHighSurrogate() && i + 1 < original.size() && original[i + 1].isLowSurrogate() ? 2 : 1;
        const qsizetype before = folded_.size();
        foldCharacter(QStringView(original).mid(i, width), folded_);
        for (qsizetype k = before; k < folded_.size(); ++k) {
            starts_.push_back(i);
            ends_.push_back(i + width);
        }
        i += width;
    }
}

QString FoldedText::fold(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        foldCharacter(QStringView(text).mid(i, width), out);
        i += width;
    }
    return out;
}

qsizetype FoldedText::indexOf(const QString& foldedWord, qsizetype from) const {
    if (foldedWord.isEmpty()) return -1;
    return QStringView(folded_).indexOf(QStringView(foldedWord), from, Qt::CaseSensitive);
}

int FoldedText::count(const QString& foldedWord, int limit) const {
    int found = 0;
    qsizetype at = 0;
    while (found < limit) {
        const qsizetype index = indexOf(foldedWord, at);
        if (index < 0) break;
        ++found;
        at = index + foldedWord.size();
    }
    return found;
}

qsizetype FoldedText::originalStart(qsizetype foldedPosition) const {
    if (foldedPosition >= qsizetype(starts_.size())) return original_.size();
    return starts_[std::size_t(foldedPosition)];
}

qsizetype FoldedText::originalEnd(qsizetype foldedEnd) const {
    if (foldedEnd <= 0) return 0;
    if (foldedEnd > qsizetype(ends_.size())) return original_.size();
    return ends_[std::size_t(foldedEnd - 1)];
}

} // namespace vl
