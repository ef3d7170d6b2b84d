// se-probe host narrate: an audio host on the null output, as the application makes it, plays a
// phrase of the default sound while it narrates a sound file (and plays another as a preview) with
// the synthesizer ducked; it prints when the narration was heard and the mixer's fade level then.
#include "Commands.h"
#include "ProbeHost.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/audio/PcmBuffer.h"

#include <QCoreApplication>
#include <QTimer>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace probe {
namespace {

using namespace std::chrono_literals;

// How long the synthesizer takes to duck, and how long past the end of the line the probe waits for
// it to be heard before it gives up.
constexpr double duckSeconds = 0.3;
constexpr double patienceSeconds = 5;
// The phrase: up and down the C major chord, a note every quarter of a second, over and over.
constexpr std::array<std::uint8_t, 6> phrase{60, 64, 67, 72, 67, 64};
constexpr auto noteInterval = 250ms;

// A number with a fixed count of decimals, written without the process locale (Qt's may want a
// decimal comma).
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

bool parse(std::string_view text, float& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

int narrate(Args args) {
    std::string_view line, previewPath, recordPath;
    float duck = 12;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--duck" && hasValue) {
            if (!parse(args[++i], duck)) return 2;
        } else if (arg == "--preview" && hasValue) {
            previewPath = args[++i];
        } else if (arg == "--record" && hasValue) {
            recordPath = args[++i];
        } else if (line.empty() && !arg.starts_with("-")) {
            line = arg;
        } else {
            return 2;
        }
    }
    if (line.empty()) return 2;

    // Both files are read first, for their messages; the host reads the line again as it plays it.
    double lineSeconds = 0;
    std::optional<vl::PcmBuffer> preview;
    try {
        lineSeconds = vl::PcmBuffer::read(std::string(line)).seconds();
        if (!previewPath.empty()) preview = vl::PcmBuffer::read(std::string(previewPath));
    } catch (const vl::AudioFileError& error) {
        std::fprintf(stderr, "se-probe: %s\n", error.what());
        return 1;
    }

    const ProbeApplication application;
    const std::unique_ptr<vl::AudioHost> made = nullOutputHost(recordPath);
    if (!made) return 1;
    vl::AudioHost& host = *made;
    try {
        host.load(vl::Patch::defaultPatch(), 0);
    } catch (const vl::PatchError& error) {
        std::fprintf(stderr, "se-probe: the default sound did not load: %s\n", error.what());
        return 1;
    }
    host.start();
    if (!host.isRunning()) {
        std::fprintf(stderr, "se-probe: the audio output did not start\n");
        return 1;
    }

    std::size_t next = 0;
    std::optional<std::uint8_t> sounding;
    QTimer notes;
    QObject::connect(&notes, &QTimer::timeout, [&] {
        if (sounding) host.noteOff(*sounding);
        sounding = phrase[next++ % phrase.size()];
        host.noteOn(*sounding, 0.8f);
    });
    notes.start(noteInterval);

    const auto started = std::chrono::steady_clock::now();
    std::optional<double> heardAfter;
    float fadeLevel = 0;
    host.duck(duck, duckSeconds);
    host.playNarration(std::string(line), [&] {
        heardAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        fadeLevel = host.mixer()->fadeLevel();
        QCoreApplication::quit();
    });
    if (preview) host.playPreview(*preview);
    QTimer::singleShot(std::chrono::milliseconds(std::llround((lineSeconds + patienceSeconds) * 1000)),
                       &QCoreApplication::quit);
    QCoreApplication::exec();
    notes.stop();
    host.stopAllSound();

    if (!heardAfter) {
        std::fprintf(stderr, "se-probe: the narration was not heard\n");
        return 1;
    }
    std::printf("narration heard after %s s\nfade level %s\n", fixed(*heardAfter, 2).c_str(),
                fixed(fadeLevel, 3).c_str());
    return 0;
}

} // namespace

int hostCommand(Args args) {
    if (!args.empty() && args[0] == "narrate") return narrate(args.subspan(1));
    return 2;
}

} // namespace probe
