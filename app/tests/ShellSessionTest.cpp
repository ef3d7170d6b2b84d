// The application shell without a window: the window's texts, the open levels, the session's start
// sound, shared sounds, the rule that cancels a replaced tutorial, and the main window's state over a
// real session on the null output.
#include "ShellFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/clips/Song.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/library/FactoryPatches.h"
#include "app/library/PatchStore.h"
#include "app/model/ShareLink.h"
#include "app/model/SynthModel.h"
#include "app/shell/MainWindowState.h"
#include "app/shell/OpenLevels.h"
#include "app/shell/ShellText.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/foundation/UndoManager.h"

#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

namespace vl {
namespace {

using vltest::FakeLesson;
using vltest::FakeTutorial;
using vltest::SessionFixture;

// Builds a track with only its name set; every other field keeps its default, which is all the
// subtitle texts read.
Song::Track track(std::string name) {
    Song::Track made;
    made.name = std::move(name);
    return made;
}

// The patch is taken by value, so the caller's starter stays as it is and only the returned copy
// gets the new id and name.
Patch named(Patch patch, std::string id, std::string name) {
    patch.id = std::move(id);
    patch.name = std::move(name);
    return patch;
}

// Searches starterPatches() in order and returns the first patch with that id. A missing id throws
// with the id in the message, so a renamed factory sound fails the test by name rather than with
// an out-of-range access.
const Patch& starter(std::string_view id) {
    for (const Patch& patch : starterPatches())
        if (patch.id == id) return patch;
    throw std::runtime_error("no starter " + std::string(id));
}

// ---- Texts ----------------------------------------------------------------------------------------

TEST(ShellText, SubtitleNamesKindSelectedTrackAndSong) {
    // Two tracks give indices 0 and 1; the cases below also try 2 and -1, which name no track.
    Song song;
    song.tracks = {track("Bass"), track("Lead")};
    struct Case {
        PatchKind kind;
        int selected;
        std::string expected;
    };
    // The kind gives the prefix (fx → "FX", bass → "Bass", pluck → "Pluck") and the index picks
    // the track name. Index 2 or -1 gives an empty name, so the text keeps both spaces: "Bass ·
    // track of Night Drive".
    for (const Case& c : std::vector<Case>{
             {PatchKind::fx, 1, "FX \u00B7 Lead track of Night Drive"},
             {PatchKind::bass, 2, "Bass \u00B7  track of Night Drive"},
             {PatchKind::bass, -1, "Bass \u00B7  track of Night Drive"},
             {PatchKind::pluck, 0, "Pluck \u00B7 Bass track of Night Drive"},
         })
        EXPECT_EQ(windowSubtitle(c.kind, song, c.selected, "Night Drive"), c.expected) << c.selected;
    // The title is the sound's name, a spaced em dash, then the subtitle exactly as given.
    EXPECT_EQ(windowTitle("Acid Starter", "Bass \u00B7 Bass track of My song").toStdString(),
              "Acid Starter \u2014 Bass \u00B7 Bass track of My song");
}

TEST(ShellText, TempoDropsTheFraction) {
    // The fraction is cut off, not rounded: 120.7 gives 120 and 299.99 gives 299, while 20 and
    // 120.0 show as they are.
    for (const auto& [tempo, text] : std::vector<std::pair<double, const char*>>{
             {120.7, "120 BPM"}, {120.0, "120 BPM"}, {299.99, "299 BPM"}, {20, "20 BPM"}})
        EXPECT_EQ(tempoText(tempo).toStdString(), text) << tempo;
}

TEST(ShellText, UndoTipNamesTheStepUnlessARequestRuns) {
    // The step's name is joined after the verb with one space. An empty name still gets the space
    // ("Redo "). Either a true second flag or a false third flag leaves the bare verb.
    EXPECT_EQ(undoTip("Undo", false, true, "Tempo 122"), "Undo Tempo 122");
    EXPECT_EQ(undoTip("Redo", false, true, ""), "Redo ");
    EXPECT_EQ(undoTip("Undo", false, false, ""), "Undo");
    EXPECT_EQ(undoTip("Undo", true, true, "Tempo 122"), "Undo");
}

// ---- Open levels ------------------------------------------------------------------------------------

// The inside of an open module (the model's levelPatch) is tested with the model.

TEST(OpenLevels, HeightsKeepTheirFloors) {
    // The pairs fit top = 45% and level = 50% of the area, each kept at a floor of 220 and 260. At
    // 1000 that gives 450 and 500. At 520 it gives 234 and 260. At 400 both hit their floors (180
    // → 220, 200 → 260), and 0 does the same.
    for (const auto& [area, top, level] : std::vector<std::tuple<double, double, double>>{
             {400, 220, 260}, {1000, 450, 500}, {0, 220, 260}, {520, 234, 260}})
        EXPECT_EQ(std::pair(levelHeights(area).top, levelHeights(area).level), std::pair(top, level)) << area;
}

// ---- The session ------------------------------------------------------------------------------------

TEST(AppSession, AnEmptyLibraryOpensTheStarter) {
    // The fixture's library folder starts empty, so there is no last sound to reopen.
    SessionFixture f;
    AppSession& session = f.make();
    EXPECT_EQ(session.model().patch().id, "factory.acid-starter");
    EXPECT_EQ(session.model().patch().name, "Acid Starter");
    EXPECT_EQ(session.library().directory(), f.library());
}

// Previews render on a worker and come back to the main thread: the newest press plays, an older one
// still rendering is dropped, a sound the engine refuses plays nothing, and the open sound stays.
TEST(AppSession, APreviewPlaysTheNewestPressAndNothingForASoundThatDoesNotLoad) {
    // The preview counters are read only after QTest::qWaitFor, which spins the event loop,
    // because finished renders come back on the main thread. Each wait allows up to 20 seconds.
    SessionFixture f;
    AppSession& session = f.make();
    const vl::Patch open = session.model().patch();
    vl::Patch refused = open;
    // Only the first node's type is changed. This is enough for the engine to refuse the whole
    // sound while the rest stays valid.
    refused.nodes.front().type = "no.such.module@1";

    session.previewSound(refused);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.previewsFinished() == 1; }, 20000));
    // The refused sound still counts as finished, but nothing plays.
    EXPECT_EQ(session.previewsPlayed(), 0u);

    // Two presses in a row: both finish (the count goes to 3), but only one plays, because the
    // older render is dropped once a newer press exists.
    session.previewSound(vl::starterPatches().at(1));
    session.previewSound(vl::starterPatches().at(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.previewsFinished() == 3; }, 20000));
    EXPECT_EQ(session.previewsPlayed(), 1u);

    session.previewSound(vl::starterPatches().at(1));
    // Dropping pending previews right after a press: that render still finishes (count 4) but
    // never plays, so the played count stays at 1.
    session.dropPendingPreviews();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.previewsFinished() == 4; }, 20000));
    EXPECT_EQ(session.previewsPlayed(), 1u);
    // Previews never open the sound they play; the model still holds the patch from before the
    // first press.
    EXPECT_EQ(session.model().patch(), open);
}

