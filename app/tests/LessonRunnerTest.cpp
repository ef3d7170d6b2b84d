// The lesson runner on a real editing model under the manual clock: steps in time with their
// narration (silent lines at reading pace), marks, bars, pauses, ducking, the learner's turn; the
// effects of the actions on the sound; Back, Next and Stop.
#include "ModelFixtures.h"
#include "OwnModuleFixtures.h"
#include "app/clips/ClipPlayer.h"
#include "app/controls/ControlLibrary.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using vl::Lesson;
using Phase = vl::LessonRunner::Phase;
using Timing = BuiltInLessonRunner::Timing;
using vl::PluginHost;

// Seven words: a silent line of 3.0 s.
constexpr const char* sevenWords = "one two three four five six seven";
// Twenty words: 20 / 2.8 + 0.5 ≈ 7.64 s.
constexpr const char* twentyWords =
    "a b c d e f g h i j k l m n o p q r s t";

Lesson lessonWithSteps(const std::string& steps) {
    return Lesson::read(R"({"id": "test", "title": "Test", "summary": "A test.", "patchName": "My Test",
        "riff": {"tempo": 120, "bars": [[60, null, 64, null]]},
        "riffs": {"slow": {"tempo": 60, "bars": [[48]]}, "two": {"tempo": 120, "bars": [[60, null, null, null], [62]]}},
        "performance": {"tempo": 120, "notes": [[0, 60, 1, 0.8]], "parts": {"Lead": [[0, 36, 2, 1]], "nowhere": [[0, 40, 1, 1]]}},
        "performances": {"solo": {"tempo": 120, "parts": {"Lead": [[0, 38, 1, 1]]}},
                         "ghost": {"tempo": 120, "parts": {"nowhere": [[0, 40, 1, 1]]}}},
        "steps": )" + steps + "}");
}

