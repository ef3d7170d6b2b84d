// The renderer's frames without a GPU, over real engines rendering offline: when played notes reach
// the driver, what a frame draws and with which program, the bindings and the art chain's uniforms,
// the redraw rate, and the level a patch shows.
#include "app/visualsrender/VisualsRenderer.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visuals/PatchOutputLevel.h"
#include "app/visualsrender/tests/RenderFixtures.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace rendertest;

// Compiles nothing until the test says how each request ends.
class HeldCompiler final : public ShaderCompiling {
public:
    // Each pending compile as its source and the callback that finishes it, in request order.
    // Tests refer to them by that index.
    std::vector<std::pair<std::string, std::function<void(ShaderCompileResult)>>> requests;
    // Only records the request. Nothing finishes until the test calls succeed or fail.
    void compile(const std::string& source, std::function<void(ShaderCompileResult)> done) override {
        requests.emplace_back(source, std::move(done));
    }
    // The program carries the requested source, so a test can match out.program->source against
    // the text it expected to compile.
    void succeed(std::size_t i) {
        requests[i].second(std::make_shared<const ShaderProgram>(ShaderProgram{requests[i].first, "text"}));
    }
    // Finishes request i with a compile error instead of a program.
    void fail(std::size_t i) { requests[i].second(ShaderError{ShaderError::Kind::compile, "refused"}); }
};

// A real engine playing the default sound, rendered offline.
struct PlayingEngine {
    // The engine runs at 48 kHz, the rate every AudioClock in these tests uses.
    SynthEngine engine{256, 48000};
    PlayingEngine() {
        Patch sound = Patch::defaultPatch();
        engine.load(sound);
    }
};

// A two-knob shader, both knobs ranging 0 to 10, with the given stored values. The third argument
// is empty, so the visual has no built-in id.
Visual visualWith(std::string source, std::vector<float> values) {
    return Visual(VisualShader{"Test", std::move(source), {{"A", 0, 10, 1}, {"B", 0, 10, 2}}},
                  std::move(values), std::nullopt);
}

// A renderer over an empty program cache and the held compiler, so every program stays compiling
// until the test answers.
struct RendererFixture {
    ShaderPrograms programs;
    HeldCompiler compiler;
    VisualsRenderer renderer{programs, compiler, ModuleCatalog::shared()};
};

// Note at sample 4,800 is heard at 100 + 4800/48000 + 0.05 = 100.15 s. Releasing one and a half 60
// Hz frames (0.025 s) ahead puts the release at the first 1 ms step past 100.125 s.
TEST(VisualsRendererNotes, ANoteReachesTheDriverOneAndAHalfFramesBeforeItIsHeard) {
    PlayingEngine played;
    ASSERT_TRUE(played.engine.noteOnAt(60, 4800, 0.8f));
    // Renders 9,600 samples (0.2 s), so the note stamped at sample 4,800 has been played and is
    // waiting in the engine.
    played.engine.renderOffline(9600, 256);
    SynthEngine* engines[] = {&played.engine};

    RendererFixture fixture;
    VisualsRenderer::Sources sources;
    sources.engines = engines;
    // Rendered from sample 0 at host time 100 s, heard 50 ms later: sample 4,800 is heard at 100.15 s.
    sources.clock = AudioClock{100.0, 0, 48000, 0.05};
    const double heard = 100.15, frame = 1.0 / 60;
    std::size_t released = 0;
    double releasedAt = 0;
    // Steps the host clock 1 ms at a time and stops at the first frame that releases a note,
    // giving up at 100.3 s.
    for (double now = 100.0; now < 100.3 && released == 0; now += 0.001) {
        sources.now = now;
        const VisualsRenderer::Frame out = fixture.renderer.frame(sources);
        EXPECT_EQ(out.framesPerSecond, 60) << "a waiting note keeps the rate up";
        released = out.notesReleased;
        releasedAt = now;
    }
    ASSERT_EQ(released, 1u);
    // Together with the next check, this pins the release to a single 1 ms step. One step earlier,
    // the note would have been released too soon.
    EXPECT_GT(releasedAt + 1.5 * frame, heard);
    EXPECT_LE(releasedAt - 0.001 + 1.5 * frame, heard) << "not a frame step earlier";
    ASSERT_EQ(fixture.renderer.driver().recent.size(), 1u);
    EXPECT_EQ(fixture.renderer.driver().recent[0].note, 60);
    // The onset uniform takes the velocity the note was played with.
    EXPECT_NEAR(fixture.renderer.driver().uniforms.onset, 0.8f, 1e-6);
}

