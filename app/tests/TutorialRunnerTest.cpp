// The tutorial runner on a real editing model under the manual clock: arming and completing steps,
// the pause before the next step, Next, resuming, cancelling, the spotlight, phrases and Show me.
// The robot brings every built-in tutorial to its end by Show me alone, checking on the way that
// every goal's module, setting and control is there in its sound.
#include "ModelFixtures.h"
#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialCardText.h"
#include "app/tutorials/TutorialProgress.h"
#include "platform/foundation/MemorySettings.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInTutorialRunner;
using vl::ManualLink;
using vl::Tutorial;
using Goal = vl::Tutorial::Goal;
using Phase = BuiltInTutorialRunner::Phase;
using Screen = ManualLink::Screen;

// Joins count copies of "word" with single spaces, so a step's length in words is known exactly; 3
// gives "word word word" and 0 gives an empty string.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string("word");
    return text;
}

// A tutorial of its own: five steps on the default sound, the first opening a sound.
Tutorial ownTutorial() {
    // The title "Own" is what newTrackForTutorial receives when resuming. The setup links of steps
    // one and three (open Init, show rack, show flow) are the ones a resume replays.
    Tutorial t{"own", "Own", "A test.", Tutorial::Phrase::arpeggio(60), {}};
    t.steps = {
        {words(12), {ManualLink{ManualLink::OpenPatch{"Init"}}, ManualLink{ManualLink::Show{Screen::rack}}},
         Goal::hasModuleGoal("filter.svf@1"), std::nullopt, std::nullopt},
        {words(2), {}, Goal::settingGoal("amp", "release", 2, {}), std::nullopt, std::nullopt},
        {words(30), {ManualLink{ManualLink::Show{Screen::flow}}}, Goal::playNotesGoal(2), std::nullopt, std::nullopt},
        {words(3), {}, Goal::readGoal(), std::nullopt, std::nullopt},
        {words(4), {}, Goal::settingGoal("amp", "attack", {}, 0.02f), std::nullopt, std::nullopt},
    };
    return t;
}

class TutorialRunnerTest : public vltest::ModelTest {
protected:
    // Every test starts on a fresh model whose newTrackForTutorial callback records each title it
    // is asked for.
    TutorialRunnerTest() {
        makeModel();
        model().newTrackForTutorial = [this](const std::string& title) { trackRequests.push_back(title); };
    }

    // The link performer logs each link's description. A PlaySong link only marks the song as
    // playing; any other link is handed to the model. The side-by-side query reads sideBySide at
    // each call, so a test can flip it on a live runner.
    std::unique_ptr<BuiltInTutorialRunner> make(const Tutorial& tutorial, Phase phase = Phase::step,
                                                vl::TutorialProgress* progress = nullptr) {
        auto runner = std::make_unique<BuiltInTutorialRunner>(
            tutorial, phase, model(),
            [this](const ManualLink& link) {
                performed.push_back(link.description());
                if (std::holds_alternative<ManualLink::PlaySong>(link.action)) songPlaying = true;
                else model().performManualLink(link);
            },
            progress, [this] { return sideBySide; }, clock_);
        // Each sent note is recorded with its time in seconds since origin; the phrase tests read
        // velocity 0 as a note-off.
        runner->onNote = [this](std::uint8_t pitch, float velocity) {
            const double at = std::chrono::duration<double>(clock_.now() - origin).count();
            notes.push_back({at, pitch, velocity});
        };
        return runner;
    }

    vl::TutorialContext context() {
        // Every screen except visuals and song counts as available, notes are those the host
        // counted, and the song plays once a PlaySong link has run.
        return {[](Screen screen) { return screen != Screen::visuals && screen != Screen::song; },
                [this] { return host().notesPlayed(); }, [this] { return songPlaying; }};
    }

    // Checks four times a second for the time given.
    void tick(BuiltInTutorialRunner& runner, std::chrono::milliseconds time) {
        // A time that is not a multiple of 250 ms rounds up: 100 ms still makes one check, and 2 s
        // makes eight.
        for (auto passed = 0ms; passed < time; passed += 250ms) {
            clock_.advance(250ms);
            runner.check(context());
        }
    }

