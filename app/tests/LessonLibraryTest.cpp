// The lesson library over temporary folders (which files it reads, the order it gives, what it
// leaves out and says about it) and the narration text rules with their clip names.
#include "app/lessons/LessonLibrary.h"
#include "app/lessons/LessonNarration.h"
#include "platform/foundation/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

using vl::Lesson;
using vl::LessonLibrary;

// Builds the smallest lesson JSON the library accepts: id, title and patchName all equal the
// title, the summary is empty, the riff is at tempo 120 with no bars, and there is one step.
// Series and number are added only when given, so the ordering test can mix lessons with and
// without them.
std::string lessonText(const std::string& title, std::optional<std::string> series = std::nullopt,
                       std::optional<int> number = std::nullopt) {
    nlohmann::json lesson = {{"id", title}, {"title", title}, {"summary", ""}, {"patchName", title},
                             {"riff", {{"tempo", 120}, {"bars", nlohmann::json::array()}}},
                             {"steps", nlohmann::json::array({{{"text", "Hello."}}})}};
    if (series)
        lesson["series"] = *series;
    if (number)
        lesson["number"] = *number;
    return lesson.dump();
}

// Each test gets its own QTemporaryDir, which is deleted with the fixture, so files written by one
// test never reach another.
class LessonFolder : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& bytes) {
        // Writes in binary so byte counts such as the over-size file reach the disk unchanged. The
        // temporary ofstream closes at the end of the statement, so the file is complete before
        // load reads it.
        std::ofstream(folder() / name, std::ios::binary) << bytes;
    }
    std::filesystem::path folder() const { return dir_.path().toStdString(); }
    // Lists each loaded lesson's menuTitle in the library's order; the ordering assertions compare
    // against this list.
    std::vector<std::string> titles(const LessonLibrary& library) const {
        std::vector<std::string> out;
        for (const auto& entry : library.lessons)
            out.push_back(entry.lesson.menuTitle());
        return out;
    }

private:
    QTemporaryDir dir_;
};

// Only a.json loads. The upper-case extension, the .wav file and the file named just ".json" are
// skipped without a report, and the file inside "inner" is not read. The directory named d.json is
// the single entry in leftOut.
TEST_F(LessonFolder, ReadsOnlyTheFilesEndingInLowerCaseJson) {
    write("a.json", lessonText("A"));
    write("b.JSON", lessonText("B"));
    write("c.wav", lessonText("C"));
    write(".json", lessonText("Hidden"));
    std::filesystem::create_directory(folder() / "d.json");
    std::filesystem::create_directory(folder() / "inner");
    std::ofstream(folder() / "inner" / "e.json") << lessonText("E");
    const LessonLibrary library = LessonLibrary::load(folder());
    EXPECT_EQ(titles(library), std::vector<std::string>{"A"});
    ASSERT_EQ(library.leftOut.size(), 1u); // the folder named like a lesson cannot be read
    EXPECT_EQ(library.leftOut[0].file.filename(), "d.json");
    EXPECT_EQ(library.lessons[0].file.filename(), "a.json");
}

// Traced order: the lesson with no series comes first. Series A's numbers compare as integers, so
// -1 precedes 1 and 2. Series C has no numbers, so its titles compare by code point, and "Zebra"
// (Z) precedes "apple" (a). The two D titles compare equal after composition.
TEST_F(LessonFolder, OrdersBySeriesNumberAndTitle) {
    write("1.json", lessonText("Filters", "B", 1));
    write("2.json", lessonText("Start"));
    write("3.json", lessonText("Two", "A", 2));
    write("4.json", lessonText("One", "A", 1));
    write("5.json", lessonText("apple", "C"));
    write("6.json", lessonText("Zebra", "C"));
    write("7.json", lessonText("Caf\u00E9", "D"));   // composed
    write("8.json", lessonText("Cafe\u0301", "D"));  // decomposed: the same text, kept in listing order
    write("9.json", lessonText("Minus", "A", -1));
    const LessonLibrary library = LessonLibrary::load(folder());
    // A menu title joins the series, the number if there is one, and the title with a middle dot;
    // a lesson with no series shows only its title.
    const std::vector<std::string> expected = {
        "Start", "A -1 \u00B7 Minus", "A 1 \u00B7 One", "A 2 \u00B7 Two", "B 1 \u00B7 Filters",
        "C \u00B7 Zebra", "C \u00B7 apple", "D \u00B7 Caf\u00E9", "D \u00B7 Cafe\u0301"};
    EXPECT_EQ(titles(library), expected);
    EXPECT_TRUE(library.leftOut.empty());
}

// The three broken files are reported in leftOut in the order of their file names: b, c, d.
// Loading logs nothing, and a folder that does not exist gives an empty library rather than an
// error.
TEST_F(LessonFolder, LeavesOutBrokenFilesQuietly) {
    write("a.json", lessonText("Good"));
    write("b.json", R"({"id": "b"})");
    write("c.json", "not json");
    // Spaces alone are also not valid JSON, so the size message shows that the size check runs
    // before parsing.
    write("d.json", std::string(Lesson::maxFileBytes + 1, ' '));
    vl::LogCapture log;
    const LessonLibrary library = LessonLibrary::load(folder());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(titles(library), std::vector<std::string>{"Good"});
    ASSERT_EQ(library.leftOut.size(), 3u);
    EXPECT_EQ(library.leftOut[0].message, "title: No value for the key \"title\".");
    EXPECT_EQ(library.leftOut[1].message, "The file is not valid JSON.");
    EXPECT_EQ(library.leftOut[2].message, "The file is larger than 4 MiB.");
    EXPECT_TRUE(LessonLibrary::load(folder() / "missing").lessons.empty());
}

