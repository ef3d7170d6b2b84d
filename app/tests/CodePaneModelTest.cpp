// The code pane without a window, over a real sound model on the null output and a manual clock: the
// pause before an edit is applied, what replaces the text, the problem banner's line, the caret's
// module, the copy buttons' confirmations and their refusal of a sound that cannot travel as text.
#include "ModelFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/codepane/CodePaneModel.h"
#include "app/model/CodeEditorState.h"
#include "app/model/ShareLink.h"
#include "platform/foundation/UndoManager.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::CodePaneModel;

// The text with its first occurrence of `from` replaced (the test fails when there is none).
QString replaced(QString text, const QString& from, const QString& to) {
    const qsizetype at = text.indexOf(from);
    EXPECT_GE(at, 0) << "no \"" << from.toStdString() << "\" in\n" << text.toStdString();
    if (at >= 0) text.replace(at, from.size(), to);
    return text;
}

// The text with its line n (from 1) replaced.
QString withLine(const QString& text, int n, const QString& line) {
    QStringList lines = text.split(u'\n');
    lines[n - 1] = line;
    return lines.join(u'\n');
}

class CodePane : public vltest::ModelTest {
protected:
    CodePane() {
        makeModel(vltest::sound("mine", "Mine"));
        pane_ = std::make_unique<CodePaneModel>(model(), clock_);
        pane_->writeClipboard = [this](const QString& text) { clipboard_ = text; };
        pane_->appear();
    }
    ~CodePane() override { pane_.reset(); }

    vl::CodeEditorState& code() { return model().code(); }
    QString soundText() { return QString::fromStdString(vl::Vlpl::text(model().patch())); }
    // The user types: the text view has the focus and the draft changes.
    void type(const QString& text) {
        pane_->setEditing(true);
        code().setDraft(text);
    }
    // The caret at the start of the line that holds `what`.
    void caretOn(const QString& what) {
        const QString& draft = code().draft();
        const qsizetype at = draft.indexOf(what);
        ASSERT_GE(at, 0) << what.toStdString();
        code().setSelectedRange(vl::TextRange{draft.lastIndexOf(u'\n', at) + 1, 0});
    }

    std::unique_ptr<CodePaneModel> pane_;
    QString clipboard_;
};

TEST_F(CodePane, AppearingShowsTheSoundsTextAndKeepsAnAppliedDraft) {
    EXPECT_EQ(code().draft(), soundText());
    code().setDraft(QStringLiteral("my own work"));
    code().setApplied(soundText());
    pane_->appear();
    EXPECT_EQ(code().draft(), QStringLiteral("my own work")) << "a draft that was applied stays";
    code().setApplied(std::nullopt);
    pane_->appear();
    EXPECT_EQ(code().draft(), soundText()) << "a draft never applied is replaced";
}

TEST_F(CodePane, AValidChangeAppliesAfterThePauseAsEditCodeAndStaysAsTyped) {
    const QString typed = replaced(soundText(), QStringLiteral("vca    = "), QStringLiteral("vca =   "));
    const QString edited = replaced(typed, QStringLiteral("level: 0.25"), QStringLiteral("level: 0.5"));
    type(edited);
    clock_.advance(599ms);
    EXPECT_FALSE(model().undoManager().canUndo()) << "nothing is applied before the pause ends";
    EXPECT_TRUE(pane_->isApplyPending());
    clock_.advance(1ms);
    EXPECT_EQ(model().undoManager().undoActionName(), QStringLiteral("Edit code"));
    EXPECT_FLOAT_EQ(model().patch().node("vca")->params.at("level"), 0.5f);
    EXPECT_EQ(code().draft(), edited) << "the text stays as typed, unusual spacing and all";
    EXPECT_EQ(code().applied(), soundText());
    EXPECT_FALSE(pane_->problem());
}

TEST_F(CodePane, EveryKeystrokeWithinThePauseReplacesTheWaitingApply) {
    const QString start = soundText();
    type(replaced(start, QStringLiteral("level: 0.25"), QStringLiteral("level: 0.4")));
    clock_.advance(400ms);
    type(replaced(start, QStringLiteral("level: 0.25"), QStringLiteral("level: 0.45")));
    clock_.advance(400ms);
    EXPECT_FALSE(model().undoManager().canUndo());
    clock_.advance(200ms);
    EXPECT_FLOAT_EQ(model().patch().node("vca")->params.at("level"), 0.45f);
    EXPECT_EQ(model().undoVersion(), 1) << "one apply for the burst";
}

