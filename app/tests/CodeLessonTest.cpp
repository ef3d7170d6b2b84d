// Scripted code lessons: reading a code action from a cue, the part of the draft an action names,
// one key press, the sound's title in the header comment, and every op performed on a model with a
// fake lesson runner, in instant timing and in live timing on the manual clock.
#include "ModelFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/model/CodeEditorState.h"
#include "app/model/CodeLesson.h"
#include "app/model/ShareLink.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using vl::CodeAction;
using vl::CodeLessonRunner;
using vl::Patch;
using vl::TextRange;
namespace CodeLesson = vl::CodeLesson;
namespace Vlpl = vl::Vlpl;

// Parses the cue's JSON and reads it; a well-formed value of the wrong shape throws
// CodeActionError, as the error test below checks.
CodeAction action(const char* json) { return CodeAction::fromJson(nlohmann::json::parse(json)); }

TEST(CodeAction, ReadsEveryKeyAndIgnoresOthers) {
    const CodeAction read = action(R"({"code": "type", "all": true, "none": false, "whole": true, "line": "env",
        "find": "250", "after": "decay: ", "caret": "end", "text": "4", "into": "new", "name": "Bells",
        "pace": 0.1, "hold": 2, "apply": false, "lesson": true, "hide": true, "at": "later", "caption": null})");
    // The code key becomes op; "at" and "caption" have no field and are dropped, the null caption
    // included, and the whole number 2 under hold reads as 2.0.
    CodeAction expected;
    expected.op = "type";
    expected.all = true;
    expected.none = false;
    expected.whole = true;
    expected.line = "env";
    expected.find = "250";
    expected.after = "decay: ";
    expected.caret = "end";
    expected.text = "4";
    expected.into = "new";
    expected.name = "Bells";
    expected.pace = 0.1;
    expected.hold = 2.0;
    expected.apply = false;
    expected.lesson = true;
    expected.hide = true;
    EXPECT_EQ(read, expected);
    // A null text reads as absent, so the action equals one with only its op set.
    CodeAction apply;
    apply.op = "apply";
    EXPECT_EQ(action(R"({"code": "apply", "text": null})"), apply);
}

TEST(CodeAction, AValueOfTheWrongTypeIsAnErrorOfTheCue) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"text": "x"})", "\u201Ccode\u201D is not a text"},
        {R"({"code": 3})", "\u201Ccode\u201D is not a text"},
        {R"({"code": "type", "pace": "fast"})", "\u201Cpace\u201D is not a number"},
        {R"({"code": "select", "all": 1})", "\u201Call\u201D is not a flag"},
        {R"({"code": "type", "text": 5})", "\u201Ctext\u201D is not a text"},
        {R"(["code", "type"])", "a code action is not an object"},
    };
    // Each cue must throw CodeActionError: one that reads without throwing reaches ADD_FAILURE,
    // and an exception of any other type escapes the loop and fails the test.
    for (const auto& [json, message] : cases) {
        try {
            action(json);
            ADD_FAILURE() << json;
        } catch (const vl::CodeActionError& error) {
            EXPECT_STREQ(error.what(), message) << json;
        }
    }
}

