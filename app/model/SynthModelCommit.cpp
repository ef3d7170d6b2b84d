// The road of every edit of the open sound: macro targets pruned, the patch checked, and the commit
// that makes it the sound, plays it (with the retry while the engine is busy), saves it and registers
// its undo step.
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/PatchValidation.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/Log.h"

#include <algorithm>

namespace vl {

void SynthModel::normalizeMacros(Patch& patch) {
    if (patch.macros.empty()) return;
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const NodePathIndex nodes(patch);
    const auto reachable = [&](const Patch::Macro::Target& target) {
        const Patch::Node* node = nodes.node(target.node);
        if (node == nullptr) return false;
        if (node->plugin() && node->plugin()->knob(target.param) != nullptr) return true;
        const ModuleCatalog::Module* entry = catalog.module(node->type);
        return entry != nullptr && entry->param(target.param) != nullptr;
    };
    for (Patch::Macro& macro : patch.macros)
        std::erase_if(macro.targets, [&](const Patch::Macro::Target& target) { return !reachable(target); });
}

void SynthModel::commitChecked(Patch patch, std::string_view actionName) {
    normalizeMacros(patch);
    if (std::optional<PatchOperationError> refusal = validatePatch(patch, ModuleCatalog::shared()))
        throw *refusal;
    commit(std::move(patch), actionName);
}

void SynthModel::commit(Patch patch, std::string_view actionName) {
    if (!patch.hasTrackNotes()) patch = patch.withTrackNotes();
    if (patch == *patch_) return;
    if (!requestStart_) {
        // Outside a request an edit never changes the sound's identity or name, and the first edit
        // of the starting sound or of a factory sound lands in the user's own copy.
        const std::string before = patch_->id;
        ensureOwnPatch();
        patch.id = patch_->id;
        patch.name = patch_->name;
        // The copy made for this first change carries where it came from and when: the change,
        // built from the sound before it, keeps them.
        if (patch_->id != before) {
            patch.meta.remixOf = patch_->meta.remixOf;
            patch.meta.created = patch_->meta.created;
        }
    }
    std::shared_ptr<const Patch> old = patch_;
    auto made = std::make_shared<const Patch>(std::move(patch));
    storePatch(made);
    syncEngine();
    // The starting sound is never written (it is only still open when the library refused a copy).
    if (library_ != nullptr && patch_->id != startingSoundID) library_->save(patch_);
    reconcileModuleState(false);
    registerPatchUndo(std::move(made), std::move(old), actionName);
}

void SynthModel::syncEngine() {
    engineRetry_.cancel();
    try {
        audio_.load(patch_, audio_.selectedPart());
        return;
    } catch (const PatchError& error) {
        if (error.errorCase() != PatchError::Case::busy) {
            qCDebug(modelLog, "The engine refused “%s”: %s", patch_->name.c_str(), error.what());
            return;
        }
    } catch (const std::exception& error) {
        qCDebug(modelLog, "The engine refused “%s”: %s", patch_->name.c_str(), error.what());
        return;
    }
    // Each attempt loads the sound open at that moment, so commits in quick succession end in one load.
    engineRetry_ = Task::start(
        this,
        [](TaskContext<SynthModel> task) -> QCoro::Task<> {
            for (int attempt = 0; attempt < engineRetryAttempts; ++attempt) {
                co_await task.sleep(engineRetryInterval);
                SynthModel& model = task.owner();
                const std::shared_ptr<const Patch> sound = model.patch_;
                try {
                    model.audio_.load(sound, model.audio_.selectedPart());
                    co_return;
                } catch (const std::exception&) {
                }
            }
            qCWarning(modelLog, "The engine stayed busy: the open sound waits for the next change to load");
        },
        clock_);
}

} // namespace vl