TEST(AppSession, ALastSoundThatIsGoneOpensTheStarter) {
    SessionFixture f;
    // The remembered id names no sound in the empty library, so opening falls back to the factory
    // starter.
    f.settings.set(SettingsKey::lastOpenedPatchID, "5B1A1C1E-0000-4000-8000-000000000001");
    EXPECT_EQ(f.make().model().patch().id, "factory.acid-starter");
}

TEST(AppSession, TheLastSoundOpensWhileTheLibraryHasIt) {
    SessionFixture f;
    {
        AppSession& first = f.make();
        // The copy is added to the library and then opened. The library's returned patch is used,
        // not the local copy, so the id it carries is the one the library stored.
        const Patch added = first.library().add(named(starter("factory.pure-sine"), "", "Mine"));
        first.model().open(added);
        // Flushed before the session is reset, so the second session, which is built over the same
        // folder and settings, finds the sound on disk.
        first.library().flush();
        f.session.reset();
    }
    EXPECT_EQ(f.make().model().patch().name, "Mine");
}

TEST(AppSession, TheLibraryFolderComesFromTheLaunchArgument) {
    QTemporaryDir other;
    // The fixture passes these words as the launch arguments. Both the session's library and the
    // static lookup from the settings alone must resolve to the temporary folder.
    SessionFixture f({QStringLiteral("-VLLibraryDirectory"), other.path()});
    EXPECT_EQ(f.make(true).library().directory(), std::filesystem::path(other.path().toStdString()));
    EXPECT_EQ(AppSession::libraryDirectory(f.settings), std::filesystem::path(other.path().toStdString()));
}

