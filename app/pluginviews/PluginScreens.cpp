/*
 * Works out, without widgets, what the plug-in screens show, reading the SynthModel's patch and
 * its plug-in host for the selected part. A module's card gets its status line from
 * pluginCardStatus and one knob cell per stored knob; the Track notes card lists the titles its
 * links lead to. The two picker states follow the same path: they read what to list, carry a
 * choice to the model, turn a PatchOperationError into a kept refusal, and clear the model's
 * request only on success and only while it is still theirs. The panel helpers size the plug-in's
 * view and carry out its Done.
 */
#include "app/pluginviews/PluginScreens.h"

#include "SynthEngine/patch/PatchOperationError.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/values/KnobScale.h"
#include "app/rack/ModuleTint.h"

#include <QString>

#include <cmath>

namespace vl {

// ---- The card ------------------------------------------------------------------------------------

std::string pluginLatencyText(double seconds) {
    // Below a millisecond one decimal is kept, else the value is rounded: 0.0004 s gives "0.4",
    // 0.0125 s gives "13", and 0.00096 s gives "1.0", since it is still below 1 before formatting.
    const double ms = seconds * 1000;
    const QString amount = ms < 1 ? QString::number(ms, 'f', 1) : QString::number(std::lround(ms));
    return "· " + amount.toStdString() + " ms latency, made up for";
}

PluginCardStatus pluginCardStatus(const Patch::Node& node, const std::optional<PluginHost::Status>& status, double latency) {
    // The node must carry a plug-in record; pluginCard checks for one before calling this.
    const Patch::Plugin& record = *node.plugin();
    const bool effect = node.type == HostedType::effect;
    PluginCardStatus line;
    // Without a status from the host the line counts as ready, so a card shows "by" and the maker
    // before the host has reported on the slot.
    const PluginHost::Status::Case kind = status ? status->kind : PluginHost::Status::Case::ready;
    switch (kind) {
    case PluginHost::Status::Case::loading:
        line.kind = PluginCardStatus::Kind::loading;
        line.text = "Opening " + record.name + "…";
        break;
    case PluginHost::Status::Case::ready: {
        line.kind = PluginCardStatus::Kind::ready;
        line.text = "by " + record.maker;
        // The latency note and its identifier appear only with a positive latency; 0 stands for no
        // loaded instrument.
        if (latency > 0) {
            line.latency = pluginLatencyText(latency);
            line.identifier = "pluginLatency." + node.id;
        }
        break;
    }
    case PluginHost::Status::Case::missing:
        line.kind = PluginCardStatus::Kind::missing;
        line.text = "Not installed: " + record.name + " by " + record.maker;
        line.note = effect ? "The sound passes through it unchanged. Install the plugin to hear it."
                           : "This module is silent; the rest of the sound plays. Install the plugin to hear it.";
        line.warning = true;
        line.identifier = "pluginMissing." + node.id;
        break;
    case PluginHost::Status::Case::crashed:
        line.kind = PluginCardStatus::Kind::crashed;
        line.text = record.name + " stopped working.";
        line.note = effect ? "The sound passes through it for now. Reload to start it again, as it was."
                           : "It is silent for now. Reload to start it again, as it was.";
        line.warning = true;
        line.reload = true;
        line.identifier = "pluginCrashed." + node.id;
        break;
    case PluginHost::Status::Case::failed:
        line.kind = PluginCardStatus::Kind::failed;
        // Only reached with a status present, since an absent one was mapped to ready above.
        line.text = record.name + " didn't open: " + status->text;
        line.warning = true;
        line.reload = true;
        break;
    }
    return line;
}

PluginCard pluginCard(const SynthModel& model, std::string_view nodeID) {
    PluginCard card;
    card.nodeID = std::string(nodeID);
    card.identifier = "pluginCard." + card.nodeID;
    const Patch::Node* node = model.node(nodeID);
    // A missing node, or one without a plug-in record, yields a card with only its ids, not chosen
    // and with no status.
    if (node == nullptr || !node->plugin()) return card;
    card.chosen = true;
    const std::optional<PluginHost::Status> status =
        model.audio().plugins()->status(model.audio().selectedPart(), card.nodeID);
    const auto instrument = model.audio().plugins()->instrument(model.audio().selectedPart(), card.nodeID);
    card.status = pluginCardStatus(*node, status, instrument ? instrument->latency() : 0);
    // The status must also exist: the fallback ready given to an absent status leaves Show Plugin
    // and Knob disabled.
    const bool ready = card.status->kind == PluginCardStatus::Kind::ready && status.has_value();
    const std::size_t count = node->plugin()->knobs ? node->plugin()->knobs->size() : 0;
    card.showEnabled = ready;
    // Knob greys out once the card holds maxPluginKnobs knobs.
    card.knobEnabled = ready && count < SynthModel::maxPluginKnobs;
    if (node->plugin()->knobs) {
        const QColor tint = moduleTint(node->type);
        for (const Patch::Plugin::Knob& knob : *node->plugin()->knobs) {
            PluginCardKnob cell;
            cell.key = knob.param;
            cell.identifier = knobIdentifier(card.nodeID, knob.param);
            cell.actionName = (node->plugin()->name.empty() ? std::string("Plugin") : node->plugin()->name) + " " + knob.name;
            cell.look.title = knob.name;
            cell.look.scale = KnobScale::forPluginKnob(knob);
            // A knob whose parameter has no stored value shows 0.
            cell.look.value = model.patch().paramValue(card.nodeID, knob.param).value_or(0.0f);
            cell.look.tint = tint;
            cell.look.dial = 58;
            cell.look.spotlit = knobSpotlit(model.spotlight(), card.nodeID, knob.param);
            card.knobs.push_back(std::move(cell));
        }
    }
    card.rows = knobGrid(card.knobs.size());
    return card;
}

std::string joinedList(const std::vector<std::string>& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // For A, B, C: at i = 1 the separator is ", "; at i = 2, the last, it is " and ", giving
        // "A, B and C". One item has no separator, and an empty list gives "".
        if (i > 0) joined += i + 1 == items.size() ? " and " : ", ";
        joined += items[i];
    }
    return joined;
}

