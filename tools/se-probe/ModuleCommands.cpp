// se-probe module: the module language through its C entries, as a host calls them.
//   module reference                   the reference text of the engine's built-in voice modules
//   module check FILE [--patch FILE]   "OK", or the first problem: "E line message" in the module text,
//                                      "P E line message" in the patch text; exit status 1 on a problem
//   module render FILE --patch FILE [--notes 60,64,67] [--velocity 0.8] [--length 1] [--release 0.5]
//                 [--rate 48000] -o OUT.wav
//                                      one note a voice, rendered in one call of se_module_render, the
//                                      voices summed into a WAV file; prints peak and RMS
//   module compile FILE --patch FILE [--rate 48000] -o OUT.wasm
//                                      the patch compiled by se_module_compile into a WebAssembly
//                                      module written to OUT.wasm; prints its size ("4210 bytes") and
//                                      the values render's setting array takes ("settings: 1 0.5"), or
//                                      the problem with exit status 1
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/wav/WavWriter.h"
#include "synthengine.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace probe {
namespace {

// The most a module or patch text file may hold here: as much as a sound file.
constexpr std::size_t maxTextBytes = std::size_t(64) << 20;

// The texts the entries read are C strings: a file holding a NUL byte would be read cut short. A
// file past the limit is refused after reading one byte past it, however large it is.
bool readText(std::string_view path, std::string& text) {
    if (!readFileBytes(path, maxTextBytes, text)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return false;
    }
    if (text.size() > maxTextBytes) {
        std::fprintf(stderr, "se-probe: %.*s is larger than %zu bytes\n", int(path.size()), path.data(),
                     maxTextBytes);
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "se-probe: %.*s holds a NUL byte\n", int(path.size()), path.data());
        return false;
    }
    return true;
}

int referenceCommand() {
    std::string text(se_reference_modules(nullptr, 0) + 1, '\0');
    se_reference_modules(text.data(), text.size());
    text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int checkCommand(Args args) {
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--patch")) return 2;
    std::string modules, patch;
    if (!readText(args[1], modules)) return 1;
    if (args.size() == 4 && !readText(args[3], patch)) return 1;
    const char* patchText = args.size() == 4 ? patch.c_str() : nullptr;
    std::string result(se_module_check(modules.c_str(), patchText, nullptr, 0) + 1, '\0');
    se_module_check(modules.c_str(), patchText, result.data(), result.size());
    result.pop_back();
    std::puts(result.c_str());
    return result == "OK" ? 0 : 1;
}

// The options of module render.
struct RenderOptions {
    std::string_view modulePath, patchPath, outPath;
    std::vector<int> notes{60, 64, 67};
    float velocity = 0.8f;
    double length = 1, release = 0.5, rate = 48000;
};

bool readRenderOptions(Args args, RenderOptions& o) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "-o" && hasValue) {
            o.outPath = args[++i];
        } else if (arg == "--patch" && hasValue) {
            o.patchPath = args[++i];
        } else if (arg == "--notes" && hasValue) {
            if (!parseNotes(args[++i], o.notes) || o.notes.size() > 8) return false;
        } else if (arg == "--velocity" && hasValue) {
            if (!parseNumber(args[++i], o.velocity) || !(o.velocity >= 0 && o.velocity <= 1)) return false;
        } else if (arg == "--length" && hasValue) {
            if (!parseNumber(args[++i], o.length) || !(o.length > 0 && o.length <= 60)) return false;
        } else if (arg == "--release" && hasValue) {
            if (!parseNumber(args[++i], o.release) || !(o.release >= 0)) return false;
        } else if (arg == "--rate" && hasValue) {
            if (!parseNumber(args[++i], o.rate)) return false; // the entry itself refuses a bad rate
        } else if (o.modulePath.empty() && !arg.starts_with("-")) {
            o.modulePath = arg;
        } else {
            return false;
        }
    }
    return !o.modulePath.empty() && !o.patchPath.empty() && !o.outPath.empty();
}

// Voice k plays notes[k]: freq 440 * 2^((n - 69) / 12), the gate 1 until the release and 0 after,
// velocity and touch, the note; bend and mod 0. Voices without a note get no signal at all.
std::vector<float> voicePlanes(const RenderOptions& o, int32_t frames) {
    const std::size_t plane = std::size_t(frames) * 8;
    std::vector<float> input(7 * plane, 0.0f);
    const auto releaseFrame = std::int64_t(std::llround(std::min(o.release, 60.0) * o.rate));
    for (std::size_t k = 0; k < o.notes.size(); ++k) {
        const int n = o.notes[k];
        const float signals[5] = {float(440 * std::exp2((n - 69) / 12.0)), 1.0f, o.velocity, o.velocity, float(n)};
        for (int32_t j = 0; j < frames; ++j)
            for (std::size_t s = 0; s < 5; ++s)
                input[s * plane + std::size_t(j) * 8 + k] = s == 1 && j >= releaseFrame ? 0.0f : signals[s];
    }
    return input;
}

