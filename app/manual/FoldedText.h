// A text prepared for searching without regard to letter case or diacritics: every character
// decomposed (NFD), its combining marks dropped and the rest case folded, with a map from each
// folded character back to the original character it came from. Made once per text; finding a word
// is then a plain comparison of UTF-16 units, and a match maps back to whole original characters.
//
// Threads: any; immutable once made.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vl {

class FoldedText {
public:
    FoldedText() = default;
    explicit FoldedText(const QString& original);

    // The folded form of a text (a search word).
    static QString fold(const QString& text);

    const QString& original() const { return original_; }
    const QString& folded() const { return folded_; }

    // The first occurrence of the folded word at or after the folded position `from`; -1 when none.
    qsizetype indexOf(const QString& foldedWord, qsizetype from = 0) const;
    // Non-overlapping occurrences of the folded word, counted up to `limit`.
    int count(const QString& foldedWord, int limit) const;

    // The original position (UTF-16 units) where the folded position's character begins, and the
    // one just after the original character that the folded character before `foldedEnd` came from.
    qsizetype originalStart(qsizetype foldedPosition) const;
    qsizetype originalEnd(qsizetype foldedEnd) const;

private:
    QString original_;
    QString folded_;
    // The folded units that came from a character other than ASCII, in order: units [from, to) of the
    // folded text came from units [start, end) of the original. Between two such runs, and before
    // the first, folded and original units correspond one for one (ASCII folds to one unit).
    struct Run {
        std::int32_t from, to, start, end;
    };
    std::vector<Run> runs_;
    // The run at or before a folded position; null when the position lies before every run.
    const Run* runBefore(qsizetype foldedPosition) const;
};

} // namespace vl
