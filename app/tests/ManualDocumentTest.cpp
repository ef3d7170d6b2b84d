// The manual's reader: sections and their ids, the blocks of every kind, search text, the inline
// reader and loading from a file.
#include "app/manual/InlineMarkdown.h"
#include "app/manual/Manual.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using vl::Manual;
using Block = vl::Manual::Block;
using Kind = vl::Manual::Block::Kind;

// Splits text on '\n' and hands the pieces to Manual::parseBlocks, so a case can be written as one
// string. "a\nb" gives "a" and "b". "a\n" gives "a" and a last empty line. Empty text gives one
// empty line. The views point into text, so they are only used while the call runs.
std::vector<Block> blocksOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        // With no further newline, substr with npos takes the rest of the text. Otherwise end -
        // start is the line's length without the '\n'. A '\r' before it stays in the line.
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return Manual::parseBlocks(lines);
}

// Holds only a section's id, part and title, so EXPECT_EQ can compare whole section lists without
// comparing their blocks.
struct SectionRow {
    std::string id;
    std::string part;
    std::string title;
};

std::vector<SectionRow> sectionRows(const Manual& manual) {
    std::vector<SectionRow> rows;
    for (const Manual::Section& section : manual.sections) rows.push_back({section.id, section.part, section.title});
    return rows;
}

// Field-by-field equality, so EXPECT_EQ can compare vectors of SectionRow.
bool operator==(const SectionRow& a, const SectionRow& b) {
    return a.id == b.id && a.part == b.part && a.title == b.title;
}
// Lets gtest print each row of a failed comparison as "id | part | title".
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const SectionRow& row) {
    return out << row.id << " | " << row.part << " | " << row.title;
}

// Each case parses a whole document and compares its title and its flattened sections. The title
// is taken only when the first line is "# " text, and falls back to "Manual" otherwise. Lines
// before the first "## " form the "about-this-manual" section. A later "# " line sets the part
// label for the sections that follow it. If that "# " line has body lines of its own, it becomes a
// section titled with the end of its label. Sections made only of blank lines are dropped.
TEST(ManualSections, TitlePartsAndSectionsFollowTheHeadingLines) {
    struct Case {
        std::string name;
        std::string text;
        std::string title;
        std::vector<SectionRow> sections;
    };
    // In the repeated-id case "Tips!" slugs to "tips" again. Two sections (about, tips) come
    // before it, so it gets "tips-2". The carriage-return case shows that the title keeps its
    // '\r'.
    const std::vector<Case> cases = {
        {"empty", "", "Manual", {}},
        {"blank lines only", "\n  \n\t\n", "Manual", {}},
        {"title, intro and a section", "# Guide\nIntro text\n## Start\nBody", "Guide",
         {{"about-this-manual", "", "About this manual"}, {"start", "", "Start"}}},
        {"text before the title line", "Hello\n# Guide", "Manual", {{"about-this-manual", "", "About this manual"}}},
        {"a part line directly followed by a section",
         "# Guide\nIntro\n# Chapter 2 \xc2\xb7 Sound\n## Inside\ntext",
         "Guide",
         {{"about-this-manual", "", "About this manual"}, {"inside", "Chapter 2 \xc2\xb7 Sound", "Inside"}}},
        {"a part line with its own lines", "# Guide\nIntro\n# Appendix B \xc2\xb7 Module reference\nAll modules", "Guide",
         {{"about-this-manual", "", "About this manual"},
          {"module-reference", "Appendix B \xc2\xb7 Module reference", "Module reference"}}},
        {"a repeated id gets the count of sections before it", "# G\nx\n## Tips\na\n## Tips!\nb", "G",
         {{"about-this-manual", "", "About this manual"}, {"tips", "", "Tips"}, {"tips-2", "", "Tips!"}}},
        {"a section of blank lines is dropped", "# G\nx\n## Empty\n\n   \n## Full\ny", "G",
         {{"about-this-manual", "", "About this manual"}, {"full", "", "Full"}}},
        {"slugs keep letters and numbers of any script", "# G\nx\n## Chapter 3 \xc2\xb7 \xc3\x9c" "ber Kl\xc3\xa4nge!\ny",
         "G",
         {{"about-this-manual", "", "About this manual"},
          {"chapter-3-\xc3\xbc" "ber-kl\xc3\xa4nge", "", "Chapter 3 \xc2\xb7 \xc3\x9c" "ber Kl\xc3\xa4nge!"}}},
        {"a carriage return stays part of its line", "# G\r\nx\r\n", "G\r", {{"about-this-manual", "", "About this manual"}}},
    };
    // SCOPED_TRACE adds the case name to every failure inside the loop. EXPECT rather than ASSERT
    // lets the remaining cases run after one fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Manual manual = Manual::parse(c.text);
        EXPECT_EQ(manual.title, c.title);
        EXPECT_EQ(sectionRows(manual), c.sections);
    }
}

