// The knobs on a plug-in module's card, parameters changed inside a plug-in, its window, and its state
// kept in the sound: what the user changes inside the plug-in becomes one undoable step, also when
// the application leaves the foreground or quits with the window open.
#include "SynthEngine/patch/FourCharCode.h"
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/plugins/PluginState.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// The last piece of a name cut at every ":" (the whole name when there is none), without blanks at
// its ends, lower-cased.
QString lastPiece(const std::string& name) {
    const QString whole = QString::fromStdString(name);
    const QStringList pieces = whole.split(u':', Qt::SkipEmptyParts);
    return trimSpaceSeparatorsAndTabs(pieces.isEmpty() ? whole : pieces.back()).toLower();
}

// A value kept within a knob's range: at or below min gives min, then above max gives max.
float clampedToKnob(float value, const Patch::Plugin::Knob& knob) {
    float kept = value <= float(knob.min) ? float(knob.min) : value;
    if (kept > float(knob.max)) kept = float(knob.max);
    return kept;
}

// Whether a state dictionary can be the record's plug-in's: the codes it names as numbers are the
// record's, and its plug-in URI is the record's plug-in (whose codes come from the URI's hash).
bool namesRecord(const PropertyListDictionary& state, const Patch::Plugin& record) {
    const std::pair<const char*, const std::string*> codes[] = {
        {"type", &record.type}, {"subtype", &record.subtype}, {"manufacturer", &record.manufacturer}};
    for (const auto& [key, code] : codes) {
        const auto found = state.find(key);
        if (found == state.end()) continue;
        const std::optional<std::uint32_t> recorded = fourCharCode(*code);
        if (!recorded) continue;
        if (const auto* whole = std::get_if<std::int64_t>(&found->second.value); whole && *whole != *recorded)
            return false;
        if (const auto* real = std::get_if<double>(&found->second.value); real && *real != double(*recorded))
            return false;
    }
    const auto uri = state.find(Lv2State::uriKey);
    const auto* text = uri != state.end() ? std::get_if<std::string>(&uri->second.value) : nullptr;
    const std::optional<ComponentDescription> description = record.componentDescription();
    if (text == nullptr || !description) return false;
    const ComponentDescription named = ComponentDescription::lv2(description->type, *text);
    return named.subtype == description->subtype && named.manufacturer == description->manufacturer;
}

} // namespace

// ---- Card knobs ---------------------------------------------------------------------------------

std::string SynthModel::addPluginKnob(std::string_view path, std::uint64_t address) {
    // Throws when the path names no module or a module with no plug-in record. The knob's key is
    // derived from the parameter address alone, so asking twice for one address finds the same
    // knob.
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->plugin()) throw PatchOperationError("“" + std::string(path) + "” has no plugin.");
    const std::string key = Patch::Plugin::Knob::paramKey(address);
    // An address already on the card returns its key without a commit, so a card never holds two
    // knobs for one parameter.
    if (node->plugin()->knob(key) != nullptr) return key;
    // The limit is only checked once a knob list exists; a record with no list has no knobs and is
    // always under it.
    if (node->plugin()->knobs && node->plugin()->knobs->size() >= maxPluginKnobs)
        throw PatchOperationError("A plugin's card has at most " + std::to_string(maxPluginKnobs) + " knobs.");
    // The host is asked for the parameters of the selected part only, so a plug-in that is closed
    // there gives no match and the call throws below.
    const std::vector<PluginHost::Parameter> parameters =
        audio_.plugins()->parameters(audio_.selectedPart(), std::string(path));
    const auto parameter = std::ranges::find(parameters, address, &PluginHost::Parameter::address);
    if (parameter == parameters.end())
        throw PatchOperationError("The plugin isn't open, or has no such parameter.", "Open the plugin first.");
    // The edit is made on a copy and committed once, so adding a knob is one undo step named after
    // the parameter.
    Patch edited = *patch_;
    edited.updateNode(path, [&](Patch::Node& changed) {
        // The knob list is optional and is created here on the first knob; removePluginKnob resets
        // it when the last knob goes, so an empty list is never left behind by these two methods.
        if (!changed.editPlugin()->knobs) changed.editPlugin()->knobs.emplace();
        changed.editPlugin()->knobs->push_back(parameter->knob);
    });
    commit(std::move(edited), "Add knob " + parameter->name);
    return key;
}