std::string at(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

class LessonRunnerTest : public vltest::ModelTest {
protected:
    LessonRunnerTest() { makeModel(); }
    ~LessonRunnerTest() override {
        runner.reset();
        transport.reset();
    }
    // A transport with a song of its own; made before the runner that uses it.
    vl::Transport& makeTransport() {
        player = vl::ClipPlayer::create(host().control(), false);
        transport = std::make_unique<vl::Transport>(model(), nullptr, player, clock_);
        return *transport;
    }
    std::shared_ptr<vl::ClipPlayer> player;
    std::unique_ptr<vl::Transport> transport;

    BuiltInLessonRunner& make(const std::string& steps, Timing timing = Timing::live, bool recording = false) {
        BuiltInLessonRunner::Setup setup{model()};
        setup.transport = transport.get();
        setup.timing = timing;
        setup.recording = recording;
        setup.clock = &clock_;
        setup.duck = [](float, double) {};
        setup.setListenAs = [this](vl::EngineMixer::Monitor mode) { listenAs = mode; };
        setup.show = [this](BuiltInLessonRunner::Screen screen) { screens.push_back(screen); };
        runner = std::make_unique<BuiltInLessonRunner>(lessonWithSteps(steps), std::move(setup));
        start_ = clock_.now();
        runner->onEvent = [this](const std::string& event) {
            events.push_back(at(std::chrono::duration<double>(clock_.now() - start_).count()) + " " + event);
        };
        return *runner;
    }
    void start() {
        renderSelectedPart(); // the engine takes the sound before, so the start sound opens
        runner->start(Lesson::defaultLessonPatch());
    }
    // Advances the clock in steps of 10 ms until `seconds` after the start.
    void runTo(double seconds) {
        while (std::chrono::duration<double>(clock_.now() - start_).count() < seconds - 1e-9) clock_.advance(10ms);
    }
    // The time of the first event with that text; "never" when there was none.
    std::string when(const std::string& event) const {
        for (const std::string& line : events)
            if (line.substr(line.find(' ') + 1) == event) return line.substr(0, line.find(' '));
        return "never";
    }
    bool happened(const std::string& event) const { return when(event) != "never"; }
    // Renders the mixer by hand for the seconds (the test kept the output from starting), pumping the
    // clip player as the output does: the notes each part's engine started, by part.
    std::map<int, std::vector<int>> renderNotes(double seconds) {
        std::map<int, std::vector<int>> notes;
        const std::int64_t frames = std::int64_t(host().mixer()->sampleRate() * seconds);
        for (std::int64_t done = 0; done < frames; done += 1024) {
            host().mixer()->render(std::min<std::int64_t>(1024, frames - done));
            host().control().queue().sync([&] {
                player->pump();
                const auto& parts = host().control().currentParts();
                for (std::size_t part = 0; part < parts.size(); ++part) {
                    if (!parts[part]) continue;
                    for (const auto& event : parts[part]->drainPlayedEvents())
                        if (event.kind == vl::SynthEngine::PlayedEvent::Kind::noteOn)
                            notes[int(part)].push_back(event.note);
                }
            });
        }
        return notes;
    }
    double param(const std::string& node, const std::string& name) { return model().presentValue(node, name); }

    std::unique_ptr<BuiltInLessonRunner> runner;
    std::vector<std::string> events;
    std::optional<vl::EngineMixer::Monitor> listenAs;
    std::vector<BuiltInLessonRunner::Screen> screens; // what the window was asked to bring forward
    vl::Clock::Instant start_{};
};

// ---- Steps in time -------------------------------------------------------------------------------

TEST_F(LessonRunnerTest, StepsKeepTheirNarrationsTime) {
    struct Case {
        const char* name;
        std::string steps;
        double runUntil;
        std::vector<std::pair<std::string, std::string>> expected; // event, time ("never": not at all)
    };
    const std::string seven = sevenWords, twenty = twentyWords;
    const std::vector<Case> cases = {
        {"a silent line of seven words lasts 3 s, the step ends 0.45 s later",
         R"([{"text": ")" + seven + R"("}])", 5,
         {{"spoken", "3.00"}, {"phase done", "3.45"}}},
        {"a mark past the narration fires at its end",
         R"([{"text": ")" + seven + R"(", "marks": {"late": 10}, "actions": [{"set": "vca.level", "to": 0.5, "at": "late", "quick": true}]}])",
         5, {{"cue set", "3.00"}}},
        {"a quick cue lands on its mark",
         R"([{"text": ")" + twenty + R"(", "marks": {"m": 2}, "actions": [{"set": "vca.level", "to": 0.5, "at": "m", "quick": true}]}])",
         4, {{"cue set", "2.00"}, {"apply set", "2.00"}}},
        {"a live cue starts its lead time before its mark and lands on it",
         R"([{"text": ")" + twenty + R"(", "marks": {"m": 3}, "actions": [{"connect": ["osc.out", "out.in"], "at": "m"}]}])",
         4, {{"cue connect", "1.20"}, {"apply connect", "3.00"}}},
        {"a mark within the lead time fires at once",
         R"([{"text": ")" + twenty + R"(", "marks": {"m": 1}, "actions": [{"connect": ["osc.out", "out.in"], "at": "m"}]}])",
         4, {{"cue connect", "0.00"}, {"apply connect", "1.80"}}},
        {"music without a mark waits for the narration",
         R"([{"text": ")" + seven + R"(", "actions": [{"play": [60, 64, 67], "strum": 0.25, "for": 1}]}])", 8,
         {{"cue play", "3.00"}, {"phase done", "5.50"}}},
        {"onBar 5.3 s into a 120 BPM loop waits 0.7 s",
         R"([{"text": ")" + seven + R"(", "actions": [{"loop": "start"}, {"pause": 5.35}, {"set": "vca.level", "to": 0.5, "instant": true, "bar": true}]}])",
         7, {{"apply set", "6.05"}}},
        {"a step without a loop makes no bar wait",
         R"([{"text": ")" + seven + R"(", "actions": [{"pause": 5.35}, {"set": "vca.level", "to": 0.5, "instant": true, "bar": true}]}])",
         7, {{"apply set", "5.35"}}},
        {"a line is ducked by 14 dB alone",
         R"([{"text": ")" + seven + R"("}])", 1, {{"duck 14 0.15", "0.00"}}},
        {"\"Listen\" steps are not ducked",
         R"([{"text": "Listen to this."}])", 3, {{"duck 14 0.15", "never"}, {"duck 0 0.15", "1.57"}}},
        {"a Listen step with duck true is ducked",
         R"([{"text": "Listen to this.", "duck": true}])", 1, {{"duck 14 0.15", "0.00"}}},
        {"a line with duck false is not",
         R"([{"text": ")" + seven + R"(", "duck": false}])", 1, {{"duck 14 0.15", "never"}}},
        {"the next step starts when the last ends",
         R"([{"text": ")" + seven + R"("}, {"text": "two words"}])", 6,
         {{"step 2", "3.45"}, {"phase done", "5.12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        make(c.steps);
        start();
        runTo(c.runUntil);
        for (const auto& [event, time] : c.expected) EXPECT_EQ(when(event), time) << event;
        runner->stop();
        EXPECT_EQ(runner->runningTasks(), 0);
    }
}

TEST_F(LessonRunnerTest, MusicLightsTheKeysAndTakesItsTime) {
    make(R"([{"text": "one two three four five six seven", "actions": [{"useRiff": "two"}, {"riff": 2},
             {"set": "vca.level", "to": 0.5, "instant": true}]}])");
    int lit = 0;
    QObject::connect(runner.get(), &vl::LessonRunner::keysChanged, [&] { lit += !runner->keys().empty(); });
    start();
    runTo(3.1);
    EXPECT_TRUE(runner->keys().contains(60)) << "the riff's first note";
    runTo(13);
    // A 2-bar riff at 120 BPM twice: 2 × 4 × 60 / 120 × 2 + 0.05 + 0.7 after the narration.
    EXPECT_EQ(when("cue riff"), "3.00");
    EXPECT_EQ(when("apply set"), "11.75");
    EXPECT_EQ(lit, 4) << "60, 62, 60, 62";
    EXPECT_TRUE(runner->keys().empty());
}

TEST_F(LessonRunnerTest, TheRiffIsHeardOnTheLessonsPart) {
    makeTransport();
    make(R"([{"text": "Go.", "actions": [{"riff": 1}]}])");
    host_.null->failNextStart("the test renders by hand");
    start();
    runTo(1.0); // the narration has ended and the riff started
    ASSERT_TRUE(happened("cue riff"));
    const int part = host().selectedPart();
    int notesOn = 0;
    double energy = 0;
    const std::int64_t frames = std::int64_t(host().mixer()->sampleRate());
    for (std::int64_t done = 0; done < frames; done += 1024) {
        const vl::StereoSamples out = host().mixer()->render(std::min<std::int64_t>(1024, frames - done));
        for (std::size_t i = 0; i < out.left.size(); ++i) energy += double(out.left[i]) * out.left[i];
        host().control().queue().sync([&] {
            player->pump();
            for (const auto& event : host().control().currentParts()[std::size_t(part)]->drainPlayedEvents())
                notesOn += event.kind == vl::SynthEngine::PlayedEvent::Kind::noteOn;
        });
    }
    EXPECT_GT(notesOn, 0);
    EXPECT_GT(std::sqrt(energy / double(frames)), 0.001);
    runner->stop();
}

// A 2-bar riff at 120 BPM played twice sounds each bar's notes in each 4 s pass, and stops after.
TEST_F(LessonRunnerTest, ARiffPlayedTwiceIsHeardTwice) {
    makeTransport();
    make(R"([{"text": "Go.", "duck": false, "actions": [{"useRiff": "two"}, {"riff": 2}]}])");
    host_.null->failNextStart("the test renders by hand");
    start();
    runTo(1.0);
    ASSERT_TRUE(happened("cue riff"));
    const int part = host().selectedPart();
    EXPECT_EQ(renderNotes(4.0)[part], (std::vector<int>{60, 62})) << "the first pass";
    EXPECT_EQ(renderNotes(4.0)[part], (std::vector<int>{60, 62})) << "the second pass";
    EXPECT_TRUE(renderNotes(3.0)[part].empty()) << "played twice, not looped";
    runner->stop();
}

// The parts of a performance sound on their own tracks' parts: the unnamed part on the lesson's
// (the selected track's, as the lesson works on the song), "Lead" on the track of that name; the part
// naming no track is not heard anywhere.
TEST_F(LessonRunnerTest, APerformancesPartsAreHeardOnTheirTracks) {
    vl::SongModel& song = makeTransport().song();
    song.renameTrack(0, "Keys");
    make(R"([{"text": "Go.", "duck": false, "actions": [{"track": "empty", "name": "Lead", "instant": true},
             {"select": "0", "instant": true}, {"perform": true}]}])");
    host_.null->failNextStart("the test renders by hand");
    start();
    runTo(1.0);
    ASSERT_TRUE(happened("cue perform"));
    ASSERT_EQ(song.trackIndex("Lead"), 1);
    const std::map<int, std::vector<int>> notes = renderNotes(2.5);
    EXPECT_EQ(notes, (std::map<int, std::vector<int>>{{0, {60}}, {1, {36}}}));
    runner->stop();
}

