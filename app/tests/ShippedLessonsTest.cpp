// The lessons Vellora ships, as the build leaves them in the resource folder: all ten load in menu
// order; between them they use every verb and every cue timing; each has 5–9 steps, a learner's turn,
// a spoken clip for every step whose marks are timed inside it, and takes 2–4 minutes; each plays to
// its end in instant timing without a dropped action and leaves the sound its golden file holds.
//
// The golden files are the lessons' end sounds, changed only on purpose: run the test with
// VELLORA_WRITE_LESSON_GOLDENS=1 to write them again, and read the difference before committing it.
#include "ModelFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/clips/ClipPlayer.h"
#include "app/clips/Song.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LessonLibrary.h"
#include "app/lessons/LessonNarration.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using vl::Lesson;
using vl::LessonAction;
using Phase = vl::LessonRunner::Phase;

const std::filesystem::path contentFolder = VL_LESSON_CONTENT_DIR;
const std::filesystem::path goldenFolder = VL_LESSON_GOLDEN_DIR;

// The lessons whose verbs the runner does not apply yet: they must play to their end without a
// failure, and their end sound is not compared until those verbs are built.
const std::set<std::string> pendingGoldens = {};

const vl::LessonLibrary& shipped() {
    static const vl::LessonLibrary library = vl::LessonLibrary::load(contentFolder);
    return library;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The words of a spoken text as the silent voice counts them, and the line's silent length.
double silentSeconds(const std::string& spoken) {
    int words = 0;
    bool inWord = false;
    for (const char c : spoken) {
        if (c == ' ') inWord = false;
        else if (!inWord) inWord = true, ++words;
    }
    return words / 2.8 + 0.5;
}

// The length of a 16-bit mono 22,050 Hz WAV clip from its header; 0 when it is not one.
double clipSeconds(const std::filesystem::path& clip) {
    const std::string bytes = readAll(clip);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return 0;
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    if (u32(24) != 22050) return 0;
    return double(u32(40)) / 2 / 22050;
}

std::vector<std::string> braceMarks(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string::npos) break;
        names.push_back(text.substr(open + 1, close - open - 1));
        open = close;
    }
    return names;
}

TEST(ShippedLessons, AllTenLoadInMenuOrder) {
    const vl::LessonLibrary& library = shipped();
    for (const auto& file : library.leftOut) ADD_FAILURE() << file.file << ": " << file.message;
    const std::vector<std::string> titles = {
        "Basics 1 · One oscillator",          "Basics 2 · Envelopes",
        "Basics 3 · Filters",                 "Basics 4 · Modulation",
        "Basics 5 · Bigger sounds",           "Beyond 1 · A song from your sound",
        "Beyond 2 · Parts that play together", "Beyond 3 · The sound as text",
        "Beyond 4 · A module of your own",    "Beyond 5 · A plug-in synth and an effect"};
    std::vector<std::string> listed;
    for (const auto& entry : library.lessons) listed.push_back(entry.lesson.menuTitle());
    EXPECT_EQ(listed, titles);
}

TEST(ShippedLessons, TogetherTheyUseEveryVerbAndEveryTiming) {
    std::set<LessonAction::Verb> verbs;
    bool at = false, bar = false, quick = false, instant = false;
    for (const auto& entry : shipped().lessons)
        for (const Lesson::Step& step : entry.lesson.steps)
            for (const Lesson::Cue& cue : step.actions) {
                verbs.insert(cue.action.verb());
                at |= cue.at.has_value();
                bar |= cue.onBar;
                quick |= cue.quick;
                instant |= cue.instant;
            }
    for (int verb = 0; verb < LessonAction::verbCount; ++verb)
        EXPECT_TRUE(verbs.count(LessonAction::Verb(verb))) << "no lesson uses " << LessonAction::verbName(LessonAction::Verb(verb));
    EXPECT_TRUE(at);
    EXPECT_TRUE(bar);
    EXPECT_TRUE(quick);
    EXPECT_TRUE(instant);
}