// The intro section keeps its lines as blocks, here one paragraph. A later section also keeps its
// raw body text, "Body".
TEST(ManualSections, TheIntroSectionHoldsTheLinesBeforeTheFirstHeading) {
    const Manual manual = Manual::parse("# Guide\nIntro text\n## Start\nBody");
    ASSERT_EQ(manual.sections.size(), 2u);
    EXPECT_EQ(manual.sections[0].blocks, std::vector<Block>{Block::paragraph("Intro text")});
    EXPECT_EQ(manual.sections[1].text, "Body");
}

// Headings are read only at three or four '#' followed by a space. A "---" directly under a
// paragraph line joins that paragraph instead of making a rule.
TEST(ManualBlocks, EachKindOfLineMakesItsBlock) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<Block> blocks;
    };
    // A pictures block needs each line to hold exactly one image, with no other text and no space
    // in the path. In "| A | B" the missing closing bar makes the parser drop 'B' as if it were
    // the bar, leaving cells "A" and "". A list item continues only on lines indented by at least
    // two spaces. Try and listen boxes keep just the links that parse: the web link and the
    // unknown tutorial are left out.
    const std::vector<Case> cases = {
        {"headings of three and four", "### Three\n#### Four *x*", {Block::heading(3, "Three"), Block::heading(4, "Four *x*")}},
        {"five number signs are a paragraph", "##### Five", {Block::paragraph("##### Five")}},
        {"a number sign without a space is a paragraph", "###Nope", {Block::paragraph("###Nope")}},
        {"a rule, trimmed", "  ---  ", {Block::rule()}},
        {"a rule under a paragraph joins it", "Some text\n---", {Block::paragraph("Some text ---")}},
        {"paragraph lines are trimmed and joined", "  one\ntwo  \n\nthree",
         {Block::paragraph("one two"), Block::paragraph("three")}},
        {"pictures, one row", "![Rack](shots/rack.png)\n  ![](shots/flow.png)  ",
         {Block::pictures({{"shots/rack.png", "Rack"}, {"shots/flow.png", ""}})}},
        {"a picture with text beside it is a paragraph", "See ![Rack](shots/rack.png)",
         {Block::paragraph("See ![Rack](shots/rack.png)")}},
        {"a picture path with a space is a paragraph", "![Rack](shots/my rack.png)",
         {Block::paragraph("![Rack](shots/my rack.png)")}},
        {"two pictures on a line are a paragraph", "![a](a.png)![b](b.png)", {Block::paragraph("![a](a.png)![b](b.png)")}},
        {"a table skips its separator rows", "| A | B |\n|---|:-:|\n| 1 | 2 |", {Block::table({"A", "B"}, {{"1", "2"}})}},
        {"a row without its closing bar loses its last character", "| A | B", {Block::table({"A", ""}, {})}},
        {"separator rows only make no block", "|---|---|\n| - | : |", {}},
        {"a table keeps empty cells", "| A || C |", {Block::table({"A", "", "C"}, {})}},
        {"an ordered list, then an unordered one", "1. a\n2. b\n- c",
         {Block::list(true, {{Block::paragraph("a")}, {Block::paragraph("b")}}),
          Block::list(false, {{Block::paragraph("c")}})}},
        {"an item with a nested list and a later paragraph", "- a\n  - b\n\n  more",
         {Block::list(false, {{Block::paragraph("a"), Block::list(false, {{Block::paragraph("b")}}), Block::paragraph("more")}})}},
        {"a blank line then unindented text ends the list", "- a\n\nb",
         {Block::list(false, {{Block::paragraph("a")}}), Block::paragraph("b")}},
        {"one leading space does not continue an item", "- a\n b", {Block::list(false, {{Block::paragraph("a")}}), Block::paragraph("b")}},
        {"numbers of other scripts mark ordered items", "\xd9\xa1. one", {Block::list(true, {{Block::paragraph("one")}})}},
        {"a quote nests", "> outer\n>> inner",
         {Block::quote({Block::paragraph("outer"), Block::quote({Block::paragraph("inner")})})}},
        {"an ask box with both kinds of quotation marks",
         "> *Ask:* \xe2\x80\x9cWhat is a filter?\xe2\x80\x9d or\n> \"Why saw?\"",
         {Block::ask({"What is a filter?", "Why saw?"})}},
        {"an ask box without quoted text", "> *Ask:* nothing here", {Block::ask({})}},
        {"a try box keeps its readable links",
         "> *Try:* [Open](vellora:open?patch=Pluck) and [Web](https://example.org)",
         {Block::tryIt({{"Open", vl::ManualLink{vl::ManualLink::OpenPatch{"Pluck"}}}})}},
        {"a listen box", "> *Listen:* [Wide](vellora:listen?patch=Init)",
         {Block::listen({{"Wide", vl::ManualLink{vl::ManualLink::Listen{"Init", std::nullopt, {}}}}})}},
        {"a try box whose only link names no tutorial holds nothing", "> *Try:* [Go](vellora:tutorial?id=nope)",
         {Block::tryIt({})}},
    };
    // Every case goes through blocksOf, so a case's text splits on '\n' exactly as a file's lines
    // would.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blocksOf(c.text), c.blocks);
    }
}

