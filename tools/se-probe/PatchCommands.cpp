// se-probe patch: reads a sound file as the application does.
//   patch check FILE     "ok", or why the sound is refused, on one line: the PatchError of reading
//                        or loading it, or a setting outside its range
//   patch format FILE    the file as the writer makes it: keys sorted, two-space indentation
//   patch text FILE      the sound's patch text, as the code pane shows it
//   patch from-text FILE [--id ID]
//                        the sound file (JSON) of the patch text in FILE, made with ID or a fresh UUID;
//                        or the problem that refuses the text, with its line: "line 3: …"
//   patch kind|synth FILE
//                        the sound's kind; its fixed-synth model and controls (PatchKindCommands.cpp)
//   patch validate FILE  the editing model's check of a new sound (PatchValidateCommand.cpp)
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/json/JsonWriter.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/patchtext/Vlpl.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <string>

namespace probe {
namespace {

// A fresh random (version 4) UUID in upper case, as sounds made from text are named.
std::string freshUUID() {
    std::random_device device;
    std::mt19937_64 random((std::uint64_t(device()) << 32) | device());
    std::uint64_t high = random(), low = random();
    high = (high & ~std::uint64_t(0xF000)) | 0x4000;                        // version 4
    low = (low & ~(std::uint64_t(0xC) << 60)) | (std::uint64_t(0x8) << 60); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%08" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%04" PRIX64 "-%012" PRIX64,
                  high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF, low >> 48,
                  low & std::uint64_t(0xFFFFFFFFFFFF));
    return text;
}

void printProblem(const vl::Vlpl::Problem& problem) {
    if (problem.line > 0) std::printf("line %" PRId64 ": ", problem.line);
    std::puts(problem.message.c_str());
}

// A number in its shortest text that reads back as the same float.
std::string numberText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The first setting of a node of the flattened sound that lies outside its range, as the editing
// model's check words it; none when all are within.
std::optional<std::string> settingOutOfRange(const vl::Patch& patch) {
    const vl::ModuleCatalog& catalog = vl::ModuleCatalog::shared();
    for (const vl::Patch::Node& node : patch.flattenedNodes()) {
        const vl::ModuleCatalog::Module* module = catalog.module(node.type);
        if (module == nullptr) continue; // the load names unknown types
        for (const auto& [name, value] : node.params) {
            const vl::ModuleCatalog::Param* param = module->param(name);
            if (param == nullptr || (value >= param->min && value <= param->max)) continue;
            return numberText(value) + " is out of range for " + node.id + "." + name + ": use " +
                   numberText(param->min) + "…" + numberText(param->max) + ".";
        }
    }
    return std::nullopt;
}

// Writes the sound file straight to standard output, a line feed after it, without holding its text.
void printSoundFile(const vl::Patch& patch) {
    vl::JsonFileSink out(stdout);
    vl::JsonWriter writer(out);
    patch.encode(writer);
    writer.finish();
    std::fputc('\n', stdout);
}

} // namespace

int patchCommand(Args args) {
    if (!args.empty() && (args[0] == "kind" || args[0] == "synth")) return patchKindCommand(args);
    if (!args.empty() && args[0] == "validate") return patchValidateCommand(args);
    const bool fromText = !args.empty() && args[0] == "from-text";
    const bool withId = fromText && args.size() == 4 && args[2] == "--id";
    if (args.size() != 2 && !withId) return 2;
    if (args[0] != "check" && args[0] != "format" && args[0] != "text" && !fromText) return 2;
    std::string bytes;
    if (!readFileBytes(args[1], vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
        return 1;
    }
    try {
        if (fromText) {
            if (bytes.size() > vl::Patch::maxFileBytes) {
                std::fprintf(stderr, "se-probe: %.*s is too large for patch text\n", int(args[1].size()),
                             args[1].data());
                return 1;
            }
            const vl::Patch patch = vl::Vlpl::parse(std::move(bytes), withId ? std::string(args[3]) : freshUUID());
            printSoundFile(patch);
            return 0;
        }
        vl::Patch patch = vl::Patch::decode(bytes);
        std::string().swap(bytes); // read: the text is not needed any more
        if (args[0] == "check") {
            // A sound file is good when the editing model would apply it: every setting within its
            // range (the patch text refuses others too), and a load that succeeds (which refuses ids
            // used twice), tried in an engine of its own.
            if (const std::optional<std::string> problem = settingOutOfRange(patch)) {
                std::puts(problem->c_str());
                return 1;
            }
            vl::SynthEngine trial(256, 48000);
            trial.load(std::move(patch)); // given up: the load lets go of it as soon as it can
            std::puts("ok");
            return 0;
        }
        if (args[0] == "text")
            std::fputs(vl::Vlpl::text(patch).c_str(), stdout);
        else
            printSoundFile(patch);
        return 0;
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    } catch (const vl::Vlpl::Problem& problem) {
        printProblem(problem);
        return 1;
    } catch (const std::bad_alloc&) {
        std::fputs("se-probe: out of memory\n", stderr);
        return 1;
    }
}

} // namespace probe
