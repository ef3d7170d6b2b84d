// Adding views to the face of a module of your own and dressing the views it has: where the face
// editor puts a new view, a new view of any kind (controls turning settings inside the module), a
// knob for a setting put on the face from the rack, a control's target, pictures, strips and
// background pictures.
#include "SynthEngine/faces/FacePictures.h"
#include "app/model/FaceEditing.h"
#include "app/model/MacroEditing.h"
#include "app/model/ModulePaths.h"
#include "app/model/PatchEditing.h"
#include "app/model/SynthModel.h"
#include "app/values/ReadableName.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <set>

namespace vl {

namespace {

// A module node's name in messages and undo steps: its name, else its path.
std::string faceModuleName(const Patch::Node& node, std::string_view path) {
    return node.name() ? *node.name() : std::string(path);
}

// The group of the module of your own at the path; none when the path names none.
const Patch::Group* faceModuleGroup(const Patch& patch, std::string_view path) {
    const Patch::Node* node = patch.node(path);
    if (node == nullptr || node->type != Patch::groupType || !node->group()) return nullptr;
    return &*node->group();
}

// The view with the id on the face of the module at the path; none when the module, its face or the
// view is missing.
const PanelView* faceViewOfModule(const Patch& patch, std::string_view path, std::string_view id) {
    const Patch::Group* group = faceModuleGroup(patch, path);
    if (group == nullptr || !group->panel) return nullptr;
    return group->panel->view(id);
}

// The picture as the module at the path will hold it. Pictures are named by their data, and a module
// keeps the first picture of a name, so the same file the module already holds in another frame
// count (a strip on a Knob and the whole file on an Image) would find that picture and show its
// frames instead: it is named by its data and its frame count together.
PanelImage pictureForModule(const Patch& patch, std::string_view path, PanelImage picture) {
    const Patch::Group* group = faceModuleGroup(patch, path);
    const PanelImage* held = group == nullptr ? nullptr : group->image(picture.id);
    if (held == nullptr || held->frames == picture.frames) return picture;
    Bytes named = picture.data;
    const std::string frames = "\nframes " + std::to_string(picture.frames);
    named.insert(named.end(), frames.begin(), frames.end());
    picture.id = pictureID(named);
    return picture;
}

void collectViewIDs(const PanelView& view, std::set<std::string, std::less<>>& ids) {
    ids.insert(view.id);
    for (const PanelView& child : view.children) collectViewIDs(child, ids);
}

// A setting text ("lfo.rate") read as the target of a control of the module at the path, with its
// range defaulting to the setting's, and where the control stands for the setting's present value.
struct ResolvedFaceTarget {
    MacroTarget target;
    double position = 0;
};

std::optional<ResolvedFaceTarget> resolveFaceTarget(const Patch& patch, std::string_view path,
                                                    std::string_view text, std::optional<float> from,
                                                    std::optional<float> to) {
    const auto split = splitSettingPath(text);
    if (!split) return std::nullopt;
    const std::string nodePath = std::string(path) + "/" + split->first;
    const std::optional<KnobScale> scale = knobScaleOf(patch, nodePath, split->second);
    const std::optional<float> value = patch.paramValue(nodePath, split->second);
    if (!scale || !value) return std::nullopt;
    const float low = from.value_or(scale->param.min), high = to.value_or(scale->param.max);
    return ResolvedFaceTarget{MacroTarget{split->first, split->second, FiniteFloat(low), FiniteFloat(high)},
                              faceControlPosition(*scale, low, high, *value)};
}

// Each word with its first letter upper-cased and the rest lower-cased ("low cut" gives "Low Cut").
std::string capitalizedWords(std::string_view text) {
    std::string out(text);
    bool start = true;
    for (char& c : out) {
        c = start ? toUpperAscii(c) : toLowerAscii(c);
        start = isAsciiWhiteSpace(c);
    }
    return out;
}

PatchOperationError notAModuleOfYourOwn(std::string_view path) {
    return PatchOperationError("\u201c" + std::string(path) + "\u201d isn't a module of your own.");
}

PatchOperationError onePictureRefusal(const PanelImage& picture, PanelView::Kind kind) {
    return PatchOperationError("\u201c" + picture.name + "\u201d is one picture; a " +
                               std::string(PanelView::rawValue(kind)) +
                               " needs a filmstrip of two frames or more.");
}

const char* const pictureKindsMessage = "Only an Image, a Knob or a Switch shows a picture.";

bool showsPicture(PanelView::Kind kind) {
    return kind == PanelView::Kind::image || PanelView::isControl(kind);
}

} // namespace

std::optional<FaceInsertionPoint>
SynthModel::insertionPoint(std::string_view path, const std::optional<std::string>& selected) const {
    const Patch::Group* group = faceModuleGroup(*patch_, path);
    if (group == nullptr || !group->panel) return std::nullopt;
    const PanelView& face = *group->panel;
    const PanelView* chosen = selected ? face.view(*selected) : nullptr;
    if (chosen == nullptr) return FaceInsertionPoint{face.id, std::nullopt};
    if (PanelView::isContainer(chosen->kind)) return FaceInsertionPoint{chosen->id, std::nullopt};
    const PanelView* stack = face.parent(*selected);
    if (stack == nullptr) return FaceInsertionPoint{face.id, std::nullopt};
    const auto at = std::find_if(stack->children.begin(), stack->children.end(),
                                 [&](const PanelView& child) { return child.id == *selected; });
    return FaceInsertionPoint{stack->id, std::int64_t(at - stack->children.begin()) + 1};
}

std::string SynthModel::addFaceView(std::string_view path, const FaceViewRequest& request) {
    const Patch::Node* node = patch_->node(path);
    if (node == nullptr || node->type != Patch::groupType || !node->group()) throw notAModuleOfYourOwn(path);
    Patch::Group group = *node->group();
    PanelView face = group.panel.value_or(PanelView{});
    if (!group.panel) {
        face.id = "face";
        face.kind = PanelView::Kind::vStack;
    }
    const std::string title(PanelView::rawValue(request.kind));
    const std::string moduleName = faceModuleName(*node, path);

    std::set<std::string, std::less<>> taken;
    collectViewIDs(face, taken);
    const std::string base = toLowerAscii(title);
    const std::string id = request.id ? *request.id : uniqueID(base, taken);
    if (taken.contains(id)) throw PatchOperationError("The panel already has a view \u201c" + id + "\u201d.");

    PanelView made;
    made.id = id;
    made.kind = request.kind;
    made.text = request.text;
    if (request.spacing) made.spacing = FiniteFloat(*request.spacing);
    if (request.size) made.size = FiniteFloat(*request.size);
    made.modifiers = request.modifiers;

    if (request.picture) {
        // A control given a picture of one frame is left to the check of the face at the commit,
        // which says what is wrong with it (a Switch of one state, a Knob that would never turn).
        if (!showsPicture(request.kind)) throw PatchOperationError(pictureKindsMessage);
        const PanelImage held = pictureForModule(*patch_, path, *request.picture);
        made.image = held.id;
        group = group.addPicture(held);
    }
    if (request.kind == PanelView::Kind::switch_)
        made.states = request.picture ? request.picture->frames : request.states.value_or(2);

    if (PanelView::isControl(request.kind)) {
        if (!request.target)
            throw PatchOperationError(
                "A " + title + " needs a setting inside the module to turn, like \u201clfo.rate\u201d.");
        std::vector<PanelTargetSpec> asked = {PanelTargetSpec{*request.target, request.from, request.to}};
        asked.insert(asked.end(), request.also.begin(), request.also.end());
        std::vector<MacroTarget> targets;
        std::optional<double> position;
        for (const PanelTargetSpec& spec : asked) {
            const auto resolved = resolveFaceTarget(*patch_, path, spec.target, spec.from, spec.to);
            if (!resolved)
                throw PatchOperationError("There's no setting \u201c" + spec.target + "\u201d inside " +
                                          moduleName + ".");
            const bool repeated = std::any_of(targets.begin(), targets.end(), [&](const MacroTarget& t) {
                return t.node == resolved->target.node && t.param == resolved->target.param;
            });
            if (repeated)
                throw PatchOperationError("The " + title + " already turns \u201c" + spec.target + "\u201d.");
            targets.push_back(resolved->target);
            if (!position) position = resolved->position;
        }
        double value = *position;
        if (made.states && *made.states >= 2) value = snapToSwitchStates(value, *made.states);
        made.value = FiniteFloat(float(value));
        if (!made.text) made.text = readableName(targets.front().param);
        made.targets = std::move(targets);
    }

    const std::string parent = request.parent.value_or(face.id);
    if (!face.insertView(std::move(made), parent, request.index))
        throw PatchOperationError("\u201c" + parent +
                                  "\u201d isn't a stack on the panel (VStack, HStack or ZStack).");

    group.panel = std::move(face);
    Patch edited = *patch_;
    edited.updateNode(path, [&](Patch::Node& edit) { edit.setGroup(std::move(group)); });
    commitChecked(std::move(edited), "Add " + title + " to " + moduleName);
    return id;
}

std::pair<std::string, std::string> SynthModel::putSettingOnFace(std::string_view nodePath,
                                                                 std::string_view setting) {
    const auto [enclosing, own] = splitModulePath(nodePath);
    const Patch::Node* module = enclosing.empty() ? nullptr : patch_->node(enclosing);
    if (module == nullptr || module->type != Patch::groupType)
        throw PatchOperationError("Only a module inside a module of your own can go on its face.");
    FaceViewRequest request;
    request.kind = PanelView::Kind::knob;
    if (module->group() && module->group()->panel) {
        const PanelView& face = *module->group()->panel;
        const auto lastStack =
            std::find_if(face.children.rbegin(), face.children.rend(),
                         [](const PanelView& child) { return PanelView::isContainer(child.kind); });
        request.parent = lastStack == face.children.rend() ? face.id : lastStack->id;
    }
    request.target = own + "." + std::string(setting);
    std::string id = addFaceView(enclosing, request);
    return {enclosing, std::move(id)};
}

void SynthModel::setKnobTarget(std::string_view view, std::string_view path, std::string_view setting,
                               std::optional<float> from, std::optional<float> to) {
    const auto resolved = resolveFaceTarget(*patch_, path, setting, from, to);
    if (!resolved)
        throw PatchOperationError("There's no setting \u201c" + std::string(setting) +
                                  "\u201d inside this module.");
    changeFaceView(view, path, "Knob turns " + resolved->target.param, {}, [&](PanelView& control) {
        bool retitle = !control.text;
        if (control.text && control.targets && !control.targets->empty()) {
            const std::string& old = control.targets->front().param;
            retitle = *control.text == readableName(old) || *control.text == capitalizedWords(old);
        }
        control.targets = std::vector<MacroTarget>{resolved->target};
        double value = resolved->position;
        if (control.kind == PanelView::Kind::switch_)
            value = snapToSwitchStates(value, control.states.value_or(2));
        control.value = FiniteFloat(float(value));
        if (retitle) control.text = readableName(resolved->target.param);
    });
}

void SynthModel::setViewPicture(std::string_view view, std::string_view path,
                                const std::optional<PanelImage>& picture) {
    const PanelView* found = faceViewOfModule(*patch_, path, view);
    if (found == nullptr || !showsPicture(found->kind)) throw PatchOperationError(pictureKindsMessage);
    if (picture && PanelView::isControl(found->kind) && picture->frames <= 1)
        throw onePictureRefusal(*picture, found->kind);
    std::vector<PanelImage> pictures;
    if (picture) pictures.push_back(pictureForModule(*patch_, path, *picture));
    changeFaceView(
        view, path, picture ? "Choose picture" : "Remove picture", pictures, [&](PanelView& shown) {
            shown.image = picture ? std::optional<std::string>(pictures.front().id) : std::nullopt;
            if (picture && shown.kind == PanelView::Kind::switch_) {
                shown.states = picture->frames;
                if (shown.value)
                    shown.value = FiniteFloat(float(snapToSwitchStates(*shown.value, picture->frames)));
            }
        });
}

void SynthModel::applyStripLook(std::string_view view, std::string_view path, const PanelImage& picture) {
    const PanelView* found = faceViewOfModule(*patch_, path, view);
    if (found == nullptr || !PanelView::isControl(found->kind))
        throw PatchOperationError("Only a Knob or a Switch wears a strip.");
    if (found->kind == PanelView::Kind::switch_) {
        const std::int64_t states = found->states && *found->states > 2 ? *found->states : 2;
        if (picture.frames != states)
            throw PatchOperationError("\u201c" + picture.name + "\u201d has " +
                                      std::to_string(picture.frames) + " frames; this Switch has " +
                                      std::to_string(states) + " states.");
    }
    setViewPicture(view, path, picture);
}

void SynthModel::setViewBackground(std::string_view view, std::string_view path,
                                   const std::optional<PanelImage>& picture) {
    if (faceViewOfModule(*patch_, path, view) == nullptr)
        throw PatchOperationError("There's no view \u201c" + std::string(view) + "\u201d on the face.");
    std::vector<PanelImage> pictures;
    if (picture) pictures.push_back(pictureForModule(*patch_, path, *picture));
    changeFaceView(view, path, picture ? "Background picture" : "Remove background picture", pictures,
                   [&](PanelView& dressed) {
                       std::erase_if(dressed.modifiers, [](const PanelModifier& modifier) {
                           return modifier.kind() == PanelModifier::Kind::backgroundImage;
                       });
                       if (picture) dressed.modifiers.push_back(PanelModifier::backgroundImage(pictures.front().id));
                   });
}

} // namespace vl