// Which part plays each of a performance's parts, and when nothing is left to play.
TEST_F(LessonRunnerTest, APerformancePlansEachPartOnItsTrack) {
    using Parts = std::set<std::pair<int, int>>; // (engine part, pitch) of the note-ons
    auto planned = [](const BuiltInLessonRunner& r, const vl::LessonExcerpt& excerpt) -> std::optional<Parts> {
        auto plan = r.performanceToPlay(excerpt);
        if (!plan) return std::nullopt;
        Parts parts;
        for (const auto& step : plan->pattern.steps)
            if (step.kind == vl::ClipScheduler::Kind::noteOn) parts.insert({step.part, step.pitch});
        return parts;
    };
    const std::string noSong = R"([{"text": "Go."}])", song = R"([{"text": "Go.", "actions": [{"select": "0"}]}])";
    struct Case {
        const char* name;
        bool transport;
        const std::string& steps;
        vl::LessonExcerpt excerpt;
        std::optional<Parts> expected;
    };
    const std::vector<Case> cases = {
        {"the unnamed part on the audio host's part, Lead on its track, the part naming no track dropped",
         true, noSong, {}, Parts{{3, 60}, {1, 36}}},
        {"only the parts asked for, the unnamed one always", true, noSong, {std::nullopt, {}, {}, {{"nowhere"}}},
         Parts{{3, 60}}},
        {"a named performance", true, noSong, {"solo", {}, {}, {}}, Parts{{1, 38}}},
        {"a performance whose only part names no track gives nothing", true, noSong, {"ghost", {}, {}, {}}, std::nullopt},
        {"a performance the lesson does not have gives nothing", true, noSong, {"absent", {}, {}, {}}, std::nullopt},
        {"without a transport named parts are dropped", false, noSong, {}, Parts{{3, 60}}},
        {"a lesson of the song without a transport plays on part 0", false, song, {}, Parts{{0, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.reset();
        transport.reset();
        if (c.transport) {
            vl::SongModel& songModel = makeTransport().song();
            songModel.renameTrack(0, "Keys");
            vl::Song::Track lead = songModel.song().tracks.front();
            lead.id = "lead-track";
            lead.name = "Lead";
            songModel.insertTrack(lead);
            ASSERT_EQ(songModel.trackIndex("Lead"), 1);
        }
        host().selectPart(3);
        make(c.steps);
        EXPECT_EQ(planned(*runner, c.excerpt), c.expected);
        const auto plan = runner->performanceToPlay(c.excerpt);
        if (plan && c.expected) {
            EXPECT_EQ(plan->clip.notes.size(), c.expected->size()) << "the key lights follow every kept note";
            EXPECT_DOUBLE_EQ(plan->tempo, 120);
        }
    }
}

TEST_F(LessonRunnerTest, AtEqualTimesKeysGoOutBeforeOthersLight) {
    // The same key twice, the second starting as the first ends.
    make(R"([{"text": "Go.", "duck": false, "actions": [{"play": [60, 60], "strum": 0.5, "for": 0.5}]}])");
    start();
    runTo(1.5);
    const double cue = std::stod(when("cue play"));
    runTo(cue + 0.05 + 0.75);
    EXPECT_TRUE(runner->keys().contains(60));
    runTo(cue + 0.05 + 1.1);
    EXPECT_TRUE(runner->keys().empty());
}

TEST_F(LessonRunnerTest, TwoStepsEndOneAfterTheOther) {
    make(R"([{"text": "one two three four five six seven"}, {"text": "two words"}])");
    start();
    runTo(10);
    // 3.0 + 0.45, then 2 / 2.8 + 0.5 ≈ 1.21 + 0.45.
    EXPECT_EQ(when("step 2"), "3.45");
    EXPECT_EQ(when("phase done"), "5.12");
    EXPECT_EQ(runner->phase(), Phase::done);
}

TEST_F(LessonRunnerTest, APauseHoldsTheWaitsAndTheNarration) {
    make(R"([{"text": "one two three four five six seven", "actions": [{"pause": 1}, {"set": "vca.level", "to": 0.5, "instant": true}]}])");
    start();
    runTo(0.3);
    runner->pause();
    EXPECT_EQ(runner->phase(), Phase::paused);
    runTo(10.3);
    EXPECT_FALSE(happened("apply set"));
    runner->resume();
    runTo(12);
    // 0.7 s of the pause were left, give or take one slice.
    double applied = std::stod(when("apply set"));
    EXPECT_NEAR(applied, 11.0, 0.051);
    // The line had 2.7 s left.
    runTo(14);
    EXPECT_NEAR(std::stod(when("spoken")), 13.0, 0.011);
}

TEST_F(LessonRunnerTest, TheLearnersTurnWaitsAndPutsTheSoundBack) {
    make(R"([{"text": "Your go.", "yourTurn": "Try the level."}, {"text": "Next one."}])");
    start();
    runTo(3);
    // 2 / 2.8 + 0.5 s, seen at the next look at the narration (every 0.02 s).
    EXPECT_NEAR(std::stod(when("turn")), 1.214, 0.021);
    EXPECT_EQ(runner->phase(), Phase::yourTurn);
    model().setParamWithUndo("vca", "level", 0.9f, "Level");
    runTo(20);
    EXPECT_EQ(runner->index(), 0) << "the turn waits";
    runner->carryOn();
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.3f);
    EXPECT_EQ(model().undoManager().undoActionName(), "Carry on");
    EXPECT_FALSE(runner->soundIsYours());
    runTo(21);
    // The turn looks every 0.05 s, then the step's closing 0.45 s.
    EXPECT_NEAR(std::stod(when("step 2")), 20.45, 0.051);
}

// A quick cue brings its screen forward before it applies (the knobs for a setting, else the flow),
// an instant cue none; the learner's turn brings the knobs.
TEST_F(LessonRunnerTest, QuickCuesAndTheTurnAskForTheirScreens) {
    using Screen = BuiltInLessonRunner::Screen;
    make(R"([{"text": "Your go.", "yourTurn": "Try.", "actions": [
        {"set": "vca.level", "to": 0.5, "quick": true}, {"add": "filter.svf@1", "as": "f", "quick": true},
        {"set": "vca.level", "to": 0.6, "instant": true}, {"connect": ["osc.out", "vca.in"], "quick": true}]}])");
    start();
    runTo(0.01);
    ASSERT_EQ(screens, std::vector<Screen>{Screen::knobs}) << "before the quick set lands";
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.5f);
    runTo(5);
    ASSERT_EQ(runner->phase(), Phase::yourTurn);
    EXPECT_EQ(screens, (std::vector<Screen>{Screen::knobs, Screen::flow, Screen::flow, Screen::knobs}));
}

