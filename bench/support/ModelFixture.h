// The editing model as the application makes it, for the benchmarks of the model and of what sits on
// it: an audio host on the null output that is never started (its part engines take a new sound only
// when the benchmark renders them), a library on a temporary folder whose autosave never comes (its
// clock is manual), and the model over both, so that no autosave or apply falls inside the timing.
#pragma once

#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "synthengine.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

namespace vlbench {

// An audio host on the null output at 48 kHz, without launch arguments, with its user defaults in
// `settings`; a busy engine answers at once rather than waiting.
inline vl::AudioHost::Options nullHostOptions(QSettings& settings) {
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    options.settings = &settings;
    options.busyWait = [](std::chrono::microseconds) {};
    return options;
}

struct ModelFixture {
    explicit ModelFixture(vl::Patch sound)
        : hostSettings(folder.filePath("settings.ini"), QSettings::IniFormat),
          host(nullHostOptions(hostSettings)),
          library(std::filesystem::path(folder.filePath("library").toStdString()), settings,
                  std::chrono::milliseconds(500), clock, lifecycle),
          model(host, std::move(sound), &library, clock, lifecycle) {}

    // One buffer of the selected part, as the audio thread would render it: the engine takes the
    // newest sound and hands back the one before.
    void render() {
        std::array<float, 64> left{}, right{};
        se_engine_render(host.engine()->handle(), left.data(), right.data(), 64);
    }

    QTemporaryDir folder;
    QSettings hostSettings;
    vl::MemorySettings settings;
    vl::ManualClock clock;
    vl::AppLifecycle lifecycle;
    vl::AudioHost host;
    vl::PatchStore library;
    vl::SynthModel model;
};

} // namespace vlbench