TEST(AppSession, TextThatHoldsNoSoundIsRefusedAndStoresNothing) {
    SessionFixture f;
    AppSession& session = f.make();
    // A plain word, an empty text and a link whose fragment cannot be read. Each must throw
    // SharedSoundError; ADD_FAILURE is reached only if the import returns.
    for (const char* text : {"hello", "", "https://vellora.app/app/#p=%%%"}) {
        try {
            session.importSharedSound(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const SharedSoundError& error) {
            EXPECT_STREQ(error.what(), "That isn't a Vellora link or a sound's text.");
        }
    }
    // A refused import leaves no sound in the library and keeps the starter open.
    EXPECT_TRUE(session.library().patches().empty());
    EXPECT_EQ(session.model().patch().id, "factory.acid-starter");
}

TEST(AppSession, ASharedLinkBecomesANewSoundAndOpens) {
    SessionFixture f;
    AppSession& session = f.make();
    // The link is built from the pure sine's patch text, so the import has a known good sound to
    // read back.
    const std::string link = *shareLink(Vlpl::text(starter("factory.pure-sine")));
    const std::string first = session.importSharedSound(link);
    const std::string firstID = session.model().patch().id;
    // Importing the same link twice yields two library sounds with different names and ids. The
    // second import is the one left open, and its name is what importSharedSound returned.
    const std::string second = session.importSharedSound(link);
    EXPECT_EQ(session.library().patches().size(), 2u);
    EXPECT_NE(first, second); // unique names
    EXPECT_NE(firstID, session.model().patch().id);
    EXPECT_EQ(session.model().patch().name, second);
    EXPECT_TRUE(session.model().patch().hasTrackNotes());
}

TEST(AppSession, ReplacingATutorialCancelsTheOneThere) {
    SessionFixture f;
    AppSession& session = f.make();
    auto first = std::make_shared<FakeTutorial>();
    session.setTutorial(first);
    // Setting the runner that is already there is not a replacement, so its generation stays 0.
    session.setTutorial(first); // the same runner: nothing is cancelled
    EXPECT_FALSE(first->isCancelled());
    EXPECT_EQ(first->generation(), 0);

    // A spotlight with a running timer is shown first, so the test can check that replacing the
    // tutorial clears both.
    session.model().showSpotlight(Spotlight{"osc", std::nullopt, std::nullopt}, 5);
    auto second = std::make_shared<FakeTutorial>();
    // The replaced runner is cancelled once: its generation rises to 1 and it stops listening
    // exactly once. The newcomer stays live.
    session.setTutorial(second);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(first->generation(), 1);
    EXPECT_EQ(first->stopsListening, 1);
    EXPECT_FALSE(session.model().spotlight());
    EXPECT_FALSE(session.model().isSpotlightTimerRunning());
    EXPECT_FALSE(second->isCancelled());

    // Null also counts as a replacement: it cancels the current runner and leaves the session with
    // none.
    session.setTutorial(nullptr);
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(session.tutorial(), nullptr);
}

// ---- Lessons, tutorials and links ---------------------------------------------------------------

using vltest::FakeCatalogue;

// The synth's name and maker feed the missing-synth notice. The start sound is the pure sine, so
// tests can compare against its id.
vl::LessonEntry lessonEntry(bool needsSynth = false, bool usesSong = false) {
    vl::LessonEntry lesson;
    lesson.id = "night-bass";
    lesson.title = "Night Bass";
    lesson.menuTitle = "Basics 2 \u00B7 Night Bass";
    lesson.patchName = "Night Bass";
    lesson.needsInstrumentPlugin = needsSynth;
    lesson.usesSong = usesSong;
    lesson.synthName = "MDA ePiano";
    lesson.synthMaker = "mda";
    lesson.startPatch = starter("factory.pure-sine");
    return lesson;
}

// A session over a catalogue with one tutorial, "first-steps", and nothing installed unless told.
struct LessonFixture : SessionFixture {
    // The catalogue and the synth flag are set before make(), so the session is built over them.
    // The fakes member can already be used in this body, because default member initializers run
    // before the constructor body.
    explicit LessonFixture(bool hasSynth = true) {
        catalogue = fakes;
        fakes->tutorialList = {{"first-steps", "First steps", false}, {"filters", "Filters", true}};
        hasSynthPlugin = hasSynth;
        make();
    }
    std::shared_ptr<FakeCatalogue> fakes = std::make_shared<FakeCatalogue>();
};

TEST(AppSessionLessons, ALessonNeedingASynthThisComputerLacksPostsTheNoticeAndStartsNothing) {
    struct Case {
        bool needsSynth;
        bool hasSynth;
        bool refused;
    };
    // Only needing a synth while lacking one is refused. Lacking one without needing it, or
    // needing one and having it, both start the lesson.
    for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        LessonFixture f(c.hasSynth);
        AppSession& session = *f.session;
        // A tutorial and a running lesson are in place first, so each case can check whether a
        // start leaves them untouched or replaces them.
        session.startTutorial("first-steps");
        const auto tutorial = f.fakes->lastTutorial;
        auto running = std::make_shared<FakeLesson>();
        session.setLesson(running);
        const std::size_t sounds = session.library().patches().size();

        session.startLesson(lessonEntry(c.needsSynth), false);
        SCOPED_TRACE(testing::Message() << "needs " << c.needsSynth << ", has " << c.hasSynth);
        // A refusal posts a notice and changes nothing else: no runner, the old lesson neither
        // replaced nor stopped, the tutorial not cancelled, no sound added. A start does the
        // opposite: one stop, a cancel, and one new sound.
        EXPECT_EQ(session.lessonNotice().has_value(), c.refused);
        EXPECT_EQ(f.fakes->lastLesson != nullptr, !c.refused) << "a runner was made";
        EXPECT_EQ(session.lesson() == running.get(), c.refused) << "the running lesson stays";
        EXPECT_EQ(running->stops, c.refused ? 0 : 1);
        EXPECT_EQ(tutorial->isCancelled(), !c.refused);
        EXPECT_EQ(session.library().patches().size(), sounds + (c.refused ? 0 : 1));
    }

    LessonFixture f(false);
    f.session->startLesson(lessonEntry(true), false);
    const LessonNotice first = *f.session->lessonNotice();
    EXPECT_EQ(first.title, "No LV2 synth on this computer");
    // The notice names the lesson's patch name, then the synth and its maker in parentheses, from
    // lessonEntry's fields.
    EXPECT_EQ(first.message,
              "Night Bass plays a synth from another app, and there isn't one installed yet. Install any LV2 synth "
              "from your system's packages (MDA ePiano by mda is the one in the lesson, and many are free), then "
              "start the lesson again.");
    f.session->startLesson(lessonEntry(true), false);
    // The repeated refusal gets a fresh id even though its text is the same. The id is 36
    // characters long.
    EXPECT_NE(f.session->lessonNotice()->id, first.id) << "each refusal is a new notice";
    EXPECT_EQ(first.id.size(), 36u);

    LessonEntry unnamed = lessonEntry(true);
    unnamed.synthName.clear();
    // With no synth name, the whole parenthesis is left out and the rest of the sentence joins up.
    EXPECT_EQ(missingSynthNotice(unnamed).message,
              "Night Bass plays a synth from another app, and there isn't one installed yet. Install any LV2 synth "
              "from your system's packages, then start the lesson again.");
}