// The default patch has six nodes in a fixed order, with the vca at index 2 and its level at 0.3.
// It has five links, the last one named R0, and a default-constructed Lesson starts from exactly
// this patch.
TEST(LessonStart, TheDefaultLessonSoundIsOneOscillatorIntoAnAmplifier) {
    const vl::Patch& patch = Lesson::defaultLessonPatch();
    EXPECT_EQ(patch.id, "lesson.start");
    EXPECT_EQ(patch.name, "Lesson");
    std::vector<std::string> nodes;
    for (const auto& node : patch.nodes)
        nodes.push_back(std::string(node.id) + " " + std::string(node.type));
    EXPECT_EQ(nodes, (std::vector<std::string>{"voice voice@1", "osc osc.basic@1", "vca vca@1", "out out@1",
                                               "voices voices@1", "master master@1"}));
    EXPECT_EQ(patch.nodes[2].params.at("level"), 0.3f);
    ASSERT_EQ(patch.links.size(), 5u);
    EXPECT_EQ(std::string(patch.links[4].id), "R0");
    EXPECT_EQ(Lesson().startPatch(), patch);
}

// Upper case sorts before lower case, the empty text sorts first, and é (U+00E9) sorts after f,
// because code points are compared, not letters. Composed and decomposed é compare equal.
TEST(LessonTexts, CompareByCodePointsAfterComposition) {
    EXPECT_LT(vl::compareLessonTexts("Zebra", "apple"), 0);
    EXPECT_LT(vl::compareLessonTexts("", "A"), 0);
    EXPECT_EQ(vl::compareLessonTexts("Caf\u00E9", "Cafe\u0301"), 0);
    EXPECT_GT(vl::compareLessonTexts("\u00E9", "f"), 0);
}

// Braces mark spots that are dropped from both texts; square brackets stay in the spoken text and
// are dropped only from the card. The cases fix the spacing exactly. For example, "a{x}b" gains a
// space, "a {x} {y} b" keeps two, the first "}" closes a nested mark and leaves "z}", and an
// unclosed "{x" stays as written.
TEST(LessonNarration, RemovesMarksFromTheSpokenAndCardTexts) {
    struct Case {
        std::string text, spoken, card;
    };
    const std::vector<Case> cases = {
        {"Turn the {cut} knob.", "Turn the knob.", "Turn the knob."},
        {"{intro}Hello there.", "Hello there.", "Hello there."},
        {"Listen.{wait}", "Listen.", "Listen."},
        {"a{x}b", "a b", "a b"},
        {"a {x} {y} b", "a  b", "a  b"},
        {"to 3 {k}.", "to 3 .", "to 3 ."},
        {"a {x {y} z} b", "a z} b", "a z} b"},
        {"a {x b", "a {x b", "a {x b"},
        {"Line one.\n{m}\nLine two.", "Line one. Line two.", "Line one. Line two."},
        {"Set it [slowly] to 3.{k}", "Set it [slowly] to 3.", "Set it to 3."},
        {"Now [listen] {play} closely.", "Now [listen] closely.", "Now closely."},
        {"{a [b} c]", "c]", "c]"},
        // The edges: only marks, line breaks at the ends, other spaces, a lone closing mark.
        {" {a}\t{b} ", "", ""},
        {"\nHello.\n", "\nHello.\n", "\nHello.\n"},
        {"\u00A0Hi\u2003{x}\u2028there\t", "Hi there", "Hi there"},
        {"a } b ]", "a } b ]", "a } b ]"},
        {"run  of   spaces", "run  of   spaces", "run  of   spaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vl::spokenText(c.text), c.spoken);
        EXPECT_EQ(vl::cardText(c.text), c.card);
    }
}

// A clip's name depends only on the exact spoken text. Marks vanish before naming, so "abc {x}"
// shares the clip of "abc". Brackets, doubled spaces, composed versus decomposed letters and a
// leading line break each give a different name.
TEST(LessonNarration, NamesClipsFromTheSpokenText) {
    EXPECT_EQ(vl::narrationFileName("abc"), "a9993e364706.wav");
    EXPECT_EQ(vl::narrationFileName(""), "da39a3ee5e6b.wav");
    EXPECT_EQ(vl::narrationFileName(vl::spokenText("{x} \t{y}")), "da39a3ee5e6b.wav");
    EXPECT_EQ(vl::narrationFileName(vl::spokenText("abc {x}")), "a9993e364706.wav");
    EXPECT_NE(vl::narrationFileName(vl::spokenText("abc [x]")), "a9993e364706.wav"); // brackets are spoken
    EXPECT_NE(vl::narrationFileName("a b"), vl::narrationFileName("a  b"));
    EXPECT_NE(vl::narrationFileName("Caf\u00E9"), vl::narrationFileName("Cafe\u0301"));
    EXPECT_NE(vl::narrationFileName("\nabc"), vl::narrationFileName("abc"));
}

// A path comes back only once the named file exists in the given folder, and nothing comes back
// without a folder. "abc {wait}" is spoken as "abc", which is why the file written for "abc" is
// the one found.
TEST(LessonNarration, FindsTheClipOnlyWhenItIsThere) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    EXPECT_FALSE(vl::narrationClipPath("abc {wait}", folder));
    std::ofstream(folder / "a9993e364706.wav") << "RIFF";
    EXPECT_EQ(vl::narrationClipPath("abc {wait}", folder), folder / "a9993e364706.wav");
    EXPECT_FALSE(vl::narrationClipPath("abc", std::nullopt));
}

} // namespace
