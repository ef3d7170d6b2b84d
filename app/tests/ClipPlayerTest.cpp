// The clip player over real part engines, rendered offline through the part mixer and pumped by hand
// after every 25 ms rendered (one test runs the queue's own timer while another thread renders): the
// notes the engines play and their samples, the timelines their note modules follow, the end, stop
// and restart, new engines at another rate, full queues and the log lines, the playhead report.
#include "app/clips/ClipPlayer.h"

#include "SynthEngine/mixer/EngineMixer.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/tests/ClipFixtures.h"
#include "platform/foundation/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vl {
namespace {

using fixtures::clipOf;
using fixtures::patternOf;

using Pattern = ClipScheduler::Pattern;
using Harmony = SynthEngine::Harmony;
using Strings = std::vector<std::string>;

constexpr std::int64_t farFuture = std::int64_t(1) << 40;
const QString refusedOne = "Clip: 1 events refused, the engine's queue was full";
const QString harmonyRefused = "Clip: the harmony was refused, the engine's queue was full";

// The lines logged under "clips", each at error level.
std::vector<QString> clipsLines(const LogCapture& log) {
    for (const LogCapture::Line& line : log.lines()) {
        if (line.category != "clips") continue;
        EXPECT_EQ(line.level, QtCriticalMsg) << line.text.toStdString();
    }
    return log.texts("clips");
}

std::string text(const SynthEngine::PlayedEvent& event) {
    return (event.kind == SynthEngine::PlayedEvent::Kind::noteOn ? "on " : "off ") +
           std::to_string(event.note) + " @" + std::to_string(event.sampleTime);
}

// The notes played before a sample. (An engine may report a note that falls on the first sample of the
// next buffer with the buffer before it.)
Strings before(const Strings& played, std::int64_t sample) {
    Strings out;
    for (const std::string& note : played)
        if (std::stoll(note.substr(note.find('@') + 1)) < sample) out.push_back(note);
    return out;
}

// The events of a scheduler for one part before a sample, as the engines report them.
Strings expectedFor(const std::vector<ClipScheduler::Event>& events, int part, std::int64_t before) {
    Strings out;
    for (ClipScheduler::Event event : events) {
        if (event.part != part || event.sampleTime >= before) continue;
        event.part = 0;
        out.push_back(event.text());
    }
    return out;
}

// The default voice with a euclid note module: four accented quarter notes of pitch 60 a bar
// while its part's clock runs and is not muted.
Patch euclidSound() {
    Patch sound = Patch::defaultPatch();
    sound.id = "euclid";
    sound.nodes.push_back(fixtures::node("beat", "euclid@1"));
    sound.links.push_back(fixtures::link("beat-notes", "beat.notes", "voice.notes"));
    return sound;
}

// Eight part engines behind an engine-control queue, a player without a timer, and what the engines
// played, by part: notes from events, and notes their note modules made.
struct Rig {
    explicit Rig(double rate = 48000)
        : mixer(std::make_shared<EngineMixer>(8, 512, rate)), control(mixer->parts()),
          player(ClipPlayer::create(control, false)), played(8), generated(8) {}

    template <class Block>
    auto onQueue(Block&& block) {
        return control.queue().sync(std::forward<Block>(block));
    }
    void start(Pattern pattern, bool looping, double tempo = 120, std::optional<Harmony> harmony = {}) {
        onQueue([&] { player->start(std::move(pattern), looping, harmony, tempo); });
    }
    void pump() {
        onQueue([&] { player->pump(); });
    }
    void stop() {
        onQueue([&] { player->stop(); });
    }
    ClipScheduler scheduler() {
        return onQueue([&] { return *player->scheduler(); });
    }
    // Renders through the mixer, as the audio thread would, and keeps what the engines played.
    void render(std::int64_t frames) {
        mixer->render(frames);
        for (std::size_t part = 0; part < 8; ++part)
            for (const auto& event : mixer->parts()[part]->drainPlayedEvents())
                (event.generated ? generated : played)[part].push_back(text(event));
    }
    // Renders `frames`, a cycle at a time, with a scheduling cycle after each.
    void play(std::int64_t frames, std::int64_t cycle = 1200) {
        for (std::int64_t done = 0; done < frames; done += cycle) {
            render(std::min(cycle, frames - done));
            pump();
        }
    }
    std::int64_t now() const { return mixer->parts().front()->sampleTime(); }
    // Fills an engine's event queue from the engine-control queue, with notes far in the future.
    void fillEventQueue(int part) {
        onQueue([&] {
            while (mixer->parts()[std::size_t(part)]->noteOnAt(100, farFuture, 0.5f)) {
            }
        });
    }

