// Undo steps of the sound, the clip and the visual, the Undo and Redo commands, and requests, whose
// changes of all three undo as one step. Every handler puts its old value back and registers the
// reverse, which the undo manager files as the redo (and a redo's as the next undo). Steps keep the
// sound as versions in shared pieces (PatchVersion), each made against the one before it.
#include "app/library/PatchStore.h"
#include "app/model/PatchVersion.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/UndoManager.h"

#include <QString>

namespace vl {

// The handler and its name form one group, so one Undo runs exactly this handler. The undo version
// is raised afterwards.
void SynthModel::registerStep(std::function<void()> handler, std::string_view actionName) {
    undoManager_->beginGroup();
    undoManager_->registerUndo(std::move(handler));
    undoManager_->setActionName(QString::fromUtf8(actionName.data(), qsizetype(actionName.size())));
    undoManager_->endGroup();
    raiseUndoVersion();
}

void SynthModel::restorePatch(std::shared_ptr<const Patch> patch) {
    storePatch(std::move(patch));
    syncEngine();
    // The starting sound is never saved to the library; every other sound is saved on each undo or
    // redo.
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
    reconcileModuleState(false);
}

void SynthModel::restoreVersion(std::shared_ptr<const PatchVersion> version) {
    // The restored version is recorded as the newest for the sound made here, so a later versionOf
    // for this same object reuses it.
    auto patch = std::make_shared<const Patch>(version->patch());
    newestVersion_ = std::move(version);
    newestVersionOf_ = patch;
    restorePatch(std::move(patch));
}

std::shared_ptr<const PatchVersion> SynthModel::versionOf(const std::shared_ptr<const Patch>& patch,
                                                          std::shared_ptr<const PatchVersion> base) {
    // The cache matches by object, not by content; a sound object that has been destroyed no
    // longer locks and is never matched. Otherwise a new version is made against the given base,
    // or else against the newest one. In registerPatchUndo, old is found first, and made is built
    // against it.
    if (newestVersion_ && newestVersionOf_.lock() == patch) return newestVersion_;
    newestVersion_ = PatchVersion::make(*patch, base ? base : newestVersion_);
    newestVersionOf_ = patch;
    return newestVersion_;
}

// ---- The sound -------------------------------------------------------------------------------------

void SynthModel::registerPatchUndo(std::shared_ptr<const Patch> newPatch,
                                   std::shared_ptr<const Patch> oldPatch, std::string_view actionName) {
    // While a request runs, no step is registered; endRequest registers a single step for the
    // whole request.
    if (requestStart_) return;
    std::shared_ptr<const PatchVersion> old = versionOf(oldPatch);
    std::shared_ptr<const PatchVersion> made = versionOf(newPatch, old);
    registerVersionUndo(std::move(made), std::move(old), actionName);
}

void SynthModel::registerVersionUndo(std::shared_ptr<const PatchVersion> newVersion,
                                     std::shared_ptr<const PatchVersion> oldVersion,
                                     std::string_view actionName) {
    if (requestStart_) return;
    registerStep([this, restore = std::move(oldVersion), replaced = std::move(newVersion),
                  name = std::string(actionName)] { undoPatchChange(restore, replaced, name); },
                 actionName);
}

void SynthModel::undoPatchChange(std::shared_ptr<const PatchVersion> restore,
                                 std::shared_ptr<const PatchVersion> replaced,
                                 const std::string& actionName) {
    // A rename made in the library after the step survives undo and redo.
    if (restore->name() != patch_->name) restore = restore->renamed(patch_->name);
    if (replaced->name() != patch_->name) replaced = replaced->renamed(patch_->name);
    // After restoring, the reverse is registered with the two versions swapped, and the undo
    // manager files it as the redo.
    restoreVersion(restore);
    registerVersionUndo(std::move(restore), std::move(replaced), actionName);
}

// ---- The clip --------------------------------------------------------------------------------------

void SynthModel::setClip(const Clip& clip, std::optional<std::string_view> actionName) {
    // An equal clip changes nothing. Without an action name, the clip changes with no undo step.
    if (clip == clip_) return;
    Clip old = clip_;
    storeClip(clip);
    if (onClipChange) onClipChange(clip_);
    if (actionName) registerClipUndo(clip, old, *actionName);
}

void SynthModel::registerClipUndo(const Clip& newClip, const Clip& oldClip, std::string_view actionName) {
    if (requestStart_) return;
    registerStep([this, restore = oldClip, replaced = newClip,
                  name = std::string(actionName)] { undoClipChange(restore, replaced, name); },
                 actionName);
}

void SynthModel::undoClipChange(const Clip& restore, const Clip& replaced, const std::string& actionName) {
    storeClip(restore);
    if (onClipChange) onClipChange(clip_);
    registerClipUndo(restore, replaced, actionName);
}

// ---- The visual ------------------------------------------------------------------------------------

void SynthModel::registerVisualUndo(const Visual& newVisual, const Visual& oldVisual,
                                    std::string_view actionName) {
    if (requestStart_) return;
    registerStep([this, restore = oldVisual, replaced = newVisual,
                  name = std::string(actionName)] { undoVisualChange(restore, replaced, name); },
                 actionName);
}

void SynthModel::undoVisualChange(const Visual& restore, const Visual& replaced,
                                  const std::string& actionName) {
    storeVisual(restore);
    saveVisual();
    registerVisualUndo(restore, replaced, actionName);
}

// ---- Undo and Redo ---------------------------------------------------------------------------------

void SynthModel::undo() {
    // Undo and Redo are ignored while a request is being applied, so they cannot take apart a step
    // that is still being built.
    if (isApplyingRequest_) return;
    undoManager_->undo();
    raiseUndoVersion();
    reconcileModuleState(false);
}

void SynthModel::redo() {
    if (isApplyingRequest_) return;
    undoManager_->redo();
    raiseUndoVersion();
    reconcileModuleState(false);
}

// ---- Requests --------------------------------------------------------------------------------------

void SynthModel::beginRequest(std::string title) {
    // A second begin while a request runs is ignored, so the first title and snapshot stay.
    if (requestStart_) return;
    ensureOwnPatch();
    requestStart_ = RequestStart{std::move(title), Snapshot{patch_, clip_, visual_}};
    requestToolCalls = 0;
    setApplyingRequest(true);
}

void SynthModel::endRequest() {
    if (!requestStart_) return;
    RequestStart start = std::move(*requestStart_);
    // The request is cleared first, so it ends even when nothing changed and no step is made.
    requestStart_.reset();
    setApplyingRequest(false);
    const Snapshot& before = start.state;
    const bool clipChanged = !(clip_ == before.clip);
    if (*patch_ == *before.patch && !clipChanged && visual_ == before.visual) return;

    // The before version is made first so that the after version is made against it.
    KeptSnapshot kept{versionOf(before.patch), before.clip, keptVisualOf(before.visual)};
    KeptSnapshot after{versionOf(patch_, kept.patch), clip_, keptVisualOf(visual_)};
    registerStep([this, back = std::move(kept), forth = std::move(after),
                  title = start.title] { restoreSnapshot(back, forth, title); },
                 start.title);
    // The callback runs only when the request wrote a clip that has notes.
    if (clipChanged && !clip_.notes.empty() && onRequestWroteClip) onRequestWroteClip(clip_, start.title);
}

// An equal visual reuses the shared copy, so before and after can share one object when the visual
// did not change.
std::shared_ptr<const Visual> SynthModel::keptVisualOf(const Visual& visual) {
    if (!keptVisual_ || !(*keptVisual_ == visual)) keptVisual_ = std::make_shared<const Visual>(visual);
    return keptVisual_;
}

void SynthModel::restoreSnapshot(const KeptSnapshot& target, const KeptSnapshot& other,
                                 const std::string& title) {
    // The sound is restored only when the target version is not already the newest one tied to the
    // current sound and its content differs. The clip and the visual are each set only when they
    // differ.
    if (!(newestVersion_ == target.patch && newestVersionOf_.lock() == patch_)) {
        Patch restore = target.patch->patch();
        if (!(*patch_ == restore)) {
            auto made = std::make_shared<const Patch>(std::move(restore));
            newestVersion_ = target.patch;
            newestVersionOf_ = made;
            restorePatch(std::move(made));
        }
    }
    if (!(clip_ == target.clip)) {
        storeClip(target.clip);
        if (onClipChange) onClipChange(clip_);
    }
    if (!(visual_ == *target.visual)) {
        storeVisual(*target.visual);
        saveVisual();
    }
    // The reverse is registered with the two snapshots swapped, so Undo and Redo alternate between
    // the same two states.
    registerStep([this, back = other, forth = target, title] { restoreSnapshot(back, forth, title); }, title);
}

} // namespace vl