TEST_F(LessonRunnerTest, AKeptTurnLeavesTheLearnersSoundAndGatesLaterChanges) {
    make(R"([{"text": "Your go.", "yourTurn": "Try.", "keep": true},
             {"text": "Now.", "actions": [{"set": "vca.level", "to": 0.1, "instant": true}, {"rings": "show"}]}])");
    start();
    runTo(2);
    ASSERT_EQ(runner->phase(), Phase::yourTurn);
    int undoSteps = model().undoManager().undoCount();
    runner->carryOn();
    EXPECT_EQ(model().undoManager().undoCount(), undoSteps) << "nothing changed, no undo step";
    EXPECT_TRUE(runner->soundIsYours());
    runTo(5);
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.3f) << "set is skipped while the sound is yours";
    EXPECT_TRUE(runner->showsRings()) << "rings still act";
}

TEST_F(LessonRunnerTest, StopWhileTheLastLineIsSpokenGivesNoTurn) {
    make(R"([{"text": "one two three four five six seven", "yourTurn": "Go.", "actions": [{"rings": "show"}]}])");
    start();
    runTo(1);
    runner->stop();
    runTo(10);
    EXPECT_FALSE(happened("turn"));
    EXPECT_EQ(runner->phase(), Phase::stopped);
    EXPECT_FALSE(runner->showsRings());
    EXPECT_EQ(runner->runningTasks(), 0);
    EXPECT_FALSE(runner->isSpeaking());
    EXPECT_TRUE(happened("duck 0 0.40"));
}

TEST_F(LessonRunnerTest, RecordingReplacesTheTurnByAPause) {
    make(R"([{"text": "Your go.", "videoText": "one two three four five six seven", "yourTurn": "Go."}])", Timing::live, true);
    start();
    runTo(10);
    EXPECT_FALSE(happened("turn"));
    EXPECT_EQ(when("phase done"), "5.45"); // 3.0 spoken + 2 + 0.45
}

TEST_F(LessonRunnerTest, InstantTimingRunsThroughAtOnceButTheTurnStillWaits) {
    make(R"([{"text": "one two three four five six seven", "actions": [{"pause": 50}, {"set": "vca.level", "to": 0.5}]},
             {"text": "Go.", "yourTurn": "Go."}])", Timing::instant);
    start();
    runTo(3.5);
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.5f) << "the pause only yields";
    runTo(10);
    EXPECT_EQ(runner->phase(), Phase::yourTurn);
    runner->carryOn();
    runTo(11);
    EXPECT_EQ(runner->phase(), Phase::done);
}

TEST_F(LessonRunnerTest, ALessonWithoutStepsIsDoneAtOnce) {
    make("[]");
    start();
    EXPECT_EQ(runner->phase(), Phase::done);
    EXPECT_EQ(runner->patchName(), "Lesson");
    EXPECT_TRUE(runner->snapshots().empty());
    runner->back(); // nothing to go back to
    EXPECT_EQ(runner->phase(), Phase::done);
}

// ---- Effects -------------------------------------------------------------------------------------

TEST_F(LessonRunnerTest, ActionsChangeTheSoundThroughTheModel) {
    make(R"([{"text": "Nothing."}])", Timing::instant);
    start();
    auto apply = [this](const std::string& cue) { runner->apply(vl::readLessonCue(cue).action); };

    apply(R"({"add": "filter.svf@1", "as": "f", "params": {"cutoff": 800}})");
    ASSERT_TRUE(runner->ids().contains("f"));
    const std::string f = runner->ids().at("f");
    ASSERT_NE(model().node(f), nullptr);
    EXPECT_FLOAT_EQ(param(f, "cutoff"), 800);

    apply(R"({"connect": ["f.out", "out.in"]})");
    auto linked = [this](const std::string& from, const std::string& to) {
        for (const vl::Patch::Link& link : model().patch().links)
            if (std::string(link.from.node) + "." + std::string(link.from.port) == from &&
                std::string(link.to.node) + "." + std::string(link.to.port) == to)
                return true;
        return false;
    };
    EXPECT_TRUE(linked(f + ".out", "out.in"));
    apply(R"({"disconnect": ["f.out", "out.in"]})");
    EXPECT_FALSE(linked(f + ".out", "out.in"));

    apply(R"({"insert": "filter.svf@1", "on": ["osc.out", "vca.in"], "as": "g", "params": {"cutoff": 500, "nope": 1, "resonance": 0.4}})");
    ASSERT_TRUE(runner->ids().contains("g"));
    const std::string g = runner->ids().at("g");
    EXPECT_TRUE(linked("osc.out", g + ".in"));
    EXPECT_TRUE(linked(g + ".out", "vca.in"));
    EXPECT_FLOAT_EQ(param(g, "cutoff"), 500);
    EXPECT_FLOAT_EQ(param(g, "resonance"), 0.4f) << "a setting that fails is skipped, the next one tried";

    apply(R"({"set": "g.cutoff", "values": [300, 1200]})");
    EXPECT_FLOAT_EQ(param(g, "cutoff"), 1200) << "the last value";

    apply(R"({"duplicate": "g", "as": "g2", "params": {"cutoff": 2000}})");
    ASSERT_TRUE(runner->ids().contains("g2"));
    EXPECT_FLOAT_EQ(param(runner->ids().at("g2"), "cutoff"), 2000);
    EXPECT_FLOAT_EQ(param(g, "cutoff"), 1200);

    apply(R"({"rings": "show"})");
    EXPECT_TRUE(runner->showsRings());
    apply(R"({"monitor": "phone"})");
    EXPECT_EQ(listenAs, vl::EngineMixer::Monitor::phone);
    EXPECT_TRUE(runner->setsListenAs());

    // A refused operation is dropped and the lesson goes on.
    std::size_t nodes = model().patch().nodes.size();
    apply(R"({"connect": ["nowhere.out", "out.in"]})");
    apply(R"({"add": "no.such.type@1", "as": "x"})");
    EXPECT_FALSE(runner->ids().contains("x"));
    EXPECT_EQ(model().patch().nodes.size(), nodes);

    // A module of your own: the names of the nodes inside now reach them there.
    apply(R"({"module": ["g", "g2"], "name": "Filters", "as": "both"})");
    ASSERT_TRUE(runner->ids().contains("both"));
    const std::string both = runner->ids().at("both");
    EXPECT_EQ(runner->ids().at("g"), both + "/" + g);
    EXPECT_NE(model().node(both), nullptr);
}