    struct Sent {
        double at;
        std::uint8_t pitch;
        float velocity;
    };
    // Tests that time a phrase reset this just before starting it, so times count from the
    // phrase's start.
    vl::Clock::Instant origin = clock_.now();
    std::vector<Sent> notes;
    std::vector<std::string> performed;
    std::vector<std::string> trackRequests;
    bool songPlaying = false;
    bool sideBySide = true;
    vl::MemorySettings settings;
};

TEST_F(TutorialRunnerTest, AGoalAlreadyMetWaitsUntilItIsUnmetAndMetAgain) {
    const Tutorial tutorial = ownTutorial();
    auto runner = make(tutorial);
    runner->open();
    ASSERT_EQ(runner->index(), 0);
    // The module exists before the step is armed, so the step is marked already met rather than
    // completed, and the card offers its already-done controls.
    model().addModule("filter.svf@1", "filter");
    tick(*runner, 2s);
    EXPECT_TRUE(runner->alreadyMet());
    EXPECT_FALSE(runner->completed());
    EXPECT_EQ(vl::TutorialCardText::of(*runner).controls, vl::TutorialCardText::Controls::alreadyDone);
    model().removeModule("filter");
    // Removing the module rearms the step; adding it again, here without a name because the goal
    // asks only for the type, then completes it.
    tick(*runner, 250ms);
    EXPECT_TRUE(runner->armed());
    EXPECT_FALSE(runner->alreadyMet());
    model().addModule("filter.svf@1");
    tick(*runner, 250ms);
    EXPECT_TRUE(runner->completed());
}

TEST_F(TutorialRunnerTest, ThePauseAfterACompletionGrowsWithTheText) {
    const Tutorial tutorial = ownTutorial();
    auto runner = make(tutorial);
    runner->open();
    tick(*runner, 750ms); // armed
    model().addModule("filter.svf@1");
    // With no checks in between, the advance fires from the manual clock alone.
    tick(*runner, 250ms); // done 1 s after it showed: 12 words give 3 s more
    ASSERT_TRUE(runner->completed());
    // 2.9 s after completion the first step still shows; 100 ms more reaches the three-second
    // pause and the index moves.
    clock_.advance(2900ms);
    EXPECT_EQ(runner->index(), 0);
    clock_.advance(100ms);
    EXPECT_EQ(runner->index(), 1);

    // Two words: the shortest pause, 2 s.
    tick(*runner, 250ms);
    // Release 3 on env completes the second step, whose goal names amp.
    model().setParamWithUndo("env", "release", 3, "test");
    tick(*runner, 250ms);
    ASSERT_TRUE(runner->completed());
    clock_.advance(1900ms);
    EXPECT_EQ(runner->index(), 1);
    clock_.advance(100ms);
    EXPECT_EQ(runner->index(), 2);
}

TEST_F(TutorialRunnerTest, NextDuringThePauseMovesOnOnceAndTheAdvanceThenDoesNothing) {
    const Tutorial tutorial = ownTutorial();
    auto runner = make(tutorial);
    runner->open();
    tick(*runner, 250ms);
    model().addModule("filter.svf@1");
    tick(*runner, 250ms);
    ASSERT_TRUE(runner->completed());
    clock_.advance(1s);
    // Next, one second into the pause, moves on at once. The pending advance must not move a
    // second time, so ten seconds later the index is still 1.
    runner->next();
    EXPECT_EQ(runner->index(), 1);
    clock_.advance(10s);
    EXPECT_EQ(runner->index(), 1);
}

TEST_F(TutorialRunnerTest, ACancelledRunnersDelayedWorkDoesNothing) {
    const Tutorial tutorial = ownTutorial();
    auto runner = make(tutorial);
    runner->open();
    runner->next(); // a setting goal: a spotlight after 0.4 s
    // Cancelling drops the spotlight scheduled by the previous next, so none appears after a
    // second, yet next still moves on afterwards.
    runner->cancelRunner();
    clock_.advance(1s);
    EXPECT_FALSE(model().spotlight());
    runner->next();
    EXPECT_EQ(runner->index(), 1);
}

