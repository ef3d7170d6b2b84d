// Scenes on OpenGL (Mesa's llvmpipe): the uniform block arrives member for member, non-finite colours
// come out black, the helper library's edge cases hold in one-pixel frames, and the compiler, through
// its helper process, accepts a plain scene, refuses a far too heavy one while the caller's event loop
// runs, stops a helper that takes too long, and shows Mesa's errors at the scene's lines.
#include "app/shader/ShaderCompiler.h"
#include "app/shader/gl/GlShaderRunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vl {
namespace {

// Reads a scene file from the directory VL_SHADER_SCENES names and returns its whole text
// unchanged, comments and line breaks included.
std::string sceneFixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(VL_SHADER_SCENES) / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A float as a GLSL literal that reads back as the same float.
std::string literal(float value) {
    // Nine significant digits are enough for any float to read back exactly, so the scene can
    // compare with ==; 0.1f prints as 0.100000001. A result with neither a point nor an exponent,
    // such as 2 for 2.0f, gets ".0" so that GLSL reads a float rather than an int, while "1e+06"
    // already has an exponent.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Compiles the scene, uploads the uniforms and returns pixel x of a width-by-1 frame. Any failure
// is recorded as a non-fatal test failure and returns 0. That value is fully transparent, so it
// never equals an opaque qRgb colour a test expects, not even black.
QRgb pixel(GlShaderRunner& runner, const std::string& scene, const VisualUniforms& uniforms, int x = 0,
           int width = 1) {
    if (auto error = runner.compile(scene)) {
        ADD_FAILURE() << error->message;
        return 0;
    }
    runner.setUniforms(uniforms);
    auto image = runner.render(width, 1);
    if (auto* error = std::get_if<ShaderError>(&image)) {
        ADD_FAILURE() << error->message;
        return 0;
    }
    return std::get<QImage>(image).pixel(x, 0);
}

// Each test gets its own runner and context. A fatal failure in SetUp stops the test before its
// body runs, so no test draws without a usable context.
class ShaderGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto error = runner.unavailable()) FAIL() << error->message;
    }
    GlShaderRunner runner;
};

// Column i of a 104-pixel frame compares the block's i-th float with its value: green when equal.
TEST_F(ShaderGl, TheSampleBlockReadsBackMemberForMember) {
    // The list follows the block's order float by float, so a member's index is also the column
    // that checks it. A member uploaded at the wrong offset turns its column red.
    const VisualUniforms sample = VisualUniforms::sample();
    std::vector<std::pair<std::string, float>> members{{"u.time", sample.time},
                                                       {"u.level", sample.level},
                                                       {"u.onset", sample.onset},
                                                       {"u.aspect", sample.aspect}};
    const auto vec4s = [&](const char* name, const auto& slots) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const std::string slot = std::string(name) + "[" + std::to_string(i) + "].";
            members.push_back({slot + "x", slots[i].x});
            members.push_back({slot + "y", slots[i].y});
            members.push_back({slot + "z", slots[i].z});
            members.push_back({slot + "w", slots[i].w});
        }
    };
    const auto floats = [&](const char* name, const auto& slots) {
        for (std::size_t i = 0; i < slots.size(); ++i)
            members.push_back({std::string(name) + "[" + std::to_string(i) + "]", slots[i]});
    };
    VisualUniforms block = sample;
    // Non-zero params keep a parameter that never arrives, and so reads as 0, from passing.
    block.setParams(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}); // none zero
    vec4s("u.notes", block.notes);
    floats("u.params", block.params);
    members.push_back({"u.tempo", block.tempo});
    members.push_back({"u.beat", block.beat});
    members.push_back({"u.beatsPerBar", block.beatsPerBar});
    members.push_back({"u.playing", block.playing});
    vec4s("u.noteState", block.noteState);
    vec4s("u.upcoming", block.upcoming);
    floats("u.signals", block.signals);
    // If an array in the block changes length, this count changes and the test fails before
    // anything is drawn.
    ASSERT_EQ(members.size(), 104u); // 416 bytes of floats

    // uv.x times 104, truncated, gives each column its own index i; one if per member then sets ok
    // only in that member's column.
    std::string scene =
        "vec4 scene(vec2 uv, Uniforms u) {\n    int i = int(uv.x * 104.0);\n    bool ok = false;\n";
    for (std::size_t i = 0; i < members.size(); ++i)
        scene += "    if (i == " + std::to_string(i) + ") ok = " + members[i].first +
                 " == " + literal(members[i].second) + ";\n";
    scene += "    return ok ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
    // compile does not validate, so the validator runs here first. A generated scene it refuses
    // then points at the generator, not at the upload.
    ASSERT_TRUE(ShaderValidator::validate(scene).empty());
    ASSERT_FALSE(runner.compile(scene).has_value());
    runner.setUniforms(block);
    auto image = runner.render(104, 1);
    ASSERT_TRUE(std::holds_alternative<QImage>(image));
    // A failing column names its member in the failure message.
    for (int x = 0; x < 104; ++x)
        EXPECT_EQ(std::get<QImage>(image).pixel(x, 0), qRgb(0, 255, 0))
            << members[static_cast<std::size_t>(x)].first;
}

