// A keystroke in the assistant's server address: the endpoint parsed again, the problem worked out and
// the readiness refreshed, with no network (wanted: under 50 µs); the settings file is written once
// typing pauses, and that write is measured on its own.
// Over the application's settings file (in a folder of the benchmark's own) and over memory settings,
// with the key store in memory; the address alternates between two texts a key apart, so that every
// keystroke changes it, and the readiness changes with every other one.
#include "app/assistant/AISettings.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/StoredSettings.h"
#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

void runAddressKeystrokes(benchmark::State& state, vl::Settings& settings) {
    vl::AISettings ai(settings, std::make_shared<vl::InMemorySecretStore>());
    while (ai.keyBusy()) QCoreApplication::processEvents();
    ai.setEndpointModel("qwen2.5-7b-instruct");
    // A full address, and the same with its last key deleted: the second has no model path but is
    // still an endpoint; "http:" is not, so every other step flips the readiness.
    const QString texts[] = {QStringLiteral("http://192.168.1.20:1234/v1"), QStringLiteral("http:")};
    std::size_t step = 0;
    for (auto _ : state) {
        ai.setEndpointURL(texts[step++ & 1]);
        benchmark::DoNotOptimize(ai.endpoint());
        benchmark::DoNotOptimize(ai.problem());
        benchmark::DoNotOptimize(ai.readiness().isReady());
    }
}

void BM_AddressKeystrokeStored(benchmark::State& state) {
    vl::StoredSettings settings(vl::LaunchArguments({}));
    runAddressKeystrokes(state, settings);
}
BENCHMARK(BM_AddressKeystrokeStored)->Unit(benchmark::kMicrosecond);

void BM_AddressKeystrokeMemory(benchmark::State& state) {
    vl::MemorySettings settings;
    runAddressKeystrokes(state, settings);
}
BENCHMARK(BM_AddressKeystrokeMemory)->Unit(benchmark::kMicrosecond);

// What the pause then costs once: the address written to the settings file.
void BM_AddressStoredAfterPause(benchmark::State& state) {
    vl::StoredSettings settings(vl::LaunchArguments({}));
    vl::AISettings ai(settings, std::make_shared<vl::InMemorySecretStore>());
    while (ai.keyBusy()) QCoreApplication::processEvents();
    const QString texts[] = {QStringLiteral("http://192.168.1.20:1234/v1"), QStringLiteral("http:")};
    std::size_t step = 0;
    for (auto _ : state) {
        ai.setEndpointURL(texts[step++ & 1]);
        ai.storeNow();
    }
}
BENCHMARK(BM_AddressStoredAfterPause)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The settings file goes to a folder of the benchmark's own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
