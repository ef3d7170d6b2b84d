// What the plug-in tests share: the search path with the probe plug-ins built by the tests in front
// of the machine's own, the record the probe plug-ins log into, and short ways to load and play.
#pragma once

#include "platform/plugins/Lv2Instrument.h"
#include "platform/plugins/Lv2World.h"
#include "platform/plugins/PluginDiscovery.h"
#include "probe/ProbeLog.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl::fixtures {

// The probe plug-ins' URIs.
inline const std::string probeSynth = "urn:vellora:probe:synth";
inline const std::string probeEffect = "urn:vellora:probe:effect";
inline const std::string probeMono = "urn:vellora:probe:mono";
inline const std::string probeNeedy = "urn:vellora:probe:needy";
inline const std::string probeDrone = "urn:vellora:probe:drone";
inline const std::string probeMeter = "urn:vellora:probe:meter";

// LV2_PATH: the probe bundle's folder, then lilv's default folders (the packaged plug-ins).
inline std::string testSearchPath() {
    return std::string(PROBE_LV2_DIR) + ":" + std::string(Lv2World::defaultSearchPath);
}

inline void useTestSearchPath() {
    ::setenv("LV2_PATH", testSearchPath().c_str(), 1);
}

// The probe plug-ins' log: their library opened once more (the same object lilv loaded).
inline ProbeLog& probeLog() {
    static ProbeLog* const log = [] {
        void* const library = ::dlopen(PROBE_LIBRARY, RTLD_NOW);
        if (library == nullptr) throw std::runtime_error(std::string("the probe plug-ins do not open: ") + ::dlerror());
        using Get = ProbeLog* (*)();
        const auto get = reinterpret_cast<Get>(::dlsym(library, "vellora_probe_log"));
        if (get == nullptr) throw std::runtime_error("the probe plug-ins have no log");
        return get();
    }();
    return *log;
}

inline void clearProbeLog() {
    std::memset(&probeLog(), 0, sizeof(ProbeLog));
}

// An installed plug-in by URI; the test fails when it is not installed.
inline PluginComponent installed(const std::string& uri) {
    useTestSearchPath();
    const std::optional<PluginComponent> component = PluginDiscovery::findURI(uri);
    if (!component)
        throw std::runtime_error(uri + " is not installed: scripts/setup installs the packaged plug-ins, and the "
                                       "probe plug-ins are built with the tests into " PROBE_LV2_DIR);
    return *component;
}

inline std::shared_ptr<Lv2Instrument> loaded(const std::string& uri, double rate = 48000) {
    return Lv2Instrument::instantiate(installed(uri), rate);
}

// A transport at rest.
inline se_host_transport stoppedTransport() {
    return se_host_transport{0, 0, 0, 0, 4, 0, 0};
}

inline se_host_event noteOn(std::uint8_t note, float velocity, std::uint32_t offset = 0) {
    return se_host_event{offset, 1, note, velocity};
}
inline se_host_event noteOff(std::uint8_t note, std::uint32_t offset = 0) {
    return se_host_event{offset, 2, note, 0};
}
inline se_host_event allOff(std::uint8_t kind, std::uint32_t offset = 0) {
    return se_host_event{offset, kind, 0, 0};
}

// One render of `frames` frames of an instrument (buffers zeroed first) or of an effect (buffers
// holding the input given), through the C function that the engine calls.
struct Block {
    std::vector<float> left, right;
};
inline Block renderBlock(Lv2Instrument& instrument, std::uint32_t frames, std::vector<se_host_event> events = {},
                         se_host_transport transport = stoppedTransport(), std::vector<float> inLeft = {},
                         std::vector<float> inRight = {}) {
    Block block{inLeft.empty() ? std::vector<float>(frames) : inLeft,
                inRight.empty() ? std::vector<float>(frames) : inRight};
    HostedInstrument::renderCallback(instrument.renderState(), events.data(), std::uint32_t(events.size()), &transport,
                                     block.left.data(), block.right.data(), frames);
    return block;
}

} // namespace vl::fixtures
