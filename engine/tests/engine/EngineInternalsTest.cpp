// The engine driven from inside: voice allocation, the Mono and Legato modes and the output clamp,
// observed on the graph the audio thread renders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/DefaultPatch.h"
#include "core/Engine.h"
#include "testsupport/AllocationTrap.h"

namespace {

using se::Engine;
using se::graph::PatchBuilder;

// Drives an Engine directly rather than through the C interface, so tests can read the rendered
// graph's voice values; renders must stay within the 512-frame buffers.
struct EngineFixture {
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(48000);
    float left[512], right[512];
    uint64_t allocations = 0;

    // The trap covers only the render call, so allocations counts what the audio path allocates;
    // each test expects it to stay zero.
    void render(uint32_t frames = 64) {
        vltest::AllocationTrap trap;
        engine->render(left, right, frames);
        allocations += trap.total();
    }
    // A note off carries value 0. ASSERT_TRUE in this helper leaves only the helper when the event
    // queue refuses the event; the test goes on.
    void note(bool on, int n, float velocity = 1.0f) {
        se::Event event;
        event.sampleTime = -1;
        event.kind = on ? se::EventKind::noteOn : se::EventKind::noteOff;
        event.note = uint8_t(n);
        event.value = on ? velocity : 0;
        ASSERT_TRUE(engine->pushEvent(event));
    }
    // Reads what the last render left, so events pushed since then are not visible until render
    // runs again.
    const se::graph::VoiceValues& voice(int v) { return engine->renderedGraph().voices().values(v); }
    std::vector<se_played_event> played() {
        std::vector<se_played_event> events;
        se_played_event event;
        while (engine->popPlayedEvent(event)) events.push_back(event);
        return events;
    }
    // Passes no error record, so only the builder's own detail explains a refusal; the render
    // after the load lets the new patch take effect before the test's notes.
    void load(const PatchBuilder& builder) {
        ASSERT_EQ(engine->loadPatch(builder, nullptr), 0) << builder.error.detail;
        render();
    }
};

// Starts from the default patch and changes a single setting of one named node.
PatchBuilder defaultWith(const char* node, const char* setting, float value) {
    PatchBuilder b;
    se::fillDefaultPatch(b);
    b.setParam(b.findNode(node), setting, value);
    return b;
}

// Trace: 60 and 62 take voices 0 and 1 and are released; 64 gets free voice 2; 70..82 fill voices
// 3..15. Then 90 takes voice 0 and 91 voice 1, the released ones oldest first; 92 finds all 16
// voices held and takes voice 2, whose note 64 was pressed before 70..82.
TEST(EngineVoices, ReleasedVoicesAreReusedOnlyWhenNoVoiceIsFree) {
    EngineFixture f;
    f.load(defaultWith("env", "release", 5)); // long releases keep voices sounding
    f.note(true, 60);
    f.note(true, 62);
    f.render();
    f.note(false, 60);
    f.note(false, 62);
    f.note(true, 64);
    f.render();
    EXPECT_EQ(f.voice(2).note, 64.0f) << "the lowest free voice";
    for (int n = 0; n < 13; ++n) f.note(true, 70 + n);
    f.render();
    f.note(true, 90);
    f.render();
    EXPECT_EQ(f.voice(0).note, 90.0f) << "no voice is free: the oldest released one";
    f.note(true, 91);
    f.render();
    EXPECT_EQ(f.voice(1).note, 91.0f) << "then the next oldest released one";
    f.note(true, 92);
    f.render();
    EXPECT_EQ(f.voice(2).note, 92.0f) << "every voice held: the oldest held one";
    f.note(true, 92, 0.3f);
    f.render();
    EXPECT_EQ(f.voice(2).velocity, 0.3f) << "a held note is played again on its own voice";
    EXPECT_EQ(f.allocations, 0u);
}

// The pushEvent results are not checked here; each of the 16 voices should see both values after
// one render.
TEST(EngineVoices, BendAndModulationReachEveryVoice) {
    EngineFixture f;
    se::Event bend;
    bend.sampleTime = -1;
    bend.kind = se::EventKind::pitchBend;
    bend.value = 2;
    f.engine->pushEvent(bend);
    se::Event mod = bend;
    mod.kind = se::EventKind::modulation;
    mod.value = 0.5f;
    f.engine->pushEvent(mod);
    f.render();
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(f.voice(v).bend, 2.0f);
        EXPECT_EQ(f.voice(v).mod, 0.5f);
    }
}

// Mode 1 is Mono. The five reported events are the two note ons and the offs of 64, 62 and 60, so
// a release of a note never pressed is still reported.
TEST(EngineVoices, MonoRestartsTheHeldNoteAtTheLastVelocity) {
    EngineFixture f;
    f.load(defaultWith("voice", "mode", 1));
    f.note(true, 60, 0.9f);
    f.render();
    f.note(true, 64, 0.4f);
    f.render();
    EXPECT_EQ(f.voice(0).note, 64.0f);
    f.note(false, 64);
    f.render();
    EXPECT_EQ(f.voice(0).note, 60.0f);
    EXPECT_EQ(f.voice(0).velocity, 0.4f) << "restarted with the velocity of the last note on";
    EXPECT_EQ(f.voice(0).gate, 1.0f);
    f.note(false, 62); // never pressed: nothing changes
    f.note(false, 60);
    f.render();
    EXPECT_EQ(f.voice(0).gate, 0.0f);
    for (int v = 1; v < 16; ++v) EXPECT_EQ(f.voice(v).gate, 0.0f) << "only voice 0 plays";
    const auto played = f.played();
    EXPECT_EQ(played.size(), 5u) << "every note on and off is reported";
}

