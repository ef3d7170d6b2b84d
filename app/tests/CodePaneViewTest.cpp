// The code pane in an offscreen window over a real sound model on the null output and a manual clock:
// keystrokes in the text, the problem banner after the pause, the copy buttons' confirmations, the
// notice's fades stepped through, what assistive technology reads, and pictures for review under
// ui-review/.
#include "ModelFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/codepane/CodePaneView.h"
#include "app/codeview/CodeTextView.h"
#include "app/model/CodeEditorState.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/Transition.h"
#include "app/model/CodeForm.h"
#include "app/ui/UiHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace std::chrono_literals;

// Fixture for the code pane: the constructor builds a model around a sound named "mine", and each
// test calls show() to put a CodePaneView over that model and the fixture's clock_, so advancing
// clock_ is what ends typing pauses and confirmation timers.
class CodePaneViewTest : public vltest::ModelTest {
protected:
    CodePaneViewTest() { makeModel(vltest::sound("mine", "Mine")); }
    // The view is reset in the body so it goes before the driving scope and the base fixture's
    // model and clock it was built over are torn down.
    ~CodePaneViewTest() override { view_.reset(); }

    // Each call makes a fresh view and replaces any earlier one. EXPECT_TRUE is used rather than
    // ASSERT_TRUE because gtest's ASSERT macros only work in functions that return void.
    CodePaneView& show(QSize size = {420, 460}) {
        view_ = std::make_unique<CodePaneView>(model(), clock_);
        EXPECT_TRUE(harness::show(*view_, size));
        return *view_;
    }
    // This is the text of the patch the model actually holds, not the draft being typed, so
    // comparing against it shows whether an edit was applied.
    QString soundText() { return QString::fromStdString(Vlpl::text(model().patch())); }
    CodeTextView& text() { return *view_->textView(); }
    // The user selects the 1-based line in the focused text and types over it, key by key.
    void typeOverLine(int line, const QString& typed) {
        text().setFocus();
        // findBlockByNumber counts from 0, hence line - 1. Moving to EndOfBlock with KeepAnchor
        // selects the whole line but not its newline, so the typed keys replace only that line.
        const QTextBlock block = text().document()->findBlockByNumber(line - 1);
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        text().setTextCursor(cursor);
        QTest::keyClicks(&text(), typed);
    }

    // Transitions land at once unless a test drives them itself.
    Transition::DrivingScope motion_{Transition::Driving::instant};
    // Null until show() is called; every test calls show() before it touches view_.
    std::unique_ptr<CodePaneView> view_;
};

TEST_F(CodePaneViewTest, ShowsTheSoundsTextUnderAHeaderWithBothButtons) {
    show();
    EXPECT_EQ(text().toPlainText(), soundText());
    EXPECT_EQ(view_->copyButton()->text(), "Copy");
    EXPECT_EQ(view_->copyButton()->toolTip(), "Copy the sound as text");
    EXPECT_EQ(view_->shareButton()->text(), "Share");
    EXPECT_EQ(view_->shareButton()->toolTip(), "Copy a vellora.app link that opens this sound, on the web or in the "
                                               "desktop app (Edit › Paste as New Sound)");
    // None of the three exists while there is nothing to show, so a null pointer here means the
    // element is absent, not merely hidden.
    EXPECT_EQ(view_->problemBanner(), nullptr);
    EXPECT_EQ(view_->messageBox(), nullptr);
    EXPECT_EQ(view_->toast(), nullptr);
    const QString tree = accessibilityTree(view_.get());
    // Each identifier is checked on its own, and the whole tree is printed on failure.
    for (const char* identifier : {"[code.copy]", "[code.share]", "[code.text]"})
        EXPECT_TRUE(tree.contains(QLatin1String(identifier))) << identifier << "\n" << tree.toStdString();
    EXPECT_FALSE(tree.contains(QLatin1String("[code.problem]")));
}

