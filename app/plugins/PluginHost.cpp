/*
 * Keeps the slots map in line with the part engines, which it reaches only through the callbacks;
 * the constructor sets these to do nothing until the audio host replaces them. sync drops the
 * slots of a part whose hosted nodes are gone, install fills a slot and binds it, and
 * setSampleRate binds each loaded slot again or fails it. A failure text lives in failures by key
 * and is cleared when its slot is dropped or installed.
 */
#include "app/plugins/PluginHost.h"

#include <cmath>
#include <set>
#include <utility>

namespace vl {

PluginHost::PluginHost()
    : bind([](int, const std::string&, std::shared_ptr<HostedInstrument>) {}), reload([](int) {}),
      sampleRate([] { return 48000.0; }), patchOfPart([](int) { return Patch::defaultPatch(); }),
      released([](int) {}), onParameterChange([](int, const std::string&, const std::string&, float) {}),
      onLatencyChange([] {}) {}

void PluginHost::sync(const Patch& patch, int part) {
    // Only slots of this part whose path is no longer a hosted node are dropped; other parts'
    // slots are left alone.
    std::set<std::string, std::less<>> hosted;
    for (const auto& [path, node] : patch.hostedNodes()) hosted.insert(path);
    bool detached = false;
    for (auto slot = slots.begin(); slot != slots.end();) {
        if (slot->first.part != part || hosted.contains(slot->first.path)) {
            ++slot;
            continue;
        }
        const Key key = slot->first;
        // Read before the erase, since only a loaded slot was bound and needs its node detached.
        const bool wasLoaded = slot->second.instrument != nullptr;
        slot = slots.erase(slot);
        failures.erase(key);
        if (wasLoaded) {
            bind(key.part, key.path, nullptr);
            detached = true;
        }
    }
    // Called once after all the detaches, and only when at least one loaded instrument went;
    // dropping two loaded slots still gives one call.
    if (detached) released(part);
}

void PluginHost::setSampleRate() {
    const double rate = sampleRate();
    for (auto& [key, slot] : slots) {
        if (!slot.instrument) continue;
        if (slot.instrument->setSampleRate(rate)) {
            bind(key.part, key.path, slot.instrument);
        } else {
            // The rate is rounded for the text, so 44100.4 gives "It can't play at 44100 Hz.".
            failures[key] = "It can't play at " + std::to_string(std::llround(rate)) + " Hz.";
            // The slot stays in the map without an instrument, so loadedInstruments skips it and
            // the failure text says why.
            slot.instrument.reset();
            slot.parameters.reset();
        }
    }
}

std::map<std::string, std::shared_ptr<HostedInstrument>> PluginHost::loadedInstruments(int part) const {
    std::map<std::string, std::shared_ptr<HostedInstrument>> loaded;
    for (const auto& [key, slot] : slots)
        if (key.part == part && slot.instrument) loaded.emplace(key.path, slot.instrument);
    return loaded;
}

void PluginHost::install(const Key& key, Slot slot) {
    failures.erase(key);
    // Copied before the slot is moved into the map, so bind does not read the moved-from slot.
    const std::shared_ptr<HostedInstrument> instrument = slot.instrument;
    slots[key] = std::move(slot);
    bind(key.part, key.path, instrument);
    // The engine gives a bound instrument to the graphs it loads from now on.
    reload(key.part);
    onLatencyChange();
}

} // namespace vl