TEST(CodeLessonText, LocateNamesThePartOfTheDraftByTheFirstRuleThatApplies) {
    // Lines start at characters 0, 17, 30 and 64; the draft is 74 characters long.
    const QString draft = QString::fromUtf8("# Vellora \u00B7 Init\nosc = Sine()\n    env = Envelope(decay: 250 ms)\nosc -> out");
    struct Case {
        const char* action;
        std::optional<TextRange> range;
    };
    // Worked from the offsets above: all wins over none; none gives no range even with find; line
    // env scopes to 34 up to 63, without its indentation or break, so caret start is 34 and caret
    // end 63; whole takes the full line with its break, 17 for 13, and ignores after; after
    // "decay: " puts the point at 30 + 4 + 15 + 7 = 56; caret end beats find, while an unknown
    // caret value falls through to find, whose "out" sits at 64 + 7 = 71.
    const Case cases[] = {
        {R"({"code": "select", "all": true, "none": true})", TextRange{0, 74}},
        {R"({"code": "select", "none": true, "find": "osc"})", std::nullopt},
        {R"({"code": "select", "line": "env", "caret": "start"})", TextRange{34, 0}}, // after the indentation
        {R"({"code": "select", "line": "env", "caret": "end"})", TextRange{63, 0}},
        {R"({"code": "select", "line": "Sine", "whole": true, "after": "="})", TextRange{17, 13}}, // with its break
        {R"({"code": "select", "line": "-> out", "whole": true})", TextRange{64, 10}},            // the last line
        {R"({"code": "select", "line": "env", "after": "decay: ", "caret": "end"})", TextRange{56, 0}},
        {R"({"code": "select", "line": "env", "after": "release"})", std::nullopt},
        {R"({"code": "select", "line": "filter"})", std::nullopt},
        {R"({"code": "select", "caret": "end", "find": "osc"})", TextRange{74, 0}},
        {R"({"code": "select", "caret": "middle", "find": "out"})", TextRange{71, 3}},
        {R"({"code": "select", "line": "osc", "find": "out"})", std::nullopt}, // the first line with "osc" has none
        {R"({"code": "select", "line": "env"})", TextRange{34, 29}},
        {R"({"code": "select"})", TextRange{0, 74}},
    };
    // A line text no line holds, an after text missing from its line, or a find text missing from
    // the line's scope each give no range rather than a wider one.
    for (const Case& c : cases) EXPECT_EQ(CodeLesson::locate(action(c.action), draft), c.range) << c.action;

    // Characters, not UTF-16 units: the piano takes two units and counts as one.
    const QString piano = QString::fromUtf8("# \U0001F3B9 \u00B7 Piano\nosc = Sine()");
    // The first line is 11 characters but 12 units, so Sine starts at character 12 + 6 = 18, where
    // a unit count would give 19.
    EXPECT_EQ(CodeLesson::locate(action(R"({"code": "select", "find": "Sine"})"), piano), (TextRange{18, 4}));
    // A blank scope gives a caret at the end of its white space.
    EXPECT_EQ(CodeLesson::locate(action(R"({"code": "select", "line": "  "})"), "a\n   \nb"), (TextRange{5, 0}));
}

TEST(CodeLessonText, TypeKeyPressesOneKey) {
    const QString piano = QString::fromUtf8("a\U0001F3B9b");
    struct Case {
        QString key;
        QString draft;
        TextRange range;
        QString typed;
        std::int64_t caret;
    };
    // Ranges and carets are in characters: in the piano draft, caret 2 lies after the piano. A key
    // replaces a non-empty selection, just as Backspace deletes one, and the caret lands after
    // what was typed.
    const Case cases[] = {
        {"x", "abc", {3, 0}, "abcx", 4},
        {"x", "abc", {1, 1}, "axc", 2},
        {"\b", "abc", {0, 0}, "abc", 0}, // at the very start nothing happens
        {"\b", "abc", {2, 0}, "ac", 1},
        {"\b", "abc", {0, 2}, "c", 0},
        {"\b", piano, {2, 0}, "ab", 1}, // the whole piano, both its units
        {"\n", piano, {1, 1}, "a\nb", 2},
    };
    for (const Case& c : cases) {
        const auto [typed, caret] = CodeLesson::typeKey(c.key, c.draft, c.range);
        EXPECT_EQ(typed, c.typed) << c.draft.toStdString() << " " << c.range.start;
        EXPECT_EQ(caret, c.caret) << c.draft.toStdString() << " " << c.range.start;
    }
}