TEST_F(CodePaneViewTest, TypingABadLineShowsTheBannerOnceTypingPauses) {
    show();
    const QString before = soundText();
    typeOverLine(3, QStringLiteral("bogus = Nowhere()"));
    EXPECT_TRUE(view_->pane().editing());
    // 599 ms is one short of the 600 ms pause; the next 1 ms completes it, which other tests do in
    // one 600 ms step.
    clock_.advance(599ms);
    EXPECT_EQ(view_->problemBanner(), nullptr) << "nothing is applied before the pause ends";
    clock_.advance(1ms);
    QCoreApplication::processEvents();
    CodeProblemBanner* banner = view_->problemBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->problemText(), "Line 3 · bogus = Nowhere(): There's no module called Nowhere");
    EXPECT_EQ(banner->objectName(), "code.problem");
    EXPECT_EQ(text().problemLine(), 3);
    // The bad line is kept in the draft but never reaches the patch, so the rendered patch text
    // still equals what it was before typing.
    EXPECT_EQ(soundText(), before) << "the sound keeps its last version";
    EXPECT_EQ(model().code().draft().split(u'\n')[2], "bogus = Nowhere()") << "the text stays as typed";

    // One element reads both lines; its parts are not read again.
    const QString tree = accessibilityTree(view_.get());
    EXPECT_TRUE(tree.contains(QStringLiteral("[code.problem] \"Line 3 · bogus = Nowhere(): There's no module called "
                                             "Nowhere. The sound keeps the last version that worked.\"")))
        << tree.toStdString();
    // Counting the second sentence exactly once shows that the banner's child texts are not
    // exposed to assistive technology as separate elements.
    EXPECT_EQ(tree.count(QStringLiteral("The sound keeps")), 1) << tree.toStdString();

    // Drawn in the error colours: the red band with white text.
    const QImage picture = harness::render(*view_, 2);
    EXPECT_FALSE(harness::save(picture, QStringLiteral("code-pane-problem@2x")).isEmpty());
    const QRectF band = banner->geometry();
    // The colour is sampled 4 px inside the band's top-left corner, where the band is filled but
    // no text is drawn yet.
    const QColor shown = harness::colourAt(picture, band.topLeft() + QPointF(4, 4));
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.green(), 90);
    // The band is inset by 12 and 4 px so its edges are not counted. More than 100 marked points
    // that stand apart from the band colour is taken as the banner's text being drawn.
    EXPECT_GT(harness::inkCount(picture, band.adjusted(12, 4, -12, -4), shown, 60), 100) << "its text shows";

    // Typing the line back to the sound's own clears it at once.
    typeOverLine(3, before.split(u'\n')[2]);
    EXPECT_EQ(view_->problemBanner(), nullptr);
    EXPECT_EQ(text().problemLine(), std::nullopt);
}

// A module written in the module language typed in: the banner says plainly that sounds can't play
// one, in full on the pane's width.
TEST_F(CodePaneViewTest, AModuleOfTheModuleLanguageIsSaidToBeUnplayable) {
    show();
    typeOverLine(3, QStringLiteral("module Phasor"));
    clock_.advance(600ms);
    QCoreApplication::processEvents();
    CodeProblemBanner* banner = view_->problemBanner();
    ASSERT_NE(banner, nullptr);
    // The message is built from its data and size because that constant is a sized view and need
    // not end in a terminator.
    EXPECT_EQ(banner->problemText(),
              QStringLiteral("Line 3 · module Phasor: ") + QString::fromUtf8(vl::moduleLanguageMessage.data(),
                                                                             qsizetype(vl::moduleLanguageMessage.size())));
    EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("code-pane-module-language@2x")).isEmpty());
}

TEST_F(CodePaneViewTest, LeavingTheTextDropsTheEditAndTheBanner) {
    show();
    typeOverLine(3, QStringLiteral("bogus = Nowhere()"));
    clock_.advance(600ms);
    ASSERT_NE(view_->problemBanner(), nullptr);
    // Tab focus on the copy button takes focus out of the text, which ends editing. The draft is
    // dropped and the text goes back to the patch's own.
    view_->copyButton()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view_->pane().editing());
    EXPECT_EQ(view_->problemBanner(), nullptr);
    EXPECT_EQ(text().toPlainText(), soundText());
}