TEST_F(TutorialRunnerTest, TheSpotlightShowsAfterAMomentAndGoesWhenTheStepIsDone) {
    const Tutorial tutorial = ownTutorial();
    auto runner = make(tutorial);
    runner->open();
    runner->next();
    // At 350 ms there is no spotlight and at exactly 400 ms it points at release. Show me then
    // completes the step, and the next check clears the spotlight.
    clock_.advance(350ms);
    EXPECT_FALSE(model().spotlight());
    clock_.advance(50ms);
    ASSERT_TRUE(model().spotlight());
    EXPECT_EQ(model().spotlight()->param, "release");
    runner->check(context());
    runner->showMe();
    runner->check(context());
    EXPECT_TRUE(runner->completed());
    EXPECT_FALSE(model().spotlight());
}

TEST_F(TutorialRunnerTest, ResumingReplaysTheEarlierSetUpsOnceWhenTheSoundIsNotOpen) {
    vl::TutorialProgress progress(&settings);
    progress.setStep(3, "own");
    const Tutorial tutorial = ownTutorial();
    vl::Patch other = vl::Patch::defaultPatch();
    other.name = "Other";
    makeModel(other);
    model().newTrackForTutorial = [this](const std::string& title) { trackRequests.push_back(title); };
    auto runner = make(tutorial, Phase::step, &progress);
    runner->open();
    // Saved progress at index 3, with a sound other than Init open, stops open in the resume phase
    // without performing anything. The card counts steps from 1, so index 3 reads step 4 of 5.
    EXPECT_EQ(runner->phase(), Phase::resume);
    EXPECT_EQ(runner->index(), 3);
    EXPECT_TRUE(performed.empty());
    const vl::TutorialCardText text = vl::TutorialCardText::of(*runner);
    EXPECT_EQ(text.heading, "Pick up where you left off?");
    EXPECT_EQ(text.body, "You stopped at step 4 of 5.");
    runner->resume();
    // Resuming replays the setup links of steps 0 to 2 in order and asks once for a new track with
    // the tutorial's title.
    EXPECT_EQ(performed, (std::vector<std::string>{"openPatch Init", "show rack", "show flow"}));
    EXPECT_EQ(trackRequests, std::vector<std::string>{"Own"});
    EXPECT_EQ(runner->phase(), Phase::step);
    EXPECT_EQ(runner->index(), 3);

    // With the sound open (letter case aside) nothing is replayed.
    performed.clear();
    vl::Patch init = vl::Patch::defaultPatch();
    init.name = "INIT";
    makeModel(init);
    progress.setStep(3, "own");
    auto again = make(tutorial, Phase::step, &progress);
    again->open();
    again->resume();
    EXPECT_TRUE(performed.empty());
}

TEST_F(TutorialRunnerTest, OpenBeginsAtTheStartWithoutAUsableSavedStep) {
    vl::TutorialProgress progress(&settings);
    const Tutorial tutorial = ownTutorial();
    // Step 7 lies past a five-step tutorial, so open ignores it, starts at index 0 and stores 0
    // back for "own".
    progress.setStep(7, "own");
    auto runner = make(tutorial, Phase::step, &progress);
    runner->open();
    EXPECT_EQ(runner->phase(), Phase::step);
    EXPECT_EQ(runner->index(), 0);
    EXPECT_EQ(progress.steps().at("own"), 0);
    // Skip to the end: finished, its step forgotten.
    for (int i = 0; i < 5; ++i) runner->next();
    EXPECT_EQ(runner->phase(), Phase::done);
    EXPECT_TRUE(progress.finished().contains("own"));
    EXPECT_FALSE(progress.steps().contains("own"));
}