TEST(CodeLessonText, HeaderNoteIsTheTitleOfTheFirstNonEmptyLine) {
    // Only the first non-empty line counts: its text after the first middle dot, trimmed of spaces
    // and tabs, is the title, with later dots kept; a line without a dot, a header after other
    // lines, a blank title or an empty draft give none.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"\n\n# Vellora \u00B7 Warm Pad \t\nosc = Sine()", QString("Warm Pad")},
        {"#\u00B7a \u00B7 b", QString::fromUtf8("a \u00B7 b")},
        {"# Vellora Init\nosc = Sine()", std::nullopt},
        {"osc = Sine()\n# Vellora \u00B7 Late", std::nullopt},
        {"# Vellora \u00B7  \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [draft, note] : cases) EXPECT_EQ(CodeLesson::headerNote(QString::fromUtf8(draft)), note) << draft;
}

// A lesson runner that waits on a clock in live timing and not at all in instant timing.
class FakeRunner : public CodeLessonRunner {
public:
    FakeRunner(Timing timing, vl::Clock& clock) : timing_(timing), clock_(clock) {}

    Timing timing() const override { return timing_; }
    // Records every requested wait, so the pacing can be checked in instant timing too; in live
    // timing the sleep on the shared manual clock ends only as the test advances the clock or
    // cancels.
    QCoro::Task<> wait(double seconds) override {
        waits.push_back(seconds);
        if (timing_ == Timing::instant) co_return;
        // duration_cast turns the fractional seconds into the clock's own tick, dropping any
        // remainder finer than that tick.
        co_await clock_.sleep(std::chrono::duration_cast<vl::Clock::Duration>(std::chrono::duration<double>(seconds)),
                              cancellation_);
    }
    bool isCancelled() const override { return cancellation_.isCancelled(); }
    // Returns the slot by reference, so an op that leaves the lesson's first sound stores it here
    // and the sound op can empty it again; tests read it through home.
    std::optional<Patch>& codeHome() override { return home; }
    void cancel() { cancellation_.cancel(); }

    std::vector<double> waits;
    std::optional<Patch> home;

private:
    Timing timing_;
    vl::Clock& clock_;
    vl::Cancellation cancellation_;
};

class CodeLessonOps : public vltest::ModelTest {
protected:
    // Each test starts on a model whose sound has id mine and name Mine; canonical is the text
    // Vlpl writes for the current patch, which the draft is compared against.
    CodeLessonOps() { makeModel(vltest::sound("mine", "Mine")); }

    vl::CodeEditorState& code() { return model().code(); }
    QString canonical() { return QString::fromStdString(Vlpl::text(model().patch())); }

    // Performs the action in instant timing; it ends without waiting.
    void perform(const char* json) {
        // Instant timing never suspends, so the task must be ready on return; a task not yet ready
        // means the op waited on the clock.
        QCoro::Task<> task = CodeLesson::perform(action(json), model(), instant);
        EXPECT_TRUE(task.isReady()) << json;
    }

    // Bound to the base fixture's clock_, which exists already because base classes are built
    // before members.
    FakeRunner instant{CodeLessonRunner::Timing::instant, clock_};
};

// Selecting first shows the canonical text; typing with apply left at its default applies the
// draft as one Edit code step that keeps the sound's name and leaves the home slot empty.
TEST_F(CodeLessonOps, TypingReplacesTheSelectionKeyByKeyAndApplies) {
    perform(R"({"code": "select", "line": "VCA", "find": "0.25"})");
    EXPECT_EQ(code().draft(), canonical());
    perform(R"({"code": "type", "text": "0.5"})");
    EXPECT_TRUE(code().draft().contains("VCA(level: 0.5)")) << code().draft().toStdString();
    EXPECT_EQ(code().draft(), canonical()) << "applied";
    EXPECT_EQ(code().applied(), canonical());
    EXPECT_EQ(model().undoManager().undoActionName(), "Edit code");
    EXPECT_EQ(model().patch().name, "Mine");
    EXPECT_EQ(instant.home, std::nullopt);
}

TEST_F(CodeLessonOps, BackspaceDeletesBeforeTheCaretAndNothingAtTheStart) {
    const Patch before = model().patch();
    perform(R"({"code": "select", "after": "level: 0.25"})");
    // From the caret after "level: 0.25", two Backspaces leave "0." and the 5 makes "0.5"; with
    // apply false the patch and the applied text stay as they were.
    perform(R"({"code": "type", "text": "\b\b5", "apply": false})");
    EXPECT_TRUE(code().draft().contains("VCA(level: 0.5)"));
    EXPECT_EQ(code().selection(), CodeLesson::locate(action(R"({"code": "select", "after": "level: 0.5"})"), code().draft()));
    EXPECT_EQ(model().patch(), before) << "typing without applying leaves the sound";
    EXPECT_EQ(code().applied(), std::nullopt);

    const QString draft = code().draft();
    const int driven = code().driven();
    perform(R"({"code": "select", "caret": "start"})");
    perform(R"({"code": "type", "text": "\b", "apply": false})");
    EXPECT_EQ(code().draft(), draft);
    EXPECT_EQ(code().selection(), (TextRange{0, 0}));
    // The draft is unchanged at the very start, yet driven still rises by 2 over the select and
    // the type.
    EXPECT_EQ(code().driven(), driven + 2);
}

TEST_F(CodeLessonOps, LiveTypingIsPacedLongerAfterSpacesAndLineBreaks) {
    FakeRunner live(CodeLessonRunner::Timing::live, clock_);
    perform(R"({"code": "select", "caret": "end"})");
    const QString start = code().draft();
    QCoro::Task<> task = CodeLesson::perform(action(R"({"code": "type", "text": "a b\nc", "apply": false})"), model(), live);
    // Each key, then its wait: 70 ms, 98 ms after the space, 70 ms, 175 ms after the line break, 70 ms.
    const std::pair<std::chrono::milliseconds, const char*> steps[] = {
        {0ms, "a"}, {69ms, "a"}, {1ms, "a "}, {97ms, "a "}, {1ms, "a b"}, {70ms, "a b\n"}, {174ms, "a b\n"}, {1ms, "a b\nc"}};
    // Advances are relative: keys land at 0, 70, 168, 238 and 413 ms, and each pair of checks sits
    // one millisecond before a key and at it.
    for (const auto& [advance, typed] : steps) {
        clock_.advance(advance);
        EXPECT_EQ(code().draft(), start + typed) << clock_.now().time_since_epoch().count();
    }
    // After c come its 70 ms wait and a closing 250 ms wait, so the task ends exactly 320 ms
    // later.
    clock_.advance(70ms + 249ms);
    EXPECT_FALSE(task.isReady());
    clock_.advance(1ms);
    EXPECT_TRUE(task.isReady());
    ASSERT_EQ(live.waits.size(), 6u);
    // A space waits 1.4 times and a line break 2.5 times the 70 ms key wait.
    const double expected[] = {0.07, 0.098, 0.07, 0.175, 0.07, 0.25};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(live.waits[i], expected[i], 1e-9) << i;
}

TEST_F(CodeLessonOps, AStoppedLessonStopsTypingBetweenKeysAndAppliesNothing) {
    FakeRunner live(CodeLessonRunner::Timing::live, clock_);
    const Patch before = model().patch();
    perform(R"({"code": "select", "find": "0.25"})");
    // With pace 0.1 each key waits 100 ms: "0" is typed at once and "." after the first wait;
    // cancelling during the second wait ends the task with "0." in the draft, and the apply that
    // would follow the typing never runs.
    QCoro::Task<> task = CodeLesson::perform(action(R"({"code": "type", "text": "0.75", "pace": 0.1})"), model(), live);
    clock_.advance(100ms);
    live.cancel();
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(code().draft().contains("VCA(level: 0.)"));
    EXPECT_EQ(model().patch(), before);
    EXPECT_EQ(code().applied(), std::nullopt);
}

TEST_F(CodeLessonOps, ReplaceWithoutASelectionReplacesTheWholeDraft) {
    const QString edited = canonical().replace("level: 0.25", "level: 0.5");
    code().setDraft("something the user typed");
    // The edited text goes through nlohmann's dump so its quotes and line breaks are escaped
    // inside the cue.
    perform((R"({"code": "replace", "text": )" + nlohmann::json(edited.toStdString()).dump() + "}").c_str());
    EXPECT_TRUE(canonical().contains("VCA(level: 0.5)"));
    EXPECT_EQ(code().draft(), edited);
    EXPECT_EQ(code().applied(), canonical());
    EXPECT_EQ(code().selectedRange(), std::nullopt);

    // A text that does not apply stays in the pane; the sound and the applied text stay too.
    const Patch before = model().patch();
    // The unclosed call cannot apply: the draft takes it anyway, while the patch and the last
    // applied text remain.
    perform(R"({"code": "replace", "text": "osc = Nonsense("})");
    EXPECT_EQ(code().draft(), "osc = Nonsense(");
    EXPECT_EQ(model().patch(), before);
    EXPECT_EQ(code().applied(), canonical());
}

TEST_F(CodeLessonOps, CopyThenPasteShowsTheDraftOrOpensItAsASecondSound) {
    const Patch mine = model().patch();
    perform(R"({"code": "copy"})");
    EXPECT_EQ(code().clip(), canonical());
    EXPECT_EQ(code().selection(), (TextRange{0, std::int64_t(canonical().size())}));
    EXPECT_EQ(code().toast(), std::nullopt) << "instant lessons clear toasts at once";
    perform(R"({"code": "paste", "into": "message"})");
    EXPECT_EQ(code().message(), (vl::CodeMessage{canonical(), std::nullopt}));

    // Paste into new opens the clip as a copy named Mine 2 with a new id, clears the message,
    // shows its text as the draft and marks it applied; the sound it left goes into the runner's
    // home slot.
    perform(R"({"code": "paste", "into": "new"})");
    EXPECT_EQ(code().message(), std::nullopt);
    EXPECT_EQ(model().patch().name, "Mine 2");
    EXPECT_NE(model().patch().id, "mine");
    EXPECT_EQ(code().draft(), canonical());
    EXPECT_EQ(code().applied(), canonical());
    EXPECT_EQ(code().selectedRange(), std::nullopt);
    ASSERT_TRUE(instant.home);
    EXPECT_EQ(instant.home->id, "mine");

    // Back to the sound the lesson began with; the slot empties.
    perform(R"({"code": "sound", "lesson": true})");
    EXPECT_EQ(model().patch().id, mine.id);
    EXPECT_EQ(instant.home, std::nullopt);
}

TEST_F(CodeLessonOps, ShareThenLinkOpensTheDraftAsAThirdSound) {
    perform(R"({"code": "share"})"); // an empty draft still makes a link
    code().setDraft(canonical());
    perform(R"({"code": "share"})");
    ASSERT_TRUE(code().message());
    EXPECT_EQ(code().message()->text, "Here's my sound, open it in Vellora:");
    ASSERT_TRUE(code().message()->link);
    // sharedText reads the text back out of the link, so the link carries the canonical text
    // unchanged.
    EXPECT_EQ(vl::sharedText(code().message()->link->toStdString()), canonical().toStdString());
    perform(R"({"code": "link"})");
    EXPECT_EQ(model().patch().name, "Mine 3");

    // A draft without a header comment.
    code().setDraft(canonical().mid(canonical().indexOf('\n') + 1));
    // Without the header line the draft has no title, so the sound the link opens gets the
    // fallback name.
    perform(R"({"code": "share"})");
    perform(R"({"code": "link"})");
    EXPECT_EQ(model().patch().name, "Shared sound");
    EXPECT_EQ(instant.home->id, "mine") << "the first sound the lesson left stays home";
}

TEST_F(CodeLessonOps, ALiveToastClearsAfterItsTime) {
    FakeRunner live(CodeLessonRunner::Timing::live, clock_);
    QCoro::Task<> task = CodeLesson::perform(action(R"({"code": "copy"})"), model(), live);
    EXPECT_EQ(code().toast(), QString("Copied"));
    // The op itself ends after an 800 ms wait while the toast still shows; the toast's own
    // duration clears it by 1200 ms.
    clock_.advance(800ms);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(code().toast(), QString("Copied"));
    clock_.advance(400ms);
    EXPECT_EQ(code().toast(), std::nullopt);
}

TEST_F(CodeLessonOps, SoundOpensADesignByNameOrShowsTheOpenSound) {
    const Patch before = model().patch();
    code().setMessage(vl::CodeMessage{"Hello", std::nullopt});
    // With no home sound held, the op keeps the patch but resets the draft and the applied text to
    // its canonical text and clears the message.
    perform(R"({"code": "sound", "lesson": true})"); // no home sound held
    EXPECT_EQ(model().patch(), before);
    EXPECT_EQ(code().draft(), canonical());
    EXPECT_EQ(code().applied(), canonical());
    EXPECT_EQ(code().message(), std::nullopt);

    perform(R"({"code": "sound", "name": "Glass Bells"})"); // no designs: the sound stays
    EXPECT_EQ(model().patch(), before);

    // The lookup is process-wide and matched exactly, so "Glass bells" finds nothing; it is reset
    // to null right after use so later tests see no designs.
    CodeLesson::setSoundDesignLookup([](std::string_view name) -> std::optional<Patch> {
        if (name != "Glass Bells") return std::nullopt;
        return vltest::sound("factory.glass-bells", "Glass Bells");
    });
    perform(R"({"code": "sound", "name": "Glass bells"})");
    EXPECT_EQ(model().patch(), before);
    perform(R"({"code": "sound", "name": "Glass Bells"})");
    CodeLesson::setSoundDesignLookup(nullptr);
    EXPECT_EQ(model().patch().id, "factory.glass-bells");
    EXPECT_EQ(code().draft(), canonical());
    EXPECT_EQ(instant.home->id, "mine");
}

TEST_F(CodeLessonOps, WhatCannotBeDoneEndsTheOpQuietly) {
    // tidy runs before the snapshot, so whatever it does to the draft is not counted against the
    // ops below.
    perform(R"({"code": "tidy"})");
    const QString draft = code().draft();
    const int driven = code().driven();
    const Patch before = model().patch();
    // Unknown ops, a capitalised op name, a message with no text, an unknown paste target and a
    // link with no message each end without touching the draft, driven or the sound.
    for (const char* json : {R"({"code": "link"})", R"({"code": "dance"})", R"({"code": "Select", "all": true})",
                             R"({"code": "message"})", R"({"code": "paste", "into": "nowhere"})"})
        perform(json);
    // A message whose link carries no readable sound also opens nothing when followed.
    code().setMessage(vl::CodeMessage{"Look", QString("https://vellora.app/app/#p=broken")});
    perform(R"({"code": "link"})");
    EXPECT_EQ(code().draft(), draft);
    EXPECT_EQ(code().driven(), driven);
    EXPECT_EQ(model().patch(), before);
    perform(R"({"code": "message", "hide": true})");
    EXPECT_EQ(code().message(), std::nullopt);
}

} // namespace