// One document holding a heading, paragraph, table, list, ask box, try box, picture and rule, so a
// single comparison covers how each kind reduces to search text.
TEST(ManualBlocks, SearchTextJoinsEachKindsPlainText) {
    const std::vector<Block> blocks = blocksOf("### The **filter**\n"
                                               "A `cutoff` knob and [a link](x).\n"
                                               "| Name | Value |\n|---|---|\n| *Cut* | 1 kHz |\n"
                                               "- one\n- two\n"
                                               "> *Ask:* \"Why?\" \"How?\"\n\n"
                                               "> *Try:* [Open it](vellora:open?patch=Pluck) [Knob](vellora:focus?panel=cutoff)\n\n"
                                               "![Rack view](rack.png)\n"
                                               "---\n");
    // Inline markup is stripped, and a link keeps only its text. Each table row becomes one line,
    // with its cells joined by the same mark that joins the ask questions and the link titles. The
    // ask questions come back wrapped in quotation marks even when the source used plain '"'. A
    // picture contributes its alt text. The rule adds nothing, and no newline trails the last
    // line.
    EXPECT_EQ(Manual::searchText(blocks), "The filter\n"
                                          "A cutoff knob and a link.\n"
                                          "Name \xc2\xb7 Value\nCut \xc2\xb7 1 kHz\n"
                                          "one\ntwo\n"
                                          "\xe2\x80\x9cWhy?\xe2\x80\x9d \xc2\xb7 \xe2\x80\x9cHow?\xe2\x80\x9d\n"
                                          "Open it \xc2\xb7 Knob\n"
                                          "Rack view");
}