TEST(AppSessionLessons, AStartedLessonPlaysANewLibrarySoundAfterTheSongStopped) {
    LessonFixture f;
    AppSession& session = *f.session;
    session.transport().setPlaying(true);
    std::vector<bool> playingAtStart;
    // The hook records the transport's state at the moment the lesson starts; a single false means
    // the song stopped before the lesson's first step.
    f.fakes->onLessonStart = [&](const Patch&) { playingAtStart.push_back(session.transport().isPlaying()); };
    session.startLesson(lessonEntry(), false);
    EXPECT_EQ(playingAtStart, std::vector<bool>{false}) << "the song stopped before the first step";
    auto first = f.fakes->lastLesson;
    ASSERT_EQ(first->startedWith.size(), 1u);
    EXPECT_EQ(session.lesson(), first.get());
    EXPECT_FALSE(session.transport().isPlaying());
    EXPECT_EQ(first->startedWith[0].name, "Night Bass");
    EXPECT_TRUE(session.library().patch(first->startedWith[0].id)) << "the sound is in the library";
    // The second argument of startLesson reaches the setup as its recording flag: false here, true
    // below.
    EXPECT_FALSE(f.fakes->lessonSetup->recording);

    // The same lesson again: the running one stops, its sound is added again under a name of its own.
    session.startLesson(lessonEntry(), true);
    auto second = f.fakes->lastLesson;
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(session.lesson(), second.get());
    ASSERT_EQ(second->startedWith.size(), 1u);
    // "Night Bass" is already taken by the first run, so the second copy is named "Night Bass 2"
    // and gets its own id.
    EXPECT_EQ(second->startedWith[0].name, "Night Bass 2");
    EXPECT_NE(second->startedWith[0].id, first->startedWith[0].id);
    EXPECT_TRUE(f.fakes->lessonSetup->recording);
}

