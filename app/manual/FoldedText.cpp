/*
 * Builds the folded copy of a text and a map back to the original, and folds search words the same
 * way, so a search is a plain comparison of UTF-16 units. The constructor writes ASCII one unit
 * for one, with A to Z lowered. It sends every other character through foldCharacter and records a
 * Run for it. fold() uses the same ASCII rule and the same per-character path, so a folded word
 * and a folded text agree. indexOf and count search only the folded copy. originalStart and
 * originalEnd turn a folded position back into the original one, using runBefore's binary search
 * over the runs.
 */
#include "app/manual/FoldedText.h"

#include <algorithm>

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

// A code point above the Basic Multilingual Plane takes two UTF-16 units, written as a surrogate
// pair.
void appendCodePoint(char32_t codePoint, QString& out) {
    if (QChar::requiresSurrogates(codePoint)) {
        out.append(QChar(QChar::highSurrogate(codePoint)));
        out.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        out.append(QChar(char16_t(codePoint)));
    }
}

// The folded form of one code point, appended to `out`: its canonical decomposition followed all
// the way down, combining marks dropped, the rest case folded.
void foldCodePoint(char32_t codePoint, QString& out) {
    // A dropped mark adds no units, so a character can fold to nothing at all.
    if (isMark(codePoint)) return;
    if (QChar::decompositionTag(codePoint) == QChar::Canonical) {
        const QString parts = QChar::decomposition(codePoint);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            char32_t part = parts[i].unicode();
            if (parts[i].isHighSurrogate() && i + 1 < parts.size() && parts[i + 1].isLowSurrogate()) {
                part = QChar::surrogateToUcs4(parts[i], parts[i + 1]);
                ++i;
            }
            // Each part is folded again, so nested canonical decompositions are followed to the
            // bottom; the inequality stops a code point whose decomposition names itself from
            // recursing forever. For example, U+00C9 gives E and U+0301, which fold to "e" and
            // nothing.
            if (part != codePoint) foldCodePoint(part, out);
        }
        return;
    }
    appendCodePoint(QChar::toCaseFolded(codePoint), out);
}

// The folded form of one character (its code units in `unit`), appended to `out`.
void foldCharacter(QStringView unit, QString& out) {
    // This matches the constructor's ASCII rule, so fold() on a search word and the constructor on
    // a text lower letters identically.
    if (unit.size() == 1 && unit[0].unicode() < 0x80) {
        const char16_t c = unit[0].unicode();
        out.append(QChar(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c));
        return;
    }
    const char32_t codePoint = unit.size() == 2 ? QChar::surrogateToUcs4(unit[0], unit[1]) : unit[0].unicode();
    foldCodePoint(codePoint, out);
}

} // namespace

FoldedText::FoldedText(const QString& original) : original_(original) {
    // Most characters are ASCII: those are written in place, the rest through their decomposition.
    const qsizetype size = original.size();
    // The starting size assumes one unit out for each unit in; it is grown below when needed and
    // trimmed at the end.
    folded_.resize(size);
    char16_t* out = reinterpret_cast<char16_t*>(folded_.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(original.constData());
    qsizetype written = 0;
    QString scratch;
    for (qsizetype i = 0; i < size;) {
        const char16_t c = in[i];
        if (c < 0x80) {
            out[written++] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
            ++i;
            continue;
        }
        // A surrogate without its partner is treated as a one-unit character of its own.
        const qsizetype width = QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1]) ? 2 : 1;
        scratch.clear();
        foldCharacter(QStringView(original).mid(i, width), scratch);
        // Room for this character and for the rest of the text written one for one.
        const qsizetype needed = written + scratch.size() + (size - i - width);
        if (needed > folded_.size()) {
            folded_.resize(std::max(folded_.size() + folded_.size() / 2, needed));
            // The resize may reallocate the buffer, so the write pointer is taken again before
            // anything more is written.
            out = reinterpret_cast<char16_t*>(folded_.data());
        }
        std::copy(scratch.constData(), scratch.constData() + scratch.size(), reinterpret_cast<QChar*>(out + written));
        // A run is recorded for every character other than ASCII, even one that folds to one unit
        // or to none (then from equals to).
        runs_.push_back({std::int32_t(written), std::int32_t(written + scratch.size()), std::int32_t(i),
                         std::int32_t(i + width)});
        written += scratch.size();
        i += width;
    }
    // Characters that folded to fewer units leave unused room at the end; the truncate removes it.
    folded_.truncate(written);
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
    // An empty word finds nothing; otherwise count would match it again at the same position until
    // the limit.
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
        // Searching resumes after the whole match, so occurrences never overlap.
        at = index + foldedWord.size();
    }
    return found;
}

const FoldedText::Run* FoldedText::runBefore(qsizetype foldedPosition) const {
    // upper_bound finds the first run starting after the position, so the run before it is the
    // last one starting at or before it.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), foldedPosition,
                                        [](qsizetype position, const Run& run) { return position < run.from; });
    return after == runs_.begin() ? nullptr : &*(after - 1);
}

qsizetype FoldedText::originalStart(qsizetype foldedPosition) const {
    if (foldedPosition >= folded_.size()) return original_.size();
    if (foldedPosition <= 0) return 0;
    const Run* run = runBefore(foldedPosition);
    if (run == nullptr) return foldedPosition;
    // Text "a", U+0301, "b" folds to "ab" with run {1,1,1,2}. Folded 1 then lies past that run, so
    // it maps to 2 + (1 − 1) = 2, the original "b".
    if (foldedPosition < run->to) return run->start;
    return run->end + (foldedPosition - run->to);
}

qsizetype FoldedText::originalEnd(qsizetype foldedEnd) const {
    if (foldedEnd <= 0) return 0;
    if (foldedEnd > folded_.size()) return original_.size();
    // The end of the original character that the unit before foldedEnd came from.
    const qsizetype last = foldedEnd - 1;
    // In the same example, originalEnd(1) looks up unit 0, which lies before every run, and
    // returns 1, so a match on "a" covers the original "a" but not its mark.
    const Run* run = runBefore(last);
    if (run == nullptr) return last + 1;
    if (last < run->to) return run->end;
    return run->end + (last - run->to) + 1;
}

} // namespace vl
