// An LV2 plug-in, instrument or effect, playing inside the engine's graph through lilv: the
// HostedInstrument that plug-in hosting binds to hosted nodes.
//
// The host offers the plug-in: URID map and unmap, options (block lengths 1 to 512, the sample
// rate, the atom buffer size), bounded block lengths, a worker (a thread of its own with lock-free
// rings), state paths, a log, and loading its default state. A plug-in that requires anything else
// is refused with "It needs a feature this host doesn't offer: URI".
//
// On the audio thread each render:
// - turns the engine's events into MIDI on the plug-in's first MIDI input (channel 1; note on with
//   the velocity 0..1 as 1..127, note off, and for all-notes-off the controllers 64 and 123, for
//   all-sound-off 64, 120 and 123), and the transport into a time:Position at the start of the
//   block when it changed (moved, started, stopped, a new tempo or metre);
// - feeds an effect its input: left and right into its first two audio inputs, (L + R) / 2 into a
//   single one; every other input (and an instrument's) gets silence;
// - takes the first two audio outputs as left and right (a single output plays on both);
// - counts an output that is not finite as a failure: an instrument then gives silence, an effect
//   passes its input through; the next render tries again.
// Parameters are the plug-in's control ports, their address the port index; inputs whose minimum is
// below their maximum are writable. They are grouped by their port groups (pg:group, by name, a
// group standing where its first port stands); scale points name their values, lv2:toggled makes
// the Boolean unit, units:unit the unit (seconds, milliseconds, hertz, decibels, percent, semitones,
// cents and BPM by code, any other as a custom unit named by its symbol). Its latency is
// what its lv2:reportsLatency port says after a run. A plug-in's library, once loaded, stays loaded for the
// life of the process.
//
// Threads: instantiate, setSampleRate, the state and the controls on any thread but the audio
// thread; render and setParameters on the audio thread, which never locks, allocates or waits here.
// Changing the state or the rate never overlaps a render: meanwhile renders skip the plug-in
// (silence, or the effect's input passed through) instead of waiting.
#pragma once

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/patch/Patch.h"
#include "platform/plugins/PluginDiscovery.h"
#include "platform/plugins/PluginLoadError.h"
#include "platform/plugins/PluginState.h"
#include "platform/plugins/PluginUnit.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct LilvPluginImpl LilvPlugin;

namespace vl {

class Lv2Instrument final : public HostedInstrument, public PluginUnit {
public:
    // The most frames one render hands the plug-in; the plug-in is told so.
    static constexpr std::uint32_t maximumFrames = 512;

    // A control port of the plug-in: a parameter (an input) or a reading (an output).
    struct Control {
        std::uint32_t index = 0; // the port index: the parameter's address
        std::string symbol;
        std::string name;
        float minimum = 0;
        float maximum = 1;
        float defaultValue = 0;
        bool output = false;
        bool toggled = false;
        bool integer = false;
        bool logarithmic = false;
        std::vector<std::pair<float, std::string>> scalePoints; // named values, by value
        std::string group;                                      // its port group's name; empty for none
        std::uint32_t unit = PluginParameterInfo::genericUnit;
        std::optional<std::string> unitName; // a custom unit's symbol
    };

    // Loads a plug-in at a rate: instantiates it, loads its default state, activates it and runs it
    // once for a frame of silence so that it reports its latency. Throws PluginLoadError.
    static std::shared_ptr<Lv2Instrument> instantiate(const PluginComponent& component, double rate);
    // The plug-in that a record names, with the record's saved state (ignored when it is not a
    // state of that plug-in or does not read) and its knob values. Throws PluginLoadError:
    // notInstalled ("Plugin not installed: NAME by MAKER") when no installed plug-in has its codes.
    static std::shared_ptr<Lv2Instrument> load(const Patch::Plugin& record, double rate);

    // Not on the audio thread, and only once no engine renders the instrument.
    ~Lv2Instrument() override;
    Lv2Instrument(const Lv2Instrument&) = delete;
    Lv2Instrument& operator=(const Lv2Instrument&) = delete;

    // Instruments between a successful instantiate and their end.
    static int liveCount();

    const PluginComponent& component() const { return component_; }
    bool isEffect() const { return component_.isEffect(); }

    double sampleRate() const override;
    // Instantiates the plug-in anew at the rate and gives it the current state; false, with the
    // plug-in left as it was, when it refuses that rate. The same rate changes nothing.
    bool setSampleRate(double rate) override;
    // The reported latency in seconds (0 without a latency port).
    double latency() const override;

    Stats stats() const override;
    void resetStats() override;

