// The manual window without widgets: the root list (the sections grouped by part, or the results of
// the search typed so far with the searched words marked), the path of pages above it, the block a
// page scrolls to, the link to the following section, and opening at a request from the application.
//
// Waits run on a clock: a request opens its section 0.3 s after it arrives, and a page opened for
// words scrolls to the first block holding one of them 0.35 s after it is shown (not when that is the
// first block). A newer request, or another page shown, cancels what waits.
//
// Threads: main thread.
#pragma once

#include "app/manual/Manual.h"
#include "app/manual/ManualRequest.h"
#include "platform/foundation/Clock.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class ManualNavigation {
public:
    static constexpr Clock::Duration requestDelay = std::chrono::milliseconds(300);
    static constexpr Clock::Duration scrollDelay = std::chrono::milliseconds(350);

    struct PartGroup {
        std::string part; // may be empty
        std::vector<const Manual::Section*> sections;
    };
    struct Result {
        const Manual::Section* section = nullptr;
        QString title;                // HTML: escaped, the words marked
        std::optional<std::string> part; // only when not empty and not the title
        QString snippet;              // HTML: escaped, the words marked
        std::string snippetText;      // the snippet as plain text
    };

    // The manual must outlive the navigation.
    explicit ManualNavigation(const Manual& manual, Clock& clock = Clock::current());

    const Manual& manual() const { return manual_; }

    // ---- The root list --------------------------------------------------------------------------
    const QString& query() const { return query_; }
    void setQuery(const QString& query) { query_ = query; }
    // Whether the query holds a word (white space alone does not count).
    bool searching() const;
    // The part labels in order of first appearance, each with all its sections in manual order.
    static std::vector<PartGroup> groupsByPart(const Manual& manual);
    // The hits of the query, best first.
    std::vector<Result> results() const;
    // The text that stands in for an empty result list: "No results for “query”".
    QString noResultsText() const;

    // ---- Pages ----------------------------------------------------------------------------------
    const std::vector<ManualPage>& path() const { return path_; }
    // The page shown: the last of the path; none at the root.
    const ManualPage* currentPage() const { return path_.empty() ? nullptr : &path_.back(); }
    // The section of a page; none for an id the manual does not hold.
    const Manual::Section* sectionOf(const ManualPage& page) const { return manual_.section(page.section); }
    // A section row: its page without words to mark.
    void openSection(const std::string& id);
    // A result row: its page marking the query as typed.
    void openResult(const std::string& id);
    // Back: the last page goes. Nothing at the root.
    void back();
    // The section after a page's; none for the last section or an unknown one.
    const Manual::Section* nextSection(const ManualPage& page) const;
    // The next link: the path becomes the following section alone.
    void openNext();
    // The path becomes these pages.
    void setPath(std::vector<ManualPage> path);

    // The index of the first block holding a word of the highlight (without regard to case and
    // diacritics); none without words or without such a block.
    static std::optional<std::size_t> targetBlock(const Manual::Section& section,
                                                  const std::optional<std::string>& highlight);

    // ---- Requests -------------------------------------------------------------------------------
    // Opens the request's section after requestDelay, replacing the path; a request without a
    // section only cancels the one waiting.
    void open(const ManualRequest& request);

    // Told when the path changed (after a request's wait too).
    std::function<void()> onPathChanged;
    // Told, scrollDelay after a page opened for words was shown, the block to scroll to.
    std::function<void(std::size_t)> onScrollToBlock;

    // ---- Marking --------------------------------------------------------------------------------
    // The plain text as HTML, every character escaped, each occurrence of each word of the highlight
    // (without regard to case and diacritics) on a yellow background at 0.35 opacity.
    static QString markTerms(std::string_view plain, const std::optional<std::string>& highlight);
    // Which characters (UTF-16 units) of the text those marks cover.
    static std::vector<bool> markedUnits(const QString& text, const std::optional<std::string>& highlight);
    // One unit of text as HTML.
    static void appendEscaped(QString& html, QChar c);
    static QString markOpen() { return QStringLiteral("<span style=\"background-color: rgba(255, 214, 10, 0.35)\">"); }

    static QString rootTitle() { return QStringLiteral("Manual"); }
    static QString searchPrompt() { return QStringLiteral("Search the manual"); }
    static QString nextTitle(const Manual::Section& next) {
        return QStringLiteral("Next: ") + QString::fromStdString(next.title);
    }

private:
    void pathChanged();

    const Manual& manual_;
    Clock& clock_;
    QString query_;
    std::vector<ManualPage> path_;
    Clock::Timer requestTimer_;
    Clock::Timer scrollTimer_;
};

} // namespace vl
