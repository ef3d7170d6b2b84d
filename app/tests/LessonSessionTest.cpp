// Lessons started the way the menu starts them: the shipped-lesson catalogue handed to a real
// session, whose runner plays over the session's own model and transport under the manual clock.
#include "ShellFixtures.h"
#include "app/lessons/BuiltInLessonCatalogue.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/model/SynthModel.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using Phase = vl::LessonRunner::Phase;

// A lesson folder of one lesson: a seven-word line (3.0 s) that turns the amplifier down and listens
// as on a phone at once.
struct LessonFolder {
    // The constructor writes both files before any session exists, so the catalogue built in
    // make() finds them on its first listing.
    LessonFolder() {
        std::ofstream(path() / "level.json") << R"({"id": "test.level", "title": "Level", "series": "Test", "number": 2,
            "summary": "A test.", "patchName": "My Level",
            "riff": {"tempo": 120, "bars": [[60]]},
            "steps": [{"text": "one two three four five six seven",
                       "actions": [{"set": "vca.level", "to": 0.5, "instant": true}, {"monitor": "phone"}]},
                      {"text": "and the end"}]})";
        // A lone opening brace is not valid JSON; the first test expects the catalogue to skip
        // this file rather than fail on it.
        std::ofstream(path() / "broken.json") << "{";
    }
    std::filesystem::path path() const { return std::filesystem::path(dir.path().toStdString()); }
    QTemporaryDir dir;
};

struct LessonSession : ::testing::Test {
    vl::AppSession& make() {
        // adjust must be set before fixture.make() builds the session; the catalogue is handed the
        // fixture's manual clock, so lesson time moves only when the test advances it.
        fixture.adjust = [this](vl::AppSession::Options& options) {
            options.builtInTutorials = true;
            options.builtInLessons = std::make_shared<vl::BuiltInLessonCatalogue>(
                vl::BuiltInLessonCatalogue::Options{folder.path(), &fixture.clock});
        };
        return fixture.make();
    }
    void advance(double seconds) {
        // Steps the manual clock in 10 ms slices; the 1e-9 margin keeps floating-point drift from
        // adding a slice, so advance(0.1) gives ten ticks rather than eleven.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) fixture.clock.advance(10ms);
    }
    // Members are destroyed in reverse order, so the session in fixture goes before the temporary
    // folder it reads is deleted.
    LessonFolder folder;
    vltest::SessionFixture fixture;
};

TEST_F(LessonSession, TheCatalogueListsTheFolderBesideTheTutorials) {
    vl::AppSession& session = make();
    const std::vector<vl::LessonEntry> lessons = session.lessonCatalogue().lessons();
    ASSERT_EQ(lessons.size(), 1u) << "the broken file is left out";
    EXPECT_EQ(lessons[0].id, "test.level");
    EXPECT_EQ(lessons[0].menuTitle, "Test 2 · Level");
    EXPECT_EQ(lessons[0].patchName, "My Level");
    EXPECT_FALSE(lessons[0].usesSong);
    EXPECT_EQ(session.lessonCatalogue().tutorials().size(), 16u) << "the tutorials stay";
    // A copy of a real entry with only its id changed shows that makeLesson matches on id and
    // returns null for an id the folder lacks.
    vl::LessonEntry unknown = lessons[0];
    unknown.id = "test.none";
    EXPECT_EQ(session.lessonCatalogue().makeLesson(unknown, vl::LessonSetup{session.model(), session.transport(),
                                                                             session.audio()}),
              nullptr);
}

TEST_F(LessonSession, StartingALessonPlaysItOnTheSessionsSound) {
    vl::AppSession& session = make();
    session.startLesson(session.lessonCatalogue().lessons().at(0), false);
    // dynamic_cast yields null unless the session's lesson is a BuiltInLessonRunner; the ASSERT
    // stops the test before a null is used.
    auto* runner = dynamic_cast<BuiltInLessonRunner*>(session.lesson());
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->phase(), Phase::playing);
    EXPECT_TRUE(runner->holdsControls());
    EXPECT_EQ(session.model().patch().name, "My Level");
    // A tenth of a second is enough for the first step's instant actions to reach the model and
    // the output.
    advance(0.1);
    EXPECT_FLOAT_EQ(session.model().presentValue("vca", "level"), 0.5f) << "the step acts on the session's model";
    EXPECT_EQ(session.audio().listenAs(), vl::EngineMixer::Monitor::phone) << "and on the session's output";
    EXPECT_EQ(runner->index(), 0);
    // At 3.6 s the seven-word line (3.0 s) and the 0.45 s after it are both over, so the runner is
    // on the second step.
    advance(3.5);
    EXPECT_EQ(runner->index(), 1) << "the first line lasts 3.0 s and the step 0.45 s more";
    // Five more seconds covers the three-word last line and the finish.
    advance(5);
    EXPECT_EQ(runner->phase(), Phase::done);
    EXPECT_EQ(session.audio().listenAs(), vl::EngineMixer::Monitor::off) << "the finish puts the output back";
    EXPECT_EQ(runner->runningTasks(), 0);
}

TEST_F(LessonSession, EndingTheLessonStopsItAndFreesIt) {
    vl::AppSession& session = make();
    session.startLesson(session.lessonCatalogue().lessons().at(0), false);
    auto* runner = dynamic_cast<BuiltInLessonRunner*>(session.lesson());
    ASSERT_NE(runner, nullptr);
    std::vector<Phase> phases;
    // Records every phaseChanged emission, so the test can check that ending the lesson emits
    // exactly one change, to stopped.
    QObject::connect(runner, &vl::LessonRunner::phaseChanged, [&phases, runner] { phases.push_back(runner->phase()); });
    advance(1);
    session.endLesson();
    EXPECT_EQ(session.lesson(), nullptr);
    EXPECT_EQ(phases, std::vector<Phase>{Phase::stopped});
    advance(10); // nothing of the freed runner runs on
    // Stopping leaves the level the first step set, 0.5; the runner does not undo it.
    EXPECT_FLOAT_EQ(session.model().presentValue("vca", "level"), 0.5f);
}

} // namespace
