// What the commands that run the application's objects share: the Qt application of the probe's run
// (named as the application, so that its settings and log categories are the application's) and an
// audio host on the null output, made as the application makes one.
#pragma once

#include "app/audio/AudioHost.h"

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string_view>

namespace probe {

class ProbeApplication {
public:
    ProbeApplication();

private:
    int argc_ = 1;
    char name_[9] = "se-probe";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication application_;
};

// The longest a sound's plug-ins may take to load in a probe's run (the host itself gives up at 15 s).
inline constexpr auto pluginLoadPatience = std::chrono::seconds(20);

// An audio host on a null output at 48 kHz, not started, recording what it renders into the WAV file
// when a path is given. Null, having said why on standard error, when that file cannot be written.
std::unique_ptr<vl::AudioHost> nullOutputHost(std::string_view recordPath = {});

} // namespace probe
