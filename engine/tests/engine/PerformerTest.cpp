// The performer from inside: notes moved ahead for it by the render, the generations that drop out
// of date note ons, the balance of generated notes under the pedal, the full output heap, and the
// performer finishing its notes once the Player is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/DefaultPatch.h"
#include "core/Engine.h"
#include "core/Performer.h"
#include "testsupport/AllocationTrap.h"

namespace {

using se::Event;
using se::EventKind;
using se::EventSource;

Event noteEvent(bool on, int n, int64_t at, uint8_t source = EventSource::played, uint32_t lookahead = 0) {
    Event e;
    e.sampleTime = at;
    e.kind = on ? EventKind::noteOn : EventKind::noteOff;
    e.note = uint8_t(n);
    e.value = on ? 0.5f : 0.0f;
    e.source = source;
    if (lookahead > 0) {
        e.early = se::EventEarly::moved;
        e.lookahead = lookahead;
    }
    return e;
}

// A performer stepped at each sample it asks for, its output collected with the sample it left at.
struct PerformerRun {
    se::Performer performer{48000};
    se::PerformerSettings settings;
    se::EngineTimeline timeline;
    std::vector<Event> out;

    void at(int64_t t, std::initializer_list<Event> events) {
        runUntil(t - 1);
        for (const Event& e : events) performer.input(e);
        step(t);
    }
    void step(int64_t t) {
        performer.step(t, settings, timeline);
        Event e;
        while (performer.popDue(t, e)) out.push_back(e);
    }
    void runUntil(int64_t end) {
        for (int64_t t; (t = performer.nextTime()) <= end;) step(t);
    }
};

struct Played {
    int64_t at;
    uint8_t kind;
    int note;
    uint8_t source;
    bool operator==(const Played&) const = default;
};

std::vector<Played> summary(const std::vector<Event>& events) {
    std::vector<Played> result;
    for (const Event& e : events) result.push_back({e.sampleTime, e.kind, e.note, e.source});
    return result;
}

TEST(Performer, AllNotesOffDropsWaitingNoteOnsAndStillDeliversTheirOffs) {
    PerformerRun run;
    // Both notes are handed over 2000 samples ahead; 60's end is already placed when the panic comes.
    run.at(1000, {noteEvent(true, 60, 1000, EventSource::played, 2000),
                  noteEvent(true, 64, 1000, EventSource::played, 2000)});
    run.at(1200, {noteEvent(false, 60, 1200, EventSource::played, 2000)});
    Event panic;
    panic.sampleTime = 1500;
    panic.kind = EventKind::allNotesOff;
    run.at(1500, {panic});
    run.at(4000, {noteEvent(false, 64, 4000, EventSource::played, 2000)});
    run.runUntil(10000);
    const std::vector<Played> expected = {
        {1500, EventKind::allNotesOff, 0, 0},
        {3200, EventKind::noteOff, 60, EventSource::played},
        {6000, EventKind::noteOff, 64, EventSource::played},
    };
    EXPECT_EQ(summary(run.out), expected);
    EXPECT_TRUE(run.performer.idle());
}

TEST(Performer, GeneratedNotesStayBalancedUnderThePedal) {
    PerformerRun run;
    run.settings.pedal = 1;
    const uint8_t gen = EventSource::generated;
    run.at(100, {noteEvent(true, 60, 100, gen)});
    run.at(200, {noteEvent(false, 60, 200, gen)}); // held by the pedal
    run.at(300, {noteEvent(true, 60, 300, gen)});  // re-struck: the pedal's note off first
    run.at(350, {noteEvent(true, 60, 350, gen)});  // a second holder
    run.at(400, {noteEvent(false, 60, 400, gen)}); // one holder lets go: a note off at once
    run.at(450, {noteEvent(false, 60, 450, gen)}); // the last: held by the pedal
    run.at(500, {noteEvent(false, 60, 500, gen)}); // unheld
    run.performer.pedalUp(600);
    run.runUntil(1000);
    const std::vector<Played> expected = {
        {100, EventKind::noteOn, 60, gen},  {300, EventKind::noteOff, 60, gen},
        {300, EventKind::noteOn, 60, gen},  {350, EventKind::noteOn, 60, gen},
        {400, EventKind::noteOff, 60, gen}, {500, EventKind::noteOff, 60, gen},
    };
    EXPECT_EQ(summary(run.out), expected);
    EXPECT_TRUE(run.performer.idle());

    // The release of every generated note lifts the notes the pedal holds for them without a note off.
    PerformerRun released;
    released.settings.pedal = 1;
    released.at(100, {noteEvent(true, 62, 100, gen), noteEvent(true, 40, 100)});
    released.at(200, {noteEvent(false, 62, 200, gen), noteEvent(false, 40, 200)});
    released.at(300, {noteEvent(false, 0, 300, EventSource::generatedRelease)});
    released.performer.pedalUp(400);
    released.runUntil(1000);
    const std::vector<Played> afterRelease = {
        {100, EventKind::noteOn, 62, gen},
        {100, EventKind::noteOn, 40, EventSource::played},
        {300, EventKind::noteOff, 0, EventSource::generatedRelease},
        {400, EventKind::noteOff, 40, EventSource::played},
    };
    EXPECT_EQ(summary(released.out), afterRelease);
}

TEST(Performer, AFullOutputHeapRefusesAndCounts) {
    PerformerRun run;
    Event bend;
    bend.kind = EventKind::pitchBend;
    bend.sampleTime = 100;
    for (int batch = 0; batch < 17; ++batch) {
        for (size_t i = 0; i < se::Performer::inputCapacity; ++i) run.performer.input(bend);
        EXPECT_TRUE(run.performer.inputFull());
        run.performer.step(100, run.settings, run.timeline);
    }
    EXPECT_EQ(run.performer.takeRefusals(), 17 * 256 - 4096u);
    EXPECT_EQ(run.performer.takeRefusals(), 0u);
    run.step(100);
    EXPECT_EQ(run.out.size(), 4096u);
    EXPECT_TRUE(run.performer.idle());
}

// ---- In the engine --------------------------------------------------------------------------------

se::graph::PatchBuilder playerPatch(float feel, float pedal) {
    se::graph::PatchBuilder b;
    se::fillDefaultPatch(b);
    b.addNode("track", "notes.in@1");
    const int32_t player = b.addNode("player", "perform@1");
    const std::pair<const char*, float> values[] = {{"feel", feel},   {"dynamics", 0}, {"voicing", 0},
                                                    {"pedal", pedal}, {"rubato", 0},   {"seed", 0}};
    for (const auto& [name, value] : values) b.setParam(player, name, value);
    b.addLink("n1", "track", "notes", "player", "in");
    b.addLink("n2", "player", "out", "voice", "notes");
    return b;
}

struct EngineRun {
    std::unique_ptr<se::Engine> engine = std::make_unique<se::Engine>(48000);
    float left[512], right[512];
    uint64_t allocations = 0;

