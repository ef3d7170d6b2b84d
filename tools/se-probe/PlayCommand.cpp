// se-probe play: loads a sound file through the engine bridge, as the application does, with the
// LV2 plug-ins of its Plugin modules, plays a few notes one after another offline, writes the sound
// to a WAV file and prints its level.
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/wav/WavWriter.h"
#include "platform/plugins/Lv2Instrument.h"
#include "testsupport/SignalMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace probe {

int playCommand(Args args) {
    std::string_view patchPath, outPath;
    std::vector<int> notes{60, 64, 67};
    float velocity = 0.8f;
    double length = 0.5, rate = 48000;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "-o" && hasValue) {
            outPath = args[++i];
        } else if (arg == "--notes" && hasValue) {
            if (!parseNotes(args[++i], notes)) return 2;
        } else if (arg == "--velocity" && hasValue) {
            if (!parseNumber(args[++i], velocity) || !(velocity >= 0 && velocity <= 1)) return 2;
        } else if (arg == "--length" && hasValue) {
            if (!parseNumber(args[++i], length) || !(length > 0 && length <= 60)) return 2;
        } else if (arg == "--rate" && hasValue) {
            if (!parseNumber(args[++i], rate) || !(rate >= 8000 && rate <= 384000)) return 2;
        } else if (patchPath.empty() && !arg.starts_with("-")) {
            patchPath = arg;
        } else {
            return 2;
        }
    }
    if (patchPath.empty()) return 2;

    // No more than the reader's limit is read: a larger file is refused by the reader all the same.
    std::string bytes;
    if (!readFileBytes(patchPath, vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(patchPath.size()), patchPath.data());
        return 1;
    }

    constexpr std::int64_t buffer = 256;
    vl::SynthEngine engine(std::uint32_t(buffer), rate);
    // Every Plugin module's plug-in, with its saved state and knobs; one that is missing or does
    // not load leaves its node silent (or passing its input), and the exit status 1.
    bool pluginsLoaded = true;
    try {
        vl::Patch patch = vl::Patch::decode(bytes);
        std::string().swap(bytes); // the text is not needed once read
        for (const auto& [path, node] : patch.hostedNodes()) {
            if (!node.plugin()) continue;
            try {
                const std::shared_ptr<vl::Lv2Instrument> instrument = vl::Lv2Instrument::load(*node.plugin(), rate);
                instrument->waitForWork(); // an offline render does not wait for the worker
                engine.setHostedInstrument(instrument, path);
            } catch (const vl::PluginLoadError& error) {
                pluginsLoaded = false;
                if (error.kind() == vl::PluginLoadError::Kind::notInstalled)
                    std::printf("%s\n", error.what());
                else
                    std::printf("Plugin %s failed: %s\n", node.plugin()->name.c_str(), error.what());
            }
        }
        engine.load(std::move(patch)); // let go before the engine compiles
    } catch (const vl::PatchError& error) {
        std::printf("%s\n", error.what());
        return 1;
    }

    // The notes one after another, each for the length, then a quarter second to ring out.
    const auto noteFrames = std::int64_t(std::llround(length * rate));
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::int64_t start = std::int64_t(i) * noteFrames;
        if (!engine.noteOnAt(std::uint8_t(notes[i]), start, velocity) ||
            !engine.noteOffAt(std::uint8_t(notes[i]), start + noteFrames))
            std::fprintf(stderr, "warning: a note was refused: the engine's queue is full\n");
    }
    const std::int64_t frames = std::int64_t(notes.size()) * noteFrames + std::llround(0.25 * rate);
    const vl::StereoSamples out = engine.renderOffline(frames, buffer);

    if (!outPath.empty()) {
        try {
            vl::WavWriter::writeStereo(out.left, out.right, std::llround(rate),
                                       std::filesystem::path(outPath));
        } catch (const std::filesystem::filesystem_error& error) {
            std::fprintf(stderr, "se-probe: %s\n", error.what());
            return 1;
        }
    }
    const auto db = [](double x) { return x > 0 ? 20 * std::log10(x) : -INFINITY; };
    const float peak = std::max(vltest::peak(out.left), vltest::peak(out.right));
    const double rms = std::max(vltest::rms(out.left), vltest::rms(out.right));
    std::printf("frames %lld at %.0f Hz, %zu notes of %.3f s at velocity %.3f\n",
                static_cast<long long>(frames), rate, notes.size(), length, double(velocity));
    std::printf("peak %.6f (%.2f dBFS)\n", double(peak), db(peak));
    std::printf("rms  %.6f (%.2f dBFS)\n", rms, db(rms));
    std::printf("dropped events %llu\n", static_cast<unsigned long long>(engine.droppedEvents()));
    return pluginsLoaded ? 0 : 1;
}

} // namespace probe