TEST_F(LessonRunnerTest, ViewVerbsOpenModulesAndMarkAnalyzers) {
    makeModel(vltest::padSound());
    make(R"([{"text": "Nothing."}])", Timing::instant);
    auto apply = [this](const std::string& cue) { runner->apply(vl::readLessonCue(cue).action); };
    apply(R"({"open": "pad"})");
    EXPECT_EQ(model().openModules(), std::vector<std::string>{"pad"});
    apply(R"({"edit": "pad"})");
    EXPECT_EQ(model().faceEditing(), "pad");
    apply(R"({"close": "pad"})");
    EXPECT_TRUE(model().openModules().empty());
    apply(R"({"analyzer": "osc1", "hz": 440, "label": "A"})");
    apply(R"({"analyzer": "osc1", "hz": 880})");
    EXPECT_EQ(model().analyzerDisplay("osc1").marks.size(), 2u);
    apply(R"({"analyzer": "osc1", "clear": true, "hz": 220})");
    ASSERT_EQ(model().analyzerDisplay("osc1").marks.size(), 1u) << "cleared, then marked";
    EXPECT_DOUBLE_EQ(model().analyzerDisplay("osc1").marks[0].hz, 220);
    apply(R"({"turn": "nowhere.knob", "values": [0.5]})"); // no such control: nothing
    apply(R"({"look": "pad.none", "control": "studio/dark-dial"})"); // no such view: dropped
}

// A face view goes onto a module of your own: a setting named by the lesson's name for a node that
// was grouped into the module is turned by its path inside it, a built-in control gives its picture
// and size, an alignment is a second undo step, and the face editor selects the new view.
TEST_F(LessonRunnerTest, FaceViewsGoOntoAModuleOfYourOwn) {
    make(R"([{"text": "Nothing."}])", Timing::instant);
    start();
    auto apply = [this](const std::string& cue) { runner->apply(vl::readLessonCue(cue).action); };
    apply(R"({"add": "filter.svf@1", "as": "f"})");
    const std::string filter = runner->ids().at("f");
    apply(R"({"module": ["f"], "name": "Tone", "as": "t"})");
    const std::string tone = runner->ids().at("t");
    ASSERT_EQ(runner->ids().at("f"), tone + "/" + filter);
    apply(R"({"edit": "t"})");
    ASSERT_EQ(model().faceEditing(), tone);

    const int before = model().undoManager().undoCount();
    apply(R"({"face": "VStack", "in": "t", "as": "col", "alignment": "leading"})");
    EXPECT_EQ(model().undoManager().undoCount(), before + 2) << "the view, then its alignment";
    EXPECT_EQ(model().undoManager().undoActionName(), "Align in Tone's face");
    apply(R"({"face": "Knob", "in": "t", "parent": "col", "as": "cut", "control": "studio/dark-dial",
              "targets": [{"target": "f.cutoff", "from": 200, "to": 4000}, {"target": "f.resonance"}]})");
    const vl::Patch::Node* module = model().patch().node(tone);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(module->group() && module->group()->panel);
    const vl::PanelView& face = *module->group()->panel;
    ASSERT_NE(face.view("col"), nullptr);
    EXPECT_EQ(face.view("col")->alignment, "leading");
    const vl::PanelView* knob = face.view("cut");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(face.parent("cut"), face.view("col"));
    ASSERT_TRUE(knob->targets);
    ASSERT_EQ(knob->targets->size(), 2u);
    EXPECT_EQ((*knob->targets)[0].node, filter) << "the path inside the module";
    EXPECT_EQ((*knob->targets)[0].param, "cutoff");
    EXPECT_FLOAT_EQ(float((*knob->targets)[0].to), 4000);
    EXPECT_EQ((*knob->targets)[1].param, "resonance");
    const auto control = vl::findBuiltInControl("studio/dark-dial");
    ASSERT_TRUE(control);
    EXPECT_TRUE(knob->image) << "the control's picture";
    EXPECT_EQ(knob->size.has_value(), control->second.size.has_value());
    EXPECT_EQ(model().faceSelection(), "cut");

    // A module that is none of your own refuses; nothing is selected and the lesson goes on.
    const vl::Patch unchanged = model().patch();
    apply(R"({"face": "Text", "in": "vca", "as": "label", "text": "Level"})");
    EXPECT_EQ(model().patch(), unchanged);
    EXPECT_EQ(model().faceSelection(), "cut");
}

// The plug-in verbs act on the plug-in running in the selected part: a window opens only once the
// plug-in is ready, and a card knob is added for a parameter the plug-in has, found by its name.
TEST_F(LessonRunnerTest, PluginVerbsActOnTheRunningPlugin) {
    using namespace vl::fixtures;
    auto system = useFakeSystem(*host().plugins());
    auto unit = std::make_shared<FakeUnit>();
    unit->addParameter(7, {0, 1}, 0.25f, "Brightness");
    unit->addParameter(8, {0, 10}, 1.0f, "Drive");
    system->enqueue(std::make_shared<FakeInstrument>(), unit);
    system->hold = true;
    makeModel(recordedPatch("plug"));
    make(R"([{"text": "Nothing."}])", Timing::instant);
    auto apply = [this](const std::string& cue) { runner->apply(vl::readLessonCue(cue).action); };
    const int part = host().selectedPart();
    ASSERT_EQ(host().plugins()->status(part, "plug"), PluginHost::Status::loading());

    apply(R"({"showPlugin": "plug"})");
    EXPECT_EQ(model().pluginWindow(), std::nullopt) << "still loading: nothing opens";
    apply(R"({"pluginKnob": "plug", "param": "Brightness"})");
    EXPECT_FALSE(model().patch().node("plug")->plugin()->knobs) << "no parameter before it loads";

    system->hold = false;
    ASSERT_TRUE(waitFor([&] { return host().plugins()->status(part, "plug") == PluginHost::Status::ready(); }));
    apply(R"({"showPlugin": "plug"})");
    EXPECT_EQ(model().pluginWindow(), "plug");
    apply(R"({"hidePlugin": "plug"})");
    EXPECT_EQ(model().pluginWindow(), std::nullopt);

    apply(R"({"pluginKnob": "plug", "param": "brightness"})");
    const auto& knobs = model().patch().node("plug")->plugin()->knobs;
    ASSERT_TRUE(knobs);
    ASSERT_EQ(knobs->size(), 1u);
    EXPECT_EQ((*knobs)[0].param, "p7");
    EXPECT_EQ(model().undoManager().undoActionName(), "Add knob Brightness");
    apply(R"({"pluginKnob": "plug", "param": "Nothing like it"})");
    EXPECT_EQ(model().patch().node("plug")->plugin()->knobs->size(), 1u);
    apply(R"({"showPlugin": "vca"})"); // no plug-in there
    EXPECT_EQ(model().pluginWindow(), std::nullopt);

    // A setting of the plug-in module: its card knob by name, else the plug-in's own parameter.
    apply(R"({"set": "plug.brightness", "to": 0.75})");
    EXPECT_FLOAT_EQ((*model().patch().node("plug")->plugin()->knobs)[0].value, 0.75f);
    EXPECT_EQ(model().undoManager().undoCount(), 2) << "the knob, then its turn";
    apply(R"({"set": "plug.Drive", "to": 7})");
    renderSelectedPart();
    EXPECT_FLOAT_EQ(*unit->parameterValue(8), 7.0f) << "straight into the plug-in";
    EXPECT_EQ(model().patch().node("plug")->plugin()->knobs->size(), 1u) << "no knob added for it";
}

