// The tutorial model and its progress: the built-in list, the phrase makers, goal checks as a table
// of sounds and settings (thresholds judged as the knob reads), and progress kept in the settings.
#include "SynthEngine/patch/Patch.h"
#include "app/library/FactoryPatches.h"
#include "app/manual/BuiltInTutorials.h"
#include "app/tutorials/Tutorial.h"
#include "app/tutorials/TutorialProgress.h"
#include "platform/foundation/LaunchArguments.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

using vl::Tutorial;
using Goal = vl::Tutorial::Goal;
using Screen = vl::ManualLink::Screen;

// Finds a factory sound by name, with "Init" standing for the default patch; an unknown name
// records a test failure and falls back to the default patch so the row still runs.
vl::Patch factory(std::string_view name) {
    if (name == "Init") return vl::Patch::defaultPatch();
    for (const vl::Patch& patch : vl::factoryPatches())
        if (patch.name == name) return patch;
    ADD_FAILURE() << "no factory sound " << name;
    return vl::Patch::defaultPatch();
}

// The screen check is true only for the rack, and the note count and song state are fixed values
// captured by copy into the lambdas.
vl::TutorialContext context(std::int64_t notes = 0, bool song = false) {
    return {[](Screen screen) { return screen == Screen::rack; }, [notes] { return notes; }, [song] { return song; }};
}

TEST(Tutorials, TheSixteenBuiltInsInMenuOrderWithFourToSevenSteps) {
    const std::vector<Tutorial>& all = Tutorial::all();
    ASSERT_EQ(all.size(), vl::builtInTutorialIDs.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The list order must match builtInTutorialIDs exactly, since that order is the menu
        // order.
        EXPECT_EQ(all[i].id, vl::builtInTutorialIDs[i]);
        EXPECT_GE(all[i].steps.size(), 4u) << all[i].id;
        EXPECT_LE(all[i].steps.size(), 7u) << all[i].id;
        // No step's text may contain the word "Tap".
        for (const Tutorial::Step& step : all[i].steps) EXPECT_EQ(step.text.find("Tap"), std::string::npos) << step.text;
    }
    // all() hands back the same vector object on every call, so the two addresses are equal.
    EXPECT_EQ(&Tutorial::all(), &all);
    EXPECT_EQ(Tutorial::find("granular")->blurb, "A pluck shattered into grains and frozen into a pad. Chapter 16.");
    EXPECT_EQ(Tutorial::find("wiring")->steps.back().text,
              "Click **Done**. Turn the Filter's **Cutoff** down below 500 Hz, and its **Env amount** up, and play: "
              "every note opens the filter.");
    EXPECT_EQ(Tutorial::find("first-steps")->soundName(), "Round Saw Bass");
    // The first step of first-steps has an empty setup.
    EXPECT_FALSE(Tutorial::find("first-steps")->steps[0].setup.size());
}

TEST(Tutorials, FindAndNextWalkTheListByExactID) {
    EXPECT_EQ(Tutorial::find("filters")->title, "Filters");
    // Lookup is by exact, case-sensitive ID: "Filters" is a title, not an ID.
    EXPECT_EQ(Tutorial::find("Filters"), nullptr);
    EXPECT_EQ(Tutorial::find("nope"), nullptr);
    EXPECT_EQ(Tutorial::next("first-steps")->id, "simplest");
    // The last tutorial ("wiring") has no next, and an unknown ID gives null rather than the first
    // entry.
    EXPECT_EQ(Tutorial::next("wiring"), nullptr);
    EXPECT_EQ(Tutorial::next("nope"), nullptr);
}

