// The host of the plug-in instruments and effects that the parts' sounds play: one slot per hosted
// node that carries a plug-in record. A slot's plug-in loads in the background, takes the node's
// saved state and knob values, is bound to the node in the part's engine and shows a status. Slots
// that a sound stops using are parked (three at most, the oldest evicted) so that going back to a
// recent sound takes its plug-in up again without loading it anew.
//
// Beside the slots it watches what it loaded: a plug-in that does not answer within 15 seconds
// fails, one whose renders fail 20 times in a row is marked crashed, latency changes reach the
// audio host, changes a plug-in makes to its own parameters reach the knobs that show them, and a
// new device rate reaches every loaded plug-in.
//
// State crosses between a plug-in and its record as binary property lists; the slot's `knownState`
// holds the last one that crossed either way, and only different bytes are written or reported.
// Parameters are listed with their group paths and found from a text a person or a lesson wrote.
//
// Threads: main thread only, the callbacks included. Plug-ins load on a background thread and
// their results come back to the main thread; the watch's timers run on the host's clock.
#pragma once

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/patch/Patch.h"
#include "app/pluginhost/PluginSystem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"
#include "platform/plugins/PluginDiscovery.h"

#include <QObject>
#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class PluginHost : public QObject {
    Q_OBJECT

public:
    // The answer time-out, the crash watch's period and the render failures in a row that crash.
    static constexpr std::chrono::seconds answerTimeout{15};
    static constexpr std::chrono::milliseconds crashWatchPeriod{500};
    static constexpr std::int64_t crashThreshold = 20;
    // Parked slots kept at most.
    static constexpr std::size_t parkedLimit = 3;
    // Removed from every state read out of a plug-in.
    static constexpr const char* diagnosticsKey = "VelloraProbeDiagnostics";

    // A plug-in in use: the part whose patch holds it and the node path of its hosted node.
    struct Key {
        int part = 0;     // 0..7
        std::string path; // node path in that part's patch
        auto operator<=>(const Key&) const = default;
    };

    // What a slot shows.
    struct Status {
        enum class Case {
            failed,  // loading failed or it cannot run; `text` says why
            loading, // instantiation has started
            ready,   // loaded, bound and playing
            missing, // not installed on this computer
            crashed, // stopped working after it was ready
        };
        Case kind = Case::loading;
        std::string text; // for failed
        bool operator==(const Status&) const = default;

        static Status failed(std::string text) { return {Case::failed, std::move(text)}; }
        static Status loading() { return {Case::loading, {}}; }
        static Status ready() { return {Case::ready, {}}; }
        static Status missing() { return {Case::missing, {}}; }
        static Status crashed() { return {Case::crashed, {}}; }
        // "ready", "loading", "missing", "crashed", or "failed: " and the text.
        std::string description() const;
    };

    // One wanted plug-in.
    struct Slot {
        Patch::Plugin plugin;                          // the record the slot was made for
        std::shared_ptr<HostedInstrument> instrument;  // the loaded plug-in; none until it loads
        std::shared_ptr<PluginUnit> unit;              // its parameters and state, with the instrument
        std::optional<Bytes> knownState;               // the state that last crossed either way
        std::optional<std::vector<float>> knownPrint;  // the unit's state fingerprint when knownState was read
        std::optional<Bytes> initialState;             // its state right after its first load
        std::uint64_t parameterToken = 0;              // the host's observer of its parameters; 0 none
        double latency = 0;                            // its latency in seconds when last read
        std::shared_ptr<QObject> view;                 // its view, once made (viewController)

        Slot() = default;
        explicit Slot(Patch::Plugin record) : plugin(std::move(record)) {}
        ~Slot() { stopObserving(unit); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        // Removes the host's observer from the unit given (which may be none).
        void stopObserving(const std::shared_ptr<PluginUnit>& unit);
    };

    // A parameter as a knob picker lists it.
    struct Parameter {
        std::uint64_t address = 0;
        std::string name;
        std::string path; // group names, outermost first, then its name, joined by " › "
        Patch::Plugin::Knob knob;
        bool operator==(const Parameter&) const = default;
    };

    // What the slots show, by key; statusesChanged when it changes.
    const std::map<Key, Status>& statuses() const { return statuses_; }
    // The active slots, at most one per key.
    std::map<Key, std::shared_ptr<Slot>> slots;
    // Slots that their sound no longer uses, with a loaded instrument; oldest first in parkOrder.
    std::map<Key, std::shared_ptr<Slot>> parked;
    std::vector<Key> parkOrder;

    // Attaches a loaded instrument to a node of a part's engine, or detaches the node's with none.
    std::function<void(int part, const std::string& path, std::shared_ptr<HostedInstrument>)> bind;
    // Loads a part's patch into its engine again.
    std::function<void(int part)> reload;
    // The part engines' sample rate.
    std::function<double()> sampleRate;
    // A part's patch.
    std::function<Patch(int part)> patchOfPart;
    // An instrument was detached that the part's previous graph may still render.
    std::function<void(int part)> released;
    // A plug-in moved one of its own parameters that a knob shows: the node path, the knob's key
    // and the value.
    std::function<void(int part, const std::string& path, const std::string& key, float value)>
        onParameterChange;
    // The total plug-in latency may have changed.
    std::function<void()> onLatencyChange;

    // Callbacks that do nothing: sampleRate answers 48000 and patchOfPart the default patch. Loads
    // from the system given (the machine's LV2 plug-ins unless told), timing on the clock.
    explicit PluginHost(std::shared_ptr<PluginSystem> system = std::make_shared<Lv2PluginSystem>(),
                        Clock& clock = Clock::current());
    ~PluginHost() override;
    // Loads from now on come from another system (tests and tools).
    void setSystem(std::shared_ptr<PluginSystem> system) { system_ = std::move(system); }

    // The installed instrument and effect plug-ins, each list in display order (by maker, then by
    // name, ignoring case). Every call looks at the search path afresh.
    static std::vector<PluginComponent> installedInstruments() { return PluginDiscovery::installedInstruments(); }
    static std::vector<PluginComponent> installedEffects() { return PluginDiscovery::installedEffects(); }

    // ---- Slots ---------------------------------------------------------------------------------

    // Brings a part's slots in line with its patch: keeps the slots whose component codes are
    // unchanged (giving them the record's state and undriven knob values), parks or drops the
    // others, unparks or starts loading the new ones, in path order. Returns before any load ends.
    void sync(const Patch& patch, int part);
    // Throws away what the host has for the key and loads the record afresh (a user's "try again").
    void reloadPlugin(int part, const std::string& path, const Patch::Plugin& record);
    // The key's status, or none.
    std::optional<Status> status(int part, const std::string& path) const;
    // The active slot's instrument, or none.
    std::shared_ptr<HostedInstrument> instrument(int part, const std::string& path) const;
    // The loaded instruments of a part's active slots by node path (empty when none).
    std::map<std::string, std::shared_ptr<HostedInstrument>> latencies(int part) const;
    std::map<std::string, std::shared_ptr<HostedInstrument>> loadedInstruments(int part) const {
        return latencies(part);
    }
    // The view of the key's loaded plug-in: the one its slot keeps, else the one `make` makes for the
    // slot, which the slot then keeps. None without a loaded plug-in, or when `make` makes none (the
    // next call asks again).
    using ViewMaker = std::function<std::shared_ptr<QObject>(const Slot&)>;
    std::shared_ptr<QObject> viewController(int part, const std::string& path, const ViewMaker& make);

    // ---- Parameters and state ------------------------------------------------------------------

    // The writable parameters (minimum below maximum) of the loaded plug-in, in tree order.
    std::vector<Parameter> parameters(int part, const std::string& path) const;
    // The parameter a text names: by name or path, by path written with "/", by the plug-in's own
    // identifier, by the last piece of a name split at ":"; the first found in list order.
    std::optional<Parameter> findParameter(int part, const std::string& path, const std::string& query) const;
    // The knob that shows a parameter.
    static Patch::Plugin::Knob knobForParameter(const PluginParameterInfo& parameter, float value);
    // The plug-in's state when it differs from the state that last crossed; it then is that state.
    std::optional<Bytes> changedState(int part, const std::string& path);
    // Gives the plug-in a state and answers every parameter's value afterwards by knob key; empty
    // when it is not loaded or the data does not read.
    std::map<std::string, float> fullState(const std::optional<Bytes>& data, int part, const std::string& path);
    // The same, telling a refusal apart: none when the plug-in is not loaded, the data does not read
    // or the plug-in refuses the state (which then does not become the known state).
    std::optional<std::map<std::string, float>> applyState(const std::optional<Bytes>& data, int part,
                                                           const std::string& path);
    // The state the plug-in had right after its slot's first load.
    std::optional<Bytes> initialState(int part, const std::string& path) const;
    // The unit's state without the diagnostics entry, as property-list data; none when it gives none.
    static std::optional<Bytes> stripDiagnostics(const PluginUnit& unit);

    // ---- The watch -----------------------------------------------------------------------------

    // Sets every loaded instrument, parked or in use, to the rate sampleRate answers and binds those
    // in use again; one that refuses fails with "It can't play at N Hz." and stays unbound.
    void setSampleRate();
    // Whether the crash watch runs.
    bool isWatching() const { return crashWatch_.isRunning(); }

Q_SIGNALS:
    void statusesChanged();

private:
    void setStatus(const Key& key, const Status& status);
    void removeStatus(const Key& key);
    void park(std::shared_ptr<Slot> slot, const Key& key);
    void load(const Key& key, const Patch::Plugin& record);
    void didLoad(PluginSystem::Loaded loaded, const Key& key, const std::shared_ptr<Slot>& slot);
    void fail(const std::string& reason, const Key& key, const std::shared_ptr<Slot>& slot);
    void restoreState(const std::optional<Bytes>& data, Slot& slot);
    void applyKnobs(const Patch::Plugin& record, Slot& slot, const std::vector<std::string>& skipped);
    void observeInstrument(const std::shared_ptr<Slot>& slot, const Key& key);
    void parameterChanged(const Key& key, std::uint64_t address, float value);
    void markCrashed(const Key& key, const Slot& slot);
    void startCrashWatch();
    void checkLoaded(bool& anyLoaded);
    bool isActive(const Key& key, const Slot* slot) const;
    bool isListed(const Patch::Plugin& record) const;
    const Slot* loadedSlot(int part, const std::string& path) const;

    std::shared_ptr<PluginSystem> system_;
    Clock& clock_;
    std::map<Key, Status> statuses_;
    Task crashWatch_;
};

} // namespace vl
