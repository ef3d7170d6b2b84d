// The user manual as read from its lightly marked-up text: a title and sections of typed blocks
// (headings, paragraphs, lists, tables, quotes, boxes of questions for the assistant, boxes of links
// to try and to listen to, rows of pictures, rules), each section with its plain text for search.
//
// The text's grammar: a "# " line first gives the title, and the lines up to the first "## " line
// make the section "About this manual"; a later "# " line names a part ("Appendix B · Module
// reference") and opens a section named after its last " · " piece; a "## " line opens a section.
// Inside a section: "### " and "#### " headings, "---" rules, picture lines "![caption](path)",
// tables of "|" lines, quotes and boxes of ">" lines (a box begins "*Ask:*", "*Try:*" or
// "*Listen:*"), "- " and "1. " lists with items indented by spaces, and paragraphs. The reader never
// fails: what it does not recognise is paragraph text.
//
// Threads: any. A manual is immutable once read; Manual::shared is read once per process.
#pragma once

#include "app/manual/ManualLink.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class FoldedText;

// A picture of the manual: its path relative to the manual's resource folder (never white space or
// ")"), and its caption, possibly empty.
struct ManualImage {
    std::string path;
    std::string caption;
    bool operator==(const ManualImage&) const = default;

    // The file of a picture path inside a resource folder (none given: the shipped manual's folder,
    // "manual" in the application's resource folder); none when there is no such folder, or when
    // the path is empty, absolute or holds "..", so that a manual's text cannot name a file outside
    // its own folder. Whether the file exists is not looked at.
    static std::optional<std::string> resourceURL(std::string_view path, std::string_view folder = {});
    // The picture's close-up: the path without its extension followed by "-detail.jpg", when that
    // file exists (looked at every time); the same caption.
    std::optional<ManualImage> detail(std::string_view folder = {}) const;
};

class Manual {
public:
    struct Block {
        enum class Kind { heading, paragraph, list, table, quote, ask, tryIt, listen, images, rule };

        Kind kind = Kind::paragraph;
        int level = 0;                               // heading: 3 or 4
        std::string text;                            // heading, paragraph: inline mark-up kept
        bool ordered = false;                        // list
        std::vector<std::vector<Block>> items;       // list: each item's blocks
        std::vector<std::string> header;             // table
        std::vector<std::vector<std::string>> rows;  // table
        std::vector<Block> blocks;                   // quote
        std::vector<std::string> questions;          // ask
        std::vector<ManualLinkItem> links;           // tryIt, listen
        std::vector<ManualImage> images;             // images
        bool operator==(const Block&) const = default;

        static Block heading(int level, std::string text);
        static Block paragraph(std::string text);
        static Block list(bool ordered, std::vector<std::vector<Block>> items);
        static Block table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows);
        static Block quote(std::vector<Block> blocks);
        static Block ask(std::vector<std::string> questions);
        static Block tryIt(std::vector<ManualLinkItem> links);
        static Block listen(std::vector<ManualLinkItem> links);
        static Block pictures(std::vector<ManualImage> images);
        static Block rule();
    };

    struct Section {
        std::string id;    // unique within the manual: the title's slug, "-N" added for a repeat
        std::string part;  // the part's label as written; empty before the first part line
        std::string title; // the heading as written
        std::vector<Block> blocks; // never empty
        std::string text;  // the plain text for search

        // By value, field by field (the search index made from them is left out).
        bool operator==(const Section& other) const {
            return id == other.id && part == other.part && title == other.title && blocks == other.blocks &&
                   text == other.text;
        }

        // The title and the text folded for search; made when the section is read.
        std::shared_ptr<const FoldedText> foldedTitle;
        std::shared_ptr<const FoldedText> foldedText;
    };

    struct SearchHit {
        const Section* section = nullptr; // points into the manual searched
        std::string snippet;
    };

    std::string title = "Manual";
    std::vector<Section> sections;

    bool operator==(const Manual& other) const { return title == other.title && sections == other.sections; }

    // ---- Reading --------------------------------------------------------------------------------

    // The manual of a whole text; total. Tutorial links are read against the lookup (none: the
    // built-in tutorials' ids).
    static Manual parse(std::string_view text, const ManualLink::TutorialLookup& tutorials = {});
    // The blocks of some lines (also used for list items and quotes).
    static std::vector<Block> parseBlocks(const std::vector<std::string_view>& lines,
                                          const ManualLink::TutorialLookup& tutorials = {});
    // The manual of a file read whole as UTF-8; none when it is missing, unreadable or not UTF-8.
    static std::optional<Manual> load(const std::string& path, const ManualLink::TutorialLookup& tutorials = {});
    // The application's manual ("manual/manual.md" in the resource folder), read on first use and
    // kept for the process; none when it cannot be read.
    static const Manual* shared();

    // Every picture of the blocks in reading order, looking into list items and quotes.
    static std::vector<ManualImage> allImages(const std::vector<Block>& blocks);
    // The plain text of the blocks for search, blocks joined by line feeds.
    static std::string searchText(const std::vector<Block>& blocks);
    // The characters of the text read as inline mark-up; the text unchanged when it does not read.
    static std::string plainText(std::string_view text);
    // The slug of a title: lower case, letters and numbers kept, every run of others one "-".
    static std::string slug(std::string_view title);

    // ---- Search and chapter lookup --------------------------------------------------------------

    // The query cut at white space, empty pieces dropped.
    static std::vector<std::string> searchWords(std::string_view query);
    // The sections holding every word of the query in their title or text, best first: 10 for a
    // word in the title, plus its occurrences in the text up to 9; equal scores in manual order.
    std::vector<SearchHit> search(std::string_view query) const;
    // The score of a section for the words, or none when some word is missing (for probes).
    static std::optional<int> score(const Section& section, const std::vector<std::string>& words);
    // One line of the text around the first word that occurs in it.
    static std::string snippet(std::string_view text, const std::vector<std::string>& words);

    // The chapter that explains a module type: the first section titled "Chapter N ·" for the type's
    // chapter; none for a type without a chapter or a manual without that section.
    const Section* chapterSection(std::string_view moduleType) const;
    // The first section of the part whose label begins "Appendix B".
    const Section* appendixSection() const;
    // The first section with the id, or none.
    const Section* section(std::string_view id) const;

    // The chapter of a module type (1 to 19), or none.
    static std::optional<int> chapterOf(std::string_view moduleType);
    // Every module type with a chapter and its chapter, in the table's order.
    static const std::vector<std::pair<std::string, int>>& chapterTable();
    // The start of the title of chapter N: "Chapter N ·".
    static std::string chapterPrefix(int chapter);
};

} // namespace vl

template <>
struct std::hash<vl::ManualImage> {
    std::size_t operator()(const vl::ManualImage& image) const noexcept {
        const std::size_t path = std::hash<std::string>()(image.path);
        return path ^ (std::hash<std::string>()(image.caption) + 0x9e3779b97f4a7c15ull + (path << 6) + (path >> 2));
    }
};