TEST_F(TutorialRunnerTest, SideBySideVariantsReplaceOrPassOverSteps) {
    const Tutorial& first = *Tutorial::find("first-steps");
    auto runner = make(first);
    runner->open();
    // Side by side, first-steps counts four of its five steps. The card numbers only counted steps
    // while the index counts all of them, so the next after index 2 jumps to 4.
    EXPECT_EQ(runner->stepCount(), 4);
    runner->next();
    runner->next();
    EXPECT_EQ(runner->index(), 2);
    EXPECT_EQ(runner->currentStep().goal.kind, Goal::Kind::read);
    EXPECT_EQ(vl::TutorialCardText::of(*runner).heading, "First steps \u00B7 step 3 of 4");
    runner->next();
    EXPECT_EQ(runner->index(), 4); // the fourth is passed over
    EXPECT_EQ(runner->currentStep().text, "Last, a whole band: pick one of the **Songs to start from** in the sidebar.");
    EXPECT_FALSE(vl::TutorialCardText::of(*runner).listen);

    // Flipping sideBySide on the live runner changes its stepCount at once. simplest drops from
    // five steps to three side by side, velocity also counts three, and fm keeps five.
    sideBySide = false;
    EXPECT_EQ(runner->stepCount(), 5);
    EXPECT_EQ(Tutorial::find("simplest")->steps.size(), 5u);
    sideBySide = true;
    for (const char* id : {"simplest", "velocity"}) EXPECT_EQ(make(*Tutorial::find(id))->stepCount(), 3) << id;
    EXPECT_EQ(make(*Tutorial::find("fm"))->stepCount(), 5);
}

TEST_F(TutorialRunnerTest, APhrasePlaysNoteByNoteAndItsOwnNotesDoNotCount) {
    Tutorial tutorial = ownTutorial();
    // Pitch 60 sounds from 0 to 0.35 s and 64 from 0.35 s for 0.3 s, so the whole phrase ends
    // within the second advanced below. Listening then stops by itself.
    tutorial.phrase = Tutorial::Phrase{{{60, 0, 0.35, 0.8f}, {64, 0.35, 0.3, 0.8f}}};
    tutorial.steps[0].goal = Goal::playNotesGoal(2);
    auto runner = make(tutorial);
    runner->open();
    tick(*runner, 250ms);
    // The step is armed first; notes and origin are reset so only the phrase's notes, timed from
    // its start, are recorded.
    notes.clear();
    origin = clock_.now();
    runner->toggleListening();
    EXPECT_TRUE(runner->isListening());
    clock_.advance(1s);
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_GT(notes[0].velocity, 0);
    EXPECT_DOUBLE_EQ(notes[1].at, 0.35);
    EXPECT_EQ(notes[1].pitch, 60); // the note-off first …
    EXPECT_EQ(notes[1].velocity, 0);
    EXPECT_EQ(notes[2].pitch, 64); // … then the note-on at the same moment
    EXPECT_GT(notes[2].velocity, 0);
    EXPECT_FALSE(runner->isListening());
    runner->check(context());
    EXPECT_FALSE(runner->completed()); // the phrase's two notes did not count
    host().noteOn(50, 0.5f);
    host().noteOn(52, 0.5f);
    runner->check(context());
    // Two notes played on the host complete the goal, which the phrase's own two notes did not.
    EXPECT_TRUE(runner->completed());
}

TEST_F(TutorialRunnerTest, StoppingAPhraseSendsNoMoreNoteOnsAndReleasesEveryNote) {
    Tutorial tutorial = ownTutorial();
    tutorial.phrase = Tutorial::Phrase::arpeggio(48);
    auto runner = make(tutorial);
    runner->open();
    notes.clear();
    origin = clock_.now();
    runner->toggleListening();
    clock_.advance(200ms);
    // Stopping at 200 ms leaves exactly one note-on sent and no more over the next three seconds.
    runner->toggleListening();
    EXPECT_FALSE(runner->isListening());
    const std::size_t sent = notes.size();
    clock_.advance(3s);
    EXPECT_EQ(notes.size(), sent);
    int ons = 0;
    std::set<int> released;
    for (const Sent& note : notes) {
        if (note.velocity > 0) ++ons;
        else released.insert(note.pitch);
    }
    EXPECT_EQ(ons, 1);
    // Note-offs still cover all four pitches that arpeggio(48) plays, not just the one that
    // sounded.
    EXPECT_EQ(released, (std::set<int>{48, 52, 55, 60}));
}