TEST(ShippedLessons, EveryStepIsSpokenAndItsCuesLandOnItsWords) {
    ASSERT_EQ(shipped().lessons.size(), 10u);
    for (const auto& entry : shipped().lessons) {
        const Lesson& lesson = entry.lesson;
        SCOPED_TRACE(lesson.id);
        EXPECT_GE(lesson.steps.size(), 5u);
        EXPECT_LE(lesson.steps.size(), 9u);
        int turns = 0;
        for (const Lesson::Step& step : lesson.steps) {
            SCOPED_TRACE(step.text);
            if (step.yourTurn) {
                ++turns;
                EXPECT_NE(step.yourTurn->find("Continue"), std::string::npos) << "a turn says how it ends";
            }
            const auto clip = vl::narrationClipPath(step.text, contentFolder);
            ASSERT_TRUE(clip.has_value()) << "no clip";
            const double seconds = clipSeconds(*clip);
            const double pace = silentSeconds(vl::spokenText(step.text));
            EXPECT_NEAR(seconds, pace, 0.4 * pace);
            // Every brace mark is timed, inside the clip, in the order of the words.
            double previous = 0;
            for (const std::string& name : braceMarks(step.text)) {
                const auto mark = step.marks.find(name);
                ASSERT_NE(mark, step.marks.end()) << "{" << name << "} has no time";
                EXPECT_GE(mark->second, previous) << name;
                EXPECT_LE(mark->second, seconds) << name;
                previous = mark->second;
            }
            for (const Lesson::Cue& cue : step.actions) {
                if (cue.at) {
                    EXPECT_TRUE(step.marks.count(*cue.at)) << "a cue at {" << *cue.at << "}, which the text lacks";
                }
            }
        }
        EXPECT_GE(turns, 1);
    }
}

// ---- Playing them --------------------------------------------------------------------------------

// What the runner logs when an action does not take: a lesson that names a module it lacks.
std::vector<std::string>* dropped = nullptr;
QtMessageHandler previousHandler = nullptr;
void collectDropped(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (dropped && context.category && std::string_view(context.category) == "lessons")
        dropped->push_back(message.toStdString());
    else if (previousHandler)
        previousHandler(type, context, message);
}

class ShippedLessonRun : public vltest::ModelTest, public ::testing::WithParamInterface<int> {
protected:
    ShippedLessonRun() {
        makeModelWithoutLibrary(); // the application keeps the start sound in the library under an id of its own
        player = vl::ClipPlayer::create(host().control(), false);
        transport = std::make_unique<vl::Transport>(model(), nullptr, player, clock_);
        QLoggingCategory::setFilterRules(QStringLiteral("lessons.info=true"));
        dropped = &drops;
        previousHandler = qInstallMessageHandler(collectDropped);
    }
    ~ShippedLessonRun() override {
        qInstallMessageHandler(previousHandler);
        dropped = nullptr;
        QLoggingCategory::setFilterRules(QString());
        runner.reset();
        transport.reset();
    }

    // Plays the lesson to its end or for a quarter of an hour of lesson time; the learner carries on `turn`
    // seconds into each turn. The lesson time it took.
    double play(const Lesson& lesson, BuiltInLessonRunner::Timing timing, double turn) {
        BuiltInLessonRunner::Setup setup{
            model(),
            transport.get(),
            nullptr, // a silent voice on the lesson's clock
            timing,
            false,
            [](const Lesson::Step&, const std::string& text) { return vl::narrationClipPath(text, contentFolder); },
            [](float, double) {},
            {},
            [](vl::EngineMixer::Monitor) {},
            &clock_};
        runner = std::make_unique<BuiltInLessonRunner>(lesson, std::move(setup));
        const vl::Clock::Instant start = clock_.now();
        const auto elapsed = [&] { return std::chrono::duration<double>(clock_.now() - start).count(); };
        vl::Patch sound = lesson.startPatch();
        sound.name = lesson.patchName;
        renderSelectedPart(); // the engine takes the sound before, so the start sound opens
        runner->start(sound);
        std::optional<double> turnStarted;
        while (runner->phase() != Phase::done && runner->phase() != Phase::stopped && elapsed() < 900) {
            if (runner->phase() == Phase::yourTurn) {
                if (!turnStarted) turnStarted = elapsed();
                if (elapsed() >= *turnStarted + turn - 1e-9) {
                    turnStarted.reset();
                    runner->carryOn();
                    continue;
                }
            } else {
                turnStarted.reset();
            }
            clock_.advance(10ms);
            // The engine takes each new sound as the audio thread would, unless the audio thread runs.
            if (!host().isRunning()) renderSelectedPart();
        }
        return elapsed();
    }