    // Renders in buffers of at most 256 frames (0 frames: one empty render).
    void render(uint32_t frames = 256) {
        do {
            const uint32_t n = std::min<uint32_t>(frames, 256);
            vltest::AllocationTrap trap;
            engine->render(left, right, n);
            allocations += trap.total();
            frames -= n;
        } while (frames > 0);
    }
    void load(const se::graph::PatchBuilder& b) {
        ASSERT_EQ(engine->loadPatch(b, nullptr), 0) << b.error.detail;
        render();
    }
    void push(bool on, int n, int64_t at) { ASSERT_TRUE(engine->pushEvent(noteEvent(on, n, at))); }
    std::vector<se_played_event> played() {
        std::vector<se_played_event> events;
        se_played_event e;
        while (engine->popPlayedEvent(e)) events.push_back(e);
        return events;
    }
};

TEST(Performer, TheRenderHandsTimedNotesOverAheadByTheLookahead) {
    struct Case {
        const char* name;
        int64_t ahead;    // the note's time after the buffer start; -1 for live
        int64_t queuedAt; // in the event heap after the drain, after the buffer start; -1: played at once
        uint8_t early;
        int64_t earliest, latest; // of its start, after the buffer start
    };
    const Case cases[] = {
        {"timed far enough ahead", 10000, 10000 - 2208, se::EventEarly::moved, 10000 - 2208, 10000 + 2208},
        {"live", -1, -1, se::EventEarly::none, 0, 0},
        {"timed too close to move", 100, 100, se::EventEarly::none, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        run.load(playerPatch(1, 0));
        const int64_t start = run.engine->sampleTime();
        run.push(true, 60, c.ahead < 0 ? -1 : start + c.ahead);
        run.render(0); // drains the ring without rendering a frame
        EXPECT_EQ(run.engine->performerSettings().lookahead, 2208);
        const Event* queued = run.engine->nextQueuedEvent();
        if (c.queuedAt < 0) {
            EXPECT_EQ(queued, nullptr);
        } else {
            ASSERT_NE(queued, nullptr);
            EXPECT_EQ(queued->sampleTime, start + c.queuedAt);
            EXPECT_EQ(queued->early, c.early);
            EXPECT_EQ(queued->lookahead, c.early ? 2208u : 0u);
        }
        run.render(512);
        run.render(12800);
        const auto played = run.played();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_GE(played[0].sample_time, start + c.earliest);
        EXPECT_LE(played[0].sample_time, start + c.latest);
    }
}

TEST(Performer, WithoutAPlayerItFinishesItsNotesThenGoesIdleAndItKeepsThemAcrossPatches) {
    EngineRun run;
    run.load(playerPatch(0, 1));
    run.push(true, 64, 1000);
    run.push(false, 64, 2000);
    run.render(4096);
    EXPECT_FALSE(run.engine->performer().idle()) << "the pedal holds the note";

    // A new graph with the Player keeps the held note: the handover does not end it.
    run.load(playerPatch(0, 1));
    run.render(4096);
    EXPECT_FALSE(run.engine->performer().idle());
    for (const auto& e : run.played()) EXPECT_NE(e.kind, SE_PLAYED_NOTE_OFF);

    // Without a Player the pedal is off: the note ends, and the performer falls idle.
    se::graph::PatchBuilder plain;
    se::fillDefaultPatch(plain);
    const int64_t handover = run.engine->sampleTime();
    run.load(plain);
    run.render(256);
    const auto events = run.played();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SE_PLAYED_NOTE_OFF);
    EXPECT_EQ(events[0].note, 64);
    EXPECT_EQ(events[0].sample_time, handover);
    EXPECT_TRUE(run.engine->performer().idle());

    // Notes still moved for the Player when it went away sound at their own time.
    run.load(playerPatch(1, 0));
    const int64_t at = run.engine->sampleTime() + 10000;
    run.push(true, 67, at);
    run.render(256);
    run.load(plain);
    run.render(12000);
    const auto late = run.played();
    ASSERT_FALSE(late.empty());
    EXPECT_EQ(late[0].kind, SE_PLAYED_NOTE_ON);
    EXPECT_EQ(late[0].sample_time, at);
    EXPECT_EQ(run.allocations, 0u);
}

} // namespace