TEST(Tutorials, PhraseMakersBuildFourNotesOnTheRoot) {
    using Note = Tutorial::Phrase::Note;
    // From root 48 the first field climbs root, +4, +7, +12 (48, 52, 55, 60) while the second
    // rises by 0.45 per note; the other two fields stay 0.35 and 0.8.
    EXPECT_EQ(Tutorial::Phrase::arpeggio(48).notes,
              (std::vector<Note>{{48, 0, 0.35, 0.8f}, {52, 0.45, 0.35, 0.8f}, {55, 0.9, 0.35, 0.8f}, {60, 1.35, 0.35, 0.8f}}));
    // Same intervals from 60, the second field stepping by 0.6, and the last field rising 0.25,
    // 0.5, 0.75, 1.0 across the four notes.
    EXPECT_EQ(Tutorial::Phrase::softToLoud(60).notes,
              (std::vector<Note>{{60, 0, 0.5, 0.25f}, {64, 0.6, 0.5, 0.5f}, {67, 1.2, 0.5, 0.75f}, {72, 1.8, 0.5, 1.0f}}));
    // The chord stacks root, +4, +7, +11 (57, 61, 64, 68), all at 0 and all lasting 2.2.
    EXPECT_EQ(Tutorial::Phrase::chord(57).notes,
              (std::vector<Note>{{57, 0, 2.2, 0.8f}, {61, 0, 2.2, 0.8f}, {64, 0, 2.2, 0.8f}, {68, 0, 2.2, 0.8f}}));
    // One pitch four times, the second field stepping by 0.5 and each note only 0.15 long.
    EXPECT_EQ(Tutorial::Phrase::repeated(36).notes,
              (std::vector<Note>{{36, 0, 0.15, 0.8f}, {36, 0.5, 0.15, 0.8f}, {36, 1.0, 0.15, 0.8f}, {36, 1.5, 0.15, 0.8f}}));
}

// One goal on one sound with one setting changed, and whether it is met.
struct GoalCase {
    // Labels the row in failure output.
    const char* what;
    // A factory sound name, or "Init" for the default patch.
    const char* sound;
    // The node and setting written with value before the goal is judged.
    std::string node, param;
    float value;
    Goal goal;
    // The expected result of isMet for this row.
    bool met;
};

// Bounds are strict: with a lower bound of 2, release at 2.0 or 2.0001 (read on the knob as 2)
// fails and 2.05 passes. Goal node names need not equal node IDs: "amp" reads the Init sound's
// "env" node and "lfo" finds "lfo1". A choice goal for option 2 accepts 1.6 and 2.4 but not 1.5 or
// 2.5. A missing node or control fails, and a read goal is never met.
TEST(Tutorials, GoalsJudgeSettingsAsTheKnobReadsThem) {
    const std::vector<GoalCase> cases = {
        {"release at exactly 2 s", "Init", "env", "release", 2.0f, Goal::settingGoal("amp", "release", 2, {}), false},
        {"release a hair over 2 s reads as 2 s", "Init", "env", "release", 2.0001f, Goal::settingGoal("amp", "release", 2, {}), false},
        {"release of 2.05 s", "Init", "env", "release", 2.05f, Goal::settingGoal("amp", "release", 2, {}), true},
        {"sustain right down", "Init", "env", "sustain", 0, Goal::settingGoal("amp", "sustain", {}, 0.01f), true},
        {"cutoff reads 1 kHz", "Round Saw Bass", "filter1", "cutoff", 1000, Goal::panelGoal(vl::Synth::Control::cutoff, 1000, {}), false},
        {"cutoff past 1 kHz", "Round Saw Bass", "filter1", "cutoff", 1100, Goal::panelGoal(vl::Synth::Control::cutoff, 1000, {}), true},
        {"a control the sound lacks", "Init", "env", "release", 1, Goal::panelGoal(vl::Synth::Control::cutoff, {}, 5000), false},
        {"a node the sound lacks", "Init", "env", "release", 1, Goal::settingGoal("osc2", "fine", {}, 5), false},
        {"option 2 from 1.6", "303 Slide", "voice", "mode", 1.6f, Goal::choiceGoal("voice", "mode", 2), true},
        {"option 2 from 2.4", "303 Slide", "voice", "mode", 2.4f, Goal::choiceGoal("voice", "mode", 2), true},
        {"option 2 from 1.5", "303 Slide", "voice", "mode", 1.5f, Goal::choiceGoal("voice", "mode", 2), false},
        {"option 2 from 2.5", "303 Slide", "voice", "mode", 2.5f, Goal::choiceGoal("voice", "mode", 2), false},
        {"an FM ratio of exactly 3", "Tine Piano", "op2", "ratio", 3, Goal::settingGoal("op2", "ratio", 3, {}), false},
        {"an FM ratio of 3.5", "Tine Piano", "op2", "ratio", 3.5f, Goal::settingGoal("op2", "ratio", 3, {}), true},
        {"a family name: the LFO", "Wobble Bass", "lfo1", "rate", 0.5f, Goal::settingGoal("lfo", "rate", {}, 1), true},
        {"grain below 20 ms", "Grain Bloom", "grains1", "grain", 19, Goal::panelGoal(vl::Synth::Control::grain, {}, 20), true},
        {"a ladder is not a state-variable filter", "Wobble Bass", "lfo1", "rate", 1, Goal::hasModuleGoal("filter.svf@1"), false},
        {"a state-variable filter", "Round Saw Bass", "lfo1", "rate", 1, Goal::hasModuleGoal("filter.svf@1"), true},
        {"the envelope wired into the filter", "Round Saw Bass", "env1", "decay", 1, Goal::linkedGoal("env", "out", "filter", "env"), true},
        {"a wire the other way round", "Round Saw Bass", "env1", "decay", 1, Goal::linkedGoal("filter", "env", "env", "out"), false},
        {"no filter to wire to", "Init", "env", "decay", 1, Goal::linkedGoal("env", "out", "filter", "env"), false},
        {"reading is never met", "Init", "env", "decay", 1, Goal::readGoal(), false},
    };
    for (const GoalCase& row : cases) {
        // Each row starts from a fresh copy of its sound, so one row's setting never carries into
        // the next.
        vl::Patch patch = factory(row.sound);
        patch.setParam(row.node, row.param, row.value);
        // Every row is judged with no notes, no song and a third argument of 0, so only the patch
        // decides the result.
        EXPECT_EQ(row.goal.isMet(patch, context(), 0), row.met) << row.what << ": " << row.goal.description();
    }
}