    // ---- Parameters ------------------------------------------------------------------------------

    // The control ports, in port order.
    const std::vector<Control>& controls() const { return controls_; }
    // The value of a control port, input or output; none for another address.
    std::optional<float> controlValue(std::uint64_t address) const;
    // Sets a control input, limited to its range; the plug-in takes it at its next render. False
    // when the address names no control input.
    bool setControl(std::uint64_t address, float value);

    // ---- The plug-in's unit: its parameter tree and observers, its document state ---------------

    const std::vector<PluginParameterNode>* parameterTree() const override {
        return tree_.empty() ? nullptr : &tree_;
    }
    std::optional<float> parameterValue(std::uint64_t address) const override { return controlValue(address); }
    // setControl, then every observer but the originator hears of the value the plug-in takes.
    void setParameterValue(std::uint64_t address, float value, std::uint64_t originator) override;
    std::uint64_t addParameterObserver(std::function<void(std::uint64_t, float)> observer) override;
    void removeParameterObserver(std::uint64_t token) override;
    std::optional<PropertyListDictionary> fullStateForDocument() const override { return fullState(); }
    bool setFullStateForDocument(const PropertyListDictionary& state) override { return setFullState(state); }
    // The control inputs' values, for a plug-in without LV2's state interface (whose state then is
    // those values alone); none for one with it, whose own state only a save shows.
    std::optional<std::vector<float>> stateFingerprint() const override;

    // ---- State -------------------------------------------------------------------------------

    // The plug-in's state as a dictionary ("uri" and "lv2"); none when lilv cannot write it.
    std::optional<PropertyListDictionary> fullState() const override;
    // Restores a state; false, changing nothing, for the state of another plug-in or one that
    // does not read.
    bool setFullState(const PropertyListDictionary& dictionary);
    // The same through the binary property list that a record keeps.
    std::optional<Bytes> stateData() const { return vl::stateData(fullState()); }
    bool restoreStateData(const std::optional<Bytes>& data);

    // Waits until the plug-in's worker has done the work scheduled so far (its results reach the
    // plug-in at the next render); at most `timeout`. True when there was none or it is done.
    bool waitForWork(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // ---- The audio thread ----------------------------------------------------------------------

    void render(std::span<const se_host_event> events, const se_host_transport& transport, float* left,
                float* right, std::uint32_t frames) noexcept override;
    void setParameters(std::span<const se_host_param_change> changes, std::uint32_t rampFrames) noexcept override;

private:
    struct Ports;
    struct Instance;
    struct RenderState;

    Lv2Instrument(PluginComponent component, const LilvPlugin* plugin, std::unique_ptr<Ports> ports);

    std::unique_ptr<Instance> makeInstance(double rate); // world lock held
    // One render of at most maximumFrames through the gate, counted.
    void renderPiece(std::span<const se_host_event> events, std::uint32_t base, const se_host_transport& transport,
                     float* left, float* right, std::uint32_t frames) noexcept;
    // Runs the plug-in once (the caller keeps everything else away); false when its output was not finite.
    bool runPlugin(std::span<const se_host_event> events, std::uint32_t base, const se_host_transport& transport,
                   float* left, float* right, std::uint32_t frames) noexcept;
    // Runs a fresh instance for a frame of silence, so that it reports its latency.
    void prime() noexcept;
    std::optional<PropertyListDictionary> saveLocked() const;          // changeMutex_ held
    // Restores a state into an instance; a live one is held away from renders meanwhile.
    bool restoreLocked(const std::string& turtle, Instance& instance, bool live); // changeMutex_ held
    static void restorePortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                                 std::uint32_t type);
    void holdRenders();                                                 // changeMutex_ held
    void releaseRenders();

    const PluginComponent component_;
    const LilvPlugin* const plugin_; // in the world, which lives for the process
    std::unique_ptr<Ports> ports_;
    std::vector<Control> controls_;
    std::vector<PluginParameterNode> tree_;
    mutable std::mutex observersMutex_;
    std::map<std::uint64_t, std::function<void(std::uint64_t, float)>> observers_;
    std::uint64_t lastObserver_ = 0;
    std::unique_ptr<RenderState> renderState_;

    // Serialises state changes, rate changes and state saves (never the audio thread).
    mutable std::mutex changeMutex_;
    // 0 free, 1 a render runs the plug-in, 2 a change holds it.
    std::atomic<int> gate_{0};
    std::unique_ptr<Instance> instance_; // replaced only while the gate is held by a change
    std::atomic<double> rate_{0};
    bool hasStateInterface_ = true; // until the first instance says otherwise
};

} // namespace vl