TEST_F(CodePane, AChangeUndoneWithinThePauseAppliesNothing) {
    const QString start = soundText();
    type(replaced(start, QStringLiteral("level: 0.25"), QStringLiteral("level: 0.5")));
    clock_.advance(300ms);
    code().setDraft(start);
    EXPECT_FALSE(pane_->isApplyPending());
    clock_.advance(2s);
    EXPECT_FALSE(model().undoManager().canUndo());
    EXPECT_FALSE(pane_->problem());
}

TEST_F(CodePane, LeavingTheTextWithinThePauseDropsTheChange) {
    const QString start = soundText();
    type(replaced(start, QStringLiteral("level: 0.25"), QStringLiteral("level: 0.5")));
    clock_.advance(300ms);
    pane_->setEditing(false);
    EXPECT_EQ(code().draft(), start);
    clock_.advance(2s);
    EXPECT_FALSE(model().undoManager().canUndo());
}

TEST_F(CodePane, ABadLineShowsItsNumberTextAndReasonAndTheSoundStays) {
    const vl::Patch before = model().patch();
    type(withLine(soundText(), 3, QStringLiteral("  bogus = Nowhere(level: 1)  ")));
    clock_.advance(600ms);
    ASSERT_TRUE(pane_->problem());
    EXPECT_EQ(pane_->problemLine(), 3);
    EXPECT_EQ(pane_->problemText().toStdString(), "Line 3 · bogus = Nowhere(level: 1): " + pane_->problem()->message);
    EXPECT_EQ(pane_->problem()->message, "There's no module called Nowhere");
    EXPECT_EQ(CodePaneModel::keepsLastVersion, QStringLiteral("The sound keeps the last version that worked."));
    EXPECT_EQ(model().patch(), before);
    EXPECT_FALSE(model().undoManager().canUndo());
    EXPECT_EQ(code().draft(), withLine(soundText(), 3, QStringLiteral("  bogus = Nowhere(level: 1)  ")));

    // Going back to the sound's text clears the banner.
    code().setDraft(soundText());
    EXPECT_FALSE(pane_->problem());
}

TEST_F(CodePane, AKnobTurnWhileEditingReplacesTheTextAndClearsTheProblem) {
    type(withLine(soundText(), 3, QStringLiteral("bogus = Nowhere()")));
    clock_.advance(600ms);
    ASSERT_TRUE(pane_->problem());
    code().setDraft(code().draft() + QStringLiteral("\n"));
    ASSERT_TRUE(pane_->isApplyPending());
    model().setParamChecked("vca", "level", 0.7f);
    EXPECT_EQ(code().draft(), soundText());
    EXPECT_FALSE(pane_->problem());
    EXPECT_FALSE(pane_->isApplyPending());
    const int steps = model().undoVersion();
    clock_.advance(2s);
    EXPECT_EQ(model().undoVersion(), steps) << "the waiting apply was dropped";
}

TEST_F(CodePane, UndoAndRedoOfAnAppliedEditShowTheSoundsText) {
    type(replaced(soundText(), QStringLiteral("level: 0.25"), QStringLiteral("level: 0.5")));
    clock_.advance(600ms);
    pane_->setEditing(false);
    model().undo();
    EXPECT_EQ(code().draft(), soundText());
    model().redo();
    EXPECT_FLOAT_EQ(model().patch().node("vca")->params.at("level"), 0.5f);
    EXPECT_EQ(code().draft(), soundText()) << "the redone sound's text, not the text before it";
}

// Typing as the text view writes it: one character at a time at the caret, the draft first and then
// the caret after it; "\b" is Backspace.
void typeKeys(vl::CodePaneModel& pane, vl::CodeEditorState& code, qsizetype at, const QString& keys) {
    pane.setEditing(true);
    for (const QChar key : keys) {
        QString draft = code.draft();
        if (key == u'\b') draft.remove(--at, 1);
        else draft.insert(at++, key);
        code.setDraft(draft);
        code.setSelectedRange(vl::TextRange{at, 0});
    }
}