// An unknown module, a module with no plug-in or an unknown key does nothing: no error and no undo
// step.
void SynthModel::removePluginKnob(std::string_view path, std::string_view key) {
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->plugin()) return;
    const Patch::Plugin::Knob* knob = node->plugin()->knob(key);
    if (knob == nullptr) return;
    // The name is read before the edit, while knob still points into the current sound that the
    // commit replaces.
    const std::string action = "Remove knob " + knob->name;
    Patch edited = *patch_;
    edited.updateNode(path, [&](Patch::Node& changed) {
        std::erase_if(*changed.editPlugin()->knobs, [&](const Patch::Plugin::Knob& each) { return each.param == key; });
        if (changed.editPlugin()->knobs->empty()) changed.editPlugin()->knobs.reset();
    });
    // Links that ended at this knob's key go too, and macros are normalised against the edited
    // sound before the one commit, so removing the knob is one undo step.
    edited.removeLinks(path, key);
    normalizeMacros(edited);
    commit(std::move(edited), action);
}

// Three passes in priority order: exact key, then the whole name ignoring case, then only the
// name's last piece after ":". For a knob "Filter: Cutoff" with key "p12", "p12" matches in the
// first pass, "filter: cutoff" in the second and "Cutoff" in the third, since lastPiece gives
// "cutoff". Within a pass the first knob in card order wins.
std::optional<Patch::Plugin::Knob> SynthModel::pluginKnob(std::string_view path, std::string_view wanted) const {
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->plugin() || !node->plugin()->knobs) return std::nullopt;
    const std::vector<Patch::Plugin::Knob>& knobs = *node->plugin()->knobs;
    const QString text = QString::fromUtf8(wanted.data(), qsizetype(wanted.size()));
    for (const Patch::Plugin::Knob& knob : knobs)
        if (knob.param == wanted) return knob;
    for (const Patch::Plugin::Knob& knob : knobs)
        if (QString::fromStdString(knob.name).compare(text, Qt::CaseInsensitive) == 0) return knob;
    // Only the knob's name is trimmed by lastPiece, so a wanted text with blanks at its ends
    // cannot match in this pass.
    const QString lowered = text.toLower();
    for (const Patch::Plugin::Knob& knob : knobs)
        if (lastPiece(knob.name) == lowered) return knob;
    return std::nullopt;
}

// A knob on the card changes as an undoable parameter, kept within the knob's range. Otherwise a
// parameter the host finds by that text is set directly on the running unit, kept within the
// unit's own range. Returns false only when neither is found.
bool SynthModel::setPluginKnob(std::string_view path, std::string_view wanted, float value) {
    const std::string node(path);
    if (const std::optional<Patch::Plugin::Knob> knob = pluginKnob(path, wanted)) {
        setParamWithUndo(node, knob->param, clampedToKnob(value, *knob), moduleTitle(path) + " " + knob->name);
        return true;
    }
    PluginHost& plugins = *audio_.plugins();
    const int part = audio_.selectedPart();
    const std::optional<PluginHost::Parameter> parameter = plugins.findParameter(part, node, std::string(wanted));
    if (!parameter) return false;
    const auto slot = plugins.slots.find({part, node});
    // With no slot, no unit or no parameter info, nothing is set on the unit, yet keepPluginStates
    // still runs and true is returned.
    if (slot != plugins.slots.end() && slot->second->unit)
        if (const std::optional<PluginParameterInfo> info = slot->second->unit->parameter(parameter->address))
            slot->second->unit->setParameterValue(
                parameter->address, std::min(std::max(value, info->minValue), info->maxValue),
                slot->second->parameterToken);
    // A parameter that is not on the card lives only in the plug-in's own state, so that state is
    // read back now and kept as a "Change" step.
    keepPluginStates(path);
    return true;
}