TEST(VisualsRendererNotes, WithoutAStampNotesAreDueAtOnce) {
    PlayingEngine played;
    played.engine.noteOn(64, 1.0f);
    played.engine.renderOffline(512, 256);
    // A null part is skipped, but parts keep their index, so the note from the second engine is
    // reported as part 1.
    SynthEngine* engines[] = {nullptr, &played.engine};
    RendererFixture fixture;
    VisualsRenderer::Sources sources;
    sources.engines = engines;
    sources.now = 5;
    EXPECT_EQ(fixture.renderer.frame(sources).notesReleased, 1u);
    EXPECT_EQ(fixture.renderer.driver().recent.at(0).part, 1);
    // The onset of track 1 follows the velocity 1.0 the note was played with.
    EXPECT_GT(fixture.renderer.driver().trackOnsets[1], 0.9f);
}

TEST(VisualsRendererNotes, NotesPlayedWhileHiddenAreDropped) {
    PlayingEngine played;
    // 40 notes stamped 10 samples apart, all within the 1,024 samples rendered.
    for (int i = 0; i < 40; ++i) played.engine.noteOnAt(std::uint8_t(40 + i), i * 10, 0.5f);
    played.engine.renderOffline(1024, 256);
    SynthEngine* engines[] = {&played.engine};
    // Draining returns how many notes it threw away. After it, the first frame has nothing to
    // release.
    EXPECT_EQ(VisualsRenderer::discardPlayed(engines), 40u);
    RendererFixture fixture;
    VisualsRenderer::Sources sources;
    sources.engines = engines;
    EXPECT_EQ(fixture.renderer.frame(sources).notesReleased, 0u);
    EXPECT_TRUE(fixture.renderer.driver().recent.empty());
}

TEST(VisualsRendererRate, SilenceFallsToTheIdleRate) {
    RendererFixture fixture;
    // Fills the GPU meter with 200 frames of 4 ms each before the first frame is made.
    for (int i = 0; i < 200; ++i) fixture.renderer.gpuMeter().record(0.004);
    VisualsRenderer::Sources sources;
    const struct {
        float loudness;
        int fps;
    } frames[] = {{0.5f, 20}, {0.5f, 60}, {0, 60}}; // the first frame moves nothing (dt 0)
    for (const auto& f : frames) {
        sources.now += 0.02;
        sources.loudness = f.loudness;
        EXPECT_EQ(fixture.renderer.frame(sources).framesPerSecond, f.fps);
    }
    // 200 frames 50 ms apart give 10 s of silence, long enough for the level kept from the loud
    // frames to fall back to the idle rate.
    for (int i = 0; i < 200; ++i) {
        sources.now += 0.05;
        fixture.renderer.frame(sources);
    }
    EXPECT_EQ(fixture.renderer.framesPerSecond(), 20) << "the released level has decayed";
}