// Mode 2 is Legato: 64 arrives while the gate is up, so voice 0 glides to it rather than starting
// again.
TEST(EngineVoices, LegatoGlidesWhileTheGateIsUp) {
    EngineFixture f;
    f.load(defaultWith("voice", "mode", 2));
    f.note(true, 60, 0.9f);
    f.render();
    f.note(true, 64, 0.4f);
    f.render();
    EXPECT_EQ(f.voice(0).note, 64.0f);
    EXPECT_EQ(f.voice(0).velocity, 0.9f) << "a glide keeps the first velocity";
    EXPECT_EQ(f.voice(0).velocity2, 0.4f) << "and updates the second";
    f.note(false, 64);
    f.render();
    EXPECT_EQ(f.voice(0).note, 60.0f);
    EXPECT_EQ(f.voice(0).velocity2, 0.4f) << "gliding back keeps its velocities";
    f.note(false, 60);
    f.render();
    f.note(true, 67, 0.2f);
    f.render();
    EXPECT_EQ(f.voice(0).velocity, 0.2f) << "with the gate down a new note starts the voice";
}

// The stack is 60, 62, 64; releasing 62 leaves 64 sounding, and releasing 64 then falls back to
// 60, not 62.
TEST(EngineVoices, NotOnTopReleasesChangeNothingElse) {
    EngineFixture f;
    f.load(defaultWith("voice", "mode", 1));
    f.note(true, 60);
    f.note(true, 62);
    f.note(true, 64);
    f.note(false, 62);
    f.render();
    EXPECT_EQ(f.voice(0).note, 64.0f);
    f.note(false, 64);
    f.render();
    EXPECT_EQ(f.voice(0).note, 60.0f) << "62 left the stack when it was released";
}

// A kind made up for this test: one voice output that holds its setting's value in every frame.
struct ConstantModule : se::graph::Module {
    // Writes setting 0 into output 0 for each of the block's frames, with no clamping.
    void process(const se::graph::ProcessBlock& block) override {
        for (int32_t f = 0; f < block.frames; ++f) block.outputs[0][f] = block.settings[0];
    }
};

TEST(EngineOutput, ClampsAndTurnsNotANumberIntoSilence) {
    struct Case {
        float value, expected;
    };
    // NaN becomes 0, values past the range clamp to ±1 (1.5 to 1, -3 to -1, infinity to 1), and
    // 0.25 passes through unchanged.
    for (Case c : {Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{1.5f, 1}, Case{-3, -1},
                   Case{std::numeric_limits<float>::infinity(), 1}, Case{0.25f, 0.25f}}) {
        se::graph::ModuleInfo kind;
        kind.type = "test.constant@1";
        kind.outputs = {{"out", se::graph::PortType::Signal, 0, {}}};
        kind.params = {{"value", c.value, -10, 10, 0, {}}}; // nodes start at the default, unclamped
        kind.maker = se::graph::maker<ConstantModule>();
        PatchBuilder b;
        b.addNode("out", "out@1");
        // The node is pushed directly with c.value, so infinity gets in although the setting's
        // range is -10..10.
        b.nodes.push_back({"constant", &kind, {c.value}, nullptr, nullptr, nullptr, {}});
        ASSERT_TRUE(b.addLink("l", "constant", "out", "out", "in"));
        // f is declared after kind, so the engine is destroyed before the kind its node points at.
        EngineFixture f;
        f.load(b);
        f.note(true, 60);
        f.render(128);
        // Every left frame is checked; on the right only the last frame is.
        for (int i = 0; i < 128; ++i) ASSERT_EQ(f.left[i], c.expected) << c.value;
        EXPECT_EQ(f.right[127], c.expected) << c.value;
    }
}

TEST(EngineTimeline, ConversionsDoNotOverflowInWeeksAt192kHz) {
    se::EngineTimeline t;
    t.sampleRate = 192000;
    t.centiBPM = 100000;
    const int64_t weeks = int64_t(3) * 7 * 86400 * 192000; // 3.5e11 samples
    // 1000 BPM: 16.67 beats a second, 16000 ticks a second.
    EXPECT_EQ(t.tickAt(weeks), int64_t(3) * 7 * 86400 * 16000);
    EXPECT_EQ(t.sampleAt(t.tickAt(weeks)), weeks);
    se::EngineTimeline slow; // 120 BPM at 48 kHz
    // At 120 BPM and 48 kHz a sample is 2 × 960 / 48000 = 0.04 ticks.
    EXPECT_EQ(slow.tickAt(1), 1) << "0.04 ticks rounds up";
    EXPECT_EQ(slow.tickAt(-1), 0) << "and toward zero below the anchor";
    // 240 ticks are a quarter beat, 0.125 s, so 6000 samples; one tick is exactly 25 samples.
    EXPECT_EQ(slow.sampleAt(240), 6000);
    EXPECT_EQ(slow.sampleAt(-1), -25) << "rounded toward minus infinity";
    // The grid steps in 240 ticks and rounds down, so -1 falls to -240 rather than 0.
    EXPECT_EQ(slow.grid(239), 0);
    EXPECT_EQ(slow.grid(-1), -240);
}

} // namespace