// Comes from the plug-in itself. An out-of-range part or a value that is not finite is dropped
// before anything is stored.
void SynthModel::pluginParameterChanged(int part, const std::string& path, const std::string& key, float value) {
    if (part < 0 || part >= AudioHost::partCount || !std::isfinite(value)) return;
    // A value that a link drives is left to the link, so the plug-in's report cannot overwrite it
    // in the part's stored patch.
    if (audio_.partPatches()[std::size_t(part)].isDriven(path, key)) return; // a link drives it
    // Every part keeps the value for playback, but only the selected part's value reaches the open
    // sound, and only for a knob on the card.
    audio_.storePartParam(part, path, key, value);
    if (part != audio_.selectedPart()) return;
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->plugin() || node->plugin()->knob(key) == nullptr) return;
    // The sound is replaced without an undo step. keepPluginStates later compares the node with
    // the one saved when the window opened, so these changes undo together as one step.
    auto edited = std::make_shared<Patch>(*patch_);
    edited->setParam(path, key, value);
    patch_ = std::move(edited);
    Q_EMIT patchChanged();
    // The starting sound and factory sounds keep the value in the open sound only: the user changed
    // nothing of theirs that the library should be asked to keep.
    if (library_ != nullptr && !isStartingOrFactorySound()) library_->save(patch_);
}

// ---- The plug-in window -------------------------------------------------------------------------

void SynthModel::showPluginWindow(std::string_view path) {
    // Only instrument and effect modules have a window. Such a module with no plug-in chosen yet
    // opens the picker for that path instead.
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || (node->type != HostedType::instrument && node->type != HostedType::effect)) return;
    if (!node->plugin()) {
        setPluginPicker(PluginPickerRequest::choose(std::string(path)));
        return;
    }
    // Asking again for the window already shown keeps its first snapshot, so changes made since it
    // opened stay in one step.
    if (pluginWindow_ == path) return;
    // Another plug-in's window gives way: what was changed in it is kept as its own step first.
    if (pluginWindow_) closePluginWindow(std::string(*pluginWindow_));
    // The edits in these files replace patch_ with a new object instead of changing it, so the
    // held pointer keeps the sound as it was when the window opened.
    pluginWindowStart_ = PluginWindowStart{std::string(path), patch_};
    setPluginWindow(std::string(path));
}

void SynthModel::closePluginWindow(std::string_view path) {
    // Only the window that is open closes; a stale path does nothing. The window is cleared before
    // its changes are kept.
    if (pluginWindow_ != path) return;
    setPluginWindow(std::nullopt);
    keepPluginStates(path);
}

// The opening snapshot is taken and cleared only when it belongs to this path, so one snapshot
// makes at most one step.
void SynthModel::keepPluginStates(std::string_view path) {
    std::shared_ptr<const Patch> start;
    if (pluginWindowStart_ && pluginWindowStart_->path == path) {
        start = std::move(pluginWindowStart_->patch);
        pluginWindowStart_.reset();
    }
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->plugin()) return;
    // The name and path are copied because storePatch below replaces the sound that node points
    // into.
    const std::string name = node->plugin()->name;
    const std::string at(path);
    PluginHost& plugins = *audio_.plugins();
    const std::optional<Bytes> changed = plugins.changedState(audio_.selectedPart(), at);
    const Patch::Node* opened = start != nullptr ? start->node(path) : nullptr;
    // Closing a window in which nothing changed is common: it costs no copy of the sound.
    if ((!changed || changed == node->plugin()->state) && (opened == nullptr || *opened == *node)) return;

    // For example, a window opened with cutoff 0.2 that the user turned to 0.7 inside the plug-in:
    // after keeps 0.7 and the new state, before puts back the opening node with 0.2, and undo
    // returns to 0.2.
    Patch after = *patch_;
    if (changed && changed != node->plugin()->state)
        after.updateNode(path, [&](Patch::Node& kept) { kept.editPlugin()->state = changed; });
    // before is the current sound with only this node put back as it was at opening, so changes to
    // other modules made meanwhile are in both sounds and are not undone by this step.
    Patch before = *patch_;
    if (opened != nullptr) before.updateNode(path, [&](Patch::Node& restored) { restored = *opened; });
    if (after == before) return;
    // When the node had no saved state at opening, the plug-in's initial state is filled in, so
    // undoing loads that state instead of leaving the plug-in as it is.
    if (const Patch::Node* restored = before.node(path); restored->plugin() && !restored->plugin()->state)
        if (std::optional<Bytes> initial = plugins.initialState(audio_.selectedPart(), at))
            before.updateNode(path, [&](Patch::Node& filled) { filled.editPlugin()->state = std::move(initial); });
    // The undo step goes back to the node as it was when the window opened.
    storePatch(std::make_shared<const Patch>(std::move(before)));
    commit(std::move(after), "Change " + name);
}

