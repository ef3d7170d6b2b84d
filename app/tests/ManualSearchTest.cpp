// Searching the manual (words, matching without case or diacritics, scores, order, snippets) and
// finding a module's chapter and the module appendix.
#include "app/manual/Manual.h"

#include <gtest/gtest.h>

namespace {

using vl::Manual;

// Joins `times` copies of word with the separator only between them, so times of 0 gives an empty
// string.
std::string repeated(std::string_view word, int times, std::string_view separator = " ") {
    std::string text;
    for (int i = 0; i < times; ++i) {
        if (i > 0) text += separator;
        text += word;
    }
    return text;
}

// Compares the section id and score together, so an expected list checks the hits' order as well
// as their scores.
struct Hit {
    std::string id;
    int score;
};
bool operator==(const Hit& a, const Hit& b) {
    return a.id == b.id && a.score == b.score;
}
// gtest needs this printer only when it shows a failed comparison.
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Hit& hit) {
    return out << hit.id << "=" << hit.score;
}

// Recomputes each hit's score with score() over the same query words. The optional is
// dereferenced, so score must give a value for every section that search returns.
std::vector<Hit> hitsOf(const Manual& manual, std::string_view query) {
    std::vector<Hit> hits;
    for (const Manual::SearchHit& hit : manual.search(query))
        hits.push_back({hit.section->id, *Manual::score(*hit.section, Manual::searchWords(query))});
    return hits;
}

