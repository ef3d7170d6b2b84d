// The CPU time of the output's render callback for one 128-frame device buffer, with the default
// sound in all eight parts, loaded through the audio host as the application does, each part
// holding `range(0)` notes.

#include "SynthEngine/patch/Patch.h"
#include "app/audio/AudioHost.h"
#include "app/audio/MixerCallback.h"
#include "platform/audio/NullAudioOutput.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

void BM_RenderCallbackEightParts(benchmark::State& state) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000); // never started: this thread renders
    options.arguments = QStringList();
    options.settings = &settings;
    vl::AudioHost host(std::move(options));
    for (int part = 0; part < vl::AudioHost::partCount; ++part) {
        host.load(vl::Patch::defaultPatch(), part);
        // Straight to the engines: the host's noteOn would start the output, which would render too.
        const auto notes = int(state.range(0));
        host.control().syncPart(part, [part, notes](vl::SynthEngine& engine) {
            for (int note = 0; note < notes; ++note)
                engine.noteOn(std::uint8_t(48 + 3 * part + 7 * note), 0.7f);
        });
    }

    vl::MixerCallback callback(host.mixer());
    std::vector<float> left(128), right(128);
    std::uint64_t hostTime = 1;
    for (auto _ : state) {
        vl::MixerCallback::render(&callback, left.data(), right.data(), 128, hostTime++);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 128);
    // How many times faster than the device needs it: seconds of sound at 48 kHz per second of CPU.
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * 128 / 48000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderCallbackEightParts)->Arg(0)->Arg(1)->Arg(4)->ArgName("notes_per_part");

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