    // The end sound as its golden file holds it: the open sound's name and text, and the song.
    std::string endSound() const {
        std::string text = "sound: " + model_->patch().name + "\n" + vl::Vlpl::text(model_->patch());
        const vl::Song& song = transport->song().song();
        char line[256];
        std::snprintf(line, sizeof line, "\nsong: %s, %.0f BPM, chords", song.name.c_str(), song.tempo);
        text += line;
        for (const std::string& chord : song.chords) text += " " + chord;
        text += "\n";
        for (std::size_t i = 0; i < song.tracks.size(); ++i) {
            const vl::Song::Track& track = song.tracks[i];
            std::snprintf(line, sizeof line, "track %zu: %s, sound %s, volume %.2f, seed %u, %zu notes%s%s\n", i,
                          track.name.c_str(), track.patch.name.c_str(), track.volume, unsigned(track.seed),
                          track.clip.notes.size(), track.muted ? ", muted" : "", track.solo ? ", solo" : "");
            text += line;
        }
        return text;
    }

    std::shared_ptr<vl::ClipPlayer> player;
    std::unique_ptr<vl::Transport> transport;
    std::unique_ptr<BuiltInLessonRunner> runner;
    std::vector<std::string> drops;
};

TEST_P(ShippedLessonRun, PlaysToItsEndOnItsGoldenSound) {
    ASSERT_LT(std::size_t(GetParam()), shipped().lessons.size());
    const Lesson& lesson = shipped().lessons[std::size_t(GetParam())].lesson;
    play(lesson, BuiltInLessonRunner::Timing::instant, 0);
    EXPECT_EQ(runner->phase(), Phase::done);
    if (pendingGoldens.count(lesson.id)) {
        std::printf("%s: some of its verbs are not applied yet; its end sound is not compared\n", lesson.id.c_str());
        return;
    }
    for (const std::string& drop : drops) ADD_FAILURE() << drop;
    const std::filesystem::path golden = goldenFolder / (lesson.id + ".txt");
    const std::string sound = endSound();
    if (std::getenv("VELLORA_WRITE_LESSON_GOLDENS")) {
        std::ofstream(golden, std::ios::binary) << sound;
        return;
    }
    EXPECT_EQ(sound, readAll(golden)) << "the end sound differs from " << golden;
}

TEST_P(ShippedLessonRun, TakesTwoToFourMinutes) {
    ASSERT_LT(std::size_t(GetParam()), shipped().lessons.size());
    // A learner who takes half a minute at each turn.
    const double seconds = play(shipped().lessons[std::size_t(GetParam())].lesson, BuiltInLessonRunner::Timing::live, 30);
    EXPECT_EQ(runner->phase(), Phase::done);
    EXPECT_GE(seconds, 120);
    EXPECT_LE(seconds, 240);
}

INSTANTIATE_TEST_SUITE_P(EveryLesson, ShippedLessonRun, ::testing::Range(0, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const auto& lessons = shipped().lessons;
                             if (std::size_t(info.param) >= lessons.size()) return "lesson" + std::to_string(info.param);
                             std::string name = lessons[std::size_t(info.param)].lesson.id;
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

} // namespace
