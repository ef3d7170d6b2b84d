// The lesson card and the lesson lock over a real runner on an editing model under the manual clock:
// what the card says in each phase (headless, from LessonCardText), then the painted card offscreen,
// its buttons driving the runner, and the lock taking clicks while the lesson holds the controls.
// Pictures under ui-review/.
#include "ModelFixtures.h"
#include "app/clips/ClipPlayer.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LessonCard.h"
#include "app/lessons/LessonCardText.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <map>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using vl::Lesson;
using vl::LessonCardText;
using Body = LessonCardText::Body;
using Phase = vl::LessonRunner::Phase;
namespace harness = vl::harness;

// A click as the window would deliver it: to the topmost widget at the point.
void clickAt(QWidget& window, QPoint at) {
    // childAt returns the deepest visible child under the point, so a covering widget such as the
    // lesson lock gets the click ahead of the button beneath it. A point with no child falls back
    // to the window. mapFrom turns window coordinates into the target's own, which QTest expects.
    QWidget* target = window.childAt(at);
    if (target == nullptr) target = &window;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, at));
}

// Five steps with chapters on steps 0 and 3; step 1 is the learner's turn (the sound goes back),
// step 4 a turn that keeps the learner's sound.
Lesson chapteredLesson(bool usesSong = false) {
    // With usesSong the extra action is spliced into the first step's actions array right after
    // the vca.level set. The leading comma keeps the JSON valid, and the empty string leaves that
    // array with its single action.
    const std::string song = usesSong ? R"(, {"transport": "play"})" : "";
    // The first step's text carries a {m} mark and a [bracketed] phrase; the card-text tests
    // expect both gone from the shown line, giving "Meet the filter now.".
    return Lesson::read(R"({"id": "test.card", "title": "Filters", "summary": "A test.", "patchName": "My Filter",
        "riff": {"tempo": 120, "bars": [[60]]},
        "steps": [
          {"text": "Meet the {m}filter [right here] now.", "chapter": "Warm-up", "videoText": "On video: the filter.",
           "marks": {"m": 0.5}, "actions": [{"set": "vca.level", "to": 0.5, "instant": true})" + song + R"(]},
          {"text": "Now you.", "yourTurn": "Turn the cutoff down until the sound goes dark."},
          {"text": "Your move, no words."},
          {"text": "The resonance rings.", "chapter": "Resonance"},
          {"text": "Keep it.", "yourTurn": "Make it yours.", "keep": true}
        ]})");
}

// Each test gets a fresh model from the constructor, then calls make() to build and start a
// runner, and showCard() when it needs the painted widget.
class LessonCardTest : public vltest::ModelTest {
protected:
    LessonCardTest() { makeModel(); }
    // The card is built over the runner and the runner is handed a raw pointer to the transport,
    // so they are torn down card first, then runner, then transport. Another order would leave a
    // live object referring to a destroyed one.
    ~LessonCardTest() override {
        card.reset();
        runner.reset();
        transport.reset();
    }
    BuiltInLessonRunner& make(Lesson lesson, bool recording = false, bool withTransport = true) {
        if (withTransport) {
            // A new player and transport are made only when withTransport is set. Otherwise the
            // transport member keeps what it held, which is why callers reset it before asking for
            // none.
            player = vl::ClipPlayer::create(host().control(), false);
            transport = std::make_unique<vl::Transport>(model(), nullptr, player, clock_);
        }
        BuiltInLessonRunner::Setup setup{.model = model()};
        setup.transport = transport.get();
        setup.recording = recording;
        setup.clock = &clock_;
        // No-op ducking and monitor callbacks let the runner call them without touching any engine
        // mixer.
        setup.duck = [](float, double) {};
        setup.setListenAs = [](vl::EngineMixer::Monitor) {};
        runner = std::make_unique<BuiltInLessonRunner>(std::move(lesson), std::move(setup));
        renderSelectedPart();
        // The runner starts from the default lesson patch renamed to the lesson's patchName, the
        // name the finished card quotes (“My Filter” for chapteredLesson).
        vl::Patch sound = Lesson::defaultLessonPatch();
        sound.name = runner->lesson().patchName;
        runner->start(sound);
        return *runner;
    }
    // Runs the clock on in 10 ms steps.
    void run(double seconds) {
        // The 1e-9 slack stops float drift from adding a step. run(1) sums 0.01 a hundred times,
        // lands a hair above or below 1.0, and in both cases makes exactly 100 advances of 10 ms.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) clock_.advance(10ms);
    }
    // Moves on until the runner shows step `index` (Next carries on through turns).
    void goTo(int index) {
        // The guard of 20 calls bounds the loop, so a runner that never reaches the index ends in
        // the failed assertion rather than a hang.
        for (int guard = 0; runner->index() < index && guard < 20; ++guard) runner->next();
        ASSERT_EQ(runner->index(), index);
    }
    // Waits, in lesson time, until the runner reaches the phase.
    void waitFor(Phase phase) {
        // 3000 ticks of 10 ms cap the wait at 30 s of lesson time. The manual clock means no wall
        // time passes.
        for (int i = 0; i < 3000 && runner->phase() != phase; ++i) clock_.advance(10ms);
        ASSERT_EQ(runner->phase(), phase);
    }
    // Missing and hidden buttons both come back as null, so a test can require a control to be
    // absent in a phase whether the card removed it or only hid it.
    QAbstractButton* button(const char* identifier) const {
        auto* found = card->findChild<QAbstractButton*>(identifier);
        return found != nullptr && !found->isHidden() ? found : nullptr;
    }
    void showCard() {
        closes = 0;
        // The close callback only counts its calls; the last painted-card test checks that both
        // close buttons reach it.
        card = std::make_unique<vl::LessonCard>(*runner, [this] { ++closes; });
        ASSERT_TRUE(harness::show(*card, QSize(600, 200)));
        settle();
    }
    // Lets deferred deletions of rebuilt buttons happen and sizes the card to its content.
    void settle() {
        // Pending deleteLater deletions are flushed first so findChild no longer sees buttons from
        // the previous phase. The card is then resized to its height for 600 wide, and events are
        // processed again so the new geometry takes effect.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        card->resize(600, card->heightForWidth(600));
        QCoreApplication::processEvents();
    }
    QImage picture(const QString& name) {
        settle();
        // Each picture is saved at 1x and at 2x under the same name with "@2x". Only the 1x image
        // is returned for pixel checks.
        QImage image = harness::render(*card);
        harness::save(image, name);
        harness::save(harness::render(*card, 2), name + "@2x");
        return image;
    }