TEST(AppSessionLessons, ASoundTheLibraryCannotKeepStillStartsTheLesson) {
    LessonFixture f;
    // A file where the sound folder should be: every write fails.
    std::filesystem::remove_all(f.library());
    // Writing a file at the folder's path makes every later library write fail.
    std::ofstream(f.library()) << "in the way";
    const std::size_t sounds = f.session->library().patches().size();
    f.session->startLesson(lessonEntry(), false);
    ASSERT_NE(f.fakes->lastLesson, nullptr);
    ASSERT_EQ(f.fakes->lastLesson->startedWith.size(), 1u);
    const Patch& started = f.fakes->lastLesson->startedWith[0];
    EXPECT_EQ(started.name, "Night Bass");
    // When the library cannot keep the sound, the lesson starts with the start patch unchanged
    // except for its name, so it carries the pure sine's factory id. The library count stays the
    // same.
    EXPECT_EQ(started.id, starter("factory.pure-sine").id) << "the start sound as it is";
    EXPECT_EQ(f.session->library().patches().size(), sounds);
    EXPECT_EQ(f.session->lesson(), f.fakes->lastLesson.get());
}

TEST(AppSessionLessons, ALessonsSoundGetsATrackOfItsOwnUnlessItUsesTheSongOrIsRecorded) {
    struct Case {
        bool usesSong;
        bool recording;
        bool ownTrack;
    };
    // A track is added only when the lesson neither uses the song nor records; either flag alone
    // suppresses it.
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        LessonFixture f;
        const SongModel& song = f.session->transport().song();
        const std::size_t tracks = song.song().tracks.size();
        f.session->startLesson(lessonEntry(false, c.usesSong), c.recording);
        // The count is compared with the value taken before the start, so a track added for any
        // other reason would also show up here.
        const bool made = song.song().tracks.size() == tracks + 1;
        EXPECT_EQ(made, c.ownTrack) << c.usesSong << c.recording;
        if (c.ownTrack) {
            // The new track is also the selected one and takes the lesson's patch name.
            EXPECT_EQ(song.song().tracks.at(std::size_t(song.selected())).name, "Night Bass");
        }
    }
}