// Returns false when the bytes are not a state dictionary, belong to another plug-in, or the
// running instrument refuses them. Identical bytes return true without a step.
bool SynthModel::storePluginState(std::string_view path, const Bytes& data, std::optional<std::string_view> label) {
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->plugin()) return false;
    const std::optional<PropertyListDictionary> dictionary = stateDictionary(data);
    if (!dictionary || !namesRecord(*dictionary, *node->plugin())) return false;
    if (node->plugin()->state == data) return true;
    const std::string name = node->plugin()->name;
    PluginHost& plugins = *audio_.plugins();
    const std::string at(path);
    std::map<std::string, float> values;
    // The state is only applied when the host has the plug-in running at this path. Otherwise the
    // bytes are just stored and the card's knobs keep their values.
    if (plugins.instrument(audio_.selectedPart(), at) != nullptr) {
        std::optional<std::map<std::string, float>> applied = plugins.applyState(data, audio_.selectedPart(), at);
        if (!applied) return false; // the plug-in refused it
        values = std::move(*applied);
    }
    Patch edited = *patch_;
    edited.updateNode(path, [&](Patch::Node& loaded) {
        loaded.editPlugin()->state = data;
        if (!loaded.plugin()->knobs) return;
        // Knob values that the plug-in reports after loading are copied onto the card, kept within
        // each knob's range, skipping values that are not finite.
        for (Patch::Plugin::Knob& knob : *loaded.editPlugin()->knobs)
            if (const auto value = values.find(knob.param); value != values.end() && std::isfinite(value->second))
                knob.value = clampedToKnob(value->second, knob);
    });
    // With a label the step reads "Load <label>"; without one it reads "Change <plug-in name>".
    commit(std::move(edited), label ? "Load " + std::string(*label) : "Change " + name);
    return true;
}

// The host reloads from the record in the sound. No undo step is made.
void SynthModel::reloadPlugin(std::string_view path) {
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || !node->plugin()) return;
    audio_.plugins()->reloadPlugin(audio_.selectedPart(), std::string(path), *node->plugin());
}

// ---- Leaving the foreground -----------------------------------------------------------------------

void SynthModel::keepOpenPluginState() {
    if (!pluginWindow_) return;
    const std::string path = *pluginWindow_;
    // This keeps what changed so far as its own step, clearing the opening snapshot.
    keepPluginStates(path);
    // The window stays open: it records its later changes from here.
    if (pluginWindow_ == path && !pluginWindowStart_) pluginWindowStart_ = PluginWindowStart{path, patch_};
    if (library_ != nullptr) library_->flush();
}

void SynthModel::observeAppLifecycle(AppLifecycle& lifecycle) {
    // The QPointer lets an event that arrives after the model is gone do nothing.
    const auto keep = [model = QPointer<SynthModel>(this)] {
        if (model) model->keepOpenPluginState();
    };
    // Both leaving the foreground and quitting keep the open window's changes; the observation
    // tokens are held in lifecycleObservers_.
    lifecycleObservers_.push_back(lifecycle.observe(AppLifecycle::Event::willResignActive, keep));
    lifecycleObservers_.push_back(lifecycle.observe(AppLifecycle::Event::willTerminate, keep));
}

} // namespace vl