// divide.glsl yields a non-finite colour, and the wrapper should draw it black. The expected black
// is opaque, so a failed compile or render, which pixel reports as 0, cannot pass.
TEST_F(ShaderGl, DividingByZeroRendersBlack) {
    // The control scene returns alpha 0, yet the expected pixel is opaque magenta.
    EXPECT_EQ(pixel(runner, sceneFixture("divide.glsl"), VisualUniforms::sample()), qRgb(0, 0, 0));
    // The same frame with a finite colour shows it: the black is the wrapper's doing.
    EXPECT_EQ(pixel(runner, "vec4 scene(vec2 uv, Uniforms u) { return vec4(1.0, 0.0, 1.0, 0.0); }",
                    VisualUniforms::sample()),
              qRgb(255, 0, 255));
}

// Each row is a GLSL bool expression drawn into a one-pixel frame: green when it holds, red when
// it does not, with SCOPED_TRACE naming the row.
TEST_F(ShaderGl, HelperEdgeCasesInOnePixelFrames) {
    VisualUniforms halfAspect = VisualUniforms::sample();
    // Aspect 0.5 for the centeredUV row: (1, 1) maps to (0.5, 1.0), with x halved and y left
    // alone.
    halfAspect.aspect = 0.5f;
    float energy = 0;
    // The expected noteEnergy of the sample uniforms is the sum of eight terms 0.9·e^(−0.6·i): 0.9
    // for i = 0 and about 0.494 for i = 1. The other check's 7.2 is eight times 0.9, with every
    // exponential at 1.
    for (int i = 0; i < 8; ++i) energy += 0.9f * std::exp(-0.2f * static_cast<float>(i) * 3.0f);
    // map's distance is capped at 1, and the wall stands at z = 100 where x > 0.5, else at z =
    // 150. Marching along +z therefore takes at least 100 steps from x = 1 and at least 150 from x
    // = 0. So the 128-step cap misses the far wall, reaches the near one, and a maxDist of 50
    // stops the march first.
    const std::string march = "float map(vec3 p) { return min(1.0, (p.x > 0.5 ? 100.0 : 150.0) - p.z); }\n";
    struct Row {
        const char* name;
        std::string prelude; // definitions before the scene
        std::string check;   // a bool expression
        // Points at sample or halfAspect, both of which outlive the table.
        const VisualUniforms* uniforms;
    };
    const VisualUniforms sample = VisualUniforms::sample();
    // Worked values: opRepeat turns -2.5 into 0.5, which is -2.5 less its away-from-zero rounding
    // of -3. fmod(-3.5, 2.0) gives -1.5, keeping x's sign. The point (1, 0, 0) lies on the torus
    // ring, 0.25 inside the tube.
    const Row rows[] = {
        {"fbm of no octaves is 0", "", "fbm(vec2(0.3, 0.7), 0) == 0.0 && fbm(vec3(0.3, 0.7, 0.1), 0) == 0.0",
         &sample},
        {"fbm runs eight octaves at most", "",
         "fbm(vec2(0.3, 0.7), 20) == fbm(vec2(0.3, 0.7), 8) && "
         "fbm(vec2(0.3, 0.7), 8) != fbm(vec2(0.3, 0.7), 7)",
         &sample},
        {"fbm's default is five octaves", "",
         "fbm(vec2(1.3, 0.2)) == fbm(vec2(1.3, 0.2), 5) && "
         "fbm(vec3(1.3, 0.2, 4.0)) == fbm(vec3(1.3, 0.2, 4.0), 5)",
         &sample},
        {"noise lies in 0..1", "",
         "noise(vec2(3.7, -8.2)) >= 0.0 && noise(vec2(3.7, -8.2)) <= 1.0 && "
         "hash11(12.3) >= 0.0 && hash11(12.3) < 1.0",
         &sample},
        {"rayMarch takes at most 128 steps, whatever steps says", march,
         "rayMarch(vec3(0.0), vec3(0.0, 0.0, 1.0), 500, 1000.0) == -1.0", &sample},
        {"rayMarch hits what lies within its steps", march,
         "abs(rayMarch(vec3(1.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0), 500, 1000.0) - 100.0) < 0.1", &sample},
        {"rayMarch stops at maxDist", march,
         "rayMarch(vec3(1.0, 0.0, 0.0), vec3(0.0, 0.0, 1.0), 500, 50.0) == -1.0", &sample},
        {"calcNormal of a plane", "float map(vec3 p) { return p.y; }\n",
         "distance(calcNormal(vec3(0.3, 0.0, 0.2)), vec3(0.0, 1.0, 0.0)) < 1e-4", &sample},
        {"hsv2rgb of no saturation is grey", "", "distance(hsv2rgb(vec3(0.3, 0.0, 0.6)), vec3(0.6)) < 1e-6",
         &sample},
        {"hsv2rgb of hue 0 is red", "", "hsv2rgb(vec3(0.0, 1.0, 1.0)) == vec3(1.0, 0.0, 0.0)", &sample},
        {"toneMap of 0 and below is 0, of much is nearly 1", "",
         "toneMap(vec3(0.0)) == vec3(0.0) && toneMap(vec3(-5.0)) == vec3(0.0) && toneMap(vec3(50.0)).x > "
         "0.999",
         &sample},
        {"centeredUV of the middle is 0", "", "centeredUV(vec2(0.5), u) == vec2(0.0)", &sample},
        {"centeredUV scales x by the aspect", "", "centeredUV(vec2(1.0), u) == vec2(0.5, 1.0)", &halfAspect},
        {"rotate2D turns counterclockwise", "",
         "distance(rotate2D(PI / 2.0) * vec2(1.0, 0.0), vec2(0.0, 1.0)) < 1e-6", &sample},
        {"opRepeat rounds halves away from zero", "",
         "opRepeat(vec3(-2.5, 2.5, 0.2), vec3(1.0)) == vec3(0.5, -0.5, 0.2)", &sample},
        {"fmod keeps the sign of x", "", "fmod(-3.5, 2.0) == -1.5 && fmod(vec2(3.5), vec2(2.0)) == vec2(1.5)",
         &sample},
        {"atan2 takes y first", "", "abs(atan2(1.0, 0.0) - PI / 2.0) < 1e-6", &sample},
        {"saturate clamps to 0..1", "", "saturate(vec3(-1.0, 0.5, 2.0)) == vec3(0.0, 0.5, 1.0)", &sample},
        {"noteEnergy sums the fading notes", "",
         "abs(noteEnergy(u) - " + literal(energy) + ") < 1e-5 && abs(noteEnergy(u, 0.0) - 7.2) < 1e-5",
         &sample},
        {"the one-argument palette is a rainbow", "",
         "distance(palette(0.25), vec3(0.5) + 0.5 * cos(TAU * (vec3(0.25) + vec3(0.0, 0.33, 0.67)))) < 1e-6",
         &sample},
        {"opSmoothUnion is below the union", "",
         "opSmoothUnion(0.1, 0.1, 0.2) < opUnion(0.1, 0.1) && "
         "opSmoothSubtraction(1.0, 0.5, 0.01) == -opSmoothUnion(1.0, -0.5, 0.01)",
         &sample},
        {"signed distances", "",
         "sdSphere(vec3(2.0, 0.0, 0.0), 1.0) == 1.0 && sdBox(vec2(2.0, 0.0), vec2(1.0)) == 1.0 && "
         "sdBox(vec3(0.0), vec3(1.0)) == -1.0 && sdTorus(vec3(1.0, 0.0, 0.0), vec2(1.0, 0.25)) == -0.25 && "
         "sdCircle(vec2(0.0, 3.0), 1.0) == 2.0",
         &sample},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The prelude comes before the scene function, since GLSL cannot define one function
        // inside another.
        const std::string scene = row.prelude + "vec4 scene(vec2 uv, Uniforms u) {\n    return (" +
                                  row.check + ") ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
        EXPECT_EQ(pixel(runner, scene, *row.uniforms), qRgb(0, 255, 0));
    }
}