TEST_F(CodePaneViewTest, CopyPutsTheTextOnTheClipboardAndSaysCopiedForASecondAndAHalf) {
    show();
    // Putting a known value on the clipboard first proves that the click is what wrote the sound's
    // text.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(view_->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), soundText());
    EXPECT_EQ(view_->copyButton()->text(), "Copied");
    EXPECT_EQ(view_->shareButton()->text(), "Share");
    EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("code-pane-copied@2x")).isEmpty());
    // 1499 ms plus 1 ms pins the confirmation to exactly 1.5 s. The share button is not affected
    // by a copy.
    clock_.advance(1499ms);
    EXPECT_EQ(view_->copyButton()->text(), "Copied");
    clock_.advance(1ms);
    EXPECT_EQ(view_->copyButton()->text(), "Copy");
}

TEST_F(CodePaneViewTest, ShareCopiesALinkAndSaysLinkCopied) {
    show();
    QTest::mouseClick(view_->shareButton(), Qt::LeftButton);
    EXPECT_EQ(view_->shareButton()->text(), "Link copied");
    // Only the link's scheme and host are fixed; the rest of the link depends on the sound.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("https://vellora.app/")))
        << QGuiApplication::clipboard()->text().toStdString();
    clock_.advance(1500ms);
    EXPECT_EQ(view_->shareButton()->text(), "Share");
}

// Sharing a sound that holds a module of your own: the clipboard keeps what it had, a note under
// the header names the module and says why, and the text stays as it is.
TEST_F(CodePaneViewTest, SharingASoundWithAModuleOfYourOwnSaysWhyNothingWasCopied) {
    // The module is made before show(), so the patch already holds a module of its own when the
    // view is built. An empty return fails the test at once.
    ASSERT_FALSE(model().makeModule("Bass", {"sine"}).empty());
    show();
    // The note is absent until share is pressed.
    EXPECT_EQ(view_->refusalNote(), nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(view_->shareButton(), Qt::LeftButton);
    // The refused share leaves the clipboard value set just before the click untouched.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(view_->shareButton()->text(), "Share");
    ASSERT_NE(view_->refusalNote(), nullptr);
    EXPECT_TRUE(view_->refusalNote()->text().startsWith(QStringLiteral("\u201CBass\u201D is a module of your own.")));
    EXPECT_TRUE(accessibilityTree(view_.get()).contains(QStringLiteral("can't be copied or shared as text")));
    EXPECT_EQ(text().toPlainText(), soundText()) << "the text as it is";
    // The module shows in the text by the constructor name ModuleOfYourOwn().
    EXPECT_TRUE(text().toPlainText().contains(QStringLiteral("ModuleOfYourOwn()")));
    // The whole note shows, inside the pane.
    QApplication::processEvents();
    // The note's top-left corner is mapped into pane coordinates so its rectangle can be tested
    // against the pane's own rect.
    const QRect note(view_->refusalNote()->mapTo(view_.get(), QPoint(0, 0)), view_->refusalNote()->size());
    EXPECT_TRUE(view_->rect().contains(note));
    const QWidget* box = view_->refusalNote()->parentWidget();
    EXPECT_TRUE(box->rect().contains(QRect(view_->refusalNote()->mapTo(box, QPoint(0, 0)), view_->refusalNote()->size())))
        << "inside its box";
    // A height below heightForWidth at the current width would mean the word-wrapped note is cut
    // off at the bottom.
    EXPECT_GE(view_->refusalNote()->height(), view_->refusalNote()->heightForWidth(view_->refusalNote()->width()))
        << "every line of it";
    EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("code-pane-cannot-share@2x")).isEmpty());
    // Undo removes the module, so the patch no longer holds one and the note is taken down without
    // another click.
    model().undo();
    EXPECT_EQ(view_->refusalNote(), nullptr) << "the sound holds no module of its own again";
}

TEST_F(CodePaneViewTest, ALessonsMessageAndNoticeShowOverTheText) {
    show();
    model().code().setMessage(CodeMessage{QStringLiteral("Open the link to hear it on the web."),
                                          QStringLiteral("https://vellora.app/s/abcdef0123456789")});
    model().code().setToast(QStringLiteral("Nice — that worked"));
    QCoreApplication::processEvents();
    ASSERT_NE(view_->messageBox(), nullptr);
    ASSERT_NE(view_->toast(), nullptr);
    EXPECT_EQ(view_->toast()->text(), "Nice — that worked");
    const QRect toast = view_->toast()->geometry();
    // The notice sits 40 px from the top. QRect::right() is left + width - 1, so right() + 1 is
    // its true right edge, which lies 12 px in from the pane's right.
    EXPECT_EQ(toast.top(), 40);
    EXPECT_EQ(toast.right() + 1, view_->width() - 12);
    EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("code-pane-message@2x")).isEmpty());
    // Clearing both in the model removes both pointers at once, with no events processed in
    // between.
    model().code().setMessage(std::nullopt);
    model().code().setToast(std::nullopt);
    EXPECT_EQ(view_->messageBox(), nullptr);
    EXPECT_EQ(view_->toast(), nullptr);
}

