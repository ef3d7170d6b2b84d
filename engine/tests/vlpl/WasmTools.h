// The tools the compiler's tests check modules with: wasm-validate (wabt) and Node.js running the
// repository's host script (tools/wasm-host). scripts/setup installs both; a test fails, with the
// reason, when one is missing. Modules and scripts go to files of their own under the system's
// temporary folder, removed once the tool has run.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vlpl_test {

// A number as the host script reads it back exactly: shortest round-trip digits, NaN, ±Infinity.
inline std::string jsNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The numbers of one line of the host's output.
inline std::vector<double> numbersOf(std::string_view line) {
    std::vector<double> values;
    std::istringstream words{std::string(line)};
    for (std::string word; words >> word;) {
        double value = 0;
        const char* first = word.c_str();
        if (std::from_chars(first, first + word.size(), value).ec != std::errc())
            ADD_FAILURE() << "not a number: " << word;
        values.push_back(value);
    }
    return values;
}

class WasmTools {
public:
    WasmTools() {
        static int made = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("vellora-wasm-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
        std::filesystem::create_directories(folder_);
    }
    ~WasmTools() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    WasmTools(const WasmTools&) = delete;
    WasmTools& operator=(const WasmTools&) = delete;

    // Empty when wasm-validate accepts the module; else what it says.
    std::string validate(const std::vector<uint8_t>& module) {
        if (!present("wasm-validate", "wabt")) return "wasm-validate is missing";
        const std::filesystem::path file = write(module, ".wasm");
        const Run run = command("wasm-validate '" + file.string() + "'");
        std::filesystem::remove(file);
        return run.status == 0 ? std::string()
                               : "status " + std::to_string(run.status) + ": " + run.out + run.err;
    }

    // The output lines of the host running `script` against the module; a failure of the test, with
    // what the host said, when it stops short.
    std::vector<std::string> host(const std::vector<uint8_t>& module, std::string_view script) {
        if (!present("node", "nodejs")) return {};
        const std::filesystem::path file = write(module, ".wasm");
        const std::filesystem::path scriptFile =
            write(std::vector<uint8_t>(script.begin(), script.end()), ".txt");
        const Run run =
            command("node '" VL_WASM_HOST "' '" + file.string() + "' '" + scriptFile.string() + "'");
        std::filesystem::remove(file);
        std::filesystem::remove(scriptFile);
        if (run.status != 0) ADD_FAILURE() << "the host stopped (status " << run.status << "): " << run.err;
        std::vector<std::string> lines;
        std::istringstream out(run.out);
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        return lines;
    }

    // One Node start for several modules: each module runs its own script, with a memory of its own;
    // the output lines of each, in order. A failure of the test when the host stops short.
    std::vector<std::vector<std::string>> hostEach(const std::vector<std::pair<std::vector<uint8_t>, std::string>>& runs) {
        std::vector<std::vector<std::string>> outputs(runs.size());
        if (runs.empty() || !present("node", "nodejs")) return outputs;
        std::string script;
        std::vector<std::filesystem::path> files;
        for (size_t k = 0; k < runs.size(); ++k) {
            files.push_back(write(runs[k].first, ".wasm"));
            if (k > 0) script += "load " + files.back().string() + "\n";
            script += "echo @module " + std::to_string(k) + "\n" + runs[k].second + "\n";
        }
        const std::filesystem::path scriptFile =
            write(std::vector<uint8_t>(script.begin(), script.end()), ".txt");
        const Run run =
            command("node '" VL_WASM_HOST "' '" + files[0].string() + "' '" + scriptFile.string() + "'");
        for (const std::filesystem::path& file : files) std::filesystem::remove(file);
        std::filesystem::remove(scriptFile);
        if (run.status != 0) ADD_FAILURE() << "the host stopped (status " << run.status << "): " << run.err;
        std::istringstream out(run.out);
        size_t current = 0;
        for (std::string line; std::getline(out, line);) {
            if (line.starts_with("@module ")) {
                current = size_t(std::stoul(line.substr(8)));
                continue;
            }
            if (current < outputs.size()) outputs[current].push_back(line);
        }
        return outputs;
    }

    // The mono float samples of the WAV file that the render script makes of the module with `options`
    // (its command-line options but -o); empty, with a failure of the test, when it fails.
    std::vector<float> renderWav(const std::vector<uint8_t>& module, const std::string& options) {
        if (!present("node", "nodejs")) return {};
        const std::filesystem::path file = write(module, ".wasm"), wav = folder_ / "render.wav";
        const std::string script = (std::filesystem::path(VL_WASM_HOST).parent_path() / "render.mjs").string();
        const Run run = command("node '" + script + "' '" + file.string() + "' " + options + " -o '" + wav.string() + "'");
        std::filesystem::remove(file);
        if (run.status != 0) {
            ADD_FAILURE() << "the render script failed (status " << run.status << "): " << run.err;
            return {};
        }
        const std::string bytes = slurp(wav);
        std::filesystem::remove(wav);
        if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) {
            ADD_FAILURE() << "the render script wrote no WAV file";
            return {};
        }
        std::vector<float> samples((bytes.size() - 44) / 4);
        std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 4);
        return samples;
    }

private:
    struct Run {
        int status = -1;
        std::string out, err;
    };

    std::filesystem::path folder_;
    int files_ = 0;

    bool present(const std::string& tool, const char* package) {
        if (command("command -v " + tool).status == 0) return true;
        ADD_FAILURE() << tool << " is missing: scripts/setup installs the Debian package " << package;
        return false;
    }

    std::filesystem::path write(const std::vector<uint8_t>& bytes, const char* extension) {
        const std::filesystem::path file = folder_ / ("file" + std::to_string(files_++) + extension);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }

    static std::string slurp(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Run command(const std::string& line) {
        const std::filesystem::path out = folder_ / "out.txt", err = folder_ / "err.txt";
        const int status =
            std::system((line + " > '" + out.string() + "' 2> '" + err.string() + "'").c_str());
        Run run;
        run.status = status == -1 ? -1 : WEXITSTATUS(status);
        run.out = slurp(out);
        run.err = slurp(err);
        return run;
    }
};

} // namespace vlpl_test
