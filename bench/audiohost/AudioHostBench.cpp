// The CPU time of the output's render callback for one 128-frame device buffer, with the default
// sound in all eight parts, loaded through the audio host as the application does, each part
// holding `range(0)` notes; and the same with a narration line playing on top, which should cost
// next to nothing beside the parts.

#include "SynthEngine/patch/Patch.h"
#include "app/audio/AudioHost.h"
#include "app/audio/MixerCallback.h"
#include "app/audio/PcmBuffer.h"
#include "app/audio/PlayerVoice.h"
#include "bench/support/CoreBenchMain.h"
#include "platform/audio/NullAudioOutput.h"

#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// An audio host on a null output that is never started (the benchmark's thread renders), with the
// default sound in every part, each part holding `notes` notes.
struct EightParts {
    explicit EightParts(int notes) : settings(folder.filePath("settings.ini"), QSettings::IniFormat) {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        options.settings = &settings;
        host = std::make_unique<vl::AudioHost>(std::move(options));
        for (int part = 0; part < vl::AudioHost::partCount; ++part) {
            host->load(vl::Patch::defaultPatch(), part);
            // Straight to the engines: the host's noteOn would start the output, which would render too.
            host->control().syncPart(part, [part, notes](vl::SynthEngine& engine) {
                for (int note = 0; note < notes; ++note)
                    engine.noteOn(std::uint8_t(48 + 3 * part + 7 * note), 0.7f);
            });
        }
    }

    QTemporaryDir folder;
    QSettings settings;
    std::unique_ptr<vl::AudioHost> host;
};

// A narration line of a minute (a mono tone at 48 kHz) on a narrator of its own, handed over again
// outside the timing whenever it has played out.
struct Narration {
    Narration() {
        line.sampleRate = 48000;
        line.channels.emplace_back(std::size_t(60 * 48000));
        for (std::size_t i = 0; i < line.channels[0].size(); ++i)
            line.channels[0][i] = 0.3f * float(std::sin(2 * std::numbers::pi * 220 * double(i) / 48000));
        start();
    }
    void start() {
        sound = std::make_shared<vl::PlayerVoice::Sound>(line);
        narrator.play(sound);
    }
    // After a render: starts the line again when it has ended.
    void keepPlaying(benchmark::State& state) {
        if (!sound->ended()) return;
        state.PauseTiming();
        start();
        state.ResumeTiming();
    }

    vl::PcmBuffer line;
    vl::PlayerVoice narrator;
    std::shared_ptr<vl::PlayerVoice::Sound> sound;
};

// One device buffer of 128 frames, rendered by a callback as the output would call it.
struct DeviceBuffer {
    void render(vl::MixerCallback& callback) {
        vl::MixerCallback::render(&callback, left.data(), right.data(), 128, hostTime++);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    std::vector<float> left = std::vector<float>(128), right = std::vector<float>(128);
    std::uint64_t hostTime = 1;
};

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * 128);
    // How many times faster than the device needs it: seconds of sound at 48 kHz per second of CPU.
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * 128 / 48000, benchmark::Counter::kIsRate);
}

void BM_RenderCallbackEightParts(benchmark::State& state) {
    EightParts parts(int(state.range(0)));
    vl::MixerCallback callback(parts.host->mixer());
    DeviceBuffer buffer;
    for (auto _ : state) buffer.render(callback);
    setCounters(state);
}
BENCHMARK(BM_RenderCallbackEightParts)->Arg(0)->Arg(1)->Arg(4)->ArgName("notes_per_part");

// The same, with the narration line playing on the narrator; when it has played out, it is handed
// over again outside the timing.
void BM_RenderCallbackEightPartsWithNarration(benchmark::State& state) {
    EightParts parts(int(state.range(0)));
    Narration narration;
    vl::MixerCallback callback(parts.host->mixer(), {&narration.narrator, nullptr});
    DeviceBuffer buffer;
    for (auto _ : state) {
        buffer.render(callback);
        narration.keepPlaying(state);
    }
    setCounters(state);
}
BENCHMARK(BM_RenderCallbackEightPartsWithNarration)->Arg(0)->Arg(1)->Arg(4)->ArgName("notes_per_part");

// Both callbacks in turn over the same parts, each buffer timed on its own, so that a machine whose
// load changes weighs on both alike: the counter `with_over_without` is the cost of a callback with
// the narration line playing over the cost of one without.
void BM_NarrationCostInTurn(benchmark::State& state) {
    EightParts parts(int(state.range(0)));
    Narration narration;
    vl::MixerCallback without(parts.host->mixer());
    vl::MixerCallback with(parts.host->mixer(), {&narration.narrator, nullptr});
    DeviceBuffer buffer;
    std::chrono::steady_clock::duration withoutTime{}, withTime{};
    const auto timed = [&](vl::MixerCallback& callback) {
        const auto start = std::chrono::steady_clock::now();
        buffer.render(callback);
        return std::chrono::steady_clock::now() - start;
    };
    bool withFirst = false; // the order changes every time, so that neither gains by going second
    for (auto _ : state) {
        if (withFirst) {
            withTime += timed(with);
            withoutTime += timed(without);
        } else {
            withoutTime += timed(without);
            withTime += timed(with);
        }
        withFirst = !withFirst;
        narration.keepPlaying(state);
    }
    state.counters["with_over_without"] =
        double(withTime.count()) / double(std::max<std::int64_t>(withoutTime.count(), 1));
}
BENCHMARK(BM_NarrationCostInTurn)->Arg(0)->Arg(1)->Arg(4)->ArgName("notes_per_part");

} // namespace

int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