// Only three paths come back. A is a top-level picture, B sits inside a list item and C inside a
// quote. D, in a table cell, stays cell text and is never a picture block.
TEST(ManualBlocks, AllImagesLooksIntoListsAndQuotesInReadingOrder) {
    const std::vector<Block> blocks = blocksOf("![A](a.png)\n- item\n\n  ![B](b.png)\n\n> ![C](c.png)\n\n| ![D](d.png) |");
    const std::vector<vl::ManualImage> images = Manual::allImages(blocks);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].path, "a.png");
    EXPECT_EQ(images[1].path, "b.png");
    EXPECT_EQ(images[2].path, "c.png");
}

// A line either reads into runs or is rejected as a whole. plain is nullopt exactly for the
// rejected lines. Unclosed code spans, link brackets and link targets are rejected. An unmatched
// '*', a lone "[brackets]" and '_' inside a word stay as written.
TEST(ManualInline, TheReaderKeepsTheCharactersOrGivesUp) {
    struct Case {
        std::string line;
        std::optional<std::string> plain; // none: the line does not read
    };
    const std::vector<Case> cases = {
        {"plain  text,  spaces kept", "plain  text,  spaces kept"},
        {"*em* and **strong** and ~~gone~~", "em and strong and gone"},
        {"_em_ but snake_case_name stays", "em but snake_case_name stays"},
        {"`code *not em*` here", "code *not em* here"},
        {"``a ` b``", "a ` b"},
        {"[the **link**](vellora:open?patch=A) text", "the link text"},
        {"[brackets] alone", "[brackets] alone"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"an unmatched *star", "an unmatched *star"},
        {"\\*escaped\\*", "*escaped*"},
        {"an `unclosed code span", std::nullopt},
        {"an [unclosed link bracket", std::nullopt},
        {"[text](unclosed target", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<std::vector<vl::InlineRun>> runs = vl::readInlineMarkdown(c.line);
        // readInlineMarkdown and plainText must agree on which lines read at all.
        EXPECT_EQ(runs.has_value(), c.plain.has_value());
        // For a line that does not read, plainText is expected to return the line unchanged, hence
        // value_or(c.line).
        EXPECT_EQ(Manual::plainText(c.line), c.plain.value_or(c.line));
    }
}

// Checks where run boundaries fall and which flags each run carries. "b " is strong only, "c" is
// both emphasized and strong, and the spaces between markup become separate unstyled runs.
TEST(ManualInline, RunsCarryTheirStyleAndLink) {
    const auto runs = vl::readInlineMarkdown("a **b *c*** [d](t) `e`");
    ASSERT_TRUE(runs);
    // Each row lists the text, then four flags in member order, then the link target. In this
    // table the first flag marks "c", the second marks "b " and "c", and the fourth marks the code
    // run "e". Only "d" has a target, "t".
    const std::vector<vl::InlineRun> expected = {
        {"a ", false, false, false, false, ""}, {"b ", false, true, false, false, ""},
        {"c", true, true, false, false, ""},    {" ", false, false, false, false, ""},
        {"d", false, false, false, false, "t"}, {" ", false, false, false, false, ""},
        {"e", false, false, false, true, ""},
    };
    EXPECT_EQ(*runs, expected);
}

// Manual::load is expected to return nothing both for a path that does not exist and for a file
// whose bytes are not valid UTF-8.
TEST(ManualLoad, AMissingOrNonUtf8FileIsNoManual) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes bytes to a file in the temporary folder and returns its path. The QFile closes when
    // it leaves scope, so the data is written out before load reads it.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return folder.filePath(name).toStdString();
    };
    EXPECT_FALSE(Manual::load(folder.filePath("missing.md").toStdString()));
    EXPECT_FALSE(Manual::load(write("latin1.md", "# Gr\xfc\xdf" "e\n")));
    const std::optional<Manual> manual = Manual::load(write("good.md", "# Guide\nHello\n"));
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->title, "Guide");
}

} // namespace