// Waits in a running event loop for the answer, counting the loop's ticks meanwhile.
template <typename Result, typename Start>
Result await(Start start, int* ticks = nullptr) {
    // Stays empty until done runs.
    std::optional<Result> result;
    QEventLoop loop;
    QTimer tick;
    // Ticks are counted only when asked for. The timer fires every 50 ms, and only while an event
    // loop dispatches, so the count shows whether the loop stayed responsive.
    if (ticks) QObject::connect(&tick, &QTimer::timeout, [ticks] { ++*ticks; });
    tick.start(50);
    // done captures await's locals by reference, so it must be called before await returns.
    start([&](Result r) {
        result = std::move(r);
        loop.quit();
    });
    // A done called synchronously inside start has already set result and called quit. A quit
    // before exec would not end a later exec, so exec is skipped here instead of waiting forever.
    if (!result) loop.exec();
    return std::move(*result);
}

// Asks for the budget first, then times the gradient against it. The limit never falls below 8 ms,
// and a software renderer also reports a positive reference time.
TEST(ShaderCompilerHelper, AcceptsAPlainGradientWithinTheBudget) {
    ShaderCompiler compiler;
    const auto budget =
        await<std::variant<ShaderCompiler::Budget, ShaderError>>([&](auto done) { compiler.budget(done); });
    ASSERT_TRUE(std::holds_alternative<ShaderCompiler::Budget>(budget))
        << std::get<ShaderError>(budget).message;
    const auto& b = std::get<ShaderCompiler::Budget>(budget);
    EXPECT_GE(b.budget.limitMilliseconds, 8.0);
    if (b.software) {
        EXPECT_GT(b.referenceMilliseconds, 0.0) << b.renderer;
    }

    const std::string gradient = sceneFixture("gradient.glsl");
    const auto timed = await<std::variant<ShaderCompiler::Timed, ShaderError>>(
        [&](auto done) { compiler.compileAndTime(gradient, {0.5f}, done); });
    ASSERT_TRUE(std::holds_alternative<ShaderCompiler::Timed>(timed)) << std::get<ShaderError>(timed).message;
    const auto& t = std::get<ShaderCompiler::Timed>(timed);
    EXPECT_EQ(t.program->source, gradient);
    EXPECT_GT(t.milliseconds, 0.0);
    EXPECT_LE(t.milliseconds, t.budget.limitMilliseconds);
    EXPECT_EQ(t.budget, b.budget); // calibrated once: the same limit

    // A compiler that is gone before its budget is calibrated (another frame size: calibrated apart)
    // still answers.
    const auto late = await<std::variant<ShaderCompiler::Timed, ShaderError>>([&](auto done) {
        // Limit 8 ms at 603×1311, a size the shared compiler above has not calibrated.
        ShaderCompiler::Settings settings;
        settings.budget = {8, 603, 1311};
        // shortLived is destroyed when this lambda returns, right after the request starts, so the
        // answer comes from a compiler that no longer exists. The width checked below shows the
        // frame was timed at its own size.
        auto shortLived = std::make_unique<ShaderCompiler>(settings);
        shortLived->compileAndTime(gradient, {}, done);
    });
    ASSERT_TRUE(std::holds_alternative<ShaderCompiler::Timed>(late)) << std::get<ShaderError>(late).message;
    EXPECT_EQ(std::get<ShaderCompiler::Timed>(late).budget.width, 603);
}

