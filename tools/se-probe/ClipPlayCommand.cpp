// se-probe clip play: a clip through a real ClipPlayer over eight part engines, as the transport
// plays it: the clip on part 0 (with a sound file, else the default sound), the other parts running
// the clock muted. The part mixer renders offline, 25 ms at a time, and the player's cycle runs
// after each piece instead of on its timer. Writes the WAV and prints the notes the engines played,
// "on PITCH @SAMPLE" and "off PITCH @SAMPLE" (" pN" for part N), and, without looping, "end @SAMPLE".
#include "ClipSource.h"
#include "Commands.h"
#include "FileBytes.h"
#include "Arguments.h"
#include "SynthEngine/control/EngineControl.h"
#include "SynthEngine/mixer/EngineMixer.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/wav/WavWriter.h"
#include "app/clips/ClipPlayer.h"
#include "app/clips/MusicalScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace probe {
namespace {

struct Options {
    std::string_view clip, sound, out;
    std::optional<double> tempo, seconds;
    double rate = 48000;
    bool looping = true;
};

// False on bad usage.
bool readOptions(Args args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        double number = 0;
        if (arg == "-o" && hasValue) {
            options.out = args[++i];
        } else if (arg == "--sound" && hasValue) {
            options.sound = args[++i];
        } else if (arg == "--tempo" && hasValue) {
            if (!parseNumber(args[++i], number) || !(number >= 20 && number <= 300)) return false;
            options.tempo = number;
        } else if (arg == "--seconds" && hasValue) {
            if (!parseNumber(args[++i], number) || !(number > 0 && number <= 600)) return false;
            options.seconds = number;
        } else if (arg == "--rate" && hasValue) {
            if (!parseNumber(args[++i], options.rate) || !(options.rate >= 8000 && options.rate <= 384000))
                return false;
        } else if (arg == "--no-loop") {
            options.looping = false;
        } else if (options.clip.empty() && (arg == "--default" || !arg.starts_with("-"))) {
            options.clip = arg;
        } else {
            return false;
        }
    }
    return !options.clip.empty() && !options.out.empty();
}

// The key and scale of the clip as the engines take them; none when the clip has none it can read.
std::optional<vl::SynthEngine::Harmony> harmonyOf(const vl::Clip& clip) {
    const auto scale = vl::MusicalScale::parse(clip.key.value_or(""), clip.scale.value_or(""));
    if (!scale) return std::nullopt;
    const auto intervals = vl::MusicalScale::intervals(scale->kind());
    return vl::SynthEngine::Harmony{scale->root(), {intervals.begin(), intervals.end()}, {}};
}

struct Played {
    std::int64_t sample;
    std::string text;
};

} // namespace

int clipPlayCommand(Args args) {
    Options options;
    if (!readOptions(args, options)) return 2;
    vl::Clip clip;
    std::optional<vl::Patch> sound;
    try {
        if (!loadClip(options.clip, clip)) return 1;
        if (!options.sound.empty()) {
            std::string bytes;
            if (!readFileBytes(options.sound, vl::Patch::maxFileBytes, bytes)) {
                std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(options.sound.size()),
                             options.sound.data());
                return 1;
            }
            sound = vl::Patch::decode(bytes);
        }
    } catch (const vl::ClipError& error) {
        std::puts(error.message().c_str());
        return 1;
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    }

    const double rate = options.rate;
    const double tempo = options.tempo.value_or(clip.tempo);
    const vl::ClipScheduler::Pattern pattern =
        vl::ClipScheduler::makePattern({{clip, 0}}, clip.beatsPerBar, 1);
    // By default one pass of the loop and half a second.
    const double passSeconds = double(pattern.lengthTicks) / double(vl::ClipScheduler::ticksPerBeat) *
                               6000.0 / double(vl::ClipScheduler::centiBPM(tempo));
    const std::int64_t total = std::llround(options.seconds.value_or(passSeconds + 0.5) * rate);
    const std::int64_t cycle = std::max<std::int64_t>(std::llround(0.025 * rate), 1);

    vl::EngineMixer mixer(8, 512, rate);
    vl::EngineControl control(mixer.parts());
    if (sound) {
        try {
            control.syncPart(0, [&](vl::SynthEngine& engine) { engine.load(*sound); });
        } catch (const vl::PatchError& error) {
            std::puts(error.what());
            return 1;
        }
    }
    const auto player = vl::ClipPlayer::create(control, false);
    std::optional<std::int64_t> end;
    const auto pump = [&] {
        control.queue().sync([&] {
            player->pump();
            if (const vl::ClipScheduler* scheduler = player->scheduler(); scheduler && scheduler->endSample())
                end = scheduler->endSample();
        });
    };
    control.queue().sync([&] { player->start(pattern, options.looping, harmonyOf(clip), tempo); });

    std::vector<float> left, right;
    left.reserve(std::size_t(total));
    right.reserve(std::size_t(total));
    for (std::int64_t done = 0; done < total; done += cycle) {
        const vl::StereoSamples piece = mixer.render(std::min(cycle, total - done));
        left.insert(left.end(), piece.left.begin(), piece.left.end());
        right.insert(right.end(), piece.right.begin(), piece.right.end());
        std::vector<Played> played;
        for (std::size_t part = 0; part < mixer.parts().size(); ++part) {
            for (const auto& event : mixer.parts()[part]->drainPlayedEvents()) {
                const bool on = event.kind == vl::SynthEngine::PlayedEvent::Kind::noteOn;
                std::string text = (on ? "on " : "off ") + std::to_string(event.note) + " @" +
                                   std::to_string(event.sampleTime);
                if (part != 0) text += " p" + std::to_string(part);
                played.push_back({event.sampleTime, std::move(text)});
            }
        }
        std::stable_sort(played.begin(), played.end(),
                         [](const Played& a, const Played& b) { return a.sample < b.sample; });
        for (const Played& note : played) std::puts(note.text.c_str());
        pump();
    }
    control.queue().sync([&] { player->stop(); });

    try {
        vl::WavWriter::writeStereo(left, right, std::llround(rate), std::filesystem::path(options.out));
    } catch (const std::filesystem::filesystem_error& error) {
        std::fprintf(stderr, "se-probe: %s\n", error.what());
        return 1;
    }
    if (!options.looping && end) std::printf("end @%lld\n", static_cast<long long>(*end));
    return 0;
}

} // namespace probe