TEST(ManualSearch, WordsScoresAndOrder) {
    const Manual manual = Manual::parse("# Guide\nNothing here.\n"
                                        "## Reverb\n" + repeated("reverb", 20) + " and one delay\n"
                                        "## Echoes\nThe delay and the reverb, reverb, reverb.\n"
                                        "## Delay only\nA delay.\n"
                                        "## Caf\xc3\xa9 Filter\nAn \xc3\x89" "LAN of the FILTER.\n"
                                        "## Twin A\nsame word\n"
                                        "## Twin B\nsame word\n");
    struct Case {
        std::string query;
        std::vector<Hit> hits;
    };
    // "reverb" scores 10 for the Reverb title plus 20 text hits capped at 9, which gives 19;
    // Echoes has three, which gives 3. With "delay" added, each gains 1 for its one delay, giving
    // 20 and 4. "Delay only" is not returned because it lacks "reverb", so every query word must
    // occur. "CAFE elan" gives 10 for the title plus 1 in the text, which is 11.
    const std::vector<Case> cases = {
        {"   ", {}},
        {"", {}},
        // Title 10 + text counted up to 9.
        {"reverb", {{"reverb", 19}, {"echoes", 3}}},
        {"reverb delay", {{"reverb", 20}, {"echoes", 4}}},
        // Case and diacritics do not count, in the query or the text.
        {"filter", {{"caf\xc3\xa9-filter", 11}}},
        {"CAFE elan", {{"caf\xc3\xa9-filter", 11}}},
        {"\xc3\xa9lan", {{"caf\xc3\xa9-filter", 1}}},
        // Inside other words.
        {"verb", {{"reverb", 19}, {"echoes", 3}}},
        // Equal scores keep manual order.
        {"same", {{"twin-a", 1}, {"twin-b", 1}}},
        {"nowhere", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(hitsOf(manual, c.query), c.hits);
    }
}

// The no-break space counts as white space, as do tab and line feed.
TEST(ManualSearch, SearchWordsCutAtAnyWhiteSpace) {
    EXPECT_EQ(Manual::searchWords("  reverb\tdelay\u00a0wide \n"), (std::vector<std::string>{"reverb", "delay", "wide"}));
    EXPECT_TRUE(Manual::searchWords(" \t ").empty());
}

TEST(ManualSnippet, AroundTheFirstWordOnWholeWords) {
    // With 30 words before "cutoff" and 40 after, the snippet is cut on both sides, each cut
    // marked with a leading or trailing ellipsis.
    const std::string longText = repeated("lorem", 30) + " cutoff " + repeated("ipsum", 40);
    const std::string longSnippet = Manual::snippet(longText, {"cutoff"});
    EXPECT_TRUE(longSnippet.starts_with("\xe2\x80\xa6lorem")) << longSnippet;
    EXPECT_TRUE(longSnippet.ends_with("ipsum\xe2\x80\xa6")) << longSnippet;
    EXPECT_NE(longSnippet.find("cutoff"), std::string::npos);

    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> words;
        std::string snippet;
    };
    // In the title case, 100 copies of "ab" on separate lines become "ab ab …". Forty-seven copies
    // with spaces are exactly 140 characters, so the cut ends on a whole word. In the end case,
    // eight "lorem " words are 48 characters, so 50 back land two characters into a ninth lorem,
    // which is dropped to keep whole words.
    const std::vector<Case> cases = {
        {"near the start: no leading ellipsis", "The cutoff sets the brightness.", {"cutoff"}, "The cutoff sets the brightness."},
        {"the first word in query order that occurs", "alpha beta", {"zeta", "beta", "alpha"}, "alpha beta"},
        {"line feeds become spaces, dots and spaces stripped", "\xc2\xb7 one\ntwo \xc2\xb7", {"two"}, "one two"},
        {"only in the title: the first 140 characters", repeated("ab", 100, "\n"), {"title"},
         repeated("ab", 47, " ").substr(0, 140)},
        {"a short text whole", "short\ntext", {"missing"}, "short text"},
        {"the word at the very end", repeated("lorem", 20) + " end", {"end"}, "\xe2\x80\xa6lorem lorem lorem lorem lorem lorem lorem lorem end"},
        // 50 characters before the word reach into the first run only when an accented letter of two
        // code points counts as one.
        {"grapheme clusters count as one character",
         repeated("e\xcc\x81", 30, "") + " " + repeated("e\xcc\x81", 30, "") + " word", {"word"},
         "\xe2\x80\xa6" + repeated("e\xcc\x81", 30, "") + " word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Manual::snippet(c.text, c.words), c.snippet);
    }
}

TEST(ManualSnippet, ADiacriticInTheTextIsFoundAndKept) {
    // "CAFE" finds "café", and the snippet keeps the accented text as written, not its folded
    // form.
    EXPECT_EQ(Manual::snippet("Le caf\xc3\xa9 est ouvert.", {"CAFE"}), "Le caf\xc3\xa9 est ouvert.");
}

TEST(ManualChapters, AModuleTypeFindsItsChapterAndTheAppendixItsPart) {
    // The chapters are out of order and chapter 4 appears twice; the expected ids show that the
    // first "Chapter 4" section is chosen. The ids are lower case, with punctuation dropped and
    // spaces turned to hyphens.
    const Manual manual = Manual::parse("# Manual of tests\nIntro\n"
                                        "# Making sounds\n"
                                        "## Chapter 12 \xc2\xb7 Mono, legato and glide\ntext\n"
                                        "## Chapter 1 \xc2\xb7 The simplest sound\ntext\n"
                                        "## Chapter 4 \xc2\xb7 Filters\ntext\n"
                                        "## Chapter 4 \xc2\xb7 Filters again\ntext\n"
                                        "# Appendix B \xc2\xb7 Module reference\n"
                                        "## Not a B title\nmodules\n");
    struct Case {
        std::string type;
        std::optional<std::string> id;
    };
    // The lookup uses the full type with its version, so filter.ladder@3 finds nothing while
    // filter.ladder@2 finds chapter 4.
    const std::vector<Case> cases = {
        {"filter.ladder@2", "chapter-4-filters"},
        {"osc.phasor@1", "chapter-1-the-simplest-sound"},
        {"voice@1", "chapter-12-mono-legato-and-glide"},
        {"osc.sine@1", std::nullopt}, // chapter 8 is not in this manual
        {"filter.ladder@3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Manual::Section* section = manual.chapterSection(c.type);
        EXPECT_EQ(section ? std::optional<std::string>(section->id) : std::nullopt, c.id);
    }
    ASSERT_NE(manual.appendixSection(), nullptr);
    // The appendix is the first section under the "Appendix B · Module reference" part, whatever
    // its own title. A section merely titled "Appendix B" does not count.
    EXPECT_EQ(manual.appendixSection()->id, "not-a-b-title");
    EXPECT_EQ(Manual::parse("# M\nx\n## Appendix B\ny").appendixSection(), nullptr);
}

TEST(ManualChapters, TheTableHoldsFiftyNineTypesInTheirChapters) {
    EXPECT_EQ(Manual::chapterTable().size(), 59u);
    // Chapters 6, 10 and 14 hold no module types.
    for (const int empty : {6, 10, 14})
        for (const auto& [type, chapter] : Manual::chapterTable()) EXPECT_NE(chapter, empty) << type;
    EXPECT_EQ(Manual::chapterOf("fx.granular@1"), 16);
    EXPECT_EQ(Manual::chapterOf("euclid@1"), 15);
    EXPECT_EQ(Manual::chapterOf("au.effect@1"), 19);
}

} // namespace