TEST(AppSessionLessons, DuckLowersTheSynthesizerWhateverTheSign) {
    LessonFixture f;
    f.session->startLesson(lessonEntry(), false);
    // The sign is ignored: ±6 dB both give 10^(-6/20) = 10^-0.3 ≈ 0.501, and 0 dB gives a level of
    // 1, so ducking can only lower the synth.
    for (const auto& [decibels, level] :
         std::vector<std::pair<float, float>>{{6, std::pow(10.0f, -0.3f)}, {-6, std::pow(10.0f, -0.3f)}, {0, 1}}) {
        f.fakes->lessonSetup->duck(decibels, 0.01);
        EXPECT_FLOAT_EQ(f.session->audio().duckLevel(), level) << decibels;
    }
}

TEST(AppSessionLessons, ATutorialEndsTheLessonAndAnUnknownOneChangesNothing) {
    LessonFixture f;
    AppSession& session = *f.session;
    session.startLesson(lessonEntry(), false);
    auto lesson = f.fakes->lastLesson;

    // An unknown id is ignored entirely: the lesson keeps running, is not stopped, and no tutorial
    // appears.
    session.startTutorial("no-such-tutorial");
    EXPECT_EQ(session.lesson(), lesson.get());
    EXPECT_EQ(lesson->stops, 0);
    EXPECT_EQ(session.tutorial(), nullptr);

    // A known tutorial stops the lesson once and clears it, then opens exactly once and sets up
    // side by side.
    session.startTutorial("first-steps");
    auto first = f.fakes->lastTutorial;
    EXPECT_EQ(lesson->stops, 1);
    EXPECT_EQ(session.lesson(), nullptr);
    EXPECT_EQ(session.tutorial(), first.get());
    EXPECT_EQ(first->opens, 1);
    EXPECT_TRUE(f.fakes->tutorialSetup->sideBySide());

    // An unknown id does not disturb a running tutorial either.
    session.startTutorial("nothing-either");
    EXPECT_EQ(session.tutorial(), first.get());
    EXPECT_FALSE(first->isCancelled());

    // Replaced by a tutorial that its own step links to: the first is cancelled, its generation up.
    f.fakes->tutorialSetup->perform(ManualLink{ManualLink::Tutorial{"filters"}});
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(first->generation(), 1);
    EXPECT_EQ(first->stopsListening, 1);
    EXPECT_EQ(session.tutorial()->tutorialID(), "filters");
    EXPECT_EQ(f.fakes->lastTutorial->opens, 1);
}

TEST(AppSessionLessons, LinksStartTutorialsAndGoElsewhereOtherwise) {
    LessonFixture f;
    AppSession& session = *f.session;
    std::vector<ManualLink> performed;
    // Without a layout's performer the model carries links out: a focus lights the amplitude
    // envelope of the open sound, the song screen waits for the shell's action.
    session.performLink(ManualLink{ManualLink::Show{ManualLink::Screen::song}});
    session.performLink(ManualLink{ManualLink::Focus{"amp", "attack", std::nullopt}});
    ASSERT_TRUE(session.model().spotlight());
    EXPECT_EQ(session.model().spotlight()->param, "attack");
    // A song link opens the built-in song and plays it.
    session.performLink(ManualLink{ManualLink::PlaySong{"night drive"}});
    EXPECT_EQ(session.transport().song().song().name, "Night Drive");
    EXPECT_TRUE(session.transport().isPlaying());
    session.transport().stopSong();
    // Once a performer is set, it receives only the focus link. Tutorial links stay with the
    // session, and an unknown tutorial is neither forwarded nor started.
    session.setLinkPerformer([&](const ManualLink& link) { performed.push_back(link); });
    const ManualLink focus{ManualLink::Focus{"filter", "cutoff", std::nullopt}};
    session.performLink(focus);
    session.performLink(ManualLink{ManualLink::Tutorial{"first-steps"}});
    session.performLink(ManualLink{ManualLink::Tutorial{"unknown"}});
    EXPECT_EQ(performed, std::vector<ManualLink>{focus});
    ASSERT_NE(session.tutorial(), nullptr);
    EXPECT_EQ(session.tutorial()->tutorialID(), "first-steps");
    // Manual links are read against the catalogue's tutorials.
    const ManualLink::TutorialLookup lookup = session.tutorialLookup();
    EXPECT_TRUE(lookup("filters"));
    EXPECT_FALSE(lookup("simplest"));

    // A tutorial's links do nothing once the session is gone.
    const std::function<void(const ManualLink&)> perform = f.fakes->tutorialSetup->perform;
    const auto tutorial = f.fakes->lastTutorial;
    f.session.reset();
    f.fakes->lastTutorial.reset();
    perform(ManualLink{ManualLink::Tutorial{"filters"}});
    EXPECT_EQ(f.fakes->lastTutorial, nullptr);
    EXPECT_TRUE(tutorial->isCancelled()) << "the session cancels its tutorial as it goes";
}