int moduleRenderCommand(Args args) {
    RenderOptions o;
    if (!readRenderOptions(args, o)) return 2;
    std::string modules, patch;
    if (!readText(o.modulePath, modules) || !readText(o.patchPath, patch)) return 1;
    const double wanted = std::isfinite(o.rate) ? std::round(o.length * o.rate) : 0;
    const auto frames = int32_t(std::min(std::max(wanted, 1.0), double(INT32_MAX / 8)));

    std::vector<float> input, output, sum;
    try {
        input = voicePlanes(o, frames);
        output.assign(std::size_t(frames) * 8, 0.0f);
        sum.assign(std::size_t(frames), 0.0f);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "se-probe: not enough memory for %d frames\n", frames);
        return 1;
    }
    char error[512];
    if (!se_module_render(modules.c_str(), patch.c_str(), frames, input.data(), output.data(), error, sizeof error,
                          o.rate)) {
        std::puts(error);
        return 1;
    }
    for (std::size_t j = 0; j < sum.size(); ++j)
        for (std::size_t k = 0; k < 8; ++k) sum[j] += output[j * 8 + k];
    try {
        vl::WavWriter::writeMono(sum, std::llround(o.rate), std::filesystem::path(o.outPath));
    } catch (const std::filesystem::filesystem_error& failure) {
        std::fprintf(stderr, "se-probe: %s\n", failure.what());
        return 1;
    }
    const auto db = [](double x) { return x > 0 ? 20 * std::log10(x) : -INFINITY; };
    const float peak = vltest::peak(sum);
    const double rms = vltest::rms(sum);
    std::string notes;
    for (int n : o.notes) notes += (notes.empty() ? "" : ",") + std::to_string(n);
    std::printf("frames %d at %.0f Hz, notes %s released at %.3f s, velocity %.3f\n", frames, o.rate,
                notes.c_str(), o.release, double(o.velocity));
    std::printf("peak %.6f (%.2f dBFS)\n", double(peak), db(peak));
    std::printf("rms  %.6f (%.2f dBFS)\n", rms, db(rms));
    return 0;
}

// The options of module compile.
struct CompileOptions {
    std::string_view modulePath, patchPath, outPath;
    double rate = 48000;
};

bool readCompileOptions(Args args, CompileOptions& o) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "-o" && hasValue) {
            o.outPath = args[++i];
        } else if (arg == "--patch" && hasValue) {
            o.patchPath = args[++i];
        } else if (arg == "--rate" && hasValue) {
            if (!parseNumber(args[++i], o.rate)) return false; // the entry itself refuses a bad rate
        } else if (o.modulePath.empty() && !arg.starts_with("-")) {
            o.modulePath = arg;
        } else {
            return false;
        }
    }
    return !o.modulePath.empty() && !o.patchPath.empty() && !o.outPath.empty();
}

int moduleCompileCommand(Args args) {
    CompileOptions o;
    if (!readCompileOptions(args, o)) return 2;
    std::string modules, patch;
    if (!readText(o.modulePath, modules) || !readText(o.patchPath, patch)) return 1;
    char error[512];
    const std::size_t length = se_module_compile(modules.c_str(), patch.c_str(), nullptr, 0, error, sizeof error, o.rate);
    if (length == 0) {
        std::puts(error);
        return 1;
    }
    std::vector<std::uint8_t> bytes(length);
    se_module_compile(modules.c_str(), patch.c_str(), bytes.data(), bytes.size(), nullptr, 0, o.rate);
    const std::int64_t count = se_module_setting_values(modules.c_str(), patch.c_str(), nullptr, 0, nullptr, 0);
    std::vector<float> settings(std::size_t(std::max<std::int64_t>(count, 0)));
    se_module_setting_values(modules.c_str(), patch.c_str(), settings.data(), settings.size(), nullptr, 0);

    std::ofstream file{std::string(o.outPath), std::ios::binary};
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "se-probe: cannot write %.*s\n", int(o.outPath.size()), o.outPath.data());
        return 1;
    }
    std::string line = "settings:";
    for (float value : settings) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        line += ' ';
        line.append(text, result.ptr);
    }
    std::printf("%zu bytes\n%s\n", length, settings.empty() ? "settings: none" : line.c_str());
    return 0;
}

} // namespace

int moduleCommand(Args args) {
    if (args.size() == 1 && args[0] == "reference") return referenceCommand();
    if (!args.empty() && args[0] == "check") return checkCommand(args);
    if (!args.empty() && args[0] == "render") return moduleRenderCommand(args);
    if (!args.empty() && args[0] == "compile") return moduleCompileCommand(args);
    return 2;
}

} // namespace probe
