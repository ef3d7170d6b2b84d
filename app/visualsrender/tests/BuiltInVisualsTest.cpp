// The twelve built-in visuals: the catalogue's order, names, knobs and lookups, and every scene text
// passing the validator and compiling behind the shader interface (glslang).
#include "app/shader/ShaderSource.h"
#include "app/shader/ShaderValidator.h"
#include "app/visuals/BuiltInShader.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl {
namespace {

// The catalogue's order is part of what is checked: index i of all() must carry the i-th id and
// display name listed here.
TEST(BuiltInVisuals, TwelveInTheirOrderWithTheirKnobs) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pulse", "Pulse"},     {"neon-tunnel", "Neon Tunnel"},
        {"aurora", "Aurora"},   {"melt", "Melt"},
        {"keys", "Keys"},       {"party", "Party"},
        {"bars", "Bars"},       {"horizon", "Horizon"},
        {"mandala", "Mandala"}, {"lava", "Lava"},
        {"orrery", "Orrery"},   {"arrivals", "Arrivals"},
    };
    const auto& all = BuiltInShader::all();
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].id);
        EXPECT_EQ(all[i].id, expected[i].first);
        EXPECT_EQ(all[i].shader.name, expected[i].second);
        EXPECT_FALSE(all[i].shader.source.empty());
        EXPECT_FALSE(all[i].summary.empty());
        // Each visual offers between three and five knobs, and each knob's default lies within its
        // range, both ends included.
        EXPECT_GE(all[i].shader.params.size(), 3u);
        EXPECT_LE(all[i].shader.params.size(), 5u);
        for (const VisualParam& param : all[i].shader.params) {
            EXPECT_LE(param.min, param.defaultValue) << param.name;
            EXPECT_LE(param.defaultValue, param.max) << param.name;
        }
    }
    // These spot checks pin one summary, one knob name and one default exactly, so an edit to the
    // entries' text or values is caught as well as a reorder.
    EXPECT_EQ(all[5].summary,
              "A mirrored fractal club: the camera moves on the beat, lasers flare on notes.");
    EXPECT_EQ(all[0].shader.params[1].name, "Ring speed");
    EXPECT_EQ(all[11].shader.params[0].defaultValue, 0.18f);
}

TEST(BuiltInVisuals, FoundByTheirExactId) {
    EXPECT_EQ(BuiltInShader::find("pulse"), &BuiltInShader::all()[0]);
    EXPECT_EQ(BuiltInShader::find("arrivals"), &BuiltInShader::all()[11]);
    // Lookup is exact: a different case, a blank on either side, part of an id or empty text all
    // give nullptr.
    for (const char* missing : {"Pulse", " pulse", "pulse ", "tunnel", ""})
        EXPECT_EQ(BuiltInShader::find(missing), nullptr);
}

// Writes the text to a temporary file named after the process id, so test processes running side
// by side do not share it. Runs the validator on it with stderr merged into the captured output,
// and returns the exit status with that output. The status is -1 when the pipe cannot be opened or
// the child did not exit normally.
std::pair<int, std::string> glslang(const std::string& text) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("vl-builtin-" + std::to_string(::getpid()) + ".frag");
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the command reads it.
    std::ofstream(file) << text;
    const std::string command = std::string(VL_GLSLANG) + " -l " + file.string() + " 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), int(buffer.size()), pipe)) output += buffer.data();
        const int raw = ::pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    fs::remove(file);
    return {status, output};
}

TEST(BuiltInVisuals, EverySceneValidatesAndCompiles) {
    // An empty path means the build found no validator; the test fails rather than passing without
    // checking anything.
    if (std::string(VL_GLSLANG).empty())
        FAIL() << "glslangValidator is missing: scripts/setup installs it (glslang-tools)";
    for (const BuiltInShader& entry : BuiltInShader::all()) {
        SCOPED_TRACE(entry.id);
        const auto findings = ShaderValidator::validate(entry.shader.source);
        // GoogleTest evaluates the streamed message only when the check fails, so front() is
        // reached only when there is at least one finding.
        EXPECT_TRUE(findings.empty()) << findings.front().text();
        // glslang checks the scene text after ShaderSource::wrap, not the bare scene text.
        const auto [status, output] = glslang(ShaderSource::wrap(entry.shader.source));
        EXPECT_EQ(status, 0) << output;
    }
}

} // namespace
} // namespace vl