TEST(VisualsRendererBeat, FollowsThePlayheadAcrossTheLoop) {
    RendererFixture fixture;
    VisualsRenderer::Sources sources;
    sources.clock = AudioClock{0, 0, 48000, 0};
    ClipScheduler::Pattern pattern;
    pattern.lengthTicks = 3840;
    pattern.steps = {{0, ClipScheduler::Kind::noteOn, 60, 0.9f, 0},
                     {1920, ClipScheduler::Kind::noteOn, 67, 0.7f, 0}};
    sources.pattern = &pattern;
    float previous = -1;
    for (int i = 0; i < 300; ++i) {
        sources.now = i / 60.0;
        // The playhead as the clip player would report it at the frame's start: 120 BPM, a 4-beat loop.
        const std::int64_t sample = std::int64_t(i) * 800;
        sources.playhead =
            ClipPlayer::Status{true, std::fmod(sample * 2.0 / 48000, 4.0), sample, 2.0 / 48000, 4, true};
        const VisualsRenderer::Frame out = fixture.renderer.frame(sources);
        EXPECT_GT(out.uniforms.beat, previous);
        EXPECT_EQ(out.uniforms.playing, 1);
        previous = out.uniforms.beat;
        EXPECT_EQ(out.uniforms.upcoming[0].w, 1) << "the song's next note is known";
        EXPECT_GT(out.uniforms.upcoming[0].z, 0);
        EXPECT_LE(out.uniforms.upcoming[0].z, 2);
    }
    // With no playhead, the renderer treats the song as stopped.
    sources.playhead.reset();
    const VisualsRenderer::Frame stopped = fixture.renderer.frame(sources);
    EXPECT_EQ(stopped.uniforms.playing, 0);
    EXPECT_EQ(stopped.uniforms.upcoming[0], Float4{}) << "no upcoming notes while stopped";
}

TEST(VisualsRendererPrograms, TheVisualsProgramWithItsKnobs) {
    RendererFixture fixture;
    const Visual first = visualWith("vec4 scene(vec2 p, Uniforms u) { return vec4(1.0); }", {3, 4});
    const Visual second = visualWith("vec4 scene(vec2 p, Uniforms u) { return vec4(0.5); }", {7, 8});
    VisualsRenderer::Sources sources;
    sources.visual = &first;

    // The first frame with a new visual asks for one compile and draws the fallback meanwhile.
    VisualsRenderer::Frame out = fixture.renderer.frame(sources);
    EXPECT_EQ(out.drawing, VisualsDrawing::fallback) << "the pulse draws while the visual compiles";
    ASSERT_EQ(fixture.compiler.requests.size(), 1u);
    fixture.renderer.frame(sources);
    EXPECT_EQ(fixture.compiler.requests.size(), 1u) << "one compile a source";
    fixture.compiler.succeed(0);
    out = fixture.renderer.frame(sources);
    EXPECT_EQ(out.drawing, VisualsDrawing::visual);
    EXPECT_EQ(out.uniforms.params[0], 3);
    EXPECT_EQ(out.uniforms.params[1], 4);

    // A new visual still compiling: the previous program stays, with its previous knobs.
    sources.visual = &second;
    // The second visual's compile is request 1. Until it ends, the frame keeps the first program
    // and the first visual's knobs (3), not the second's (7).
    out = fixture.renderer.frame(sources);
    EXPECT_EQ(out.drawing, VisualsDrawing::visual);
    EXPECT_EQ(out.program->source, first.shader().source);
    EXPECT_EQ(out.uniforms.params[0], 3);
    fixture.compiler.fail(1);
    out = fixture.renderer.frame(sources);
    EXPECT_EQ(out.drawing, VisualsDrawing::fallback) << "a failed compile shows the pulse";
    EXPECT_EQ(out.program, nullptr);
}

TEST(VisualsRendererPrograms, BindingsMoveKnobsAndSignals) {
    RendererFixture fixture;
    // The binding maps loudness onto knob 0: 0.3 over 0 to 10 gives 3, overriding the stored 2.
    // signals[0] carries the raw 0.3.
    Visual bound(
        VisualShader{"Test", "vec4 scene(vec2 p, Uniforms u) { return vec4(1.0); }", {{"A", 0, 10, 1}}},
        std::vector<float>{2}, std::nullopt, {VisualBinding{VisualBinding::Loudness{}, 0, 0, 10, 0}});
    VisualsRenderer::Sources sources;
    sources.visual = &bound;
    sources.loudness = 0.3f;
    fixture.renderer.frame(sources);
    fixture.compiler.succeed(0);
    sources.now = 0.1;
    const VisualsRenderer::Frame out = fixture.renderer.frame(sources);
    EXPECT_NEAR(out.uniforms.params[0], 3, 1e-4) << "the bound knob shows the loudness, not its stored 2";
    EXPECT_NEAR(out.uniforms.signals[0], 0.3f, 1e-5);
}

