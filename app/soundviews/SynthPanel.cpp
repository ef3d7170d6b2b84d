/*
 * Works out the panel's cells from the model's sound. The patch is flattened once, and each
 * control of the synth is resolved against it to a target, a node, a catalogue module and a
 * parameter. A break anywhere in that chain gives an off cell. Otherwise the knob's look combines
 * the catalogue's scale and default with the model's current value, spotlight, note and opened
 * value.
 */
#include "app/soundviews/SynthPanel.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardKnobs.h"

namespace vl {

std::string SynthPanelCell::identifier() const {
    return "panel." + std::string(control.rawValue());
}

std::string SynthPanelCell::offLabel() const {
    return std::string(control.title()) + ", not used by this preset";
}

QColor synthPanelAccent() {
    // Built on the first call, then returned as a copy on every call.
    static const QColor accent = QColor::fromRgbF(0.98f, 0.62f, 0.2f, 1);
    return accent;
}

std::string synthPanelLabel(Synth synth) {
    return std::string(synth.title()) + " synth front panel";
}

std::string synthPanelTitle(Synth synth) {
    return std::string(synth.title()) + " synth";
}

namespace {

std::optional<SynthPanelKnob> knobOf(const SynthModel& model, Synth synth, Synth::Control control,
                                     const Patch& flattened) {
    const std::optional<Synth::Target> target = control.targetInFlattened(flattened);
    if (!target) return std::nullopt;
    const Patch::Node* node = model.node(target->path);
    if (node == nullptr) return std::nullopt;
    const ModuleCatalog::Module* module = ModuleCatalog::shared().module(node->type);
    if (module == nullptr) return std::nullopt;
    const ModuleCatalog::Param* param = module->param(target->setting);
    if (param == nullptr) return std::nullopt;

    SynthPanelKnob knob{target->path, target->setting, {}, {}};
    KnobLook& look = knob.look;
    look.title = std::string(control.title());
    look.scale = KnobScale::forSetting(*param, node->type.str());
    // A setting with no stored value on the node shows as 0.
    look.value = Patch::paramValueOf(*node, target->setting).value_or(0.0f);
    look.tint = synthPanelAccent();
    look.dial = synthPanelDial;
    look.spotlit = knobSpotlit(model.spotlight(), target->path, target->setting);
    look.idle = model.settingNote(target->path, target->setting);
    // The reset value prefers the setting as it was when the sound was opened. If the node is
    // absent from the opened sound, or has no value there, the catalogue default is used.
    std::optional<float> opened;
    if (const Patch::Node* before = model.openedNode(target->path))
        opened = Patch::paramValueOf(*before, target->setting);
    look.defaultValue = opened ? *opened : param->defaultValue;
    knob.actionName = std::string(synth.title()) + " " + std::string(control.title());
    return knob;
}

} // namespace

std::vector<SynthPanelCell> synthPanelCells(const SynthModel& model, Synth synth) {
    // Flattened once per call and shared by every control's lookup.
    const Patch flattened = model.patch().flattened();
    std::vector<SynthPanelCell> cells;
    for (const Synth::Control control : synth.controls())
        cells.push_back({control, knobOf(model, synth, control, flattened)});
    return cells;
}

} // namespace vl
