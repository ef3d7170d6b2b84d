/*
 * Works out a face knob's look from the open sound: its title, tint, picture strip, dial and
 * scale. With exactly one target whose setting has a scale, the knob shows that setting with its
 * travel narrowed to the target's from and to. Otherwise it shows the face's own 0 to 1 amount,
 * held in the view's value. facePosition turns a shown value back into the position the model
 * turns.
 */
#include "app/rack/PanelKnobState.h"

#include "app/model/MacroEditing.h"
#include "app/model/SynthModel.h"
#include "app/ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vl {
namespace {

// The scale of the face control's own position: an "amount" from 0 to 1, continuous.
KnobScale faceAmountScale() {
    ModuleCatalog::Param param;
    param.name = "amount";
    param.defaultValue = 0.5f;
    param.min = 0;
    param.max = 1;
    return KnobScale::forSetting(param, std::nullopt);
}

// The setting's scale with its travel narrowed to from…to, following the setting's own taper.
KnobScale faceNarrowedToTarget(KnobScale scale, const MacroTarget& target) {
    // from and to become positions on the setting's scale; when the scale already covers part of
    // the travel they are re-expressed within that part.
    double a = scale.positionOf(target.from);
    double b = scale.positionOf(target.to);
    if (scale.span && scale.span->to != scale.span->from) {
        const auto within = [&](double p) {
            // With a span from 0.2 to 0.6, position 0.4 becomes (0.4 − 0.2) / 0.4 = 0.5, and 0.7
            // is clamped to 1.
            return std::clamp((p - scale.span->from) / (scale.span->to - scale.span->from), 0.0, 1.0);
        };
        a = within(a);
        b = within(b);
    }
    scale.span = KnobScale::Span{a, b};
    scale.plugin.reset();
    return scale;
}

} // namespace

PanelKnobState PanelKnobState::of(const SynthModel& model, const std::string& module, const PanelView& view,
                                  std::shared_ptr<const PanelImage> shown) {
    PanelKnobState state;
    const Patch& patch = model.patch();
    const Patch::Node* node = patch.node(module);
    const PanelImage* picture = node != nullptr && node->group() ? node->group()->image(view.image) : nullptr;

    KnobLook& look = state.look;
    look.title = view.text ? *view.text : std::string("Knob");
    look.tint = Theme::orange();
    if (picture != nullptr) {
        // The strip already shown is kept when it has the same id; otherwise the module's picture
        // is copied into a new shared image.
        look.strip = shown && shown->id == picture->id ? std::move(shown)
                                                       : std::make_shared<const PanelImage>(*picture);
        look.dial = view.size ? double(float(*view.size)) : stripSide;
    } else {
        look.dial = stockDial;
    }

    // No target or several targets leave the knob on the face's own amount.
    if (view.targets && view.targets->size() == 1) {
        const MacroTarget& target = view.targets->front();
        const std::string path = module + "/" + target.node;
        if (std::optional<KnobScale> scale = knobScaleOf(patch, path, target.param)) {
            state.settingMode = true;
            look.scale = faceNarrowedToTarget(std::move(*scale), target);
            // A setting with no value in the patch shows 0.
            look.value = patch.paramValue(path, target.param).value_or(0.0f);
            look.idle = model.settingNote(path, target.param);
        }
    }
    if (!state.settingMode) {
        look.scale = faceAmountScale();
        look.value = view.value ? float(*view.value) : 0.0f;
    }
    state.turnName = model.faceTurnName(module, view);
    state.identifier = "panel." + module + "." + view.id;
    return state;
}

float PanelKnobState::facePosition(float value) const {
    if (settingMode) return float(look.scale.shownPosition(value));
    // Without a setting the value is the position itself, clamped: 1.3 gives 1, and NaN or an
    // infinity gives 0.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

} // namespace vl
