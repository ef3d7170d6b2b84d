// The wrapped GLSL text: every fixture scene passes the validator and, behind the interface and before
// the wrapper, glslang's compile and link; the marks number the scene's lines as its own; the compiler's
// log maps back to the parts and reads as the refusal's message.
#include "app/shader/ShaderSource.h"

#include "app/shader/ShaderLog.h"
#include "app/shader/ShaderValidator.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace vl {
namespace {

namespace fs = std::filesystem;

// Reads the whole fixture from the VL_SHADER_SCENES directory; a file that cannot be opened yields
// nothing to copy, so the result is empty and the caller's ASSERT_FALSE(scene.empty()) reports it
// rather than a later, puzzling compile failure.
std::string readSceneFixture(const std::string& name) {
    std::ifstream in(fs::path(VL_SHADER_SCENES) / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Status stays -1 when the command could not be started or did not exit normally; output collects
// stdout and stderr together, the text ShaderLog parses.
struct GlslangResult {
    int status = -1;
    std::string output;
};

// glslang on one text of the given stage ("frag" or "vert"), compiled and linked.
GlslangResult runGlslang(const std::string& text, const std::string& stage) {
    // glslangValidator takes the stage from the file extension, so the name ends in .frag or
    // .vert; the process id keeps concurrent test processes from sharing a file, and calls within
    // one process never overlap because each removes its file before returning.
    const fs::path file =
        fs::temp_directory_path() / ("vl-shader-" + std::to_string(::getpid()) + "." + stage);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before glslang is started on it.
    std::ofstream(file) << text;
    // -l asks for a link as well as a compile, so a function declared but never defined fails
    // here; 2>&1 folds stderr into the pipe so every diagnostic reaches output.
    const std::string command = std::string(VL_GLSLANG) + " -l " + file.string() + " 2>&1";
    GlslangResult result;
    // If popen fails the result keeps status -1 and empty output, and the file is still removed
    // below.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        // fgets returns at most 4095 characters per call, so a longer line arrives in pieces;
        // appending each piece keeps the log whole.
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
            result.output += buffer.data();
        const int status = ::pclose(pipe);
        // A process ended by a signal maps to -1, which fails every EXPECT_EQ(status, 0) just as a
        // compile error would.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::remove(file);
    return result;
}

// Each test in this fixture runs the real glslang binary whose path comes from VL_GLSLANG.
class ShaderSourceGlslang : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool's absence is a failure, not a skip, and a fatal failure in SetUp keeps the test
        // body from running, so no glslang test can pass without glslang.
        if (std::string(VL_GLSLANG).empty() || !fs::exists(VL_GLSLANG))
            FAIL() << "glslangValidator is missing: scripts/setup installs it (glslang-tools)";
    }
};

// Each of the six fixture scenes must be non-empty, pass the validator and, once wrapped, compile
// and link as a fragment stage; the vertex text is then compiled alone.
TEST_F(ShaderSourceGlslang, EveryFixtureSceneCompilesAndLinksBehindTheInterface) {
    for (const char* name :
         {"gradient.glsl", "sphere.glsl", "clouds.glsl", "notes.glsl", "heavy.glsl", "divide.glsl"}) {
        SCOPED_TRACE(name);
        const std::string scene = readSceneFixture(name);
        ASSERT_FALSE(scene.empty());
        // The streamed message calls validate a second time and indexes [0]; gtest evaluates it
        // only when the check fails, that is when findings exist, so the index is in range.
        EXPECT_TRUE(ShaderValidator::validate(scene).empty()) << ShaderValidator::validate(scene)[0].text();
        const GlslangResult result = runGlslang(ShaderSource::wrap(scene), "frag");
        EXPECT_EQ(result.status, 0) << result.output;
    }
    // The vertex text is not wrapped: it goes to glslang exactly as ShaderSource returns it.
    const GlslangResult vertex = runGlslang(std::string(ShaderSource::vertexText()), "vert");
    EXPECT_EQ(vertex.status, 0) << vertex.output;
}

// Whether the scene defines map or not, both forms of the interface compile, and a scene that calls
// rayMarch without a map is told why.
TEST_F(ShaderSourceGlslang, RayMarchingComesWithTheScenesMap) {
    // A comment between the type and the name, and a space before the parenthesis, still count as
    // defining map; a commented-out signature and a name that only begins with map do not.
    EXPECT_TRUE(ShaderSource::definesMap("float /* d */ map (vec3 p) { return 1.0; }"));
    EXPECT_FALSE(ShaderSource::definesMap("// float map(vec3 p)\nfloat mapping(vec3 p);"));
    // With no map in the scene the wrapped text contains no rayMarch at all, so the interface has
    // two forms, one with the ray-marching helpers and one without.
    EXPECT_EQ(ShaderSource::wrap("vec4 scene(vec2 uv, Uniforms u) { return vec4(1.0); }").find("rayMarch"),
              std::string::npos);

    const std::string noMap =
        "vec4 scene(vec2 uv, Uniforms u) {\n    float t = rayMarch(vec3(0.0), vec3(0.0, 0.0, 1.0));\n"
        "    return vec4(t);\n}\n";
    const GlslangResult result = runGlslang(ShaderSource::wrap(noMap), "frag");
    ASSERT_NE(result.status, 0);
    const std::string message = ShaderLog::describe(result.output, noMap);
    EXPECT_TRUE(message.starts_with("line 2: ")) << message;
    EXPECT_NE(message.find("(rayMarch and calcNormal need the scene to define float map(vec3 p))"),
              std::string::npos)
        << message;
    // The offending scene line is quoted last, after a newline and a four-space indent.
    EXPECT_TRUE(message.ends_with("\n    float t = rayMarch(vec3(0.0), vec3(0.0, 0.0, 1.0));")) << message;
}

// Errors in each part come back in that part, at the part's own line.
TEST_F(ShaderSourceGlslang, DiagnosticsMapBackToTheirParts) {
    const std::string wrongType =
        "// a comment first\nvec4 scene(vec2 uv, Uniforms u) {\n    vec3 a = vec3(1.0);\n"
        "    return a + uv;\n}\n";
    auto errors = ShaderLog::errors(runGlslang(ShaderSource::wrap(wrongType), "frag").output);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].part, ShaderPart::scene);
    EXPECT_EQ(errors[0].line, 4);

    // A scene with the wrong signature fails in the wrapper; one that redefines a helper, in the interface.
    errors = ShaderLog::errors(
        runGlslang(ShaderSource::wrap("vec4 scene(vec2 uv) { return vec4(1.0); }"), "frag").output);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].part, ShaderPart::wrapper);
    const std::string redefines =
        "vec3 palette(float t) { return vec3(t); }\nvec4 scene(vec2 uv, Uniforms u) { return vec4(1.0); }";
    const std::string message =
        ShaderLog::describe(runGlslang(ShaderSource::wrap(redefines), "frag").output, redefines);
    EXPECT_TRUE(message.starts_with("line 1: ")) << message; // glslang names the redefinition's own line
}

