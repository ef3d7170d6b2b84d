// se-probe song play: a song file opened as the application opens it, through the song model and the
// transport over a sound model and an audio host on the null output, played for some seconds in real
// time and stopped. Prints a line per part ("part P: NAME gain G") and a line per note the part
// engines played ("P on PITCH @SAMPLE", "P off PITCH @SAMPLE"), in the order the engines played
// them; with --record, the WAV of what the output rendered.
#include "Arguments.h"
#include "Commands.h"
#include "ProbeHost.h"
#include "SynthEngine/patch/Patch.h"
#include "app/audio/AudioHost.h"
#include "app/clips/ClipError.h"
#include "app/songmodel/SongModel.h"
#include "app/clips/SongStore.h"
#include "app/songmodel/Transport.h"
#include "app/model/SynthModel.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace probe {
namespace {

struct PlayedSong {
    int part = 0;
    vl::SynthEngine::PlayedEvent event;
};

} // namespace

int songPlayCommand(Args args) {
    std::string_view file, record;
    double seconds = 4;
    double select = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--seconds" && hasValue) {
            if (!parseNumber(args[++i], seconds) || !(seconds > 0 && seconds <= 600)) return 2;
        } else if (arg == "--select" && hasValue) {
            if (!parseNumber(args[++i], select) || select != std::floor(select)) return 2;
        } else if (arg == "--record" && hasValue) {
            record = args[++i];
        } else if (file.empty() && !arg.starts_with("-")) {
            file = arg;
        } else {
            return 2;
        }
    }
    if (file.empty()) return 2;
    const std::optional<vl::Song> song = vl::SongStore::read(std::string(file));
    if (!song) {
        std::fprintf(stderr, "se-probe: %s is no song that reads\n", std::string(file).c_str());
        return 1;
    }

    const ProbeApplication application;
    const std::unique_ptr<vl::AudioHost> made = nullOutputHost(record);
    if (!made) return 1;
    vl::AudioHost& host = *made;
    vl::SynthModel model(host, vl::Patch::defaultPatch(), nullptr);
    vl::Transport transport(model, nullptr);
    transport.song().loadSong(*song, int(std::clamp(select, -1e9, 1e9)), true);
    host.start();
    if (!host.isRunning()) {
        std::fprintf(stderr, "se-probe: the audio output did not start\n");
        return 1;
    }

    const vl::Song& open = transport.song().song();
    for (std::size_t part = 0; part < vl::AudioHost::partCount; ++part) {
        const std::string track = part < open.tracks.size() ? open.tracks[part].name : "-";
        std::printf("part %zu: %s gain %g\n", part, track.c_str(), double(host.partGains()[part]));
    }

    // What the engines played, taken on the engine-control queue where their reports are read.
    std::vector<PlayedSong> played;
    const auto drain = [&] {
        host.control().queue().sync([&] {
            const auto& parts = host.control().currentParts();
            for (std::size_t part = 0; part < parts.size(); ++part)
                for (const auto& event : parts[part]->drainPlayedEvents()) played.push_back({int(part), event});
        });
    };
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, drain);
    reader.start(std::chrono::milliseconds(50));
    transport.playSong();
    if (!transport.isPlaying()) std::fprintf(stderr, "se-probe: the song has nothing to play\n");
    QTimer::singleShot(std::chrono::milliseconds(std::llround(seconds * 1000)), &QCoreApplication::quit);
    QCoreApplication::exec();
    transport.stop();
    // The stop's note-offs are rendered by the next buffers.
    QTimer::singleShot(std::chrono::milliseconds(100), &QCoreApplication::quit);
    QCoreApplication::exec();
    reader.stop();
    drain();

    for (const PlayedSong& entry : played)
        std::printf("%d %s %d @%lld\n", entry.part,
                    entry.event.kind == vl::SynthEngine::PlayedEvent::Kind::noteOn ? "on" : "off",
                    int(entry.event.note), static_cast<long long>(entry.event.sampleTime));
    return 0;
}

} // namespace probe