TEST(VisualsRendererPrograms, XYPlotsThenArtChainsThenTheVisual) {
    RendererFixture fixture;
    const Patch art = patchOf(
        {node("turn", "art.rotate@1", {{"angle", 1.0f}}), node("k", "art.kaleido@1"), node("s", "screen@1")},
        {link("turn", "out", "k", "in"), link("k", "out", "s", "in")});
    const Patch plain = patchOf({node("o", "osc.sine@1")});
    // The plain patch is part 0 and has no art chain, so the chain found is the one in part 1.
    const std::vector<const Patch*> patches{&plain, &art};
    const Visual visual = BuiltInShader::defaultVisual();
    VisualsRenderer::Sources sources;
    sources.patches = patches;
    sources.visual = &visual;
    // A nonzero plot count is enough to make the frame draw the XY screen, even though neither
    // patch holds a plot.
    sources.xyPlots = 1;
    EXPECT_EQ(fixture.renderer.frame(sources).drawing, VisualsDrawing::xyScreen);
    sources.xyPlots = 0;
    VisualsRenderer::Frame out = fixture.renderer.frame(sources);
    EXPECT_EQ(out.drawing, VisualsDrawing::artChain);
    ASSERT_TRUE(out.chain);
    EXPECT_EQ(out.chain->part, 1);
    // The chain's knobs are filled in while its program is still compiling.
    EXPECT_EQ(out.program, nullptr) << "compiling";
    EXPECT_FLOAT_EQ(out.uniforms.params[0], 1) << "the turn's angle in slot 0";
    EXPECT_FLOAT_EQ(out.uniforms.params[2], 6) << "the kaleidoscope's folds in slot 2";
    EXPECT_EQ(out.framesPerSecond, 60);
    ASSERT_FALSE(fixture.compiler.requests.empty());
    // The art chain is compiled from its generated source, the last request made.
    EXPECT_EQ(fixture.compiler.requests.back().first, out.chain->source);
    fixture.compiler.succeed(fixture.compiler.requests.size() - 1);
    out = fixture.renderer.frame(sources);
    ASSERT_NE(out.program, nullptr);
    EXPECT_EQ(out.program->source, out.chain->source);
}

TEST(PatchOutputLevelReading, TheMasterElseTheOutputsFeedScaled) {
    const struct {
        float vcaLevel;
        float expected;
    } cases[] = {{0.2f, 0.5f}, {0.5f, 1.0f}};
    // Each case plays A4 (note 69) at full velocity for 4,800 samples (0.1 s) with the vca's level
    // set, and then reads the level.
    for (const auto& c : cases) {
        SynthEngine engine(256, 48000);
        Patch sound = Patch::defaultPatch();
        sound.updateNode("vca", [&](Patch::Node& vca) { vca.params.insert_or_assign("level", c.vcaLevel); });
        engine.load(sound);
        engine.noteOn(69, 1.0f);
        engine.renderOffline(4800, 256);
        EXPECT_NEAR(patchOutputLevel(sound, engine), c.expected, 0.02) << c.vcaLevel;
    }
    SynthEngine engine(256, 48000);
    Patch mastered = Patch::defaultPatch();
    mastered.nodes.push_back(node("master", "master@1"));
    engine.load(mastered);
    engine.noteOn(69, 1.0f);
    engine.renderOffline(4800, 256);
    // A master node's left port is read directly. The level must equal its peak.
    const auto master = engine.readPort("master", "left");
    ASSERT_TRUE(master);
    EXPECT_FLOAT_EQ(patchOutputLevel(mastered, engine), master->peak) << "the master's left, not the output";
    // The engine still holds the mastered sound, but the reading follows the patch given, and this
    // one feeds nothing into its output.
    EXPECT_EQ(patchOutputLevel(patchOf({node("out", "out@1")}), engine), 0) << "nothing into the output";
}

} // namespace
} // namespace vl