TEST_F(LessonRunnerTest, TheLearnersOwnSoundGatesExactly22Verbs) {
    int gated = 0;
    for (int v = 0; v < vl::LessonAction::verbCount; ++v)
        if (!BuiltInLessonRunner::actsOnYourSound(vl::LessonAction::Verb(v))) ++gated;
    EXPECT_EQ(gated, 22);
}

TEST_F(LessonRunnerTest, SongVerbsBuildTracksAndStopPutsTheSongBack) {
    vl::SongModel& song = makeTransport().song();
    const vl::Song before = song.liveSong();
    make(R"([{"text": "one two three four five six seven", "actions": [
        {"add": "filter.svf@1", "as": "f", "instant": true},
        {"track": "empty", "instant": true},
        {"select": "0", "instant": true}]}])");
    start();
    runTo(0.5);
    ASSERT_EQ(song.song().tracks.size(), before.tracks.size() + 1);
    const vl::Song::Track& added = song.song().tracks.back();
    EXPECT_EQ(added.name, "Track");
    EXPECT_DOUBLE_EQ(added.volume, 0.7);
    EXPECT_NE(added.seed, 0u) << "a seed of 0 becomes a random one";
    EXPECT_EQ(song.selected(), 0);
    EXPECT_TRUE(runner->ids().contains("f")) << "the track swap gives track 0 its names back";
    EXPECT_TRUE(runner->idsByTrack().contains(added.id));

    auto apply = [this](const std::string& cue) { runner->apply(vl::readLessonCue(cue).action); };
    apply(R"({"copyTrack": "0", "name": "Copy", "volume": 0.4})");
    EXPECT_EQ(song.song().tracks.back().name, "Copy");
    EXPECT_DOUBLE_EQ(song.song().tracks.back().volume, 0.4);
    EXPECT_TRUE(runner->ids().contains("f")) << "the copy answers to its source's names";
    while (song.song().tracks.size() < vl::Song::maxTracks) apply(R"({"track": "empty", "name": "More"})");
    apply(R"({"track": "empty", "name": "Ninth"})");
    apply(R"({"copyTrack": "0"})");
    EXPECT_EQ(song.song().tracks.size(), vl::Song::maxTracks) << "eight tracks at most";
    apply(R"({"mute": "Copy"})");
    EXPECT_TRUE(song.song().tracks[std::size_t(*song.trackIndex("Copy"))].muted);

    // A new song of the selected track alone keeps the lesson's names for its modules.
    apply(R"({"select": "0"})");
    apply(R"({"song": {"new": true, "chords": "Am F", "tempo": 90}})");
    ASSERT_EQ(song.song().tracks.size(), 1u);
    EXPECT_EQ(song.song().name, "My song");
    EXPECT_DOUBLE_EQ(song.song().tracks[0].volume, 0.8);
    EXPECT_NE(song.song().tracks[0].seed, 0u);
    EXPECT_TRUE(song.song().tracks[0].clip.notes.empty());
    EXPECT_EQ(song.song().chords, (std::vector<std::string>{"Am", "F"}));
    EXPECT_TRUE(runner->ids().contains("f"));

    // A song's visual: a built-in one by its id, for the song and on screen; an unknown id changes
    // nothing.
    apply(R"({"song": {"visual": "aurora"}})");
    ASSERT_TRUE(song.song().visual.has_value());
    EXPECT_EQ(song.song().visual->builtIn(), std::optional<std::string>("aurora"));
    EXPECT_EQ(model().visual().builtIn(), std::optional<std::string>("aurora"));
    apply(R"({"song": {"visual": "no-such-visual", "tempo": 100}})");
    EXPECT_EQ(song.song().visual->builtIn(), std::optional<std::string>("aurora"));
    EXPECT_DOUBLE_EQ(song.song().tempo, 100) << "the other settings still apply";

    runner->stop();
    EXPECT_EQ(song.song().tracks.size(), before.tracks.size());
    EXPECT_TRUE(runner->ids().empty());
    EXPECT_EQ(runner->runningTasks(), 0);
}

// ---- Back, Next and Stop -------------------------------------------------------------------------

TEST_F(LessonRunnerTest, NextAppliesAStepAtOnceAndBackReturnsToItsStart) {
    make(R"([{"text": "one two three four five six seven", "actions": [{"add": "filter.svf@1", "as": "f"}, {"set": "vca.level", "to": 0.5}]},
             {"text": "one two three four five six seven", "marks": {"m": 2.5}, "actions": [{"set": "vca.level", "to": 0.7, "at": "m", "quick": true}]},
             {"text": "Last."}])");
    start();
    runTo(2); // the add has landed live (1.82 s), the set not yet
    ASSERT_TRUE(runner->ids().contains("f"));
    std::size_t nodes = model().patch().nodes.size();
    runner->next();
    EXPECT_EQ(runner->index(), 1);
    EXPECT_EQ(model().patch().nodes.size(), nodes) << "the step's own add was taken back before it was applied again";
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.5f);
    EXPECT_TRUE(runner->ids().contains("f"));

    runTo(5);
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.7f) << "the quick set of step 2";
    runner->back(); // to step 1, as it began
    EXPECT_EQ(runner->index(), 0);
    EXPECT_EQ(runner->phase(), Phase::playing);
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.3f);
    EXPECT_EQ(model().patch().nodes.size(), nodes - 1);
    EXPECT_TRUE(runner->ids().empty());
    EXPECT_EQ(model().undoManager().undoActionName(), "Lesson step");

    runner->pause();
    runner->next(); // while paused: applied, and playing again
    EXPECT_EQ(runner->phase(), Phase::playing);
    EXPECT_EQ(runner->index(), 1);
    runner->next();
    runner->next();
    EXPECT_EQ(runner->phase(), Phase::done);
    runner->next(); // nothing once done
    EXPECT_EQ(runner->phase(), Phase::done);
    runner->back(); // to the last step
    EXPECT_EQ(runner->index(), 2);
    EXPECT_EQ(runner->phase(), Phase::playing);
    runner->stop();
    EXPECT_EQ(runner->runningTasks(), 0);
    runner->back();
    runner->next();
    EXPECT_EQ(runner->phase(), Phase::stopped) << "stopped is final";
}