    std::shared_ptr<EngineMixer> mixer;
    EngineControl control;
    std::shared_ptr<ClipPlayer> player;
    std::vector<Strings> played, generated;
};

TEST(ClipPlayer, RealEnginesPlayEveryNoteAtTheSampleTheSchedulerComputed) {
    const Pattern pattern = ClipScheduler::makePattern(
        {{Clip::defaultClip(), 0}, {clipOf(1, {{0.5, 0.25, 72, 0.9}, {2, 1, 76, 0.6}}), 3}}, 4, 1);
    for (const double rate : {48000.0, 44100.0}) {
        Rig rig(rate);
        const std::int64_t frames = std::llround(3.5 * rate); // a pass of 3.2 s at 300 BPM, and a bit
        rig.start(pattern, true, 300);
        rig.play(frames, std::llround(0.025 * rate));
        ClipScheduler reference(pattern, std::llround(0.05 * rate), 300, rate, true);
        const auto events = reference.advance(frames + std::llround(0.2 * rate));
        for (const int part : {0, 3}) {
            const Strings played = before(rig.played[std::size_t(part)], frames);
            EXPECT_EQ(played, expectedFor(events, part, frames)) << rate << " Hz, part " << part;
            EXPECT_GE(played.size(), 18u);
        }
        for (const int part : {1, 2, 4, 5, 6, 7}) EXPECT_TRUE(rig.played[std::size_t(part)].empty()) << part;
    }
}

TEST(ClipPlayer, APlaybackWithoutLoopingEndsAtItsSampleAndCallsTheEndHandlerOnce) {
    // 2 bars at 120 BPM from sample 2400: the end is at 194400; cycles of 1000 frames find it at 195000.
    struct Case {
        std::vector<Clip::Note> notes;
        Strings played;
    };
    const Case cases[] = {
        {{{0, 1, 60, 1}, {7, 1, 62, 1}}, {"on 60 @2400", "off 60 @26400", "on 62 @170400", "off 62 @194400"}},
        {{}, {}}, // a pattern without steps ends all the same
    };
    for (const Case& c : cases) {
        Rig rig;
        std::atomic<int> ended{0};
        std::atomic<bool> onQueue{false};
        rig.player->setEndHandler([&] {
            onQueue = rig.control.queue().isCurrent();
            ended.fetch_add(1);
        });
        rig.start(patternOf(2, c.notes), false);
        rig.play(194000, 1000);
        EXPECT_EQ(ended.load(), 0);
        rig.play(20000, 1000);
        EXPECT_EQ(ended.load(), 1) << "once, in the first cycle at or after the end";
        EXPECT_TRUE(onQueue.load());
        EXPECT_EQ(rig.played[0], c.played);
        EXPECT_EQ(rig.onQueue([&] { return rig.player->scheduler(); }), nullptr);
        const ClipPlayer::Status last{false, 191600.0 / 24000, 194000, 1.0 / 24000, 8, false};
        EXPECT_EQ(rig.player->status(), last) << "stopped, as last reported before the end";
    }
}

TEST(ClipPlayer, NoteModulesFollowTheRunningClockOnlyOnThePartsThatPlay) {
    // Parts 0 and 5 make their own notes; the pattern has part 0 only, so part 5 runs the clock
    // muted. The playback starts at 512 + 2400; without looping the clock stops exactly at the end
    // (sample 98912), though the cycle that finds the end comes later (99512).
    Rig rig;
    for (const std::size_t part : {0u, 5u})
        rig.onQueue([&] { rig.mixer->parts()[part]->load(euclidSound()); });
    rig.render(512);
    rig.start(patternOf(1, {}), false);
    rig.play(150000, 1000);
    const auto noteOns = [](const Strings& notes) {
        Strings ons;
        for (const std::string& note : notes)
            if (note.rfind("on ", 0) == 0) ons.push_back(note);
        return ons;
    };
    EXPECT_EQ(noteOns(rig.generated[0]),
              (Strings{"on 60 @2912", "on 60 @26912", "on 60 @50912", "on 60 @74912"}));
    EXPECT_TRUE(rig.generated[5].empty());

    // Looping switched off, then on again before the end: the clock stopped for the end is
    // overridden by the running one from that sample, and the beat goes on.
    Rig again;
    again.onQueue([&] { again.mixer->parts()[0]->load(euclidSound()); });
    again.render(512);
    again.start(patternOf(1, {}), true);
    again.play(24000, 1000);
    again.onQueue([&] { again.player->setLooping(false); });
    again.play(70000, 1000);
    EXPECT_EQ(again.onQueue([&] { return again.player->scheduler()->endSample(); }), 98912)
        << "known: the end sample of the first pass";
    again.onQueue([&] { again.player->setLooping(true); });
    again.play(60000, 1000);
    EXPECT_EQ(noteOns(again.generated[0]).size(), 7u);
    EXPECT_EQ(noteOns(again.generated[0]).back(), "on 60 @146912");
}

TEST(ClipPlayer, StoppingReleasesSoundingNotesNowAndCancelsQueuedOnesAtTheirSamples) {
    Rig rig;
    rig.start(patternOf(1, {{0, 1, 60, 1}, {0.25, 0.25, 62, 1}}), true);
    rig.play(3600); // note 62 is queued for sample 8400
    rig.stop();
    rig.render(12000);
    EXPECT_EQ(rig.played[0], (Strings{"on 60 @2400", "off 60 @3600", "on 62 @8400", "off 62 @8400"}));
    EXPECT_FALSE(rig.player->status().isPlaying);
    rig.stop();
    rig.pump();
    rig.render(30000);
    EXPECT_EQ(rig.played[0].size(), 4u) << "nothing after the stop";
}

TEST(ClipPlayer, PlayingWhilePlayingReleasesTheOldNotesAndStartsAgain50msLater) {
    Rig rig;
    rig.start(patternOf(1, {{0, 4, 60, 1}}), true);
    rig.play(4800);
    rig.start(patternOf(1, {{0, 1, 64, 1}}), true);
    rig.play(30000);
    EXPECT_EQ(rig.played[0], (Strings{"on 60 @2400", "off 60 @4800", "on 64 @7200", "off 64 @31200"}));
}

TEST(ClipPlayer, NewEnginesAtAnotherRateAreReanchoredAhead) {
    const Pattern pattern =
        patternOf(1, {{0, 0.5, 60, 1}, {1, 0.5, 62, 1}, {2, 0.5, 64, 1}, {3, 0.5, 65, 1}});
    Rig rig;
    rig.start(pattern, true);
    rig.play(12000);
    ClipScheduler reference = rig.scheduler();

    // The audio host rebuilds its mixer at 44.1 kHz; the new engines have rendered 1000 frames.
    const auto old = rig.mixer;
    rig.mixer = std::make_shared<EngineMixer>(8, 512, 44100);
    rig.control.setParts(rig.mixer->parts());
    rig.played.assign(8, {});
    rig.render(1000);
    rig.pump();
    const ClipScheduler::Timeline anchor{reference.nextTick(), 1000 + 2205, 12000, 44100};
    EXPECT_EQ(rig.scheduler().timeline(), anchor);
    rig.play(100000, 1103);

    reference.rebase(1000 + 2205, 44100);
    EXPECT_EQ(before(rig.played[0], 101000), expectedFor(reference.advance(200000), 0, 101000));
    EXPECT_EQ(rig.played[0].front(), "on 62 @9820")
        << "tick 960: 288 ticks of 22.96875 samples after tick 672";

    // Replaced again and stopped before a cycle found the new engines: they get nothing.
    rig.mixer = std::make_shared<EngineMixer>(8, 512, 48000);
    rig.control.setParts(rig.mixer->parts());
    rig.played.assign(8, {});
    rig.stop();
    rig.render(48000);
    EXPECT_TRUE(rig.played[0].empty());
}

TEST(ClipPlayer, ARefusedNoteOffIsSentAgainOnTheNextCycle) {
    // A note from 2400 to 14400; its note-off is scheduled in the cycle at 8400, when the engine's
    // queue is full, and again in the next one, which finds it full still.
    struct Case {
        std::int64_t late; // frames rendered before the cycle that gets through
        std::string off;   // at its sample while that lies ahead, else at once
    };
    const Case cases[] = {{1200, "off 60 @14400"}, {7200, "off 60 @15600"}};
    for (const Case& c : cases) {
        const LogCapture log;
        Rig rig;
        rig.start(patternOf(1, {{0, 0.5, 60, 1}}), true);
        rig.play(7200);
        rig.render(1200);
        rig.fillEventQueue(0);
        rig.pump();
        EXPECT_EQ(clipsLines(log), std::vector<QString>{refusedOne}) << "one line a cycle";
        rig.pump();
        EXPECT_EQ(clipsLines(log), (std::vector<QString>{refusedOne, refusedOne}));
        rig.render(c.late);
        rig.pump();
        rig.play(20000);
        EXPECT_EQ(rig.played[0], (Strings{"on 60 @2400", c.off}));
        EXPECT_EQ(clipsLines(log).size(), 2u);
    }
}

TEST(ClipPlayer, ARefusedNoteOffDoesNotEndALaterNoteOfItsPitch) {
    // The note-off for 14400 is refused; the next cycle comes very late (58400), when the next note
    // of the same pitch is due at once: that note takes the voice over and keeps it to its end.
    Rig rig;
    rig.start(patternOf(1, {{0, 0.5, 60, 1}, {1, 3, 60, 1}}), true);
    rig.play(7200);
    rig.render(1200);
    rig.fillEventQueue(0);
    rig.pump();
    rig.render(50000);
    rig.pump();
    rig.play(45000);
    EXPECT_EQ(rig.played[0], (Strings{"on 60 @2400", "on 60 @58400", "off 60 @98400", "on 60 @98400"}));
}

TEST(ClipPlayer, TheHarmonyIsKeptAndSentToEveryPartWhenItChangesOrPlaybackStarts) {
    // The engines' command queues are full, so every harmony sent shows as one refusal an engine.
    const LogCapture log;
    Rig rig;
    const Harmony minor{9, {0, 2, 3, 5, 7, 8, 10}, {{9, {0, 3, 7}}, {5, {0, 4, 7}}}};
    const Harmony major{0, {0, 2, 4, 5, 7, 9, 11}, {}};
    rig.onQueue([&] {
        for (const auto& engine : rig.mixer->parts())
            while (engine->setHarmony(major)) {
            }
    });
    const auto refusals = [&] {
        const auto lines = clipsLines(log);
        return std::size_t(std::count(lines.begin(), lines.end(), harmonyRefused));
    };
    const Pattern pattern = patternOf(1, {});
    rig.start(pattern, true, 120, minor);
    EXPECT_EQ(refusals(), 8u) << "sent to every part at the start";
    rig.onQueue([&] { rig.player->setHarmony(minor); });
    EXPECT_EQ(refusals(), 8u) << "the harmony held is not sent again";
    rig.stop();
    rig.start(pattern, true);
    EXPECT_EQ(refusals(), 16u) << "a start without a harmony sends the one kept";
    rig.onQueue([&] { rig.player->setHarmony(major); });
    EXPECT_EQ(refusals(), 24u) << "a new harmony at once while playing";
    rig.stop();
    rig.onQueue([&] { rig.player->setHarmony(minor); });
    EXPECT_EQ(refusals(), 24u) << "kept, not sent, while stopped";
    rig.start(pattern, true);
    EXPECT_EQ(refusals(), 32u);
    rig.render(512); // the engines take their commands
    rig.start(pattern, true);
    EXPECT_EQ(refusals(), 32u);
    EXPECT_EQ(clipsLines(log).size(), 32u);
}

TEST(ClipPlayer, ThePlayheadReport) {
    Rig rig;
    EXPECT_EQ(rig.player->status(), (ClipPlayer::Status{false, 0, 0, 0, 0, true}));
    rig.onQueue([&] {
        rig.player->setPattern(patternOf(2, {}), false, 90);
        rig.player->setTempo(90);
        rig.player->setLooping(false);
        EXPECT_EQ(rig.player->scheduler(), nullptr) << "changes while stopped do nothing";
    });
    EXPECT_EQ(rig.player->status(), (ClipPlayer::Status{false, 0, 0, 0, 0, true}));

    rig.start(patternOf(1, {}), true);
    rig.play(26400);
    EXPECT_EQ(rig.player->status(), (ClipPlayer::Status{true, 1, 26400, 1.0 / 24000, 4, true}));
    rig.onQueue([&] {
        rig.player->setLooping(false);
        rig.player->setPattern(patternOf(2, {}), false, 120);
    });
    rig.play(1200);
    EXPECT_EQ(rig.player->status(), (ClipPlayer::Status{true, 1.05, 27600, 1.0 / 24000, 8, false}));
    rig.stop();
    EXPECT_EQ(rig.player->status(), (ClipPlayer::Status{false, 1.05, 27600, 1.0 / 24000, 8, false}));
}

TEST(ClipPlayer, AnInjectedTimerRunsTheCyclesUntilTheEnd) {
    // The time source stands in for the queue's timer: the test fires it on the queue.
    EngineMixer mixer(8, 512, 48000);
    EngineControl control(mixer.parts());
    std::function<void()> cycle;
    int started = 0, cancelled = 0;
    const auto player =
        ClipPlayer::create(control, true, [&](auto period, auto leeway, std::function<void()> run) {
            EXPECT_EQ(period, std::chrono::milliseconds(25));
            EXPECT_EQ(leeway, std::chrono::milliseconds(5));
            ++started;
            cycle = std::move(run);
            return [&] { ++cancelled; };
        });
    int ended = 0;
    player->setEndHandler([&] { ++ended; });
    player->play(patternOf(1, {{0, 1, 60, 1}}), false, std::nullopt, 120);
    control.queue().sync([] {});
    EXPECT_EQ(started, 1);
    for (int i = 0; i < 90; ++i) {
        mixer.render(1200);
        control.queue().sync([&] { cycle(); });
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(cancelled, 1) << "the end halts the timer";
    EXPECT_FALSE(player->status().isPlaying);
}

TEST(ClipPlayer, PlaysOnTheQueuesTimerWhileAnotherThreadRenders) {
    // The engines render on a thread of their own at about two thirds of real time; the queue's
    // timer drives the player. A pass of one bar at 300 BPM that does not loop, then the end.
    EngineMixer mixer(8, 256, 48000);
    EngineControl control(mixer.parts());
    const auto player = ClipPlayer::create(control, true);
    std::atomic<int> ended{0};
    player->setEndHandler([&] { ended.fetch_add(1); });
    const Pattern pattern = ClipScheduler::makePattern(
        {{clipOf(1, {{0, 0.5, 60, 1}, {1, 0.5, 64, 0.8}, {2, 1, 67, 0.7}, {3.5, 0.5, 72, 1}}), 0},
         {clipOf(1, {{0, 4, 48, 0.6}}), 2}},
        4, 1);
    std::vector<Strings> played(8);
    std::atomic<std::int64_t> rendered{0};
    std::thread audio([&] {
        while (ended.load() == 0 && rendered.load() < 10 * 48000) {
            mixer.render(256);
            rendered.fetch_add(256);
            for (std::size_t part = 0; part < 8; ++part)
                for (const auto& event : mixer.parts()[part]->drainPlayedEvents())
                    if (!event.generated) played[part].push_back(text(event));
            std::this_thread::sleep_for(std::chrono::microseconds(8000));
        }
        mixer.render(4800);
        for (std::size_t part = 0; part < 8; ++part)
            for (const auto& event : mixer.parts()[part]->drainPlayedEvents())
                if (!event.generated) played[part].push_back(text(event));
    });
    player->play(pattern, false, std::nullopt, 300);
    audio.join();
    EXPECT_EQ(ended.load(), 1);
    EXPECT_FALSE(player->status().isPlaying);
    // Wherever the timer's cycles fell, the notes lie where the scheduler put them, after the start.
    ASSERT_FALSE(played[0].empty());
    const std::int64_t start = std::stoll(played[0].front().substr(played[0].front().find('@') + 1));
    ClipScheduler reference(pattern, start, 300, 48000, false);
    const auto events = reference.advance(farFuture);
    EXPECT_EQ(played[0], expectedFor(events, 0, farFuture));
    EXPECT_EQ(played[2], expectedFor(events, 2, farFuture));
}

TEST(ClipPlayerDeathTest, TheQueuesWorkOffTheQueueStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Rig rig;
            rig.player->start(patternOf(1, {}), true, std::nullopt, 120);
        },
        "the clip player starts only on the engine-control queue");
    EXPECT_DEATH(
        {
            Rig rig;
            rig.player->stop();
        },
        "the clip player stops only on the engine-control queue");
    EXPECT_DEATH(
        {
            Rig rig;
            rig.player->pump();
        },
        "the clip player's cycle runs only on the engine-control queue");
}

} // namespace
} // namespace vl