TEST_F(CodePaneViewTest, TheNoticeFadesInAndOutEasedOverAFifthOfASecond) {
    // This scope lives inside the test, so for this test only it replaces the fixture's instant
    // driving with stepped driving, and the fade moves only when advanceAll is called.
    const Transition::DrivingScope stepped(Transition::Driving::stepped);
    show();
    auto* label = view_->findChild<QLabel*>("code.toast");
    ASSERT_NE(label, nullptr);
    // The lambda returns -1 when the label has no opacity effect, so a missing effect fails every
    // comparison instead of reading as transparent.
    const auto opacity = [&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(label->graphicsEffect());
        return effect != nullptr ? effect->opacity() : -1.0;
    };
    // Halfway through the 200 ms fade, after 100 ms, presence is the ease-out curve at 0.5, not
    // 0.5 itself.
    const double half = Transition::easeOut(0.5);
    model().code().setToast(QStringLiteral("Copied"));
    const QRectF corner = label->geometry();
    const QImage without = harness::render(*view_).copy(corner.toRect());
    EXPECT_TRUE(label->isVisible());
    // The label is already visible but has presence 0, so the rendered corner equals the picture
    // taken before the notice was set.
    EXPECT_EQ(view_->toastPresence(), 0);
    EXPECT_EQ(opacity(), 0);
    EXPECT_EQ(harness::render(*view_).copy(corner.toRect()), without) << "nothing shows before it starts";

    // In, out, and a notice that comes back while the last one fades turns the fade back.
    struct Step {
        std::optional<QString> toast; // set before the step
        std::chrono::milliseconds advance;
        double presence;
        bool shown;
    };
    // Trace: 100 ms in gives half, and 100 ms more gives 1. Clearing keeps 1 until time passes,
    // and 100 ms out gives 1 - half. "Pasted" arriving then turns the fade back from 1 - half, and
    // within 200 ms it is fully in again. The final clear reaches 0 after 200 ms and hides the
    // label.
    const Step steps[] = {
        {QStringLiteral("Copied"), 100ms, half, true},
        {QStringLiteral("Copied"), 100ms, 1, true},
        {std::nullopt, 0ms, 1, true},
        {std::nullopt, 100ms, 1 - half, true},
        {QStringLiteral("Pasted"), 0ms, 1 - half, true},
        {QStringLiteral("Pasted"), 200ms, 1, true},
        {std::nullopt, 200ms, 0, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        model().code().setToast(step.toast);
        // Every stepped transition moves by the step's time, including 0 ms steps that only apply
        // the new toast.
        Transition::advanceAll(step.advance);
        EXPECT_NEAR(view_->toastPresence(), step.presence, 1e-9) << "step " << i;
        EXPECT_NEAR(opacity(), step.presence, 1e-9) << "step " << i;
        EXPECT_EQ(label->isVisible(), step.shown) << "step " << i;
        // toast() follows the model's notice at once, while the label itself stays visible until
        // its fade out ends.
        EXPECT_EQ(view_->toast() != nullptr, step.toast.has_value()) << "step " << i;
        if (step.toast) {
            EXPECT_EQ(label->text(), *step.toast) << "step " << i;
        }
        if (i == 1) {
            // At full presence the opacity effect is switched off, so the label is drawn as it is.
            EXPECT_FALSE(label->graphicsEffect()->isEnabled()) << "fully in, drawn as it is";
            EXPECT_NE(harness::render(*view_).copy(corner.toRect()), without);
            EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("code-pane-toast@2x")).isEmpty());
        }
        if (i == 3) {
            EXPECT_FALSE(harness::save(harness::render(*view_, 2), QStringLiteral("code-pane-toast-fading@2x")).isEmpty());
        }
    }
}

} // namespace
} // namespace vl