TrackNotesCard trackNotesCard(const SynthModel& model, std::string_view nodeID) {
    return trackNotesCard(model.patch(), nodeID, [&](std::string_view id) { return model.moduleTitle(id); });
}

TrackNotesCard trackNotesCard(const Patch& patch, std::string_view nodeID,
                              const std::function<std::string(std::string_view)>& title) {
    TrackNotesCard card;
    card.identifier = "trackNotesTargets." + std::string(nodeID);
    std::vector<std::string> targets;
    // One title per link leaving the node, in link order; no links gives the "Not wired" text.
    for (const Patch::Link& link : patch.links)
        if (link.from.node == nodeID) targets.push_back(title(link.to.node));
    card.wired = !targets.empty();
    card.targets = card.wired ? "Wired to " + joinedList(targets) + "."
                              : "Not wired: nothing plays them. Wire its notes into the Voice or a Plugin in the Patch.";
    return card;
}

// ---- The plug-in picker --------------------------------------------------------------------------

std::string pluginPickerTitle(const PluginPickerRequest& request, const Patch& patch) {
    switch (request.which) {
    case PluginPickerRequest::Case::insertEffect:
    case PluginPickerRequest::Case::addEffect: return "Add an Effect Plugin";
    case PluginPickerRequest::Case::add: return "Add a Plugin";
    case PluginPickerRequest::Case::choose:
        // Choosing takes its wording from the kind of the target in the patch, so the same request
        // can read differently after the patch changes.
        return request.kind(patch) == PluginKind::effect ? "Choose an Effect" : "Choose a Plugin";
    }
    // Reached only for a value outside the listed cases.
    return {};
}

namespace {

std::string refusalText(const PatchOperationError& error) {
    // The wording meant for people wins over the raw message when the error carries it.
    return error.forPeople ? *error.forPeople : error.message;
}

} // namespace

PluginPickerState::PluginPickerState(SynthModel& model, PluginPickerRequest request)
    : model_(model), request_(std::move(request)) {}

PluginKind PluginPickerState::kind() const { return request_.kind(model_.patch()); }

std::string PluginPickerState::title() const { return pluginPickerTitle(request_, model_.patch()); }

std::string PluginPickerState::emptyTitle() const {
    return kind() == PluginKind::effect ? "No LV2 effects" : "No LV2 instruments";
}

std::string PluginPickerState::emptyDescription() const {
    return kind() == PluginKind::effect ? "Install an LV2 effect plug-in and it appears here."
                                        : "Install an LV2 instrument (a synth or a sampler) and it appears here.";
}

void PluginPickerState::load() {
    // Each call asks the host again and replaces the earlier listing.
    components_ = kind() == PluginKind::effect ? PluginHost::installedEffects() : PluginHost::installedInstruments();
}

bool PluginPickerState::choose(const PluginComponent& component) {
    const Patch::Plugin plugin = component.record();
    try {
        switch (request_.which) {
        // Insert and choose act on the request's target; both add cases add a new module with the
        // record.
        case PluginPickerRequest::Case::insertEffect: model_.insertEffectPlugin(plugin, request_.target); break;
        case PluginPickerRequest::Case::choose: model_.choosePlugin(plugin, request_.target); break;
        case PluginPickerRequest::Case::add:
        case PluginPickerRequest::Case::addEffect: model_.addPluginModule(plugin); break;
        }
    } catch (const PatchOperationError& error) {
        refusal_ = refusalText(error);
        return false;
    }
    // The request is cleared only after success, so a refused sheet stays open with its refusal
    // shown.
    dismiss();
    return true;
}