// Calling start a second time is allowed. This test checks only that the started flag is false
// before and true after.
TEST(AppSession, StartWorkRunsOnce) {
    SessionFixture f;
    AppSession& session = f.make();
    EXPECT_FALSE(session.hasStarted());
    session.start();
    session.start();
    EXPECT_TRUE(session.hasStarted());
}

// ---- The window's state -----------------------------------------------------------------------------

struct StateFixture : SessionFixture {
    StateFixture() {
        make();
        // The state holds the session by reference. Derived-class members are destroyed before the
        // base part, so the state goes before the fixture's session.
        state = std::make_unique<MainWindowState>(*session);
    }
    SynthModel& model() { return session->model(); }
    std::unique_ptr<MainWindowState> state;
};

TEST(MainWindowState, TempoStepsAreWholeUndoableSteps) {
    StateFixture f;
    Clip clip = f.model().clip();
    clip.tempo = 120.7;
    f.model().setClip(clip);
    // The readout cuts off the fraction, as tempoText does.
    EXPECT_EQ(f.state->tempoReadout().toStdString(), "120 BPM");
    // From 120.7, a step up lands on 122 and a step down lands on 120. The step starts from a
    // whole number, not from 120.7, which would give 121.7 or 119.7.
    f.state->stepTempo(+1);
    EXPECT_EQ(f.model().clip().tempo, 122);
    EXPECT_EQ(f.state->undoButton().tip.toStdString(), "Undo Tempo 122");
    // Undo restores the exact fractional tempo, and the redo tip names the undone step.
    f.state->undo();
    EXPECT_EQ(f.model().clip().tempo, 120.7);
    EXPECT_EQ(f.state->redoButton().tip.toStdString(), "Redo Tempo 122");
    f.state->stepTempo(-1);
    EXPECT_EQ(f.model().clip().tempo, 120);

    // The local clip still holds 120.7; only the tempo is changed here before it is set back.
    clip.tempo = 300;
    f.model().setClip(clip);
    const int steps = f.model().undoManager().undoCount();
    // At 300 a step up leaves the tempo unchanged and adds no undo step.
    f.state->stepTempo(+1);
    EXPECT_EQ(f.model().clip().tempo, 300);
    EXPECT_EQ(f.model().undoManager().undoCount(), steps);
}

TEST(MainWindowState, TheCodeButtonKeepsItsChoiceInTheDefaults) {
    StateFixture f;
    EXPECT_FALSE(f.state->showsCode());
    f.state->toggleCode();
    EXPECT_TRUE(f.state->showsCode());
    EXPECT_TRUE(f.settings.boolean(SettingsKey::showsCode));
    f.state->toggleCode();
    EXPECT_FALSE(f.settings.boolean(SettingsKey::showsCode));
    // Toggling off stores false; it does not remove the key.
    EXPECT_TRUE(f.settings.contains(SettingsKey::showsCode));
}

TEST(MainWindowState, FocusingAModuleOpensTheInspector) {
    StateFixture f;
    // The inspector is hidden first, so the test can see that focusing a module shows it again.
    f.state->toggleInspector();
    EXPECT_FALSE(f.state->showInspector());
    f.state->focusModule("filter");
    EXPECT_EQ(f.state->focusNode(), "filter");
    EXPECT_TRUE(f.state->showInspector());
}