// A setting the node does not have reads as 0.
TEST(Tutorials, ASettingWithoutAValueReadsAsZero) {
    vl::Patch patch = vl::Patch::defaultPatch();
    // The envelope has no setting called "depth": 0 meets a positive upper bound and never a lower one.
    EXPECT_TRUE(Goal::settingGoal("amp", "depth", {}, 0.5f).isMet(patch, context(), 0));
    // A lower bound of 0 fails on a value of 0 because bounds are strict.
    EXPECT_FALSE(Goal::settingGoal("amp", "depth", 0, {}).isMet(patch, context(), 0));
}

TEST(Tutorials, NotesScreensAndSongsComeFromTheContext) {
    const vl::Patch patch = vl::Patch::defaultPatch();
    const Goal three = Goal::playNotesGoal(3);
    // With 10 as the third argument, a context reporting 12 notes is one short of three, and 13 is
    // enough, so the goal counts notes played after that figure.
    EXPECT_FALSE(three.isMet(patch, context(12), 10));
    EXPECT_TRUE(three.isMet(patch, context(13), 10));
    EXPECT_TRUE(Goal::showingGoal(Screen::rack).isMet(patch, context(), 0));
    EXPECT_FALSE(Goal::showingGoal(Screen::song).isMet(patch, context(), 0));
    EXPECT_FALSE(Goal::songPlayingGoal().isMet(patch, context(0, false), 0));
    EXPECT_TRUE(Goal::songPlayingGoal().isMet(patch, context(0, true), 0));
    // A default context with no callbacks leaves the note goal unmet.
    EXPECT_FALSE(three.isMet(patch, vl::TutorialContext{}, 0));
}

// Only modules at the top level of the patch count; one nested inside a group of your own does
// not.
TEST(Tutorials, AModuleInsideAModuleOfYourOwnDoesNotCount) {
    vl::Patch patch = vl::Patch::defaultPatch();
    vl::Patch::Node own;
    own.id = "group";
    own.type = "group@1";
    vl::Patch::Node inner;
    inner.id = "f";
    inner.type = "filter.svf@1";
    vl::Patch::Group inside;
    inside.nodes.push_back(inner);
    own.setGroup(inside);
    patch.nodes.push_back(own);
    // The nested "filter.svf@1" is the type the goal looks for, yet it stays unmet.
    EXPECT_FALSE(Goal::hasModuleGoal("filter.svf@1").isMet(patch, context(), 0));
}

// A setting goal points at its node and setting, a panel goal at its control, and a wiring goal at
// the source node's output port.
TEST(Tutorials, SpotlightsPointAtTheGoalsTarget) {
    using vl::ManualLink;
    EXPECT_EQ(Goal::settingGoal("amp", "release", 2, {}).spotlight(),
              (ManualLink{ManualLink::Focus{"amp", "release", std::nullopt}}));
    EXPECT_EQ(Goal::panelGoal(vl::Synth::Control::cutoff, 1, {}).spotlight(),
              (ManualLink{ManualLink::FocusPanel{vl::Synth::Control::cutoff}}));
    EXPECT_EQ(Goal::linkedGoal("env", "out", "filter", "env").spotlight(),
              (ManualLink{ManualLink::Focus{"env", std::nullopt, "out"}}));
    // A goal to play notes has no spotlight.
    EXPECT_FALSE(Goal::playNotesGoal(1).spotlight());
}