TEST_F(TutorialRunnerTest, DemonstrationValuesGoPastTheBoundWithinTheRange) {
    const Tutorial tutorial = ownTutorial();
    auto runner = make(tutorial);
    // The last two arguments of demonstrationValue are a lower and an upper bound. The
    // demonstration goes past the given bound and stays within the parameter's range.
    model().open(*model().manualPatch("Round Saw Bass"));
    // Here an upper 800 gives 480 and a lower 5000 gives 8000. A lower 15000 is held at 20000,
    // resonance below 0.01 gives 0, release above 1.5 gives 2.4, and with no bound it gives 0.15.
    EXPECT_FLOAT_EQ(*runner->demonstrationValue("filter1", "cutoff", std::nullopt, 800), 480);
    EXPECT_FLOAT_EQ(*runner->demonstrationValue("filter1", "cutoff", 5000, std::nullopt), 8000);
    EXPECT_FLOAT_EQ(*runner->demonstrationValue("filter1", "cutoff", 15000, std::nullopt), 20000);
    EXPECT_FLOAT_EQ(*runner->demonstrationValue("filter1", "resonance", std::nullopt, 0.01f), 0);
    EXPECT_FLOAT_EQ(*runner->demonstrationValue("env1", "release", 1.5f, std::nullopt), 2.4f);
    EXPECT_FLOAT_EQ(*runner->demonstrationValue("env1", "release", std::nullopt, std::nullopt), 0.15f);
    // An unknown module or parameter yields no value.
    EXPECT_FALSE(runner->demonstrationValue("nothing", "cutoff", 1, std::nullopt));
    EXPECT_FALSE(runner->demonstrationValue("filter1", "nothing", 1, std::nullopt));
}

// Every built-in tutorial, Show me on every step: each goal's names are found in its sound, each
// step completes, and the tutorial ends finished.
TEST_F(TutorialRunnerTest, ShowMeBringsEveryBuiltInTutorialToItsEnd) {
    // One progress is shared across all tutorials, so finished ones accumulate, while each
    // tutorial gets a fresh default model.
    vl::TutorialProgress progress(&settings);
    for (const Tutorial& tutorial : Tutorial::all()) {
        SCOPED_TRACE(tutorial.id);
        makeModel();
        songPlaying = false;
        auto runner = make(tutorial, Phase::step, &progress);
        runner->open();
        int shown = 0;
        // shown caps a tutorial at ten steps, so a runner that never leaves the step phase cannot
        // loop forever.
        while (runner->phase() == Phase::step && shown < 10) {
            ++shown;
            const int index = runner->index();
            const Goal goal = runner->currentStep().goal;
            SCOPED_TRACE("step " + std::to_string(index + 1) + ": " + goal.description());
            const vl::Patch& patch = model().patch();
            // Before acting, the goal's names must resolve in the current sound. Setting and
            // choice goals need a node that has the parameter, panel goals need a control target,
            // and linked goals need both ends.
            switch (goal.kind) {
            case Goal::Kind::setting:
            case Goal::Kind::choice: {
                const std::optional<std::string> node = Goal::resolveNode(patch, goal.module, goal.param);
                ASSERT_TRUE(node);
                EXPECT_TRUE(patch.paramValue(*node, goal.param)) << *node << "." << goal.param;
                break;
            }
            case Goal::Kind::panel: EXPECT_TRUE(goal.control->target(patch)); break;
            case Goal::Kind::linked:
                EXPECT_TRUE(Goal::resolveNode(patch, goal.module));
                EXPECT_TRUE(Goal::resolveNode(patch, goal.to));
                break;
            default: break;
            }
            tick(*runner, 250ms);
            runner->showMe();
            // A read goal has nothing to wait for, so Show me moves on at once.
            if (goal.kind == Goal::Kind::read) {
                EXPECT_NE(runner->index(), index);
                continue;
            }
            bool completed = false;
            // Other goals get up to 40 checks, ten seconds of clock. completed is latched because
            // the runner advances past the step during these ticks, after which completed may no
            // longer hold.
            for (int t = 0; t < 40 && runner->index() == index && runner->phase() == Phase::step; ++t) {
                tick(*runner, 250ms);
                completed = completed || runner->completed();
            }
            EXPECT_TRUE(completed);
        }
        EXPECT_EQ(runner->phase(), Phase::done);
        EXPECT_TRUE(progress.finished().contains(tutorial.id));
    }
    // Every built-in tutorial, sixteen of them, must end finished in the shared progress.
    EXPECT_EQ(progress.finished().size(), 16u);
}

} // namespace

