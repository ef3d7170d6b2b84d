/*
 * Builds the probe's Qt application under the application's organization and application names,
 * and a 48000 Hz null-output audio host whose rendering can be recorded to a file; a recording
 * that cannot start gives null.
 */
#include "ProbeHost.h"

#include "platform/audio/NullAudioOutput.h"

#include <cstdio>
#include <string>

namespace probe {

ProbeApplication::ProbeApplication() : application_(argc_, argv_) {
    QCoreApplication::setOrganizationName("Vellora");
    QCoreApplication::setApplicationName("Vellora");
}

std::unique_ptr<vl::AudioHost> nullOutputHost(std::string_view recordPath) {
    auto output = std::make_unique<vl::NullAudioOutput>(48000);
    try {
        // An empty path records nothing, and the host is built without a recording.
        if (!recordPath.empty()) output->recordTo(std::string(recordPath));
    } catch (const vl::AudioOutputError& error) {
        std::fprintf(stderr, "se-probe: %s\n", error.what());
        return nullptr;
    }
    vl::AudioHost::Options options;
    options.output = std::move(output);
    options.arguments = QStringList();
    return std::make_unique<vl::AudioHost>(std::move(options));
}

} // namespace probe