void PluginPickerState::dismiss() {
    // The model's current request is compared with this one, so a sheet whose request has been
    // replaced leaves the newer request alone.
    if (model_.pluginPicker() == request_) model_.setPluginPicker(std::nullopt);
}

// ---- The knob picker ----------------------------------------------------------------------------

PluginKnobPickerState::PluginKnobPickerState(SynthModel& model, std::string path)
    : model_(model), path_(std::move(path)) {}

std::vector<PluginHost::Parameter> PluginKnobPickerState::parameters() const {
    // The host is asked on every call, for the selected part and this path.
    return model_.audio().plugins()->parameters(model_.audio().selectedPart(), path_);
}

std::set<std::uint64_t> PluginKnobPickerState::onCard() const {
    std::set<std::uint64_t> shown;
    const Patch::Node* node = model_.patch().node(path_);
    if (node == nullptr || !node->plugin() || !node->plugin()->knobs) return shown;
    for (const Patch::Plugin::Knob& knob : *node->plugin()->knobs)
        if (const std::optional<std::uint64_t> address = knob.address()) shown.insert(*address);
    return shown;
}

std::vector<KnobPickerRow> PluginKnobPickerState::listed() const {
    const std::set<std::uint64_t> shown = onCard();
    const QString wanted = QString::fromStdString(search);
    std::vector<KnobPickerRow> rows;
    for (const PluginHost::Parameter& parameter : parameters()) {
        // The search is matched against the path, not the name, ignoring case: "cut" keeps
        // "Filter/Cutoff".
        if (!wanted.isEmpty() && !QString::fromStdString(parameter.path).contains(wanted, Qt::CaseInsensitive)) continue;
        KnobPickerRow row;
        row.parameter = parameter;
        row.identifier = "pluginParameter." + parameter.name;
        // Without a subtitle when the path is just the name.
        if (parameter.path != parameter.name) row.subtitle = parameter.path;
        row.valueText = KnobScale::forPluginKnob(parameter.knob).textFor(parameter.knob.value);
        // A parameter counts as on the card by its address, whatever the knob on the card is
        // called.
        row.onCard = shown.contains(parameter.address);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool PluginKnobPickerState::choose(std::uint64_t address) {
    try {
        model_.addPluginKnob(path_, address);
    } catch (const PatchOperationError& error) {
        refusal_ = refusalText(error);
        return false;
    }
    dismiss();
    return true;
}

void PluginKnobPickerState::dismiss() {
    // Cleared only while the model's knob picker still names this path.
    if (model_.pluginKnobPicker() == path_) model_.setPluginKnobPicker(std::nullopt);
}

// ---- The plug-in panel ---------------------------------------------------------------------------

PluginPanelHeader pluginPanelHeader(const Patch& patch, std::string_view path) {
    const Patch::Node* node = patch.node(path);
    if (node == nullptr || !node->plugin()) return {"Plugin", {}};
    return {node->plugin()->name, node->plugin()->maker};
}

QSize pluginViewSize(std::optional<QSizeF> preferred, const std::vector<QSize>& supported) {
    // A preferred size needs at least 200 × 120; each side is then capped and rounded, so 1600 ×
    // 500.4 gives 1200 × 500, while 150 × 300 falls through to the supported sizes.
    if (preferred && preferred->width() >= 200 && preferred->height() >= 120)
        return {int(std::lround(std::min(preferred->width(), 1200.0))), int(std::lround(std::min(preferred->height(), 900.0)))};
    if (!supported.empty()) {
        QSize picked = supported.front();
        for (const QSize& size : supported)
            if (qint64(size.width()) * size.height() > qint64(picked.width()) * picked.height()) picked = size;
        return picked;
    }
    return pluginViewDefaultSize;
}

QSize pluginPanelSize(QSize viewSize, int headerHeight, QSize room) {
    // A view of 640 × 420 with a 44-pixel header makes 640 × 465, the 1 being the divider; in a
    // room of 600 × 400 the panel becomes 600 × 400.
    const QSize whole(viewSize.width(), headerHeight + 1 + viewSize.height());
    // A room with a width or height of 0 or less counts as empty and sets no limit.
    if (room.isEmpty()) return whole;
    return whole.boundedTo(room);
}

void closePluginPanel(SynthModel& model, const std::string& path) {
    // The window closes only while it still shows this path, but the plug-in's changes are kept in
    // every case.
    if (model.pluginWindow() == path) model.setPluginWindow(std::nullopt);
    model.keepPluginStates(path);
}

} // namespace vl
