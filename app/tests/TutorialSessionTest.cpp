// The session's tutorials: the application's catalogue with the finished ones, starting one, and the
// first launch's offer of the tour.
#include "ShellFixtures.h"
#include "app/shell/AppCatalogue.h"
#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialCardText.h"
#include "app/tutorials/TutorialProgress.h"
#include "platform/foundation/SettingsKeys.h"

#include <gtest/gtest.h>

namespace {

using vl::BuiltInTutorialRunner;

// Stores a hook in the fixture that switches built-in tutorials on in the session options, and
// returns the same fixture so the call can chain straight into make().
vltest::SessionFixture& withBuiltIns(vltest::SessionFixture& fixture) {
    fixture.adjust = [](vl::AppSession::Options& options) { options.builtInTutorials = true; };
    return fixture;
}

TEST(TutorialSession, TheFirstLaunchOffersTheTourOnce) {
    vltest::SessionFixture fixture;
    vl::AppSession& session = withBuiltIns(fixture).make();
    session.offerFirstTutorial();
    auto* runner = dynamic_cast<BuiltInTutorialRunner*>(session.tutorial());
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->tutorialID(), "first-steps");
    EXPECT_EQ(runner->phase(), BuiltInTutorialRunner::Phase::offer);
    EXPECT_EQ(vl::TutorialCardText::of(*runner).heading, "New here? A quick tour");
    EXPECT_TRUE(fixture.settings.boolean(vl::SettingsKey::tutorialOffered));

    // Clearing the tutorial and offering again gives nothing: the tutorialOffered flag written by
    // the first offer stops the tour from being offered a second time.
    session.setTutorial(nullptr);
    session.offerFirstTutorial();
    EXPECT_EQ(session.tutorial(), nullptr);
}

TEST(TutorialSession, NoOfferInARunWithItsOwnLibraryOrWithoutTutorials) {
    // A library directory given on the command line stops the offer even with built-ins on.
    vltest::SessionFixture own({"-VLLibraryDirectory", "/tmp/vellora-own-library"});
    withBuiltIns(own).make();
    own.session->offerFirstTutorial();
    EXPECT_EQ(own.session->tutorial(), nullptr);

    vltest::SessionFixture empty;
    empty.make();
    empty.session->offerFirstTutorial();
    EXPECT_EQ(empty.session->tutorial(), nullptr);
    // Without built-in tutorials nothing is offered, and the offered flag is not written either.
    EXPECT_FALSE(empty.settings.boolean(vl::SettingsKey::tutorialOffered));
}

TEST(TutorialSession, StartingATutorialOpensItAndTheMenuChecksFinishedOnes) {
    vltest::SessionFixture fixture;
    vl::AppSession& session = withBuiltIns(fixture).make();
    // The catalogue lists all 16 built-in tutorials.
    EXPECT_EQ(session.lessonCatalogue().tutorials().size(), 16u);
    session.startTutorial("filters");
    auto* runner = dynamic_cast<BuiltInTutorialRunner*>(session.tutorial());
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->phase(), BuiltInTutorialRunner::Phase::step);
    EXPECT_EQ(session.model().patch().name, "Round Saw Bass");
    // Five next() calls take the filters tutorial from its first step to done, which marks only it
    // finished, both in the catalogue and in the tutorialFinished setting.
    for (int i = 0; i < 5; ++i) runner->next();
    EXPECT_EQ(runner->phase(), BuiltInTutorialRunner::Phase::done);
    for (const vl::TutorialEntry& entry : session.lessonCatalogue().tutorials())
        EXPECT_EQ(entry.finished, entry.id == "filters") << entry.id;
    EXPECT_EQ(fixture.settings.value(vl::SettingsKey::tutorialFinished).toStringList(), QStringList{"filters"});

    // IDs match exactly, so "Filters" starts nothing and the running tutorial stays; a known ID
    // such as "velocity" replaces it with a new runner.
    session.startTutorial("Filters");
    EXPECT_EQ(session.tutorial(), runner);
    session.startTutorial("velocity");
    EXPECT_NE(session.tutorial(), runner);
}

} // namespace