TEST_F(LessonRunnerTest, NextDuringTheTurnCarriesOnAndBackLeavesAKeptSound) {
    make(R"([{"text": "Go.", "yourTurn": "Go.", "keep": true}, {"text": "one two three four five six seven", "yourTurn": "Go."}])");
    start();
    runTo(2);
    ASSERT_EQ(runner->phase(), Phase::yourTurn);
    runner->next();
    EXPECT_EQ(runner->phase(), Phase::playing);
    EXPECT_EQ(runner->index(), 0) << "next at a turn only carries on";
    EXPECT_TRUE(runner->soundIsYours());
    runTo(6);
    ASSERT_EQ(runner->index(), 1);
    runner->back(); // to step 1: no kept turn before it
    EXPECT_FALSE(runner->soundIsYours());
}

// A step's snapshot of the song shares what did not change with the one before: the other tracks'
// sounds and records, and the open sound with the sound model. Back puts the step's song back whole,
// the tracks a later step added taken away, with the names that belong to each track.
TEST_F(LessonRunnerTest, SnapshotsShareWhatDidNotChangeAndBackPutsTheSongBack) {
    vl::SongModel& song = makeTransport().song();
    make(R"([{"text": "one", "actions": [{"track": "empty", "name": "Second", "instant": true},
                                          {"select": "0", "instant": true}]},
             {"text": "one two three four five six seven", "actions": [{"set": "vca.level", "to": 0.5}]},
             {"text": "one two three four five six seven", "actions": [{"track": "empty", "name": "Third"}]}])");
    start();
    runTo(1.5);
    ASSERT_EQ(runner->index(), 1);
    runTo(5.5);
    ASSERT_EQ(runner->index(), 2);
    const auto& second = *runner->snapshots().at(1).song;
    const auto& third = *runner->snapshots().at(2).song;
    ASSERT_EQ(second.tracks.size(), 2u);
    ASSERT_EQ(third.tracks.size(), 2u);
    EXPECT_EQ(third.tracks[1].patch, second.tracks[1].patch) << "the unchanged track's sound is shared";
    EXPECT_EQ(third.tracks[1].record, second.tracks[1].record);
    EXPECT_EQ(third.settings, second.settings);
    EXPECT_NE(third.tracks[0].patch, second.tracks[0].patch) << "the selected track's sound changed";
    EXPECT_EQ(third.tracks[0].patch, runner->snapshots().at(2).patch) << "the open sound's pieces, not a copy";
    // Of the open sound only the node that changed is kept anew.
    const auto& before = *runner->snapshots().at(1).patch;
    const auto& after = *runner->snapshots().at(2).patch;
    ASSERT_EQ(before.nodes.size(), after.nodes.size());
    std::vector<std::string> renewed;
    for (std::size_t i = 0; i < after.nodes.size(); ++i)
        if (after.nodes[i] != before.nodes[i]) renewed.push_back(std::string(after.nodes[i]->id));
    EXPECT_EQ(renewed, std::vector<std::string>{"vca"});
    EXPECT_EQ(after.rest, before.rest);
    EXPECT_EQ(after.whole(), model().patch());
    EXPECT_EQ(third.song(), song.liveSong());

    runTo(7.0); // the third track has landed (1.82 s into the step)
    ASSERT_EQ(song.song().tracks.size(), 3u);
    ASSERT_EQ(song.selected(), 2);
    runner->back(); // to the second step, as it began
    EXPECT_EQ(runner->index(), 1);
    ASSERT_EQ(song.song().tracks.size(), 2u);
    EXPECT_EQ(song.selected(), 0);
    EXPECT_EQ(song.liveSong(), second.song());
    EXPECT_FLOAT_EQ(param("vca", "level"), 0.3f);
    runner->stop();
}

// Going back puts the transport as the step found it, playing or not; a song and a sound that did
// not change since are neither loaded again nor made an undo step.
TEST_F(LessonRunnerTest, BackPutsThePlayingBackAndLeavesWhatDidNotChange) {
    vl::Transport& playing = makeTransport();
    vl::Clip notes = playing.song().liveSong().tracks[0].clip; // a song that can play
    notes.notes = {vl::Clip::Note{0, 1, 60, 0.8}};
    playing.song().setTrackClip(notes, 0);
    make(R"([{"text": "one", "actions": [{"transport": "play"}]},
             {"text": "one two three four five six seven", "actions": [{"transport": "stop"}]},
             {"text": "one two three four five six seven"}])");
    start();
    runTo(1.0);
    ASSERT_TRUE(playing.isPlaying()) << "the play lands 0.82 s into the first step";
    runTo(5.0);
    ASSERT_EQ(runner->index(), 2);
    ASSERT_FALSE(playing.isPlaying());
    int loads = 0;
    QObject::connect(&playing.song(), &vl::SongModel::songChanged, [&] { ++loads; });
    const int undoSteps = model().undoManager().undoCount();

    runner->back(); // to the second step, which began while the song played
    EXPECT_EQ(runner->index(), 1);
    EXPECT_TRUE(playing.isPlaying());
    runner->back(); // to the first, which began with it stopped
    EXPECT_EQ(runner->index(), 0);
    EXPECT_FALSE(playing.isPlaying());
    EXPECT_EQ(loads, 0) << "the same song and selection: nothing loaded";
    EXPECT_EQ(model().undoManager().undoCount(), undoSteps) << "the same sound: no undo step";
    runner->stop();
}

TEST_F(LessonRunnerTest, EnteringAStepAgainReplacesItsSnapshot) {
    make(R"([{"text": "Go.", "actions": [{"set": "vca.level", "to": 0.6, "instant": true}]}, {"text": "one two three four five six seven"}])");
    start();
    runTo(2);
    ASSERT_EQ(runner->index(), 1);
    EXPECT_FLOAT_EQ(runner->snapshots().at(1).patch->whole().node("vca")->params.at("level"), 0.6f);
    model().setParamWithUndo("vca", "level", 0.2f, "Level");
    runner->back();
    runner->next();
    EXPECT_FLOAT_EQ(runner->snapshots().at(1).patch->whole().node("vca")->params.at("level"), 0.6f);
}