TEST_F(CodePane, TypingNotYetAppliedIsTakenBackAndRedoneInRunsWithItsCaret) {
    const QString start = soundText();
    const qsizetype at = start.indexOf(QStringLiteral("level: 0.25")) + 9;
    code().setSelectedRange(vl::TextRange{at, 0});
    EXPECT_FALSE(pane_->canUndoTyping());
    EXPECT_FALSE(pane_->undoTyping()) << "nothing typed: nothing to take back";

    // Three runs: characters typed, a new line, characters deleted with Backspace.
    typeKeys(*pane_, code(), at, QStringLiteral("99"));
    const QString typed = code().draft();
    typeKeys(*pane_, code(), at + 2, QStringLiteral("\n"));
    const QString broken = code().draft();
    typeKeys(*pane_, code(), at + 3, QStringLiteral("\b\b"));
    EXPECT_EQ(code().draft(), typed.left(at + 1) + typed.mid(at + 2));

    struct Step {
        bool back;
        QString draft;
        qsizetype caret;
    };
    const Step steps[] = {
        {true, broken, at + 3},  // the two Backspaces together
        {true, typed, at + 2},   // the new line alone
        {true, start, at},       // both typed characters together
        {false, typed, at + 2},
        {false, broken, at + 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.caret);
        ASSERT_TRUE(step.back ? pane_->undoTyping() : pane_->redoTyping());
        EXPECT_EQ(code().draft(), step.draft);
        EXPECT_EQ(code().selectedRange(), (vl::TextRange{step.caret, 0}));
    }
    EXPECT_TRUE(pane_->canRedoTyping());

    // Back to the sound's own text nothing waits to apply; typing anew forgets the steps ahead.
    pane_->undoTyping();
    pane_->undoTyping();
    EXPECT_EQ(code().draft(), start);
    EXPECT_FALSE(pane_->isApplyPending());
    EXPECT_FALSE(pane_->canUndoTyping());
    typeKeys(*pane_, code(), at, QStringLiteral("5"));
    EXPECT_FALSE(pane_->canRedoTyping());
    clock_.advance(2s);
    EXPECT_EQ(model().undoVersion(), 1) << "only the text the user left applies";
}

TEST_F(CodePane, TypingTheSoundTookOrDroppedHasNoStepsLeft) {
    const QString start = soundText();
    const qsizetype at = start.indexOf(QStringLiteral("level: 0.25")) + 9;
    typeKeys(*pane_, code(), at, QStringLiteral("9"));
    clock_.advance(600ms);
    ASSERT_EQ(model().undoManager().undoActionName(), QStringLiteral("Edit code"));
    EXPECT_FALSE(pane_->canUndoTyping()) << "the sound's own undo takes it back now";

    typeKeys(*pane_, code(), at + 1, QStringLiteral("9"));
    ASSERT_TRUE(pane_->canUndoTyping());
    model().setParamChecked("vca", "level", 0.7f);
    EXPECT_FALSE(pane_->canUndoTyping()) << "a change from elsewhere replaced the text";

    typeKeys(*pane_, code(), at, QStringLiteral("1"));
    pane_->setEditing(false);
    EXPECT_FALSE(pane_->canUndoTyping()) << "leaving the text dropped it";
}

TEST_F(CodePane, TheCaretOnADeclaringLineSelectsThatModule) {
    pane_->setEditing(true);
    struct Case {
        const char* line;
        std::optional<QString> selected;
    };
    // In order: each case starts where the one before left `selected`.
    const Case cases[] = {
        {"vca    = ", QStringLiteral("vca")},
        {" -> ", QStringLiteral("vca")}, // a wire line
        {"env    = ", QStringLiteral("env")},
    };
    for (const Case& c : cases) {
        caretOn(QString::fromUtf8(c.line));
        EXPECT_EQ(pane_->selected(), c.selected) << c.line;
    }
    // A line that declares a name no module has leaves the selection.
    code().setDraft(code().draft() + QStringLiteral("\nghost = Sine()"));
    caretOn(QStringLiteral("ghost = "));
    EXPECT_EQ(pane_->selected(), QStringLiteral("env"));
}