    std::shared_ptr<vl::ClipPlayer> player;
    std::unique_ptr<vl::Transport> transport;
    std::unique_ptr<BuiltInLessonRunner> runner;
    std::unique_ptr<vl::LessonCard> card;
    // Reset by showCard, so each shown card starts counting from zero.
    int closes = 0;
};

// ---- What the card says ------------------------------------------------------------------------

TEST_F(LessonCardTest, TheTitleCarriesTheChapterOfTheNearestStepAtOrBeforeTheCurrentOne) {
    make(chapteredLesson());
    struct Case {
        int index;
        const char* title;
    };
    // Steps 2 and 4 declare no chapter and take the one from steps 0 and 3, the nearest at or
    // before them.
    for (const Case& c : std::vector<Case>{{0, "Filters · Warm-up"}, {2, "Filters · Warm-up"}, {3, "Filters · Resonance"},
                                           {4, "Filters · Resonance"}}) {
        goTo(c.index);
        EXPECT_EQ(LessonCardText::of(*runner).title, c.title) << "step " << c.index;
    }
    runner->next(); // carries on from the last turn: the lesson is done
    waitFor(Phase::done);
    EXPECT_EQ(LessonCardText::of(*runner).title, "Filters") << "a finished lesson shows its title alone";
}

TEST_F(LessonCardTest, EachPhaseHasItsBody) {
    make(chapteredLesson());
    LessonCardText text = LessonCardText::of(*runner);
    EXPECT_EQ(text.body, Body::line);
    EXPECT_EQ(text.line, "Meet the filter now.") << "marks and bracketed words are not shown";
    EXPECT_FALSE(text.paused);
    // Progress is one-based: index 0 of five steps reads 1 of 5.
    EXPECT_EQ(text.progress, 1);
    EXPECT_EQ(text.progressOf, 5);

    runner->pause();
    text = LessonCardText::of(*runner);
    EXPECT_EQ(text.body, Body::line);
    EXPECT_TRUE(text.paused) << "paused, the button plays";
    runner->resume();

    waitFor(Phase::yourTurn);
    ASSERT_EQ(runner->index(), 1);
    text = LessonCardText::of(*runner);
    EXPECT_EQ(text.body, Body::yourTurn);
    EXPECT_EQ(text.yourTurn, "Turn the cutoff down until the sound goes dark.");
    EXPECT_TRUE(text.showsCarryOnNote) << "carrying on puts the sound back";

    // carryOn leaves the index at 1 at first; the runner reaches step 2 only after lesson time
    // passes, hence the second of run(1) before the check.
    runner->carryOn();
    ASSERT_EQ(runner->index(), 1);
    run(1);
    ASSERT_EQ(runner->index(), 2);
    text = LessonCardText::of(*runner);
    EXPECT_EQ(text.body, Body::line);
    EXPECT_EQ(text.line, "Your move, no words.");
    // Index 2 reads as progress 3, the same one-based count.
    EXPECT_EQ(text.progress, 3);

    // Step 4 first plays its line and only later becomes the learner's turn, so the test waits for
    // that phase.
    goTo(4);
    waitFor(Phase::yourTurn);
    text = LessonCardText::of(*runner);
    EXPECT_EQ(text.body, Body::yourTurn);
    EXPECT_EQ(text.yourTurn, "Make it yours.");
    // Step 4 sets keep, and that alone turns the carry-on note off compared with step 1.
    EXPECT_FALSE(text.showsCarryOnNote) << "a turn that keeps the sound says nothing of carrying on";
}

