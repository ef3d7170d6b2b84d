/*
 * Keeps the reader's place in the manual: a stack of pages, each a section id with an optional
 * query to highlight, plus the current search query. Opening a section or a search result pushes a
 * page and back pops one, while openNext and delayed requests replace the whole stack. Every
 * change goes through pathChanged, which schedules a scroll to the first block matching the
 * highlight and then calls onPathChanged. Titles and snippets become escaped HTML with matched
 * terms wrapped in spans; matching uses FoldedText's folded form, and matches are mapped back to
 * the original characters.
 */
#include "app/manual/ManualNavigation.h"

#include "app/manual/FoldedText.h"

#include <algorithm>

namespace vl {

ManualNavigation::ManualNavigation(const Manual& manual, Clock& clock) : manual_(manual), clock_(clock) {}

bool ManualNavigation::searching() const {
    // The query counts as a search only when Manual::searchWords finds at least one word in it,
    // not merely when it is non-empty.
    return !Manual::searchWords(query_.toStdString()).empty();
}

std::vector<ManualNavigation::PartGroup> ManualNavigation::groupsByPart(const Manual& manual) {
    // Groups keep the order in which each part first appears, and a part that returns after
    // another joins its first group. The section pointers point into manual, which must outlive
    // the groups.
    std::vector<PartGroup> groups;
    for (const Manual::Section& section : manual.sections) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const PartGroup& g) { return g.part == section.part; });
        if (group == groups.end()) group = groups.insert(groups.end(), PartGroup{section.part, {}});
        group->sections.push_back(&section);
    }
    return groups;
}

std::vector<ManualNavigation::Result> ManualNavigation::results() const {
    std::vector<Result> results;
    const std::string query = query_.toStdString();
    // The query itself is the highlight, so every searched word is marked in the title and
    // snippet.
    const std::optional<std::string> highlight = query;
    for (const Manual::SearchHit& hit : manual_.search(query)) {
        Result result;
        result.section = hit.section;
        result.title = markTerms(hit.section->title, highlight);
        // The part is left out when empty or equal to the title, so a section that is its own part
        // shows it only once.
        if (!hit.section->part.empty() && hit.section->part != hit.section->title) result.part = hit.section->part;
        result.snippet = markTerms(hit.snippet, highlight);
        result.snippetText = hit.snippet;
        results.push_back(std::move(result));
    }
    return results;
}

QString ManualNavigation::noResultsText() const {
    return QStringLiteral("No results for \u201C") + query_ + QStringLiteral("\u201D");
}

void ManualNavigation::openSection(const std::string& id) {
    // A section opened directly carries no highlight, so pathChanged schedules no scroll for it.
    path_.push_back(ManualPage{id, std::nullopt});
    pathChanged();
}

void ManualNavigation::openResult(const std::string& id) {
    // The page keeps the query as its highlight, so the section scrolls to its first matching
    // block.
    path_.push_back(ManualPage{id, query_.toStdString()});
    pathChanged();
}

void ManualNavigation::back() {
    // Back on an empty path does nothing and sends no change.
    if (path_.empty()) return;
    path_.pop_back();
    pathChanged();
}

const Manual::Section* ManualNavigation::nextSection(const ManualPage& page) const {
    // Searches by id in manual order. The last section, or an id no section has, gives null.
    for (std::size_t i = 0; i < manual_.sections.size(); ++i)
        if (manual_.sections[i].id == page.section)
            return i + 1 < manual_.sections.size() ? &manual_.sections[i + 1] : nullptr;
    return nullptr;
}

void ManualNavigation::openNext() {
    const ManualPage* page = currentPage();
    if (!page) return;
    // Replaces the whole path with one page rather than pushing, so a back afterwards empties the
    // path.
    if (const Manual::Section* next = nextSection(*page)) setPath({ManualPage{next->id, std::nullopt}});
}

void ManualNavigation::setPath(std::vector<ManualPage> path) {
    path_ = std::move(path);
    pathChanged();
}