// wrap emits the version line, then a #line mark before each part: interface from 100001, scene
// from 1, wrapper from 200001, and the scene text sits between its mark and the wrapper's, byte
// for byte.
TEST(ShaderSource, TheSceneFollowsItsMarkUnchanged) {
    const std::string scene = "vec4 scene(vec2 uv, Uniforms u) {\n    return vec4(1.0);\n}";
    const std::string text = ShaderSource::wrap(scene);
    EXPECT_TRUE(text.starts_with("#version 330 core\n#line 100001 0\n"));
    EXPECT_NE(text.find("\n#line 1 1\n" + scene + "\n#line 200001 2\nuniform Uniforms vl_u;"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with(std::string(ShaderSource::wrapperText())));
}

// Each row feeds one log line to errors: warnings, glslang's "compilation terminated" and summary
// lines, and a message with no location give no diagnostic; a form without a column gets column 0,
// and trailing spaces are trimmed.
TEST(ShaderLog, ReadsEachCompilersLineForm) {
    struct Row {
        const char* line;
        std::vector<ShaderDiagnostic> expected;
    };
    const Row rows[] = {
        {"0:3(9): error: vector size mismatch", {{ShaderPart::scene, 3, 9, "vector size mismatch"}}},
        {"1:200002(15): error: value of type vec3 cannot be assigned",
         {{ShaderPart::wrapper, 2, 15, "value of type vec3 cannot be assigned"}}},
        {"0:100040(1): error: function `palette' redefined",
         {{ShaderPart::interface, 40, 1, "function `palette' redefined"}}},
        {"0:3(14): warning: `q' used uninitialized", {}},
        {"ERROR: 1:2: 'foo' : no matching overloaded function found ",
         {{ShaderPart::scene, 2, 0, "'foo' : no matching overloaded function found"}}},
        {"ERROR: 1:2: '' : compilation terminated ", {}},
        {"ERROR: 2 compilation errors.  No code generated.", {}},
        {"0(12) : error C1008: undefined variable \"x\"",
         {{ShaderPart::scene, 12, 0, "undefined variable \"x\""}}},
        {"error: unresolved reference to function `map'", {}},
    };
    // SCOPED_TRACE prints the row's log line with any mismatch, since every row shares one EXPECT.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(ShaderLog::errors(row.line), row.expected);
    }
}