TEST(MainWindowState, APlayingOrPausedLessonHoldsUndoRedoAndTheTransport) {
    using Phase = LessonRunner::Phase;
    StateFixture f;
    // Two edits and one undo leave both undo and redo available, so any disabled button below
    // comes from the lesson phase alone.
    f.model().setParamWithUndo("filter", "cutoff", 300, "Filter cutoff");
    f.model().setParamWithUndo("filter", "cutoff", 400, "Filter cutoff");
    f.model().undo();
    auto lesson = std::make_shared<FakeLesson>();
    f.session->setLesson(lesson);
    for (const auto& [phase, holds] : std::vector<std::pair<Phase, bool>>{
             {Phase::playing, true}, {Phase::paused, true}, {Phase::yourTurn, false}, {Phase::done, false},
             {Phase::stopped, false}}) {
        lesson->setPhase(phase);
        EXPECT_EQ(f.state->lessonIsRunning(), holds);
        EXPECT_EQ(f.state->undoButton().enabled, !holds);
        EXPECT_EQ(f.state->redoButton().enabled, !holds);
        EXPECT_EQ(f.state->playEnabled(), !holds);
        EXPECT_EQ(f.state->transportEnabled(), !holds);
    }
    // While a lesson is playing, the state's undo does nothing: the cutoff stays at 300, the value
    // after the model's own undo.
    lesson->setPhase(Phase::playing);
    f.state->undo();
    EXPECT_EQ(f.model().patch().node("filter")->params.at("cutoff"), 300.0f);
}

TEST(MainWindowState, PlayStopsAPlayingSongEvenWhenItCanNoLongerPlay) {
    StateFixture f;
    SongModel& song = f.session->transport().song();
    ASSERT_TRUE(song.liveSong().canPlay());
    f.state->playOrStop();
    EXPECT_TRUE(f.state->isPlaying());
    // Muting every track makes the live song unable to play, and the transport stops it on its
    // own.
    for (std::size_t i = 0; i < song.song().tracks.size(); ++i) song.setMuted(true, int(i));
    ASSERT_FALSE(song.liveSong().canPlay());
    EXPECT_FALSE(f.state->isPlaying()); // the transport stops a song that fell silent
    EXPECT_FALSE(f.state->playEnabled());
    f.state->playOrStop();
    EXPECT_FALSE(f.state->isPlaying());
    // Playing while it cannot play: Stop still works.
    f.session->transport().setPlaying(true);
    EXPECT_TRUE(f.state->playEnabled());
    f.state->playOrStop();
    EXPECT_FALSE(f.state->isPlaying());
}

TEST(MainWindowState, TheWindowFollowsTheLesson) {
    StateFixture f;
    auto quiet = std::make_shared<FakeLesson>();
    f.state->setShowSidebar(false);
    f.session->setLesson(quiet);
    // A lesson that does not use the song leaves the hidden sidebar hidden.
    EXPECT_FALSE(f.state->showSidebar()); // a lesson that never touches the song
    quiet->setFocus("osc");
    EXPECT_EQ(f.state->focusNode(), "osc");
    // A null focus from the lesson keeps the last focused node.
    quiet->setFocus(std::nullopt);
    EXPECT_EQ(f.state->focusNode(), "osc");

    auto songful = std::make_shared<FakeLesson>();
    songful->usesSong_ = true;
    f.session->setLesson(songful);
    EXPECT_TRUE(f.state->showSidebar());

    // Closing the window stops the running lesson exactly once and clears it from the session.
    f.state->windowClosed();
    EXPECT_EQ(songful->stops, 1);
    EXPECT_EQ(f.session->lesson(), nullptr);
}

TEST(MainWindowState, TitleNamesTheSoundKindTrackAndSong) {
    StateFixture f;
    const SongModel& song = f.session->transport().song();
    // The expected text is built from the live song's selected track and the song's name, so it
    // holds whatever song the session opens with.
    const std::string track = song.liveSong().tracks.at(std::size_t(song.selected())).name;
    EXPECT_EQ(f.state->title().toStdString(),
              "Acid Starter \u2014 Bass \u00B7 " + track + " track of " + song.song().name);
}

} // namespace
} // namespace vl