std::optional<std::size_t> ManualNavigation::targetBlock(const Manual::Section& section,
                                                         const std::optional<std::string>& highlight) {
    // No highlight, or a highlight without search words, points at no block.
    if (!highlight) return std::nullopt;
    std::vector<QString> words;
    for (const std::string& word : Manual::searchWords(*highlight))
        words.push_back(FoldedText::fold(QString::fromStdString(word)));
    if (words.empty()) return std::nullopt;
    for (std::size_t i = 0; i < section.blocks.size(); ++i) {
        // The first block, in block order, whose folded search text holds any of the words wins,
        // not the block with the most words.
        const FoldedText text(QString::fromStdString(Manual::searchText({section.blocks[i]})));
        for (const QString& word : words)
            if (!word.isEmpty() && text.indexOf(word) >= 0) return i;
    }
    return std::nullopt;
}

void ManualNavigation::open(const ManualRequest& request) {
    // A new request cancels one still waiting, so of two quick requests only the second opens. A
    // request without a section only cancels.
    requestTimer_.cancel();
    if (!request.section) return;
    const ManualPage page{*request.section, request.highlight};
    // The page is copied into the timer's lambda so it outlives this call, and the path becomes
    // that one page.
    requestTimer_ = clock_.singleShot(requestDelay, [this, page] { setPath({page}); });
}

void ManualNavigation::pathChanged() {
    // A scroll still pending for the previous page is cancelled first, so it cannot move the new
    // page.
    scrollTimer_.cancel();
    if (const ManualPage* page = currentPage()) {
        if (const Manual::Section* section = sectionOf(*page)) {
            const std::optional<std::size_t> target = targetBlock(*section, page->highlight);
            // A target of block 0 schedules no scroll; a later block is scrolled to after
            // scrollDelay, and only if the callback is set then.
            if (target && *target > 0) {
                const std::size_t block = *target;
                scrollTimer_ = clock_.singleShot(scrollDelay, [this, block] {
                    if (onScrollToBlock) onScrollToBlock(block);
                });
            }
        }
    }
    // onPathChanged runs at once, before any scheduled scroll fires.
    if (onPathChanged) onPathChanged();
}

std::vector<bool> ManualNavigation::markedUnits(const QString& original, const std::optional<std::string>& highlight) {
    // One flag per UTF-16 unit of the original, the unit QString indexes by.
    std::vector<bool> marked(std::size_t(original.size()), false);
    if (!highlight) return marked;
    const FoldedText text(original);
    for (const std::string& word : Manual::searchWords(*highlight)) {
        const QString folded = FoldedText::fold(QString::fromStdString(word));
        if (folded.isEmpty()) continue;
        // Matches of one word do not overlap, since each search resumes after the last match, but
        // different words may mark the same units. Folded positions are mapped back to original
        // units, and marking stops at the original's size.
        for (qsizetype at = text.indexOf(folded); at >= 0; at = text.indexOf(folded, at + folded.size())) {
            const qsizetype start = text.originalStart(at);
            const qsizetype end = text.originalEnd(at + folded.size());
            for (qsizetype i = start; i < end && i < original.size(); ++i) marked[std::size_t(i)] = true;
        }
    }
    return marked;
}

// Escapes the five characters that matter in HTML text and attributes; every other character
// passes unchanged.
void ManualNavigation::appendEscaped(QString& html, QChar c) {
    switch (c.unicode()) {
    case '<': html += QStringLiteral("&lt;"); break;
    case '>': html += QStringLiteral("&gt;"); break;
    case '&': html += QStringLiteral("&amp;"); break;
    case '"': html += QStringLiteral("&quot;"); break;
    case '\'': html += QStringLiteral("&#39;"); break;
    default: html += c;
    }
}

QString ManualNavigation::markTerms(std::string_view plain, const std::optional<std::string>& highlight) {
    const QString original = QString::fromUtf8(plain.data(), qsizetype(plain.size()));
    const std::vector<bool> marked = markedUnits(original, highlight);
    QString html;
    html.reserve(original.size() + 16);
    bool open = false;
    // A span opens where marked units begin and closes where they end, so each run becomes one
    // span. "Filter cutoff" with highlight "cut" gives "Filter ", then markOpen(), "cut",
    // "</span>off".
    for (qsizetype i = 0; i < original.size(); ++i) {
        const bool mark = marked[std::size_t(i)];
        if (mark != open) {
            html += mark ? markOpen() : QStringLiteral("</span>");
            open = mark;
        }
        appendEscaped(html, original[i]);
    }
    // Closes a mark that runs to the last unit.
    if (open) html += QStringLiteral("</span>");
    return html;
}

} // namespace vl
