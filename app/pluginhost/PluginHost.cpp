/*
 * Keeps one slot per hosted plug-in node of each part's patch, keyed by part and path, with a
 * status for each. sync compares a patch with the slots: slots whose path left or whose component
 * changed are unbound and, when loaded, parked for reuse; each wanted node is then updated in
 * place, revived from the parked slots, or loaded afresh on the pool. A load answers on the main
 * thread through didLoad or fail, counted only while its slot is still the active one for the key,
 * and a timed task marks it failed if no answer came in time. While anything is loaded, a periodic
 * watch rereads latencies and marks crashes, and a parameter observer turns the plug-in's own knob
 * moves into onParameterChange calls.
 */
#include "app/pluginhost/PluginHost.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/plugins/PluginLoadError.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace vl {

namespace {

// Only type, subtype and manufacturer count; a record with other state, knobs or name is still the
// same component, so its slot is kept.
bool sameComponent(const Patch::Plugin& a, const Patch::Plugin& b) {
    return a.type == b.type && a.subtype == b.subtype && a.manufacturer == b.manufacturer;
}

// A NaN on either side counts as different.
bool differs(float a, float b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

// The record of the hosted node at a path of a patch; none without the node or its record.
std::optional<Patch::Plugin> recordAt(const Patch& patch, const std::string& path) {
    // The first node with the path decides; a node there without a record also gives none.
    for (auto& [nodePath, node] : patch.hostedNodes())
        if (nodePath == path) return node.plugin();
    return std::nullopt;
}


// Joins group names and the parameter name into a parameter's path; findParameter turns each "/"
// of a query into it, so "Filter/Cutoff" can match.
constexpr const char* pathSeparator = " \u203A ";

} // namespace

// Only a failure carries text, for example "failed: It is no longer installed."; every other kind
// is a single word.
std::string PluginHost::Status::description() const {
    switch (kind) {
    case Case::failed: return "failed: " + text;
    case Case::loading: return "loading";
    case Case::ready: return "ready";
    case Case::missing: return "missing";
    case Case::crashed: return "crashed";
    }
    return {};
}

void PluginHost::Slot::stopObserving(const std::shared_ptr<PluginUnit>& from) {
    // Token 0 means no observer; the token is cleared even when the unit is null, so a second call
    // does nothing.
    if (parameterToken != 0 && from) from->removeParameterObserver(parameterToken);
    parameterToken = 0;
}

// Each callback starts as a default that changes nothing, with 48000 Hz as the rate and the
// default patch for every part, so the host works before its owner replaces them.
PluginHost::PluginHost(std::shared_ptr<PluginSystem> system, Clock& clock)
    : bind([](int, const std::string&, std::shared_ptr<HostedInstrument>) {}), reload([](int) {}),
      sampleRate([] { return 48000.0; }), patchOfPart([](int) { return Patch::defaultPatch(); }),
      released([](int) {}), onParameterChange([](int, const std::string&, const std::string&, float) {}),
      onLatencyChange([] {}), system_(std::move(system)), clock_(clock) {}

PluginHost::~PluginHost() {
    crashWatch_.cancel();
}

// ---- Statuses -----------------------------------------------------------------------------------

void PluginHost::setStatus(const Key& key, const Status& status) {
    // try_emplace inserts only a new key; storing a status equal to the current one emits nothing,
    // so listeners hear only real changes.
    const auto [at, added] = statuses_.try_emplace(key, status);
    if (!added) {
        if (at->second == status) return;
        at->second = status;
    }
    Q_EMIT statusesChanged();
}

void PluginHost::removeStatus(const Key& key) {
    if (statuses_.erase(key) > 0) Q_EMIT statusesChanged();
}

std::optional<PluginHost::Status> PluginHost::status(int part, const std::string& path) const {
    const auto found = statuses_.find({part, path});
    return found != statuses_.end() ? std::optional(found->second) : std::nullopt;
}

std::shared_ptr<HostedInstrument> PluginHost::instrument(int part, const std::string& path) const {
    const auto found = slots.find({part, path});
    // A slot that is missing, failed or still loading has no instrument and gives null.
    return found != slots.end() ? found->second->instrument : nullptr;
}

// Keyed by path, every active slot of the part that has an instrument; parked slots are left out.
std::map<std::string, std::shared_ptr<HostedInstrument>> PluginHost::latencies(int part) const {
    std::map<std::string, std::shared_ptr<HostedInstrument>> loaded;
    for (const auto& [key, slot] : slots)
        if (key.part == part && slot->instrument) loaded.emplace(key.path, slot->instrument);
    return loaded;
}

std::shared_ptr<QObject> PluginHost::viewController(int part, const std::string& path, const ViewMaker& make) {
    const auto found = slots.find(Key{part, path});
    // The first call with a maker makes the view and later calls return that same object, for as
    // long as the slot stays in place.
    if (found == slots.end() || !found->second->instrument) return nullptr;
    Slot& slot = *found->second;
    if (!slot.view && make) slot.view = make(slot);
    return slot.view;
}

bool PluginHost::isActive(const Key& key, const Slot* slot) const {
    const auto found = slots.find(key);
    // Compares the slot object, not just the key, so an answer meant for a slot since replaced
    // under the same key is told apart and ignored.
    return found != slots.end() && found->second.get() == slot;
}

bool PluginHost::isListed(const Patch::Plugin& record) const {
    const std::optional<ComponentDescription> description = record.componentDescription();
    return description && system_->lists(*description);
}

const PluginHost::Slot* PluginHost::loadedSlot(int part, const std::string& path) const {
    const auto found = slots.find({part, path});
    // Loaded means both the instrument and the unit are set.
    return found != slots.end() && found->second->instrument && found->second->unit ? found->second.get() : nullptr;
}

// ---- Slots --------------------------------------------------------------------------------------

void PluginHost::sync(const Patch& patch, int part) {
    // Wanted plug-ins, in ascending order of path.
    std::map<std::string, Patch::Plugin> wanted;
    // Only nodes with a record are wanted; if a path comes twice, the first record is kept.
    for (auto& [path, node] : patch.hostedNodes())
        if (node.plugin()) wanted.try_emplace(path, std::move(*node.plugin()));

    // First pass, this part only: each slot whose path is no longer wanted or whose component
    // changed is dropped. Its status goes, it is unbound, and it is parked if it has an
    // instrument; a missing, failed or loading slot is discarded, so a load still running for it
    // is later ignored by isActive.
    for (auto at = slots.begin(); at != slots.end();) {
        const Key& key = at->first;
        const auto want = wanted.find(key.path);
        if (key.part != part || (want != wanted.end() && sameComponent(want->second, at->second->plugin))) {
            ++at;
            continue;
        }
        // Copied before the erase, because key refers into the erased element.
        const Key dropped = key;
        std::shared_ptr<Slot> slot = std::move(at->second);
        at = slots.erase(at);
        removeStatus(dropped);
        bind(dropped.part, dropped.path, nullptr);
        if (slot->instrument) park(std::move(slot), dropped);
    }
    // Second pass removes this part's statuses for paths no longer wanted, one signal per removal.
    for (auto at = statuses_.begin(); at != statuses_.end();) {
        if (at->first.part == part && !wanted.contains(at->first.path)) {
            at = statuses_.erase(at);
            Q_EMIT statusesChanged();
        } else {
            ++at;
        }
    }

    // Driven inputs are worked out only when some plug-in is wanted.
    const Patch::DrivenInputs drivenInputs = wanted.empty() ? Patch::DrivenInputs() : patch.drivenInputs();
    for (const auto& [path, record] : wanted) {
        const Key key{part, path};
        // Knobs the patch drives from elsewhere are skipped by applyKnobs, so the stored knob
        // value does not overwrite the driven one.
        std::vector<std::string> driven;
        if (record.knobs)
            for (const Patch::Plugin::Knob& knob : *record.knobs)
                if (drivenInputs.contains(path, knob.param)) driven.push_back(knob.param);

        // An active slot of the same component is updated in place: its state restored and knobs
        // applied. The exception is a slot marked missing whose component is now listed; it falls
        // through to be revived or loaded, so installing the plug-in takes effect at the next
        // sync.
        if (const auto active = slots.find(key); active != slots.end()) {
            const auto current = statuses_.find(key);
            const bool nowListed = current != statuses_.end() && current->second.kind == Status::Case::missing &&
                                   isListed(record);
            if (!nowListed) {
                restoreState(record.state, *active->second);
                applyKnobs(record, *active->second, driven);
                continue;
            }
        }
        // A parked slot is reused only for the same component with an instrument; it is taken out
        // of the parked set and order and becomes active at once.
        if (const auto parkedSlot = parked.find(key);
            parkedSlot != parked.end() && sameComponent(parkedSlot->second->plugin, record) &&
            parkedSlot->second->instrument) {
            std::shared_ptr<Slot> slot = std::move(parkedSlot->second);
            parked.erase(parkedSlot);
            std::erase(parkOrder, key);
            slots[key] = slot;
            // If the instrument refuses the current rate, the slot falls through to load, which
            // puts a new slot in its place.
            if (slot->instrument->setSampleRate(sampleRate())) {
                restoreState(record.state, *slot);
                applyKnobs(record, *slot, driven);
                bind(part, path, slot->instrument);
                setStatus(key, Status::ready());
                continue;
            }
        }
        load(key, record);
    }
}

// The key moves to the back of the order; beyond parkedLimit the oldest are dropped. With a limit
// of 2 and A, B parked, parking C drops A and calls released for A's part.
void PluginHost::park(std::shared_ptr<Slot> slot, const Key& key) {
    parked[key] = std::move(slot);
    std::erase(parkOrder, key);
    parkOrder.push_back(key);
    while (parkOrder.size() > parkedLimit) {
        const Key oldest = parkOrder.front();
        parkOrder.erase(parkOrder.begin());
        parked.erase(oldest);
        released(oldest.part);
    }
    // released for the parked slot's own part is called too, along with a latency change, since
    // that part's active set changed.
    released(key.part);
    onLatencyChange();
}

void PluginHost::load(const Key& key, const Patch::Plugin& record) {
    // The slot is made active before the listing check, so a missing plug-in still has a slot with
    // a missing status that sync can find and retry once it is listed.
    auto slot = std::make_shared<Slot>(record);
    slots[key] = slot;
    const std::optional<ComponentDescription> description = record.componentDescription();
    if (!description || !system_->lists(*description)) {
        setStatus(key, Status::missing());
        qCInfo(pluginsLog, "Plugin not installed: %s by %s", record.name.c_str(), record.maker.c_str());
        return;
    }
    setStatus(key, Status::loading());
    const double rate = sampleRate();
    // The job holds the slot only weakly, so a slot replaced meanwhile is not kept alive and its
    // answer is dropped.
    const std::weak_ptr<Slot> weakSlot = slot;
    const QPointer<PluginHost> self(this);
    runOnPool([self, system = system_, description = *description, rate, key, weakSlot] {
        std::optional<PluginSystem::Loaded> loaded;
        std::string reason;
        // Any exception from instantiate becomes the reason; one of an unknown kind gets fixed
        // text.
        try {
            loaded = system->instantiate(description, rate);
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
            reason = "It stopped with an error of an unknown kind.";
        }
        postToMain([self, key, weakSlot, loaded = std::move(loaded), reason = std::move(reason)]() mutable {
            const std::shared_ptr<Slot> slot = weakSlot.lock();
            if (!self || !slot) return;
            // An answer without an instrument or unit is a failure; with no reason given its text
            // is "It gave no instrument."
            if (loaded && loaded->instrument && loaded->unit)
                self->didLoad(std::move(*loaded), key, slot);
            else
                self->fail(reason.empty() ? std::string("It gave no instrument.") : reason, key, slot);
        });
    });

    // The answer time-out: the load goes on, and its late answer still counts.
    Task::start(
        this,
        [key, weakSlot](TaskContext<PluginHost> task) -> QCoro::Task<> {
            // After the wait, the slot is marked failed only if it is still active and still
            // loading; an answered or replaced slot is left as it is.
            co_await task.sleep(answerTimeout);
            PluginHost& host = task.owner();
            const std::shared_ptr<Slot> slot = weakSlot.lock();
            if (!slot || !host.isActive(key, slot.get())) co_return;
            const auto current = host.statuses_.find(key);
            if (current == host.statuses_.end() || current->second.kind != Status::Case::loading) co_return;
            host.setStatus(key, Status::failed("it didn't answer within " + std::to_string(answerTimeout.count()) +
                                               " seconds"));
            qCCritical(pluginsLog, "Plugin %s didn't answer", slot->plugin.name.c_str());
        },
        clock_)
        .detach();
}

void PluginHost::didLoad(PluginSystem::Loaded loaded, const Key& key, const std::shared_ptr<Slot>& slot) {
    // An answer for a slot that is no longer active is dropped.
    if (!isActive(key, slot.get())) return;
    const double rate = sampleRate();
    // The rate is read again here, as it may have changed while loading; a refused rate fails the
    // slot with the error's text.
    if (!loaded.instrument->setSampleRate(rate)) {
        fail(PluginLoadError::cannotPlayAt(rate), key, slot);
        return;
    }
    // For a fresh slot the old instrument is null, and this only clears the token.
    if (slot->instrument != loaded.instrument) slot->stopObserving(slot->unit);
    slot->instrument = std::move(loaded.instrument);
    slot->unit = std::move(loaded.unit);

    // The patch is fetched now rather than using the record from when loading began, so state and
    // knobs edited meanwhile are applied.
    const Patch patch = patchOfPart(key.part);
    const std::optional<Patch::Plugin> record = recordAt(patch, key.path);
    if (record) restoreState(record->state, *slot);
    // Set only when the patch held no state the plug-in took: the plug-in's own state becomes both
    // the known and the initial state, so changedState reports only later edits.
    if (!slot->knownState) {
        slot->knownState = stripDiagnostics(*slot->unit);
        slot->initialState = slot->knownState;
    }
    observeInstrument(slot, key);
    // Knobs are applied here with no skip list, driven ones included.
    if (record && record->knobs) applyKnobs(*record, *slot, {});

    // The crash watch rereads this and reports changes.
    slot->latency = slot->instrument->latency();
    setStatus(key, Status::ready());
    qCInfo(pluginsLog, "Plugin %s ready: latency %f s, in process %s", slot->plugin.name.c_str(), slot->latency,
           slot->unit->isLoadedInProcess() ? "true" : "false");
    const std::shared_ptr<HostedInstrument> instrument = slot->instrument;
    // Order: ready status, bind, reload the part, latency change, then the crash watch, which does
    // nothing if already running.
    bind(key.part, key.path, instrument);
    reload(key.part);
    onLatencyChange();
    startCrashWatch();
}

void PluginHost::fail(const std::string& reason, const Key& key, const std::shared_ptr<Slot>& slot) {
    // A failed slot stays active without an instrument, so a late answer can still make it ready.
    if (!isActive(key, slot.get())) return;
    setStatus(key, Status::failed(reason));
    qCCritical(pluginsLog, "Plugin %s failed: %s", slot->plugin.name.c_str(), reason.c_str());
}

// Drops the active and parked slot for the key even for the same component, so load starts from a
// new instance; the old instrument is not parked.
void PluginHost::reloadPlugin(int part, const std::string& path, const Patch::Plugin& record) {
    const Key key{part, path};
    if (const auto active = slots.find(key); active != slots.end()) {
        bind(part, path, nullptr);
        slots.erase(active);
        released(part);
    }
    parked.erase(key);
    std::erase(parkOrder, key);
    load(key, record);
}

void PluginHost::restoreState(const std::optional<Bytes>& data, Slot& slot) {
    // Skipped without a unit, without data, for empty data, or when this data is already known, so
    // each sync does not resend the same state.
    if (!slot.unit || !data || data->empty() || slot.knownState == data) return;
    const std::optional<PropertyListDictionary> dictionary = stateDictionary(data);
    if (!dictionary) return;
    slot.unit->setFullStateForDocument(*dictionary);
    // The fingerprint is reset so the next changedState reads the state afresh.
    slot.knownState = data;
    slot.knownPrint.reset();
}

void PluginHost::applyKnobs(const Patch::Plugin& record, Slot& slot, const std::vector<std::string>& skipped) {
    if (!record.knobs || !slot.unit || slot.unit->parameterTree() == nullptr) return;
    for (const Patch::Plugin::Knob& knob : *record.knobs) {
        const std::optional<std::uint64_t> address = knob.address();
        // Knobs without an address, or skipped as driven, are left alone.
        if (!address || std::find(skipped.begin(), skipped.end(), knob.param) != skipped.end()) continue;
        const std::optional<float> current = slot.unit->parameterValue(*address);
        if (!current) continue; // the plug-in has no such parameter
        // Only a differing value is written, a NaN on either side included, so repeated syncs send
        // no unchanged values.
        if (differs(*current, knob.value)) slot.unit->setParameterValue(*address, knob.value, slot.parameterToken);
    }
}

std::optional<Bytes> PluginHost::stripDiagnostics(const PluginUnit& unit) {
    // Prefers the document state and falls back to the full state; the diagnostics entry is
    // removed so it alone never makes two states compare different.
    std::optional<PropertyListDictionary> state = unit.fullStateForDocument();
    if (!state) state = unit.fullState();
    if (!state) return std::nullopt;
    state->erase(diagnosticsKey);
    return stateData(state);
}

// ---- Parameters and state -----------------------------------------------------------------------

Patch::Plugin::Knob PluginHost::knobForParameter(const PluginParameterInfo& parameter, float value) {
    // Choices come from the value strings, or Off and On for a boolean unit.
    std::optional<std::vector<std::string>> options;
    if (!parameter.valueStrings.empty())
        options = parameter.valueStrings;
    else if (parameter.unit == PluginParameterInfo::booleanUnit)
        options = std::vector<std::string>{"Off", "On"};
    const float span = parameter.maxValue - parameter.minValue;
    // Choices stay only when they fill the whole-number span: minimum 0 and maximum 2 give a span
    // of 2, so exactly 3 strings; any other count, or a span of 100000 or more, drops them.
    if (options && !(std::isfinite(span) && span >= 0 && span < 100000 &&
                     options->size() == std::size_t(std::trunc(span)) + 1))
        options.reset();
    Patch::Plugin::Knob knob = Patch::Plugin::Knob::initFromParameter(
        parameter.address, parameter.name, parameter.unit, parameter.unitName, parameter.minValue, parameter.maxValue,
        value, std::move(options), parameter.logarithmic);
    // A knob that is not logarithmic stores no logarithmic field.
    if (!parameter.logarithmic) knob.logarithmic.reset();
    return knob;
}

std::vector<PluginHost::Parameter> PluginHost::parameters(int part, const std::string& path) const {
    std::vector<Parameter> listed;
    const Slot* slot = loadedSlot(part, path);
    // An unloaded slot or a unit without a tree gives an empty list.
    const std::vector<PluginParameterNode>* tree = slot != nullptr ? slot->unit->parameterTree() : nullptr;
    if (tree == nullptr) return listed;
    std::vector<std::string> groups;
    // std::function because the walk recurses. A group named "global" in any case is flattened
    // into its parent; any other group adds its name to the path while its children are walked.
    const std::function<void(const std::vector<PluginParameterNode>&)> walk = [&](const auto& nodes) {
        for (const PluginParameterNode& node : nodes) {
            if (!node.parameter) {
                const bool named = toLowerUnicode(node.groupName) != "global";
                if (named) groups.push_back(node.groupName);
                walk(node.children);
                if (named) groups.pop_back();
                continue;
            }
            const PluginParameterInfo& info = *node.parameter;
            // Only writable parameters with minimum below maximum; a NaN bound fails this test
            // too.
            if (!info.writable || !(info.minValue < info.maxValue)) continue;
            std::string joined;
            // Groups "Filter" and "Env" with the name "Cutoff" give "Filter › Env › Cutoff".
            for (const std::string& group : groups) joined += group + pathSeparator;
            joined += info.name;
            // An unreadable or non-finite current value falls back to the minimum.
            float value = slot->unit->parameterValue(info.address).value_or(info.minValue);
            if (!std::isfinite(value)) value = info.minValue;
            // A parameter whose knob can't be made is left out and the walk goes on.
            try {
                listed.push_back({info.address, info.name, std::move(joined), knobForParameter(info, value)});
            } catch (const std::exception&) {
                // A range that is not finite cannot be a knob.
            }
        }
    };
    walk(*tree);
    return listed;
}

std::optional<PluginHost::Parameter> PluginHost::findParameter(int part, const std::string& path,
                                                               const std::string& query) const {
    // Four passes, the first match in list order winning each: name or path against the query as
    // typed; name or path against the query with "/" turned into the separator; the plug-in's own
    // identifier against that form; then the last part of the name after its colons, trimmed,
    // against the query.
    const std::vector<Parameter> listed = parameters(part, path);
    if (listed.empty()) return std::nullopt;
    const std::string q = toLowerUnicode(query);
    std::string q2;
    // "filter/cutoff" becomes "filter › cutoff".
    for (const char c : q) q2 += c == '/' ? std::string(pathSeparator) : std::string(1, c);
    for (const Parameter& p : listed)
        if (toLowerUnicode(p.name) == q || toLowerUnicode(p.path) == q) return p;
    for (const Parameter& p : listed)
        if (toLowerUnicode(p.path) == q2 || toLowerUnicode(p.name) == q2) return p;
    // A non-empty list means the slot is loaded, so this lookup finds it.
    const PluginUnit& unit = *loadedSlot(part, path)->unit;
    for (const Parameter& p : listed) {
        const std::optional<PluginParameterInfo> own = unit.parameter(p.address);
        if (own && !own->identifier.empty() && toLowerUnicode(own->identifier) == q2) return p;
    }
    for (const Parameter& p : listed) {
        std::string last;
        std::size_t start = 0;
        // "Osc 1: Level" gives " Level", trimmed to "Level"; empty pieces are skipped, so "Gain:"
        // gives "Gain".
        while (start <= p.name.size()) {
            const std::size_t end = std::min(p.name.find(':', start), p.name.size());
            if (end > start) last = p.name.substr(start, end - start);
            start = end + 1;
        }
        if (last.empty()) last = p.name;
        if (toLowerUnicode(std::string(trimSpacesAndTabs(last))) == q) return p;
    }
    return std::nullopt;
}

std::optional<Bytes> PluginHost::changedState(int part, const std::string& path) {
    const auto found = slots.find({part, path});
    if (found == slots.end() || !found->second->instrument || !found->second->unit) return std::nullopt;
    Slot& slot = *found->second;
    // A fingerprint equal to the one of the last read: the state has not changed since, and reading
    // it again (a save through the plug-in, its text written) is spared.
    std::optional<std::vector<float>> print = slot.unit->stateFingerprint();
    // Needs both a fingerprint and a known state to skip the read.
    if (print && slot.knownState && slot.knownPrint == print) return std::nullopt;
    std::optional<Bytes> current = stripDiagnostics(*slot.unit);
    slot.knownPrint = std::move(print);
    // No readable state, or one equal to the known state, gives none; otherwise the new state
    // becomes the known one, so each change is returned once.
    if (!current || slot.knownState == current) return std::nullopt;
    slot.knownState = current;
    return current;
}

std::map<std::string, float> PluginHost::fullState(const std::optional<Bytes>& data, int part,
                                                   const std::string& path) {
    // A state that can't be applied gives an empty map.
    return applyState(data, part, path).value_or(std::map<std::string, float>());
}

std::optional<std::map<std::string, float>> PluginHost::applyState(const std::optional<Bytes>& data, int part,
                                                                   const std::string& path) {
    const auto found = slots.find({part, path});
    if (found == slots.end() || !found->second->instrument || !found->second->unit) return std::nullopt;
    Slot& slot = *found->second;
    const std::optional<PropertyListDictionary> dictionary = stateDictionary(data);
    if (!dictionary) return std::nullopt;
    // A state the plug-in refuses (another plug-in's, one that does not read) changes nothing.
    if (!slot.unit->setFullStateForDocument(*dictionary)) return std::nullopt;
    // The applied data becomes the known state, so changedState does not report it back as an
    // edit.
    slot.knownState = data;
    slot.knownPrint.reset();
    std::map<std::string, float> values;
    // Every parameter whose value reads is returned, keyed as the patch keys its knobs.
    for (const PluginParameterInfo& parameter : slot.unit->allParameters())
        if (const std::optional<float> value = slot.unit->parameterValue(parameter.address))
            values[Patch::Plugin::Knob::paramKey(parameter.address)] = *value;
    return values;
}

std::optional<Bytes> PluginHost::initialState(int part, const std::string& path) const {
    const auto found = slots.find({part, path});
    // Only the active slot's initial state; a parked one is not looked at.
    return found != slots.end() ? found->second->initialState : std::nullopt;
}

// ---- The watch ----------------------------------------------------------------------------------

void PluginHost::observeInstrument(const std::shared_ptr<Slot>& slot, const Key& key) {
    if (!slot->unit) return;
    // The token is cleared first, so a unit without a parameter tree ends with no observer.
    slot->parameterToken = 0;
    if (slot->unit->parameterTree() == nullptr) return;
    const QPointer<PluginHost> self(this);
    const std::weak_ptr<Slot> weakSlot = slot;
    slot->parameterToken = slot->unit->addParameterObserver([self, key, weakSlot](std::uint64_t address, float value) {
        // Any thread: the host hears of it on the main thread.
        postToMain([self, key, weakSlot, address, value] {
            // Dropped if the host or slot is gone or the slot has been replaced.
            const std::shared_ptr<Slot> slot = weakSlot.lock();
            if (self && slot && self->isActive(key, slot.get())) self->parameterChanged(key, address, value);
        });
    });
}

void PluginHost::parameterChanged(const Key& key, std::uint64_t address, float value) {
    const std::string knobKey = Patch::Plugin::Knob::paramKey(address);
    const Patch patch = patchOfPart(key.part);
    const std::optional<Patch::Plugin> record = recordAt(patch, key.path);
    if (!record) return;
    const Patch::Plugin::Knob* knob = record->knob(knobKey);
    // Reported only when the patch has a knob for that address, its stored value differs and the
    // knob is not driven, so echoes of values the host wrote and moves of driven knobs don't come
    // back as edits.
    if (knob == nullptr || !differs(knob->value, value) || patch.isDriven(key.path, knobKey)) return;
    onParameterChange(key.part, key.path, knobKey, value);
}

void PluginHost::markCrashed(const Key& key, const Slot& slot) {
    const auto current = statuses_.find(key);
    // Only a ready plug-in becomes crashed; any other status is kept.
    if (current == statuses_.end() || current->second.kind != Status::Case::ready) return;
    setStatus(key, Status::crashed());
    qCCritical(pluginsLog, "Plugin %s stopped working", slot.plugin.name.c_str());
}

void PluginHost::startCrashWatch() {
    // One watch at a time.
    if (crashWatch_.isRunning()) return;
    crashWatch_ = Task::start(
        this,
        [](TaskContext<PluginHost> task) -> QCoro::Task<> {
            for (;;) {
                co_await task.sleep(crashWatchPeriod);
                bool anyLoaded = false;
                task.owner().checkLoaded(anyLoaded);
                // The watch ends once no active slot has an instrument; the next didLoad starts it
                // again.
                if (!anyLoaded) co_return;
            }
        },
        clock_);
}

void PluginHost::checkLoaded(bool& anyLoaded) {
    bool latencyChanged = false;
    const auto readLatency = [&](Slot& slot) {
        const double latency = slot.instrument->latency();
        if (latency != slot.latency) {
            slot.latency = latency;
            latencyChanged = true;
        }
    };
    // Copies: a status change may reach code that changes the slots.
    const std::vector<std::pair<Key, std::shared_ptr<Slot>>> active(slots.begin(), slots.end());
    // Each active slot with an instrument has its latency reread and, while ready, is marked
    // crashed once its failures in a row reach crashThreshold.
    for (const auto& [key, slot] : active) {
        if (!slot->instrument) continue;
        anyLoaded = true;
        readLatency(*slot);
        const auto current = statuses_.find(key);
        if (current != statuses_.end() && current->second.kind == Status::Case::ready &&
            slot->instrument->stats().failuresInARow >= crashThreshold)
            markCrashed(key, *slot);
    }
    // Parked slots are read for latency too, and every change together gives one onLatencyChange.
    for (const auto& [key, slot] : parked) readLatency(*slot);
    if (latencyChanged) onLatencyChange();
}

void PluginHost::setSampleRate() {
    const double rate = sampleRate();
    // Parked instruments take the new rate whether or not they accept it; a refusal shows only
    // when one is revived.
    for (const auto& [key, slot] : parked) slot->instrument->setSampleRate(rate);
    const std::vector<std::pair<Key, std::shared_ptr<Slot>>> active(slots.begin(), slots.end());
    for (const auto& [key, slot] : active) {
        if (!slot->instrument) continue;
        // An accepted rate rebinds the instrument; a refused one fails the slot with the rate in
        // whole hertz, so 44100.0 gives "It can't play at 44100 Hz.", and the instrument stays in
        // its slot.
        if (slot->instrument->setSampleRate(rate)) {
            bind(key.part, key.path, slot->instrument);
        } else {
            setStatus(key, Status::failed("It can't play at " + std::to_string(static_cast<long long>(rate)) + " Hz."));
        }
    }
}

} // namespace vl