TEST(ShaderLog, DescribesARefusal) {
    const std::string scene =
        "vec4 scene(vec2 uv, Uniforms u) {\n\t  float x = 1.0 \t\n    return vec4(x);\n}";
    // A wrapper error carries no line number and ends with this signature hint; an interface error
    // is prefixed "in the interface: " and ends with the redefinition hint.
    const std::string wrapperHint = " (scene must be: vec4 scene(vec2 uv, Uniforms u))";
    const std::string interfaceHint = " (don't redefine helpers such as palette or noise)";
    std::string sixErrors;
    for (int i = 1; i <= 6; ++i)
        sixErrors += "0:" + std::to_string(i) + "(1): error: e" + std::to_string(i) + "\n";
    // The warning line is over 300 characters, so the warnings-only row shows the first non-blank
    // log line cut to its first 300.
    const std::string longWarning = "0:1(1): warning: " + std::string(400, 'w');
    struct Row {
        const char* name;
        std::string log;
        std::string expected;
    };
    const Row rows[] = {
        {"a scene line with its text", "0:2(7): error: syntax error",
         "line 2:7: syntax error\n    float x = 1.0"},
        {"a line past the end has no text", "0:9(1): error: late", "line 9:1: late"},
        {"line 0 has no text", "0:0(1): error: early", "line 0:1: early"},
        {"no column", "ERROR: 1:3: 'x' : bad", "line 3: 'x' : bad\n    return vec4(x);"},
        {"the wrapper", "0:200005(3): error: no matching function", "no matching function" + wrapperHint},
        {"the interface", "0:100100(3): error: redefined", "in the interface: redefined" + interfaceHint},
        {"six errors give five lines", sixErrors,
         "line 1:1: e1\n    vec4 scene(vec2 uv, Uniforms u) {\nline 2:1: e2\n"
         "    float x = 1.0\nline 3:1: e3\n    return vec4(x);\nline 4:1: e4\n"
         "    }\nline 5:1: e5"},
        {"warnings only", "\n  \n" + longWarning + "\nmore", "compile error: " + longWarning.substr(0, 300)},
        {"an empty log", "", "compile error: unknown error"},
        {"a blank log", "\n \n", "compile error: unknown error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ShaderLog::describe(row.log, scene), row.expected);
    }
}

} // namespace
} // namespace vl