// ---- Progress -----------------------------------------------------------------------------------

TEST(TutorialProgressTest, StepsAndFinishedTutorialsSurviveARestart) {
    // The settings outlive the progress object built in the inner block, so the second reader
    // below sees what the first one wrote.
    vl::MemorySettings settings;
    {
        vl::TutorialProgress progress(&settings);
        EXPECT_TRUE(progress.finished().empty());
        EXPECT_TRUE(progress.steps().empty());
        progress.setStep(0, "filters");
        EXPECT_EQ(progress.steps().at("filters"), 0);
        // A step of 0 is kept in steps() but savedStep gives nothing for it, so there is no step
        // to resume.
        EXPECT_FALSE(progress.savedStep("filters"));
        progress.setStep(2, "filters");
        EXPECT_EQ(progress.savedStep("filters"), 2);
        progress.setStep(3, "fm");
        progress.finish("velocity");
        progress.finish("filters");
        progress.finish("envelopes");
        // Finishing twice does not add a duplicate.
        progress.finish("envelopes");
    }
    // The finished list is stored sorted (envelopes, filters, velocity), not in the order the
    // tutorials were finished.
    EXPECT_EQ(settings.value(vl::SettingsKey::tutorialFinished).toStringList(),
              (QStringList{"envelopes", "filters", "velocity"}));
    // Finishing a tutorial drops its saved step.
    EXPECT_FALSE(settings.value(vl::SettingsKey::tutorialSteps).toMap().contains("filters"));
    const vl::TutorialProgress again(&settings);
    EXPECT_EQ(again.finished(), (std::set<std::string>{"envelopes", "filters", "velocity"}));
    // A fresh reader on the same settings gets back the finished set and fm's step 3.
    EXPECT_EQ(again.savedStep("fm"), 3);
}

// Every steps entry is thrown away when any one of them is not a number, while the finished list
// only loses its duplicates.
TEST(TutorialProgressTest, AStepsMapWithOneValueThatIsNotANumberIsIgnoredWhole) {
    vl::MemorySettings settings;
    settings.set(vl::SettingsKey::tutorialSteps, QVariantMap{{"filters", 2}, {"fm", QStringLiteral("three")}});
    settings.set(vl::SettingsKey::tutorialFinished, QStringList{"drums", "drums"});
    vl::TutorialProgress progress(&settings);
    EXPECT_TRUE(progress.steps().empty());
    EXPECT_EQ(progress.finished(), std::set<std::string>{"drums"});
    progress.setStep(1, "glide");
    // Writing a step replaces the stored map with just the new entry, so the bad entries are gone.
    EXPECT_EQ(settings.value(vl::SettingsKey::tutorialSteps).toMap(), (QVariantMap{{"glide", 1}}));
    // Whole numbers kept as text (as the settings file keeps them in maps) read back.
    settings.set(vl::SettingsKey::tutorialSteps, QVariantMap{{"glide", QStringLiteral("4")}});
    // A whole number stored as text ("4") reads back as 4.
    EXPECT_EQ(vl::TutorialProgress(&settings).savedStep("glide"), 4);
}

TEST(TutorialProgressTest, ARunWithItsOwnLibraryNeitherReadsNorWritesProgress) {
    // With a library directory given at launch, forApplication returns progress that reads no
    // finished tutorials and writes nothing, so the stored list stays ["drums"] and no steps key
    // appears.
    vl::MemorySettings settings(vl::LaunchArguments(QStringList{"vellora", "-VLLibraryDirectory", "/tmp/elsewhere"}));
    settings.set(vl::SettingsKey::tutorialFinished, QStringList{"drums"});
    std::unique_ptr<vl::TutorialProgress> progress = vl::TutorialProgress::forApplication(settings);
    EXPECT_TRUE(progress->finished().empty());
    progress->setStep(2, "fm");
    progress->finish("velocity");
    EXPECT_EQ(settings.value(vl::SettingsKey::tutorialFinished).toStringList(), QStringList{"drums"});
    EXPECT_FALSE(settings.contains(vl::SettingsKey::tutorialSteps));

    // Without that argument, finishing writes straight into the settings.
    vl::MemorySettings plain;
    vl::TutorialProgress::forApplication(plain)->finish("velocity");
    EXPECT_EQ(plain.value(vl::SettingsKey::tutorialFinished).toStringList(), QStringList{"velocity"});
}

} // namespace
