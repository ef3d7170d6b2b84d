/*
 * These tests check CodeTextView against a bare CodeEditorState with no sound model. The state's
 * draft and selected range flow into the view, and typing or moving the caret flows back. Updates
 * the view applies itself are not echoed back. Highlighting is checked through each block's layout
 * formats, with line marks for the chosen module and the problem line. Pictures are saved at
 * scales 1 and 2.
 */
#include "app/codeview/CodeHighlighting.h"
#include "app/codeview/CodeTextView.h"
#include "app/model/CodeEditorState.h"
#include "app/rack/ModuleTint.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace vl {
namespace {

// The sample holds a comment, a number with a unit, a wire arrow, two section words and an empty
// fifth line. Its quoted name holds a '#' that belongs to the string.
const QString sound = QStringLiteral("notes\n"
                                     "osc = Oscillator(shape: 2) # saw\n"
                                     "lp = Filter(cutoff: 800 Hz)\n"
                                     "osc.out -> lp.in\n"
                                     "\n"
                                     "effects\n"
                                     "name: \"Pad #2\"\n");

// view is declared after state, so it is destroyed first and never outlives the state it reads.
struct CodeTextViewTest : testing::Test {
    CodeEditorState state;
    std::unique_ptr<CodeTextView> view;

    // The draft is set before the view is built, so the view must show it from construction on.
    CodeTextView& show(const QString& draft = sound, QSize size = {420, 220}) {
        state.setDraft(draft);
        view = std::make_unique<CodeTextView>(state);
        EXPECT_TRUE(harness::show(*view, size));
        return *view;
    }
    // The selection is returned as {start, length}, the same shape as TextRange in the state.
    TextRange selection() const {
        const QTextCursor cursor = view->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    void putCaret(int at) {
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(at);
        view->setTextCursor(cursor);
    }
    // The format the highlighter gave the character at the column of the 1-based line.
    QTextCharFormat formatAt(int line, int column) const {
        const QTextBlock block = view->document()->findBlockByNumber(line - 1);
        // The formats checked are the ones the highlighter set on the block's layout, not the
        // document's own character formats.
        for (const QTextLayout::FormatRange& range : block.layout()->formats())
            if (column >= range.start && column < range.start + range.length) {
                QTextCharFormat merged = range.format;
                // The last range that covers the column wins.
                for (const QTextLayout::FormatRange& later : block.layout()->formats())
                    if (&later > &range && column >= later.start && column < later.start + later.length)
                        merged = later.format;
                return merged;
            }
        // A column that no range covers gives the default format.
        return {};
    }
};

TEST_F(CodeTextViewTest, ShowsTheDraftAsTheViewIsMade) {
    show();
    EXPECT_EQ(view->toPlainText(), sound);
    EXPECT_EQ(view->objectName(), "code.text");
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(view->isUndoRedoEnabled());
    EXPECT_TRUE(view->font().fixedPitch());
}

TEST_F(CodeTextViewTest, ALessonsShorterDraftKeepsTheCaretWithinIt) {
    // The caret sits at 40 in a 60-character draft. The new draft has only 10 characters, so the
    // caret clamps to 10, the end of the text.
    show(QString(60, QLatin1Char('a')));
    putCaret(40);
    // The range is cleared first so that any write-back from the view would show up as a non-null
    // range.
    state.setSelectedRange(std::nullopt);
    QSignalSpy selections(&state, &CodeEditorState::selectedRangeChanged);
    state.setDraft(QStringLiteral("0123456789"));
    EXPECT_EQ(view->toPlainText(), "0123456789");
    EXPECT_EQ(selection(), (TextRange{10, 0}));
    // Moving the caret while being brought up to date is not written back.
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(state.selectedRange(), std::nullopt);
    EXPECT_EQ(state.draft(), "0123456789");
}

TEST_F(CodeTextViewTest, ALongerDraftKeepsTheCaretWhereItWas) {
    show(QStringLiteral("abc\ndef"));
    // Position 5 in "abc\ndef" falls between 'd' and 'e'. The longer draft still has that
    // position, so the caret does not move.
    putCaret(5);
    state.setSelectedRange(std::nullopt);
    state.setDraft(QStringLiteral("abc\ndefghi\njkl"));
    EXPECT_EQ(selection(), (TextRange{5, 0}));
}

TEST_F(CodeTextViewTest, ASelectedRangeWithinTheTextIsSelectedAndOnePastTheEndIsIgnored) {
    show();
    state.setSelectedRange(TextRange{6, 3});
    EXPECT_EQ(selection(), (TextRange{6, 3}));
    EXPECT_EQ(view->textCursor().selectedText(), "osc");
    // Starting 2 before the end with length 3 ends one past the text, so the range is ignored and
    // {6, 3} stays.
    state.setSelectedRange(TextRange{sound.size() - 2, 3});
    EXPECT_EQ(selection(), (TextRange{6, 3}));
    // An empty range at the very end lies within the text and is accepted.
    state.setSelectedRange(TextRange{sound.size(), 0});
    EXPECT_EQ(selection(), (TextRange{sound.size(), 0}));
}

TEST_F(CodeTextViewTest, TypingWritesTheDraftAndTheCaretBackAndMarksEditing) {
    show(QStringLiteral("osc = Oscillator()"));
    QSignalSpy editing(view.get(), &CodeTextView::editingChanged);
    view->activateWindow();
    view->setFocus();
    putCaret(3);
    // The caret at 3 follows "osc", so typing "2" gives "osc2" and the caret written back is 4.
    QTest::keyClicks(view.get(), QStringLiteral("2"));
    EXPECT_EQ(state.draft(), "osc2 = Oscillator()");
    EXPECT_EQ(state.selectedRange(), (TextRange{4, 0}));
    EXPECT_TRUE(view->isEditing());
    ASSERT_GE(editing.count(), 1);
    // Shift+Left selects back from 4 to 3, a range of length 1, and changes only the selection,
    // not the draft.
    QTest::keyClick(view.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(state.selectedRange(), (TextRange{3, 1}));
    EXPECT_EQ(state.draft(), "osc2 = Oscillator()");
    view->clearFocus();
    EXPECT_FALSE(view->isEditing());
}

TEST_F(CodeTextViewTest, ALessonTypingIntoTheDraftIsShownAndNotEchoed) {
    show(QStringLiteral("osc = Oscillator()"));
    QSignalSpy drafts(&state, &CodeEditorState::draftChanged);
    QString typed = state.draft();
    for (const QChar c : QStringLiteral("\nlp = Filter()")) {
        typed += c;
        state.setDraft(typed);
        state.setSelectedRange(TextRange{typed.size(), 0});
    }
    EXPECT_EQ(view->toPlainText(), typed);
    EXPECT_EQ(selection(), (TextRange{typed.size(), 0}));
    // The typed text has 14 characters, each one a setDraft call. Exactly 14 signals means the
    // view's own applying of them added none.
    EXPECT_EQ(drafts.count(), 14); // the lesson's own changes only
    // The view never had focus here, so outside changes don't count as editing.
    EXPECT_FALSE(view->isEditing());
}

TEST_F(CodeTextViewTest, ColoursPiecesAndMarksTheProblemOverTheChosenLine) {
    show();
    view->setTypes({{"osc", "osc.basic@1"}, {"lp", "filter.svf@1"}});
    EXPECT_EQ(formatAt(2, 6).foreground().color(), moduleTint("osc.basic@1"));      // Oscillator
    EXPECT_EQ(formatAt(2, 6).fontWeight(), QFont::DemiBold);
    EXPECT_EQ(formatAt(3, 5).foreground().color(), moduleTint("filter.svf@1"));     // Filter
    EXPECT_EQ(formatAt(3, 20).foreground().color(), CodeColours::number());         // 800 Hz
    EXPECT_EQ(formatAt(2, 29).foreground().color(), CodeColours::comment());        // # saw
    EXPECT_TRUE(formatAt(2, 29).fontItalic());
    EXPECT_EQ(formatAt(4, 8).foreground().color(), CodeColours::arrow());           // ->
    EXPECT_EQ(formatAt(1, 0).foreground().color(), CodeColours::section());         // notes
    EXPECT_EQ(formatAt(7, 8).foreground().color(), CodeColours::string());          // "Pad #2"
    EXPECT_EQ(formatAt(4, 0).foreground().color(), CodeColours::plain());           // osc.out
    EXPECT_EQ(view->lineMark(2), CodeLineMark::none);

    view->setChosen(QStringLiteral("osc"));
    EXPECT_EQ(view->lineMark(2), CodeLineMark::chosen);
    EXPECT_EQ(view->lineMark(4), CodeLineMark::none); // a wire from it is not its line
    view->setProblemLine(2);
    EXPECT_EQ(view->lineMark(2), CodeLineMark::problem);
    view->setProblemLine(40); // past the last line: nothing marked
    EXPECT_EQ(view->lineMark(2), CodeLineMark::chosen);
    EXPECT_EQ(view->lineMark(40), CodeLineMark::none);
    view->setChosen(std::nullopt);
    EXPECT_EQ(view->lineMark(2), CodeLineMark::none);
    view->setProblemLine(5); // the empty line
    EXPECT_EQ(view->lineMark(5), CodeLineMark::problem);
}

TEST_F(CodeTextViewTest, TheProblemsMarkFollowsItsLineNumberWhenLinesComeAndGo) {
    show();
    view->setProblemLine(3);
    ASSERT_EQ(view->lineMark(3), CodeLineMark::problem);
    state.setDraft(QStringLiteral("# added\n") + sound);
    EXPECT_EQ(view->lineMark(3), CodeLineMark::problem);
    EXPECT_EQ(view->lineMark(4), CodeLineMark::none);
}

TEST_F(CodeTextViewTest, ColoursTheTypedTextAsItChanges) {
    show(QStringLiteral("x"));
    state.setDraft(QStringLiteral("x: 12 ms"));
    // Column 4 of "x: 12 ms" is the '2', coloured as a number after the draft changed under a view
    // first made for "x".
    EXPECT_EQ(formatAt(1, 4).foreground().color(), CodeColours::number());
}

TEST_F(CodeTextViewTest, PicturesAtScaleOneAndTwoHaveText) {
    installAccessibility();
    QWidget pane;
    pane.setAutoFillBackground(true);
    QPalette colours = pane.palette();
    // The pane is filled with a fixed dark colour so that the ink count below can measure the text
    // against a known background.
    colours.setColor(QPalette::Window, QColor(0x1c, 0x1d, 0x22));
    pane.setPalette(colours);
    state.setDraft(sound + QStringLiteral("verb = Reverb(mix: 0.25, size: 0.8) # a long line that runs past the pane's width\n"));
    state.setSelectedRange(TextRange{6, 3});
    auto* text = new CodeTextView(state, &pane);
    text->setTypes({{"osc", "osc.basic@1"}, {"lp", "filter.svf@1"}, {"verb", "fx.reverb@1"}});
    text->setChosen(QStringLiteral("lp"));
    text->setProblemLine(4);
    text->setGeometry(0, 0, 420, 220);
    ASSERT_TRUE(harness::show(pane, {420, 220}));
    for (const qreal scale : {1.0, 2.0}) {
        const QImage picture = harness::render(pane, scale);
        EXPECT_FALSE(harness::save(picture, QStringLiteral("code-text@%1x").arg(int(scale))).isEmpty());
        // Text is drawn in the inset area, the problem's line is marked.
        EXPECT_GT(harness::inkCount(picture, QRectF(8, 10, 300, 130), QColor(0x1c, 0x1d, 0x22)), 500) << scale;
    }
    EXPECT_TRUE(accessibilityTree(&pane).contains("[code.text]"));
}

} // namespace
} // namespace vl