namespace {

TEST_F(TutorialRunnerTest, ATutorialWhoseStepsAreAllPassedOverFinishesAtOnce) {
    vl::TutorialProgress progress(&settings);
    Tutorial tutorial = ownTutorial();
    // An empty SideBySide on every step passes them all over when side by side, so open finishes
    // the tutorial at once and records it.
    for (Tutorial::Step& step : tutorial.steps) step.sideBySide = Tutorial::SideBySide{};
    auto runner = make(tutorial, Phase::step, &progress);
    runner->open();
    EXPECT_EQ(runner->phase(), Phase::done);
    EXPECT_TRUE(progress.finished().contains("own"));
}

TEST_F(TutorialRunnerTest, ShowMeInsertsAModuleBeforeTheAmplifierOrAddsItUnwired) {
    Tutorial tutorial = ownTutorial();
    // With the setup cleared, the default sound stays open. Show me for the has-module goal must
    // add a filter.svf@1 node with some link into its in port.
    tutorial.steps[0].setup.clear();
    auto runner = make(tutorial);
    runner->open();
    const std::size_t links = model().patch().links.size();
    runner->showMe();
    const vl::Patch& wired = model().patch();
    const auto filter = std::find_if(wired.nodes.begin(), wired.nodes.end(),
                                     [](const vl::Patch::Node& node) { return node.type == "filter.svf@1"; });
    ASSERT_NE(filter, wired.nodes.end());
    EXPECT_TRUE(std::any_of(wired.links.begin(), wired.links.end(), [&](const vl::Patch::Link& link) {
        return link.to.node == filter->id && link.to.port == "in";
    }));
    EXPECT_GT(model().patch().links.size(), links);

    // A sound with no wire into a "gain": the module is added, unwired.
    vl::Patch bare = vl::Patch::defaultPatch();
    // With every link into a gain port removed, Show me still adds the module, adds no link, and
    // the goal is met.
    std::erase_if(bare.links, [](const vl::Patch::Link& link) { return link.to.port == "gain"; });
    makeModel(bare);
    auto again = make(tutorial);
    again->open();
    const std::size_t bareLinks = model().patch().links.size();
    again->showMe();
    EXPECT_EQ(model().patch().links.size(), bareLinks);
    EXPECT_TRUE(Goal::hasModuleGoal("filter.svf@1").isMet(model().patch(), context(), 0));
}

TEST_F(TutorialRunnerTest, TheEndOffersTheNextTutorialUnlessItIsTheLastOrTheCardCannotStartOne) {
    // After filters the end card offers a next tutorial, but not after wiring. Passing false to
    // TutorialCardText::of never offers one.
    for (const char* id : {"filters", "wiring"}) {
        auto runner = make(*Tutorial::find(id));
        runner->open();
        while (runner->phase() == Phase::step) runner->next();
        const vl::TutorialCardText text = vl::TutorialCardText::of(*runner);
        EXPECT_EQ(text.title, "That's " + runner->tutorial().title + " done.");
        EXPECT_EQ(text.nextTutorial.has_value(), std::string(id) == "filters") << id;
        EXPECT_FALSE(vl::TutorialCardText::of(*runner, false).nextTutorial);
    }
}

} // namespace
