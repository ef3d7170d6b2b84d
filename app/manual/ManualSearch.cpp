// Search over the manual's sections and the lookup of a module type's chapter and of the module
// appendix (Manual.h). Comparisons ignore letter case and diacritics through the sections' folded
// texts, made when the manual was read.
#include "app/manual/FoldedText.h"
#include "app/manual/Manual.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>

namespace vl {

namespace {

constexpr int titleScore = 10;
constexpr int textCountLimit = 9;
constexpr int snippetBefore = 50;
constexpr int snippetAfter = 110;
constexpr int snippetWithoutWord = 140;

const QString ellipsis = QStringLiteral("\u2026");

std::vector<QString> foldedWords(const std::vector<std::string>& words) {
    std::vector<QString> folded;
    folded.reserve(words.size());
    for (const std::string& word : words) folded.push_back(FoldedText::fold(QString::fromStdString(word)));
    return folded;
}

// Grapheme clusters of a stretch of a text: the finder runs over a window around the place it is
// asked about, widened until the count asked for fits, so that a long section is not analysed whole
// for every snippet.
class Graphemes {
public:
    explicit Graphemes(const QString& text) : text_(text) {}

    // The position `count` grapheme clusters before (negative) or after `from`, stopping at the ends.
    qsizetype move(qsizetype from, int count) {
        // A cluster is rarely longer than a few units: start with eight a cluster, then widen.
        for (qsizetype reach = 8 * (qsizetype(std::abs(count)) + 1);; reach *= 4) {
            const qsizetype windowStart = count < 0 ? std::max<qsizetype>(0, from - reach) : from;
            const qsizetype windowEnd = count < 0 ? from : std::min(text_.size(), from + reach);
            // Start the window at a boundary of the whole text: back past combining marks and the
            // second half of a surrogate pair.
            qsizetype start = windowStart;
            while (start > 0 && start < text_.size() && (text_[start].isLowSurrogate() || text_[start].isMark()))
                --start;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text_).mid(start, windowEnd - start).toString());
            finder.setPosition(from - start);
            qsizetype at = from;
            int moved = 0;
            for (; moved < std::abs(count); ++moved) {
                const qsizetype next = count < 0 ? finder.toPreviousBoundary() : finder.toNextBoundary();
                if (next < 0) break;
                at = start + next;
            }
            const bool reachedTextEnd = count < 0 ? start == 0 : windowEnd == text_.size();
            // The last boundary of a window that stops short of the text's end is not final.
            const bool complete = moved == std::abs(count) && (count < 0 || at < windowEnd || reachedTextEnd);
            if (complete || reachedTextEnd) return at;
        }
    }

private:
    const QString& text_;
};

QString cleaned(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00b7); };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && strip(text[first])) ++first;
    while (last > first && strip(text[last - 1])) --last;
    return text.mid(first, last - first);
}

std::string snippetOf(const FoldedText& text, const std::vector<QString>& words) {
    const QString& original = text.original();
    Graphemes finder(original);
    for (const QString& word : words) {
        const qsizetype index = text.indexOf(word);
        if (index < 0) continue;
        const qsizetype occurrenceStart = text.originalStart(index);
        const qsizetype occurrenceEnd = text.originalEnd(index + word.size());
        qsizetype start = finder.move(occurrenceStart, -snippetBefore);
        qsizetype end = finder.move(occurrenceEnd, snippetAfter);
        if (start != 0) {
            for (qsizetype i = start; i < occurrenceStart; ++i)
                if (original[i].isSpace()) {
                    start = i + 1;
                    break;
                }
        }
        if (end != original.size()) {
            for (qsizetype i = end - 1; i >= occurrenceEnd; --i)
                if (original[i].isSpace()) {
                    end = i;
                    break;
                }
        }
        QString snippet = cleaned(original.mid(start, end - start));
        if (start != 0) snippet.prepend(ellipsis);
        if (end != original.size()) snippet.append(ellipsis);
        return snippet.toStdString();
    }
    const qsizetype end = finder.move(0, snippetWithoutWord);
    QString head = original.left(end);
    head.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return head.toStdString();
}

std::optional<int> scoreOf(const Manual::Section& section, const std::vector<QString>& words) {
    int score = 0;
    for (const QString& word : words) {
        const bool inTitle = section.foldedTitle->indexOf(word) >= 0;
        const int inText = section.foldedText->count(word, textCountLimit);
        if (!inTitle && inText == 0) return std::nullopt;
        score += (inTitle ? titleScore : 0) + inText;
    }
    return score;
}

} // namespace

std::vector<std::string> Manual::searchWords(std::string_view query) {
    std::vector<std::string> words;
    const QString text = QString::fromUtf8(query.data(), qsizetype(query.size()));
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && start >= 0) {
            words.push_back(text.mid(start, i - start).toStdString());
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

std::optional<int> Manual::score(const Section& section, const std::vector<std::string>& words) {
    if (words.empty() || !section.foldedTitle || !section.foldedText) return std::nullopt;
    return scoreOf(section, foldedWords(words));
}

std::vector<Manual::SearchHit> Manual::search(std::string_view query) const {
    const std::vector<std::string> words = searchWords(query);
    if (words.empty()) return {};
    const std::vector<QString> folded = foldedWords(words);
    struct Scored {
        int score;
        std::size_t index;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (const std::optional<int> score = scoreOf(sections[i], folded)) scored.push_back({*score, i});
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<SearchHit> hits;
    hits.reserve(scored.size());
    for (const Scored& entry : scored) {
        const Section& section = sections[entry.index];
        hits.push_back({&section, snippetOf(*section.foldedText, folded)});
    }
    return hits;
}

std::string Manual::snippet(std::string_view text, const std::vector<std::string>& words) {
    const FoldedText folded(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return snippetOf(folded, foldedWords(words));
}

const Manual::Section* Manual::chapterSection(std::string_view moduleType) const {
    const std::optional<int> chapter = chapterOf(moduleType);
    if (!chapter) return nullptr;
    const std::string prefix = chapterPrefix(*chapter);
    for (const Section& section : sections)
        if (section.title.starts_with(prefix)) return &section;
    return nullptr;
}

const Manual::Section* Manual::appendixSection() const {
    for (const Section& section : sections)
        if (section.part.starts_with("Appendix B")) return &section;
    return nullptr;
}

const Manual::Section* Manual::section(std::string_view id) const {
    for (const Section& section : sections)
        if (section.id == id) return &section;
    return nullptr;
}

} // namespace vl