// What the lesson performed goes onto the song's empty tracks at the finish: a named part onto its
// track (a later performance's part replacing an earlier one), the unnamed part onto the selected
// track, parts naming no track dropped; a track with notes keeps its own.
TEST_F(LessonRunnerTest, TheFinishKeepsThePerformancesInTheSong) {
    vl::SongModel& song = makeTransport().song();
    make(R"([{"text": "one two", "actions": [
        {"track": "empty", "instant": true}, {"select": "1", "instant": true},
        {"perform": true}, {"perform": "solo"}, {"perform": true}]}])");
    start();
    runTo(1);
    ASSERT_EQ(song.selected(), 1);
    const vl::Clip selectedBefore = song.liveSong().tracks[1].clip;
    runTo(30);
    ASSERT_EQ(runner->phase(), Phase::done);
    EXPECT_EQ(runner->performed(), (std::vector<std::optional<std::string>>{std::nullopt, "solo"}));
    const vl::Song live = song.liveSong();
    ASSERT_EQ(live.tracks[0].clip.notes.size(), 1u);
    EXPECT_EQ(live.tracks[0].clip.notes[0].pitch, 38) << "the later performance's part replaces the earlier";
    EXPECT_DOUBLE_EQ(live.tracks[0].clip.tempo, live.tempo);
    if (!selectedBefore.notes.empty()) EXPECT_EQ(live.tracks[1].clip.notes, selectedBefore.notes);
    else EXPECT_EQ(live.tracks[1].clip.notes.size(), 1u);
    EXPECT_EQ(runner->runningTasks(), 0);
}

TEST_F(LessonRunnerTest, AtTheFinishATrackWithNotesKeepsItsOwn) {
    vl::SongModel& song = makeTransport().song();
    vl::Clip own = song.liveSong().tracks[0].clip;
    own.notes = {vl::Clip::Note{0, 1, 72, 0.9}};
    song.setTrackClip(own, 0);
    ASSERT_EQ(song.trackIndex("Lead"), 0);
    make(R"([{"text": "one two", "actions": [{"select": "0", "instant": true}, {"perform": "solo"}]}])");
    start();
    runTo(10);
    ASSERT_EQ(runner->phase(), Phase::done);
    ASSERT_EQ(runner->performed(), (std::vector<std::optional<std::string>>{"solo"}));
    const std::vector<vl::Clip::Note> kept = song.liveSong().tracks[0].clip.notes;
    ASSERT_EQ(kept.size(), 1u) << "not the part played on it, nor the riff";
    EXPECT_EQ(kept[0].pitch, 72);
}

TEST_F(LessonRunnerTest, TheFinishGivesAnEmptySelectedTrackTheRiff) {
    vl::SongModel& song = makeTransport().song();
    ASSERT_TRUE(song.liveSong().tracks[std::size_t(song.selected())].clip.notes.empty());
    make(R"([{"text": "one two", "actions": [{"select": "0", "instant": true}]}])");
    start();
    runTo(10);
    ASSERT_EQ(runner->phase(), Phase::done);
    const vl::Song live = song.liveSong();
    const vl::Clip& kept = live.tracks[std::size_t(song.selected())].clip;
    ASSERT_EQ(kept.notes.size(), 2u) << "the riff, once";
    EXPECT_EQ(kept.notes[0].pitch, 60);
    EXPECT_EQ(kept.notes[1].pitch, 64);
    EXPECT_DOUBLE_EQ(kept.tempo, live.tempo);
}

TEST_F(LessonRunnerTest, SkippedOrSonglessPerformancesLeaveTheSong) {
    vl::SongModel& song = makeTransport().song();
    const vl::Song before = song.liveSong();
    // No verb of the song: nothing is kept, though the performance was played (under instant
    // timing only recorded, once).
    make(R"([{"text": "one two", "actions": [{"perform": true}, {"perform": true}]}])", Timing::instant);
    start();
    runTo(20);
    ASSERT_EQ(runner->phase(), Phase::done);
    EXPECT_EQ(runner->performed(), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_TRUE(runner->keys().empty());
    EXPECT_EQ(song.liveSong().tracks[0].clip.notes, before.tracks[0].clip.notes);

    // A step skipped with Next applies without playing: its performance is not recorded.
    make(R"([{"text": "one two three four five six seven", "actions": [{"select": "0", "instant": true}, {"perform": "solo", "at": "m"}],
              "marks": {"m": 2}}, {"text": "end"}])");
    start();
    runTo(0.5);
    runner->next();
    runTo(10);
    ASSERT_EQ(runner->phase(), Phase::done);
    EXPECT_TRUE(runner->performed().empty());
    const vl::Clip kept = song.liveSong().tracks[0].clip; // a copy: liveSong() makes a new song
    ASSERT_EQ(kept.notes.size(), 2u) << "the riff instead of the skipped performance";
}

// Live, an excerpt's parts sound together with their keys lit, and the step waits out its length
// (the latest note's end) and a tail of 0.55 s.
TEST_F(LessonRunnerTest, ALivePerformanceLightsItsPartsKeysAndWaitsItsLength) {
    makeTransport().song().renameTrack(0, "Lead"); // the track the part "Lead" plays on
    make(R"([{"text": "one", "actions": [{"perform": true, "tracks": ["Lead"]}, {"perform": true}]}, {"text": "end"}])");
    start();
    double firstLit = -1;
    bool both = false, nowhere = false;
    while (runner->index() == 0 && clock_.now() - start_ < 10s) {
        clock_.advance(10ms);
        if (!runner->keys().empty() && firstLit < 0) firstLit = std::chrono::duration<double>(clock_.now() - start_).count();
        both = both || (runner->keys().contains(36) && runner->keys().contains(60));
        nowhere = nowhere || runner->keys().contains(40);
    }
    EXPECT_GE(firstLit, 0.0);
    EXPECT_TRUE(both) << "the performance's parts, the unnamed one included";
    EXPECT_FALSE(nowhere) << "a part naming no track of the song is not played";
    EXPECT_EQ(runner->performed().size(), 1u);
    // Both excerpts last 2 s (the Lead part's note ends there): each cue waits 2 + 0.55 s, and the
    // keys light as the player starts, 0.05 s into the first.
    auto cue = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.ends_with("cue perform"); });
    auto stepTwo = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.ends_with("step 2"); });
    ASSERT_NE(cue, events.end());
    ASSERT_NE(stepTwo, events.end());
    EXPECT_NEAR(firstLit, std::stod(*cue) + 0.05, 0.015);
    EXPECT_NEAR(std::stod(*stepTwo), std::stod(*cue) + 2 * 2.55 + BuiltInLessonRunner::stepClose, 0.015);
}

} // namespace
