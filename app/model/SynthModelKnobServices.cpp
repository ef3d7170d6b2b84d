// The visual's knobs (live and as undo steps), the note under a knob whose setting another one
// overrides, and what each analyzer module shows.
#include "app/model/AnalyzerDisplay.h"
#include "app/model/SynthModel.h"

#include <algorithm>
#include <array>

namespace vl {

namespace {

// The visual with one knob's value, clamped into the knob's range; none for an index it lacks.
std::optional<Visual> withKnob(const Visual& visual, int index, float value) {
    const std::vector<VisualParam>& params = visual.shader().params;
    if (index < 0 || std::size_t(index) >= params.size()) return std::nullopt;
    const VisualParam& param = params[std::size_t(index)];
    if (value < param.min) value = param.min;
    if (value > param.max) value = param.max;
    std::vector<float> values = visual.values();
    // The stored values may number fewer or more than the shader's knobs: resizing pads missing
    // ones with 0 and drops extras, so the write below is in range and the new visual has exactly
    // one value per knob.
    values.resize(params.size());
    values[std::size_t(index)] = value;
    return Visual(visual.shader(), std::move(values), visual.builtIn(), visual.bindings());
}

// A note shown under the knobs of some settings while another setting of the module overrides them.
struct SettingNoteRule {
    std::string_view type; // empty: any module
    std::array<std::string_view, 4> settings;
    std::string_view note;
    std::string_view switchName; // empty: the setting's own name followed by "Sync"
    // The note shows only when the switch reads as on (true) or as off (false), as settingIsOn
    // decides.
    bool whenOn;
};

// Tried in order, and the first rule whose type and setting both match decides alone. For "rate"
// on "fx.chorus@1", the chorus rule matches first, so only its "mode" switch counts and the
// generic "sync" rule is never reached.
constexpr SettingNoteRule settingNoteRules[] = {
    {"fx.delay@1", {"wow", "flutter", "drive", "tone"}, "Tape only", "mode", false},
    {"fx.chorus@1", {"rate", "depth"}, "BBD", "mode", true},
    {"", {"rate"}, "Synced", "sync", true},
    {"fx.delay@1", {"time"}, "Synced", "sync", true},
    {"env.hit@1", {"decay"}, "Synced", "sync", true},
    {"env.adsr@1", {"decay", "release"}, "Synced", "", true},
};

} // namespace

// Does nothing for an equal visual. The old visual is kept before storing so that the undo step
// can swap back to it; the patch is made the model's own only outside a request.
void SynthModel::setVisual(Visual visual, std::string_view actionName) {
    if (visual == visual_) return;
    if (!requestStart_) ensureOwnPatch();
    Visual old = visual_;
    storeVisual(std::move(visual));
    saveVisual();
    registerVisualUndo(visual_, old, actionName);
}

// Stores only: no save and no undo step. A drag brackets these calls with beginVisualKnobEdit and
// endVisualKnobEdit, which add the single save and undo step.
void SynthModel::setVisualKnobLive(int index, float value) {
    if (std::optional<Visual> changed = withKnob(visual_, index, value)) storeVisual(std::move(*changed));
}

void SynthModel::setVisualKnob(int index, std::string_view actionName, float value) {
    // An out-of-range index changes nothing; otherwise the change is saved and undoes on its own.
    if (std::optional<Visual> changed = withKnob(visual_, index, value)) setVisual(std::move(*changed), actionName);
}

void SynthModel::beginVisualKnobEdit() {
    ensureOwnPatch();
    // The start is overwritten by a second begin, so a drag undoes back to the latest begin.
    visualEditStart_ = visual_;
}

void SynthModel::endVisualKnobEdit(std::string_view actionName) {
    if (!visualEditStart_) return;
    const Visual start = std::move(*visualEditStart_);
    // Cleared before comparing, so a second end without a begin returns at once. An unchanged
    // visual then gets neither a save nor an undo step.
    visualEditStart_.reset();
    if (visual_ == start) return;
    saveVisual();
    registerVisualUndo(visual_, start, actionName);
}

const Patch::Node* SynthModel::node(std::string_view path) const {
    // The index is cached and rebuilt only when the patch it was built for is no longer the
    // present one; it is reset before being rebuilt.
    if (patchIndexed_ != patch_ || !patchIndex_) {
        patchIndex_.reset();
        patchIndexed_ = patch_;
        patchIndex_.emplace(*patchIndexed_);
    }
    return patchIndex_->node(path);
}

const Patch::Node* SynthModel::openedNode(std::string_view path) const {
    // While the opened patch is still the present one it shares the cached index; otherwise it
    // gets an index of its own, built on first need.
    if (openedPatch_ == patch_) return node(path);
    if (!openedIndex_) openedIndex_.emplace(*openedPatch_);
    return openedIndex_->node(path);
}

std::optional<std::string> SynthModel::settingNote(std::string_view node, std::string_view param) const {
    // Yields a note only for a known node of a catalogued module.
    const Patch::Node* found = this->node(node);
    if (found == nullptr) return std::nullopt;
    const ModuleCatalog::Module* entry = ModuleCatalog::shared().module(found->type);
    if (entry == nullptr) return std::nullopt;
    for (const SettingNoteRule& rule : settingNoteRules) {
        if (!rule.type.empty() && rule.type != found->type) continue;
        if (std::ranges::find(rule.settings, param) == rule.settings.end()) continue;
        // An empty switch name is the setting's name plus "Sync": "release" on "env.adsr@1" reads
        // "releaseSync".
        const std::string switchName = rule.switchName.empty() ? std::string(param) + "Sync" : std::string(rule.switchName);
        // A rule that matched but whose switch is in the other state ends the search with no note;
        // later rules are not tried.
        if (settingIsOn(switchName, *entry, node) != rule.whenOn) return std::nullopt;
        return std::string(rule.note);
    }
    return std::nullopt;
}

bool SynthModel::settingIsOn(std::string_view name, const ModuleCatalog::Module& module, std::string_view node) const {
    // Off when the module has no such setting or the node holds no value for it; on from 0.5
    // upward.
    if (module.param(name) == nullptr) return false;
    const Patch::Node* found = this->node(node);
    const std::optional<float> value = found ? Patch::paramValueOf(*found, name) : std::nullopt;
    return value && *value >= 0.5f;
}

AnalyzerDisplay SynthModel::analyzerDisplay(std::string_view node) const {
    const auto found = analyzerDisplays_.find(node);
    // An unknown node gets a default display, and no entry is added for it.
    return found == analyzerDisplays_.end() ? AnalyzerDisplay{} : found->second;
}

void SynthModel::setAnalyzerDisplay(AnalyzerMode mode, std::string_view node) {
    auto found = analyzerDisplays_.find(node);
    // The entry is made on first use; the signal goes out on every call, even when the mode is
    // unchanged.
    if (found == analyzerDisplays_.end()) found = analyzerDisplays_.emplace(std::string(node), AnalyzerDisplay{}).first;
    found->second.mode = mode;
    Q_EMIT analyzerDisplaysChanged();
}

void SynthModel::setAnalyzerDisplayFromLesson(std::string_view node, std::optional<AnalyzerMark> mark) {
    auto found = analyzerDisplays_.find(node);
    if (found == analyzerDisplays_.end()) found = analyzerDisplays_.emplace(std::string(node), AnalyzerDisplay{}).first;
    // A mark is appended to those already shown; no mark clears them all. The mode is left
    // untouched.
    if (mark)
        found->second.marks.push_back(std::move(*mark));
    else
        found->second.marks.clear();
    Q_EMIT analyzerDisplaysChanged();
}

} // namespace vl
