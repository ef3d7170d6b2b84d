// The model's creation, opening another sound, making the open sound the user's own, the visual file
// beside the sound, the rename from the library, the spotlight and the observable setters.
#include "app/model/SynthModel.h"

#include "SynthEngine/faces/FacePictures.h"
#include "app/audio/AudioHost.h"
#include "app/library/FactoryPatches.h"
#include "app/library/PatchStore.h"
#include "app/visuals/BuiltInShader.h"
#include "app/visuals/VisualFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UndoManager.h"

#include <QPointer>
#include <cmath>

namespace vl {

namespace {

// Stores the value in the field; tells the signal only when it differs from the value held.
template <class Value, class Signal>
void assign(SynthModel& model, Value& field, Value value, Signal signal) {
    // The comparison is taken before the move, because the field then holds the new value;
    // example: storing "lfo" over "lfo" stores it but tells nothing, while over "env" it tells
    // once.
    const bool changed = !(field == value);
    field = std::move(value);
    if (changed) Q_EMIT(model.*signal)();
}

} // namespace

SynthModel::SynthModel(AudioHost& audio, Patch patch, PatchStore* library, Clock& clock, AppLifecycle& lifecycle,
                       QObject* parent)
    : QObject(parent), audio_(audio), library_(library), clock_(clock),
      undoManager_(std::make_unique<UndoManager>()), clip_(Clip::empty()),
      visual_(BuiltInShader::defaultVisual()) {
    Q_ASSERT(mayActAsMainThread());
    // The track's notes are added before the load, so the engine and the model hold the very same
    // shared sound.
    auto opening = std::make_shared<const Patch>(std::move(patch).withTrackNotes());
    try {
        audio_.load(opening, audio_.selectedPart());
        // patch_ takes the sound only after the engine accepted it; on a throw `opening` is still
        // intact, so the warning can name it.
        patch_ = std::move(opening);
    } catch (const std::exception& error) {
        qCWarning(modelLog, "The sound “%s” did not load (%s): the starting sound opens instead",
                  opening->name.c_str(), error.what());
        patch_ = std::make_shared<const Patch>(Patch::defaultPatch().withTrackNotes());
        // A second refusal is only logged: patch_ already holds the starting sound, so patch_ is
        // never null once construction ends, whatever the engine did.
        try {
            audio_.load(patch_, audio_.selectedPart());
        } catch (const std::exception& second) {
            qCWarning(modelLog, "The starting sound did not load either (%s)", second.what());
        }
    }
    // The visual is looked up for whichever sound ended up in patch_, the one given or the
    // starting sound.
    visual_ = loadVisual(*patch_);
    // openedPatch_ shares patch_'s pointer, so the opened sound is held once until the first edit;
    // openedIndex_ is emptied with it.
    openedPatch_ = patch_;
    openedIndex_.reset();
    if (library_ != nullptr) {
        // The library may call back after the model is gone: the QPointer turns such a call into
        // nothing.
        library_->onRename = [model = QPointer<SynthModel>(this)](const std::string& id,
                                                                  const std::string& name) {
            if (model) model->libraryRenamed(id, name);
        };
    }
    // The same weak guard as the rename callback, for parameter changes reported by the plug-in
    // host.
    audio_.plugins()->onParameterChange = [model = QPointer<SynthModel>(this)](
                                              int part, const std::string& path, const std::string& key, float value) {
        if (model) model->pluginParameterChanged(part, path, key, value);
    };
    observeAppLifecycle(lifecycle);
}

SynthModel::~SynthModel() {
    // Both tasks are stopped first, so neither wakes again for a model being destroyed.
    engineRetry_.cancel();
    spotlightTimer_.cancel();
}

Patch SynthModel::soundToOpen(const PatchStore* library) {
    // Falls back to the first starter sound, so starterPatches() must hold at least one sound.
    if (library != nullptr)
        if (std::optional<Patch> last = library->lastOpenedPatch()) return std::move(*last);
    return starterPatches().front();
}

// ---- Observable values ------------------------------------------------------------------------------

void SynthModel::setPatch(Patch patch) {
    storePatch(std::make_shared<const Patch>(std::move(patch)));
}

void SynthModel::storePatch(std::shared_ptr<const Patch> patch) {
    // Content is compared, not pointers: an equal sound in a new allocation replaces the pointer
    // silently; the first store (null) always tells.
    const bool changed = patch_ == nullptr || !(*patch_ == *patch);
    patch_ = std::move(patch);
    if (changed) Q_EMIT patchChanged();
}

void SynthModel::storeClip(Clip clip) {
    assign(*this, clip_, std::move(clip), &SynthModel::clipChanged);
}

void SynthModel::storeVisual(Visual visual) {
    assign(*this, visual_, std::move(visual), &SynthModel::visualChanged);
}

void SynthModel::setApplyingRequest(bool applying) {
    assign(*this, isApplyingRequest_, applying, &SynthModel::isApplyingRequestChanged);
}

void SynthModel::raiseUndoVersion() {
    // Unlike the assigning setters this always tells, since every raise is a new value.
    ++undoVersion_;
    Q_EMIT undoVersionChanged();
}

void SynthModel::setSpotlight(std::optional<Spotlight> spotlight) {
    assign(*this, spotlight_, std::move(spotlight), &SynthModel::spotlightChanged);
}

void SynthModel::setOpenModules(std::vector<std::string> paths) {
    assign(*this, openModules_, std::move(paths), &SynthModel::openModulesChanged);
}

void SynthModel::setFlowSelection(std::vector<std::string> paths) {
    assign(*this, flowSelection_, std::move(paths), &SynthModel::flowSelectionChanged);
}

void SynthModel::setPendingModule(std::optional<std::vector<std::string>> paths) {
    assign(*this, pendingModule_, std::move(paths), &SynthModel::pendingModuleChanged);
}

void SynthModel::setFaceEditing(std::optional<std::string> path) {
    assign(*this, faceEditing_, std::move(path), &SynthModel::faceEditingChanged);
}

void SynthModel::setFaceSelection(std::optional<std::string> view) {
    assign(*this, faceSelection_, std::move(view), &SynthModel::faceSelectionChanged);
}

void SynthModel::setFaceShowsCode(bool showsCode) {
    assign(*this, faceShowsCode_, showsCode, &SynthModel::faceShowsCodeChanged);
}

void SynthModel::setStripLibrary(std::optional<StripLibraryRequest> request) {
    assign(*this, stripLibrary_, std::move(request), &SynthModel::stripLibraryChanged);
}

void SynthModel::setIsSelectingModules(bool selecting) {
    assign(*this, isSelectingModules_, selecting, &SynthModel::isSelectingModulesChanged);
}

void SynthModel::setPluginWindow(std::optional<std::string> path) {
    assign(*this, pluginWindow_, std::move(path), &SynthModel::pluginWindowChanged);
}

void SynthModel::setPluginPicker(std::optional<PluginPickerRequest> request) {
    assign(*this, pluginPicker_, std::move(request), &SynthModel::pluginPickerChanged);
}

void SynthModel::setPluginKnobPicker(std::optional<std::string> path) {
    assign(*this, pluginKnobPicker_, std::move(path), &SynthModel::pluginKnobPickerChanged);
}

// ---- Opening a sound ----------------------------------------------------------------------------------

void SynthModel::open(Patch patch, std::optional<Visual> visual) {
    // The face-picture check runs before anything is touched, so its refusal leaves even the
    // plug-in window open.
    if (std::optional<PatchOperationError> problem = firstFacePictureProblem(patch.nodes)) throw *problem;
    // The window of the sound being left closes before that sound goes, and what changed inside its
    // plug-in stays with that sound.
    if (const std::optional<std::string> window = pluginWindow_) {
        // The window is copied out before the setter clears it, so keepPluginStates still knows
        // which plug-in to record.
        setPluginWindow(std::nullopt);
        keepPluginStates(*window);
    }

    auto opening = std::make_shared<const Patch>(std::move(patch).withTrackNotes());
    // Nothing below runs if the engine throws: patch, visual, history and library stay as they
    // were.
    audio_.load(opening, audio_.selectedPart()); // a refusal leaves everything else as it was
    // The engine has the new sound: a retry waiting with the previous one has nothing left to do.
    engineRetry_.cancel();
    // The library's pending writes are flushed while the sound left is still open, before patch_
    // changes.
    if (library_ != nullptr) library_->flush();
    storePatch(opening);
    storeVisual(visual ? std::move(*visual) : loadVisual(*opening));
    if (library_ != nullptr) library_->noteOpened(*opening);
    // The old history refers to the sound left, so it is emptied, and the newest version is
    // dropped so the next version shares nothing with that sound.
    undoManager_->removeAllActions();
    newestVersion_.reset();
    newestVersionOf_.reset();
    raiseUndoVersion();
    ++opened_;
    Q_EMIT openedChanged();
    openedPatch_ = opening;
    openedIndex_.reset();
    // With reset true, open levels, selections, the pending module and face editing all go, since
    // the paths of the old sound mean nothing in the new one.
    reconcileModuleState(true);
}

bool SynthModel::isStartingOrFactorySound() const {
    if (patch_->id == startingSoundID) return true;
    return library_ != nullptr && library_->isFactory(patch_->id);
}

void SynthModel::ensureOwnPatch() {
    if (library_ == nullptr) return;
    std::shared_ptr<const Patch> own;
    // The starting sound gets a fresh library sound whose id and name come from createUntitled;
    // only nodes, links and macros are carried over from the open sound.
    if (patch_->id == startingSoundID) {
        Patch made;
        try {
            made = library_->createUntitled();
        } catch (const std::exception& error) {
            qCWarning(modelLog, "No library sound could be made for the starting sound: %s", error.what());
            return;
        }
        made.nodes = patch_->nodes;
        made.links = patch_->links;
        made.macros = patch_->macros;
        // A sound whose id the library counts as factory is never written.
        if (!library_->isFactory(made.id)) {
            try {
                library_->write(made);
            } catch (const std::exception& error) {
                // The autosave of the change that follows writes it again.
                qCWarning(modelLog, "“%s” was not written: %s", made.name.c_str(), error.what());
            }
        }
        own = std::make_shared<const Patch>(std::move(made));
    } else if (library_->isFactory(patch_->id)) {
        try {
            own = std::make_shared<const Patch>(library_->editableCopy(*patch_));
        } catch (const std::exception& error) {
            qCWarning(modelLog, "No copy of “%s” could be made: %s", patch_->name.c_str(), error.what());
            return;
        }
    } else {
        return;
    }
    // The id differs from the one held, so patchChanged is told.
    storePatch(own);
    // The engine plays the same content already: only the part's record takes the new id.
    audio_.storePartPatch(own);
    library_->noteOpened(*own);
    // A non-default visual is written beside the new id now; before this the guard in saveVisual
    // refused it, because the sound was not the user's own.
    if (!(visual_ == BuiltInShader::defaultVisual())) saveVisual();
}

// ---- The visual beside the sound ----------------------------------------------------------------------

Visual SynthModel::loadVisual(const Patch& patch) const {
    if (library_ != nullptr)
        if (std::optional<Visual> stored = VisualFile::load(patch.id, library_->directory())) return *stored;
    return BuiltInShader::defaultVisual();
}

void SynthModel::saveVisual() {
    // The starting and factory sounds never get a visual file; the visual lives only in memory for
    // them.
    if (library_ == nullptr || isStartingOrFactorySound()) return;
    try {
        VisualFile::save(visual_, patch_->id, library_->directory());
    } catch (const std::exception& error) {
        qCWarning(modelLog, "The visual of “%s” was not written: %s", patch_->name.c_str(), error.what());
    }
}

void SynthModel::libraryRenamed(const std::string& id, const std::string& name) {
    // Another sound's rename, or the same name again, changes nothing.
    if (patch_->id != id || patch_->name == name) return;
    // The held Patch is const and may be shared with undo steps and openedPatch_, so a copy takes
    // the name and replaces the pointer, which then always tells.
    auto renamed = std::make_shared<Patch>(*patch_);
    renamed->name = name;
    patch_ = std::move(renamed);
    Q_EMIT patchChanged();
}

// ---- Spotlight -------------------------------------------------------------------------------------

void SynthModel::showSpotlight(std::optional<Spotlight> spotlight, double seconds) {
    spotlightTimer_.cancel();
    const bool shown = spotlight.has_value();
    setSpotlight(std::move(spotlight));
    if (!shown) return;
    // A day is longer than any highlight; what is not a positive number clears at the next turn.
    const double held = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0) : 0.0;
    const auto duration = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(held));
    // Assigning the new task replaces the one cancelled above, so a repeated highlight restarts
    // its full time.
    spotlightTimer_ = Task::start(
        this,
        [duration](TaskContext<SynthModel> task) -> QCoro::Task<> {
            co_await task.sleep(duration);
            // owner() is reached only while the model lives, since the task holds it weakly and
            // the destructor cancels it.
            task.owner().setSpotlight(std::nullopt);
        },
        clock_);
}

} // namespace vl