TEST_F(LessonCardTest, TheFinishedLessonSaysWhatTheLearnerNowOwns) {
    struct Case {
        const char* name;
        bool usesSong;
        bool transport;
        std::string owned;
    };
    // The third case asks for a song lesson with no transport; with no song to hand over, the
    // finished text falls back to the sound's wording.
    const std::vector<Case> cases = {
        {"a lesson of the sound", false, true,
         "The sound is yours: it's in your library as \u201CMy Filter\u201D. Play it, change it, make it your own."},
        {"a lesson of the song", true, true,
         "The song is yours: \u201CSong Name\u201D is your song now, still playing. Change any track, add one, make it your own."},
        {"a lesson of the song without a transport", true, false,
         "The sound is yours: it's in your library as \u201CMy Filter\u201D. Play it, change it, make it your own."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset runner before transport, the same order as the destructor, because the runner
        // holds a pointer to the transport.
        runner.reset();
        transport.reset();
        make(chapteredLesson(c.usesSong), false, c.transport);
        goTo(4);
        runner->next();
        waitFor(Phase::done);
        // The song is renamed after the lesson is done and before the text is read. The expected
        // "Song Name" therefore shows the finished text takes the song's name at the moment
        // LessonCardText::of is called.
        if (transport) {
            vl::SongModel::Settings settings;
            settings.name = "Song Name";
            transport->song().applySettings(settings);
        }
        const LessonCardText text = LessonCardText::of(*runner);
        EXPECT_EQ(text.body, Body::finished);
        EXPECT_EQ(text.headline, "Lesson done: Filters.");
        EXPECT_EQ(text.owned, c.owned);
    }
}

TEST_F(LessonCardTest, ARecordedLessonShowsTheVideosLineAndItsLocksNoBar) {
    // recording=true makes a step show its videoText in place of its text when it has one.
    make(chapteredLesson(), true);
    EXPECT_EQ(LessonCardText::of(*runner).line, "On video: the filter.");
    goTo(3);
    EXPECT_EQ(LessonCardText::of(*runner).line, "The resonance rings.") << "a step without a video line shows its own";
    EXPECT_TRUE(vl::LessonLockState::of(*runner, true).shown);
    // Even with the bar asked for, a recorded lesson's lock is shown without one.
    EXPECT_EQ(vl::LessonLockState::of(*runner, true).bar, std::nullopt);
}

TEST_F(LessonCardTest, TheLockIsThereOnlyWhileTheLessonPlaysOrIsPaused) {
    make(chapteredLesson());
    // Each check reads the lock state twice: with the bar requested, it must match the expected
    // label; without the request, the bar is always absent.
    const auto look = [&](const char* when, bool shown, std::optional<std::string> bar) {
        const vl::LessonLockState state = vl::LessonLockState::of(*runner, true);
        EXPECT_EQ(state.shown, shown) << when;
        EXPECT_EQ(state.bar, bar) << when;
        EXPECT_EQ(vl::LessonLockState::of(*runner, false).bar, std::nullopt) << when << ": no bar asked for";
    };
    look("playing", true, "Lesson playing");
    runner->pause();
    look("paused", true, "Lesson paused");
    runner->resume();
    waitFor(Phase::yourTurn);
    look("the learner's turn", false, std::nullopt);
    goTo(4);
    runner->next();
    waitFor(Phase::done);
    look("done", false, std::nullopt);
    runner->stop();
    look("stopped", false, std::nullopt);
}

// ---- The painted card ----------------------------------------------------------------------------

TEST_F(LessonCardTest, TheCardsButtonsDriveTheRunnerAndItsPicturesFollowThePhase) {
    make(chapteredLesson());
    showCard();
    const QString tree = vl::accessibilityTree(card.get());
    EXPECT_TRUE(tree.contains("[lessonLine] \"Meet the filter now.\"")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("[lessonClose] \"Stop the lesson\" — \"Your sound stays as it is.\"")) << tree.toStdString();
    // Back, Pause and Next must all be present and visible while the first step plays; Continue
    // belongs only to the learner's turn.
    for (const char* identifier : {"lessonBack", "lessonPause", "lessonNext"}) EXPECT_NE(button(identifier), nullptr) << identifier;
    EXPECT_EQ(button("lessonPause")->accessibleName(), "Pause");
    EXPECT_EQ(button("lessonContinue"), nullptr);
    EXPECT_LE(card->cardRect().width(), vl::LessonCard::maximumCardWidth);
    const QImage playing = picture("lesson-card-playing");
    // The header's play symbol and title are yellow; the progress bar shows 1 of 5 in yellow.
    EXPECT_GT(harness::inkCount(playing, QRectF(24, 14, 200, 16), vl::Theme::material(vl::Theme::Material::thick), 60), 40);

    // Buttons are looked up again after every settle rather than kept, because the card rebuilds
    // them when the phase changes and old pointers would be deleted.
    harness::click(*button("lessonPause"), {22, 22});
    EXPECT_EQ(runner->phase(), Phase::paused);
    settle();
    ASSERT_NE(button("lessonPause"), nullptr);
    EXPECT_EQ(button("lessonPause")->accessibleName(), "Play");
    const QImage paused = picture("lesson-card-paused");
    EXPECT_NE(paused, playing) << "the pause symbol turned into play";
    harness::click(*button("lessonPause"), {22, 22});
    EXPECT_EQ(runner->phase(), Phase::playing);
    settle();

    waitFor(Phase::yourTurn);
    settle();
    // At the learner's turn Continue appears and Pause goes away, while Back stays available.
    ASSERT_NE(button("lessonContinue"), nullptr);
    EXPECT_NE(button("lessonBack"), nullptr) << "Back stays at the learner's turn";
    EXPECT_EQ(button("lessonPause"), nullptr);
    const QString turn = vl::accessibilityTree(card.get());
    EXPECT_TRUE(turn.contains("[lessonYourTurn] \"Turn the cutoff down until the sound goes dark.\"")) << turn.toStdString();
    EXPECT_TRUE(turn.contains("\"We'll carry on from where we left off.\"")) << turn.toStdString();
    picture("lesson-card-your-turn");
    // The phase leaves yourTurn at once, but the index stays 1 until run(1) lets the runner move
    // to step 2.
    harness::click(*button("lessonContinue"), {20, 12});
    EXPECT_NE(runner->phase(), Phase::yourTurn) << "Continue carries on";
    run(1);
    ASSERT_EQ(runner->index(), 2);

    settle();
    ASSERT_NE(button("lessonNext"), nullptr);
    harness::click(*button("lessonNext"), {22, 22});
    // Pressing Next in the middle of step 2 goes straight to index 3.
    EXPECT_EQ(runner->index(), 3) << "Next skips the rest of the step";
    settle();
    harness::click(*button("lessonBack"), {22, 22});
    EXPECT_EQ(runner->index(), 2) << "Back goes to the step before";

    goTo(4);
    runner->next();
    waitFor(Phase::done);
    settle();
    const QString done = vl::accessibilityTree(card.get());
    EXPECT_TRUE(done.contains("[lessonFinished] \"Lesson done: Filters.\"")) << done.toStdString();
    EXPECT_EQ(button("lessonNext"), nullptr);
    picture("lesson-card-done");
    ASSERT_NE(button("lessonCloseDone"), nullptr);
    // The finished card has its own close button beside the header's; each click must call the
    // callback once, giving two.
    harness::click(*button("lessonCloseDone"), {20, 12});
    harness::click(*button("lessonClose"), {30, 22});
    EXPECT_EQ(closes, 2) << "both close buttons call the window's close";
}

TEST_F(LessonCardTest, ALongLineWrapsAndALongTitleStaysOnOneLine) {
    std::string line;
    // Fourteen repeats give a 210-character line, far wider than one line of the card.
    for (int i = 0; i < 14; ++i) line += "wrapping words ";
    make(Lesson::read(R"({"id": "test.long", "title": "A title long enough to be cut off at the end of the header row of the card, surely", "summary": "A test.", "patchName": "Long",
        "riff": {"tempo": 120, "bars": [[60]]}, "steps": [{"text": ")" + line + R"("}]})"));
    showCard();
    const qreal lineHeight = QFontMetricsF(vl::Theme::font(vl::TextStyle::callout)).height();
    const qreal captionHeight = QFontMetricsF(vl::Theme::font(vl::TextStyle::caption, vl::FontWeight::semibold)).height();
    std::map<QString, QRectF> rects;
    for (const vl::AccessibleElement& element : card->accessibleElements()) rects[element.identifier] = element.rect;
    // One pixel of slack allows for rounding of the font's line height.
    EXPECT_GE(rects["lessonLine"].height(), 3 * lineHeight - 1) << "the line wraps onto as many lines as it needs";
    EXPECT_NEAR(rects["lessonTitle"].height(), captionHeight, 1) << "the header stays one line";
    // heightForWidth must reach at least the top margin plus the bottom of the line's rect, or the
    // last wrapped line would be cut.
    EXPECT_GE(card->heightForWidth(600), int(vl::LessonCard::topMargin + rects["lessonLine"].bottom())) << "nothing is cut";
    picture("lesson-card-long-line");
}

// ---- The lock --------------------------------------------------------------------------------------

TEST_F(LessonCardTest, TheLockTakesEveryClickWhileTheLessonHoldsTheControls) {
    make(chapteredLesson());
    // The plain widget stands in for a view column: a button first, then the lock as a later
    // sibling, which Qt stacks above it.
    QWidget column;
    column.setObjectName("column");
    column.setStyleSheet(QStringLiteral("background: #333;"));
    auto* below = new QPushButton(QStringLiteral("Below"), &column);
    below->setGeometry(20, 20, 120, 30);
    int pressed = 0;
    QObject::connect(below, &QPushButton::clicked, [&pressed] { ++pressed; });
    auto* lock = new vl::LessonLock(*runner, true, &column);
    ASSERT_TRUE(harness::show(column, QSize(300, 400)));
    EXPECT_EQ(lock->geometry(), column.rect()) << "the lock covers its column";
    EXPECT_TRUE(lock->isVisible());
    // The point lies inside the button's 20..140 by 20..50 geometry, yet the lock is the widget
    // found there.
    EXPECT_EQ(column.childAt(60, 35), lock);
    clickAt(column, {60, 35});
    // A press on the button's spot dragged off and released elsewhere must not click the button
    // either.
    QTest::mousePress(lock, Qt::LeftButton, {}, {60, 35});
    QTest::mouseMove(lock, {200, 300});
    QTest::mouseRelease(lock, Qt::LeftButton, {}, {200, 300});
    EXPECT_EQ(pressed, 0) << "no click reaches the view below";
    // Resizing the column must carry the lock along, checked after the resize events are
    // processed.
    column.resize(320, 420);
    QCoreApplication::processEvents();
    EXPECT_EQ(lock->geometry(), column.rect()) << "and follows its size";
    EXPECT_TRUE(vl::accessibilityTree(&column).contains(
        "[lessonLock] \"The lesson is playing the app. Stop it to play yourself.\""));
    const QImage playing = harness::render(column);
    harness::save(playing, "lesson-lock-bar-playing");
    const QRectF bar = lock->barRect();
    // With the column 420 high the bar's bottom sits at 414; its centre at 160 is half the 320
    // width.
    EXPECT_NEAR(bar.bottom(), 420 - 6, 0.5) << "the bar sits 6 above the bottom edge";
    EXPECT_NEAR(bar.center().x(), 160, 0.5);
    // Sampled 4 pixels in from the bar's left edge at its vertical centre, inside the bar's fill.
    EXPECT_EQ(harness::colourAt(playing, {bar.left() + 4, bar.center().y()}).red() > 200, true) << "on yellow";

    runner->pause();
    QCoreApplication::processEvents();
    EXPECT_TRUE(lock->isVisible()) << "the lock stays while paused";
    harness::save(harness::render(column), "lesson-lock-bar-paused");
    // While paused the lock still swallows the click and the count stays zero.
    clickAt(column, {60, 35});
    EXPECT_EQ(pressed, 0);
    runner->resume();

    // Once the learner's turn begins the lock hides, so the same click now reaches the button and
    // the count becomes one.
    waitFor(Phase::yourTurn);
    QCoreApplication::processEvents();
    EXPECT_FALSE(lock->isVisible()) << "the learner's turn frees the column";
    clickAt(column, {60, 35});
    EXPECT_EQ(pressed, 1);
}

} // namespace