// heavy.glsl must be refused, either as too slow or as stopped by the GPU, within a minute, while
// await's tick counter shows the loop was never blocked.
TEST(ShaderCompilerHelper, RefusesFarTooHeavyNestedFbmWhileTheEventLoopRuns) {
    ShaderCompiler compiler;
    int ticks = 0;
    QElapsedTimer clock;
    clock.start();
    const auto timed = await<std::variant<ShaderCompiler::Timed, ShaderError>>(
        [&](auto done) { compiler.compileAndTime(sceneFixture("heavy.glsl"), {}, done); }, &ticks);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    ASSERT_TRUE(std::holds_alternative<ShaderError>(timed));
    const ShaderError& error = std::get<ShaderError>(timed);
    EXPECT_TRUE(error.kind == ShaderError::Kind::tooSlow || error.kind == ShaderError::Kind::gpu)
        << error.message;
    EXPECT_LT(seconds, 60.0);
    EXPECT_GT(ticks,
              static_cast<int>(seconds * 5)); // the loop kept running: a tick every 50 ms, at least a quarter
}

TEST(ShaderCompilerHelper, StopsAHelperThatGivesNoAnswerInTime) {
    ShaderCompiler::Settings settings;
    settings.timeoutSeconds = 1;
    ShaderCompiler compiler(settings);
    // render writes its image to this path; the test never reads it.
    const std::string out = (std::filesystem::temp_directory_path() / "vl-shader-heavy.png").string();
    QElapsedTimer clock;
    clock.start();
    const auto error = await<std::optional<ShaderError>>([&](auto done) {
        // With a 1 s time-out the helper drawing heavy.glsl is stopped. The error names the
        // time-out and must arrive well under 10 s.
        compiler.render(sceneFixture("heavy.glsl"), {1206, 2622, false, {}, out}, done);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, ShaderError::stopped(1));
    EXPECT_EQ(error->message,
              "the GPU stopped the shader (no answer within 1 s); it is probably far too heavy");
    EXPECT_LT(clock.elapsed(), 10'000);
}

// A helper that crashes (here a stand-in that dies of a segmentation fault) is the GPU's refusal.
TEST(ShaderCompilerHelper, AHelperThatCrashesIsReportedAsTheGpuStoppingTheShader) {
    const std::filesystem::path crasher =
        std::filesystem::temp_directory_path() / "vl-shader-crashing-helper";
    // The script kills its own shell ($$) with SIGSEGV, so the process started as the helper ends
    // by a signal and gives no answer.
    std::ofstream(crasher) << "#!/bin/sh\nkill -SEGV $$\n";
    // owner_all makes the script executable for the user running the test.
    std::filesystem::permissions(crasher, std::filesystem::perms::owner_all);
    ShaderCompiler::Settings settings;
    settings.helperPath = crasher.string();
    ShaderCompiler compiler(settings);
    const auto result =
        await<ShaderCompileResult>([&](auto done) { compiler.compile(sceneFixture("gradient.glsl"), done); });
    // Removed as soon as the answer is in, before an assertion can end the test early.
    std::filesystem::remove(crasher);
    ASSERT_TRUE(std::holds_alternative<ShaderError>(result));
    EXPECT_EQ(std::get<ShaderError>(result),
              (ShaderError{
                  ShaderError::Kind::gpu,
                  "the GPU stopped the shader (the shader helper crashed); it is probably far too heavy"}));
}

TEST(ShaderCompilerHelper, RefusesInvalidScenesWithoutTheHelperAndShowsMesasErrorsAtSceneLines) {
    ShaderCompiler::Settings settings;
    // An invalid scene is refused by the validator without any helper. A valid one needs the
    // helper, and the nonexistent path makes that unavailable.
    settings.helperPath = "/nonexistent/helper"; // never started for an invalid scene
    ShaderCompiler offline(settings);
    const auto invalid =
        await<ShaderCompileResult>([&](auto done) { offline.compile("void f() { while (true) {} }", done); });
    ASSERT_TRUE(std::holds_alternative<ShaderError>(invalid));
    EXPECT_EQ(std::get<ShaderError>(invalid).kind, ShaderError::Kind::invalid);
    const auto missing =
        await<ShaderCompileResult>([&](auto done) { offline.compile(sceneFixture("gradient.glsl"), done); });
    ASSERT_TRUE(std::holds_alternative<ShaderError>(missing));
    EXPECT_EQ(std::get<ShaderError>(missing).kind, ShaderError::Kind::unavailable);

    ShaderCompiler compiler;
    // The leading comment line makes the faulty return the scene's fourth line. The message must
    // begin with that line number and quote the line, which shows that the driver's lines are
    // mapped back onto the scene.
    const std::string wrongType =
        "// colour from the corner\nvec4 scene(vec2 uv, Uniforms u) {\n    vec3 a = vec3(1.0);\n"
        "    return a + uv;\n}\n";
    const auto refused = await<ShaderCompileResult>([&](auto done) { compiler.compile(wrongType, done); });
    ASSERT_TRUE(std::holds_alternative<ShaderError>(refused));
    const ShaderError& error = std::get<ShaderError>(refused);
    EXPECT_EQ(error.kind, ShaderError::Kind::compile);
    EXPECT_TRUE(error.message.starts_with("line 4:")) << error.message;
    EXPECT_NE(error.message.find("\n    return a + uv;"), std::string::npos) << error.message;

    // A scene with the wrong signature fails in the wrapper, and the message ends with the
    // signature it must have.
    const auto wrapper = await<ShaderCompileResult>(
        [&](auto done) { compiler.compile("vec4 scene(vec2 uv, float t) { return vec4(t); }", done); });
    ASSERT_TRUE(std::holds_alternative<ShaderError>(wrapper));
    EXPECT_TRUE(
        std::get<ShaderError>(wrapper).message.ends_with(" (scene must be: vec4 scene(vec2 uv, Uniforms u))"))
        << std::get<ShaderError>(wrapper).message;

    // A valid scene yields a shared program rather than an error.
    const auto accepted =
        await<ShaderCompileResult>([&](auto done) { compiler.compile(sceneFixture("sphere.glsl"), done); });
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const ShaderProgram>>(accepted))
        << std::get<ShaderError>(accepted).message;
}

} // namespace
} // namespace vl