TEST_F(CodePane, ChoosingAModuleSelectsItsLineOnlyWhileNotEditing) {
    pane_->setSelected(QStringLiteral("vca"));
    const auto line = vl::lineDefining(QStringLiteral("vca"), code().draft());
    ASSERT_TRUE(line);
    EXPECT_EQ(code().selectedRange(), line);
    pane_->setEditing(true);
    code().setSelectedRange(vl::TextRange{0, 0});
    pane_->setSelected(QStringLiteral("env"));
    EXPECT_EQ(code().selectedRange(), (vl::TextRange{0, 0})) << "the caret stays where the user put it";
}

TEST_F(CodePane, CopyShowsCopiedForOneAndAHalfSecondsFromTheFirstClick) {
    pane_->copy();
    EXPECT_EQ(clipboard_, soundText());
    EXPECT_EQ(pane_->copyTitle(), QStringLiteral("Copied"));
    clock_.advance(1s);
    pane_->copy();
    clock_.advance(499ms);
    EXPECT_TRUE(pane_->copied());
    clock_.advance(1ms);
    EXPECT_FALSE(pane_->copied()) << "the first click's reset clears it";
    EXPECT_EQ(pane_->copyTitle(), QStringLiteral("Copy"));
}

TEST_F(CodePane, ShareCopiesTheLinkAndSaysSo) {
    pane_->share();
    EXPECT_EQ(clipboard_.toStdString(), vl::shareLink(soundText().toStdString()).value());
    EXPECT_EQ(pane_->shareTitle(), QStringLiteral("Link copied"));
    clock_.advance(1500ms);
    EXPECT_EQ(pane_->shareTitle(), QStringLiteral("Share"));
    EXPECT_EQ(pane_->shareHelp(), QStringLiteral("Copy a vellora.app link that opens this sound, on the web or in the "
                                                 "desktop app (Edit › Paste as New Sound)"));
}

// A sound holding a module of your own cannot travel as text (its line names a module only this
// sound's file holds): Copy and Share put nothing on the clipboard and say why, naming the modules,
// while the pane still shows the text as it is; once the sound holds none, both work again.
TEST_F(CodePane, ASoundWithAModuleOfYourOwnIsNeitherCopiedNorSharedAndSaysWhichModule) {
    EXPECT_FALSE(model().makeModule("Bass", {"sine"}).empty());
    EXPECT_TRUE(code().draft().contains(QStringLiteral("ModuleOfYourOwn()"))) << "the pane shows the text as it is";
    EXPECT_EQ(CodePaneModel::cannotTravelAsText(vl::Patch::defaultPatch()), std::nullopt);

    const QString untouched = QStringLiteral("what was on the clipboard");
    for (void (CodePaneModel::*press)() : {&CodePaneModel::copy, &CodePaneModel::share}) {
        clipboard_ = untouched;
        (pane_.get()->*press)();
        EXPECT_EQ(clipboard_, untouched) << "no text that would fail to open";
        EXPECT_FALSE(pane_->copied());
        EXPECT_FALSE(pane_->shared());
        ASSERT_TRUE(pane_->refusal());
        EXPECT_EQ(*pane_->refusal(),
                  QStringLiteral("\u201CBass\u201D is a module of your own. Its inside travels only in the sound's file, "
                                 "so this sound can't be copied or shared as text: a copy would name a module nobody "
                                 "else has."));
    }
    // A second one is named too, as the sound now stands.
    EXPECT_FALSE(model().makeModule("Drive", {"env"}).empty());
    ASSERT_TRUE(pane_->refusal());
    EXPECT_TRUE(pane_->refusal()->startsWith(
        QStringLiteral("\u201CBass\u201D and \u201CDrive\u201D are modules of your own. Their insides travel")))
        << pane_->refusal()->toStdString();

    model().undo();
    model().undo();
    EXPECT_EQ(pane_->refusal(), std::nullopt) << "the sound holds none again";
    pane_->copy();
    EXPECT_EQ(clipboard_, soundText());
    pane_->share();
    EXPECT_EQ(clipboard_.toStdString(), vl::shareLink(soundText().toStdString()).value());
}

TEST_F(CodePane, TypesMapEveryTopLevelModule) {
    const auto types = pane_->types();
    EXPECT_EQ(types.size(), model().patch().nodes.size());
    EXPECT_EQ(types.at(QStringLiteral("vca")), QStringLiteral("vca@1"));
}

} // namespace
