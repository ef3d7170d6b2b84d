// The one open sound and everything that edits it. SynthModel holds the sound (`patch`), the clip that
// plays it and its visual; the audio host that plays it in the selected part, the library that keeps
// it (optional: without one nothing is saved, copied or named) and its undo history; and the
// interface states that every view, lesson, tutorial and the sound assistant share (the highlighted
// control, open modules of your own, selections, the face editor, the plug-in window).
//
// Every edit of the sound takes one road: an operation builds a new Patch from a copy of the open
// one, commitChecked drops macro targets that lost their module or setting (normalizeMacros), checks
// the patch (validatePatch, which refuses with a PatchOperationError and changes nothing), and
// commits it: the sound becomes the user's own at its first change, is set, played by the engine at
// once (retried every 10 ms while the engine is busy), handed to the library's autosave, and
// registered as one undo step under the operation's action name. A request (beginRequest …
// endRequest) gathers any number of changes of the sound, clip and visual into one undo step.
//
// The model is split by concern: SynthModel.cpp (creation, opening, the sound of one's own, the
// visual file, the spotlight), SynthModelCommit.cpp (the validated road and the engine load),
// SynthModelUndo.cpp (undo steps, Undo and Redo, requests), SynthModelModules.cpp (the state of
// modules of your own). Operations of other concerns (wiring, modules, macros, plug-ins, the code
// form) are declared in a section of their own below and defined in a file of their own.
//
// Observable values tell their own signal when they change; assigning a value equal to the current
// one stores it without telling. Changes made in place (a rename) always tell.
//
// Threads: main thread only. Engine loads are synchronous calls into the audio host; the engine
// retry and the spotlight timer are main-thread tasks on the model's clock that hold it weakly.
#pragma once

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/NodePathIndex.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchOperationError.h"
#include "app/model/AIFailure.h"
#include "app/model/AISkill.h"
#include "app/model/AnalyzerDisplay.h"
#include "app/clips/Clip.h"
#include "app/clips/ClipPlayer.h"
#include "app/clips/Song.h"
#include "app/model/CodeEditorState.h"
#include "app/model/FaceEditing.h"
#include "app/model/ModulePaths.h"
#include "app/model/PluginPickerRequest.h"
#include "app/values/Spotlight.h"
#include "app/model/StripLibraryRequest.h"
#include "app/visuals/Visual.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl {

class AudioHost;
class PatchStore;
struct ManualLink;
struct ManualRequest;
struct PcmBuffer;
struct PatchEdit;
class PatchVersion;
class UndoManager;

class SynthModel : public QObject {
    Q_OBJECT

public:
    // The id of the starting sound (Patch::defaultPatch), which is never written to the library.
    static constexpr std::string_view startingSoundID = "init";
    // The engine retry: its interval and the most attempts it makes.
    static constexpr std::chrono::milliseconds engineRetryInterval{10};
    static constexpr int engineRetryAttempts = 100;

    // The sound, clip and visual together: what a request's undo step puts back.
    struct Snapshot {
        std::shared_ptr<const Patch> patch;
        Clip clip;
        Visual visual;
    };
    // What a request's undo step keeps of a snapshot: the sound as a version of the undo history,
    // sharing every piece it has in common with the other versions the history keeps.
    struct KeptSnapshot {
        std::shared_ptr<const PatchVersion> patch;
        Clip clip;
        std::shared_ptr<const Visual> visual; // shared by the steps that keep the same visual
    };
    // The state when the running request began, and its title.
    struct RequestStart {
        std::string title;
        Snapshot state;
    };

    // ---- Creation ---------------------------------------------------------------------------

    // Makes the model over the audio host and the library (none: nothing is saved), and loads the
    // sound, with the track's notes wired in when it lacks them, into the selected part. A sound the
    // engine refuses is replaced by the starting sound (Patch::defaultPatch with the track's notes);
    // a failure of that load too is dropped. The clip is the empty clip, the visual the one stored
    // beside the sound (else "Pulse"). Tasks sleep on the clock. The plug-in host tells it of
    // parameters changed inside plug-ins, and the lifecycle of the application leaving the foreground
    // or quitting (keepOpenPluginState). Never fails.
    SynthModel(AudioHost& audio, Patch patch, PatchStore* library, Clock& clock = Clock::current(),
               AppLifecycle& lifecycle = AppLifecycle::shared(), QObject* parent = nullptr);
    ~SynthModel() override;
    SynthModel(const SynthModel&) = delete;
    SynthModel& operator=(const SynthModel&) = delete;

    // The sound the application opens at start: the library's version of the last opened id (a
    // pending version, the library's file, then a factory sound), else the first starter sound.
    static Patch soundToOpen(const PatchStore* library);

    // ---- The open sound ---------------------------------------------------------------------

    const Patch& patch() const { return *patch_; }
    // The open sound as the model shares it with undo steps and the library; never null.
    const std::shared_ptr<const Patch>& sharedPatch() const { return patch_; }
    // Sets the sound without loading, saving or registering anything (a face-control turn does this
    // while it lasts). Tells patchChanged when it differs.
    void setPatch(Patch patch);
    const Clip& clip() const { return clip_; }
    const Visual& visual() const { return visual_; }
    // The sound as it was opened (or when the model was made): knobs show its values as defaults.
    // Until the first edit it is the open sound itself, held once.
    const Patch& openedPatch() const { return *openedPatch_; }
    // patch().node(path) and openedPatch()->node(path), found through an index made once for each
    // version of the sound, so that a pass over every module of a large sound (the rack, its knobs)
    // takes time in proportion to it. None when there is no node there.
    const Patch::Node* node(std::string_view path) const;
    const Patch::Node* openedNode(std::string_view path) const;
    AudioHost& audio() const { return audio_; }
    PatchStore* library() const { return library_; }
    UndoManager& undoManager() const { return *undoManager_; }
    // Raised by one with every undo step registered, every Undo and Redo, and every opening.
    int undoVersion() const { return undoVersion_; }
    // Raised by one with every sound opened.
    int opened() const { return opened_; }

    // Told with the new clip after every clip change through setClip and undo (the transport sets it).
    std::function<void(const Clip& clip)> onClipChange;
    // Told when a request ends having changed the clip to one with notes, with the request's title.
    std::function<void(const Clip& clip, const std::string& title)> onRequestWroteClip;

    // ---- Opening a sound and making it one's own --------------------------------------------

    // Makes another sound the open one: refused with a PatchOperationError when a face picture is
    // broken, or with the engine's PatchError when it does not load; then nothing changes (except
    // that an open plug-in window is closed, its changes recorded in the sound left). Otherwise the library writes what it holds, the sound
    // (with the track's notes) and its visual (the one given, else the stored one) become current and
    // the last opened sound, the undo history starts anew, and the state of modules of your own is
    // reset.
    void open(Patch patch, std::optional<Visual> visual = std::nullopt);
    // Before the first change of the starting sound ("init") or of a factory sound: replaces it by a
    // library sound of the user's own with the same content ("Untitled N", or the factory sound's
    // editable copy), without reloading the engine or touching the undo history. Nothing happens
    // without a library, for a sound of the user's own, or when the library refuses.
    void ensureOwnPatch();
    // The visual stored beside the sound in the library, else the built-in "Pulse".
    Visual loadVisual(const Patch& patch) const;
    // Writes the visual beside the open sound when the sound is the user's own; a failure is dropped.
    void saveVisual();
    // The library renamed a sound: the open sound takes the name when it is the one (in place, told).
    void libraryRenamed(const std::string& id, const std::string& name);
    // Whether the open sound is the starting sound or a factory sound.
    bool isStartingOrFactorySound() const;

    // ---- The validated road -----------------------------------------------------------------

    // Drops the macro targets whose module is gone or whose setting (a plug-in knob, else a setting
    // of the module's catalogue entry) it lacks. Macros stay, even without targets; nothing else
    // changes. Never fails.
    static void normalizeMacros(Patch& patch);
    // The road of every checked edit: normalizeMacros, validatePatch against the shared catalogue
    // (its refusal is thrown unchanged, and nothing changes), then commit under the action name.
    void commitChecked(Patch patch, std::string_view actionName);
    // Makes an already checked patch the open sound as one undoable step: the track's notes added
    // when missing; nothing at all when the result equals the open sound; outside a request the
    // sound becomes the user's own and keeps its id and name; then it is set, loaded into the
    // selected part, saved, the state of modules of your own pruned, and one step registered.
    void commit(Patch patch, std::string_view actionName);
    // Loads the open sound into the selected part. While the engine is busy a retry task loads the
    // latest sound every 10 ms, at most 100 times; a newer call ends it first. Other load errors are
    // dropped.
    void syncEngine();
    // Whether a retry of the engine load waits.
    bool isRetryingEngineLoad() const { return engineRetry_.isRunning(); }

    // ---- Undo steps -------------------------------------------------------------------------

    // Registers one step that puts `old` back (nothing inside a request). The step keeps both sounds
    // as versions of the undo history (PatchVersion): `old` shares what it has in common with the
    // newest version kept, and the new sound what it has in common with `old`, so that the history
    // grows with what changed.
    void registerPatchUndo(std::shared_ptr<const Patch> newPatch, std::shared_ptr<const Patch> oldPatch,
                           std::string_view actionName);
    // The patch step's handler: restore (both versions taking the open sound's current name) becomes
    // the sound, is loaded and saved, and the reverse step is registered.
    void undoPatchChange(std::shared_ptr<const PatchVersion> restore, std::shared_ptr<const PatchVersion> replaced,
                         const std::string& actionName);
    // Sets the clip and tells onClipChange; with an action name also registers a step. Nothing
    // happens when the clip is the current one. Nothing is loaded or saved.
    void setClip(const Clip& clip, std::optional<std::string_view> actionName = std::nullopt);
    void registerClipUndo(const Clip& newClip, const Clip& oldClip, std::string_view actionName);
    void undoClipChange(const Clip& restore, const Clip& replaced, const std::string& actionName);
    void registerVisualUndo(const Visual& newVisual, const Visual& oldVisual, std::string_view actionName);
    void undoVisualChange(const Visual& restore, const Visual& replaced, const std::string& actionName);
    // The Undo and Redo commands: nothing while a request runs.
    void undo();
    void redo();

    // ---- Requests ---------------------------------------------------------------------------

    // Opens a request titled as given, unless one runs (requests do not nest): the sound becomes the
    // user's own and the sound, clip and visual are remembered.
    void beginRequest(std::string title);
    // Closes the running request: one undo step under its title when anything changed, and
    // onRequestWroteClip when the clip changed to one with notes.
    void endRequest();
    // The request step's handler: puts the target state back and registers the reverse.
    void restoreSnapshot(const KeptSnapshot& target, const KeptSnapshot& other, const std::string& title);
    bool isApplyingRequest() const { return isApplyingRequest_; }
    const std::optional<RequestStart>& requestStart() const { return requestStart_; }
    // Patch tool calls of the running request; the assistant's tools count them.
    int requestToolCalls = 0;

    // ---- Spotlight --------------------------------------------------------------------------

    const std::optional<Spotlight>& spotlight() const { return spotlight_; }
    void setSpotlight(std::optional<Spotlight> spotlight);
    // Highlights for a number of seconds (restarting the time of a highlight shown), then clears;
    // with none, clears at once.
    void showSpotlight(std::optional<Spotlight> spotlight, double seconds);
    // Stops the timer that would clear the highlight (lessons and tutorials do when they stop).
    void cancelSpotlightTimer() { spotlightTimer_.cancel(); }
    bool isSpotlightTimerRunning() const { return spotlightTimer_.isRunning(); }

    // ---- Manual links (SynthModelManualLinks.cpp) ---------------------------------------------

    // Carries out a manual or tutorial link on the open sound; whether it acted. openPatch opens the
    // named sound (the preview stopped first); show calls showSong for the song screen only;
    // playSong plays the built-in song of that name through playSong; focus and focusPanel spotlight
    // their target for 6 s; focusIn opens its sound unless its focus already finds something, then
    // performs its focus; listen renders its sound with its settings changed at the engine's rate,
    // off the main thread, and plays it on the preview player (yes once the sound is found); a
    // tutorial link does nothing here (the session starts tutorials).
    bool performManualLink(const ManualLink& link);
    // The sound a link names: "Init" (the default sound), else the first factory sound, else the
    // first library sound of that name; letter case ignored. None when there is none.
    std::optional<Patch> manualPatch(std::string_view name) const;
    // The sound of a listen link with its settings applied; none when its sound is missing or a
    // setting names a node or setting the sound does not have.
    std::optional<Patch> listenPatch(const ManualLink& link) const;
    // What a focus or focusPanel link points at in the open sound; none for other links or nothing.
    std::optional<Spotlight> manualFocusTarget(const ManualLink& link) const;
    // Brings the song screen to view (the application sets it; absent until then).
    std::function<void()> showSong;
    // Opens the manual window at a place (the module cards' book menus call it); the application
    // sets it when its main window appears; absent until then, and the menus do nothing.
    std::function<void(const ManualRequest& request)> openManual;
    // Told with each listen phrase as it goes to the preview player: two channels at the rate of the
    // engine when the link was performed.
    std::function<void(const PcmBuffer& phrase)> onListenPhrase;
    // The listen phrases still rendering.
    int pendingListenRenders() const;

    // ---- Modules of your own ----------------------------------------------------------------

    // Paths of the open modules of your own, outermost first.
    const std::vector<std::string>& openModules() const { return openModules_; }
    void setOpenModules(std::vector<std::string> paths);
    // Module paths selected in the flow view, in the order selected.
    const std::vector<std::string>& flowSelection() const { return flowSelection_; }
    void setFlowSelection(std::vector<std::string> paths);
    // The paths waiting in the Make Module sheet; the sheet shows while this is set.
    const std::optional<std::vector<std::string>>& pendingModule() const { return pendingModule_; }
    void setPendingModule(std::optional<std::vector<std::string>> paths);
    // The module of your own whose face is edited, and the selected view of that face.
    const std::optional<std::string>& faceEditing() const { return faceEditing_; }
    void setFaceEditing(std::optional<std::string> path);
    const std::optional<std::string>& faceSelection() const { return faceSelection_; }
    void setFaceSelection(std::optional<std::string> view);
    bool faceShowsCode() const { return faceShowsCode_; }
    void setFaceShowsCode(bool showsCode);
    const std::optional<StripLibraryRequest>& stripLibrary() const { return stripLibrary_; }
    void setStripLibrary(std::optional<StripLibraryRequest> request);
    bool isSelectingModules() const { return isSelectingModules_; }
    void setIsSelectingModules(bool selecting);
    // The sound when the current turn of a face control began; none between turns.
    std::optional<Patch> panelKnobStart;

    // After the sound changed: with reset, empties the open levels, selections and pending module
    // and stops face editing and selection mode; without, keeps of them only what the sound still has.
    void reconcileModuleState(bool reset);
    // Whether the path names a module of your own ("group@1") in the open sound.
    bool isModuleOfYourOwn(std::string_view path) const;
    // Whether every prefix of the path names a module of your own (the empty path does).
    bool isOpenablePath(std::string_view path) const;

    // ---- Making modules of your own and their levels (SynthModelModules.cpp, SynthModelMakeModule.cpp,
    // SynthModelModulePorts.cpp). A module path is the ids from the top level down, joined by "/".

    // A flow click: not extending, the path alone is selected; extending, the path leaves the
    // selection when it is in it, else it is appended.
    void toggleFlowSelection(const std::string& path, bool extending);
    // Selection mode with the one path selected (a module card's "Select for a Module").
    void startSelectingModules(const std::string& path);
    // What a Make Module request for the path (none: the selection) would take; see the free function.
    std::vector<std::string> modulesToPutInside(const std::optional<std::string>& path = std::nullopt) const;
    // Sets pendingModule to modulesToPutInside(path) when that is not empty; otherwise nothing.
    void requestMakeModule(const std::optional<std::string>& path = std::nullopt);
    // What making the module would do, worked out without changing anything; refused with a
    // PatchOperationError (no paths, two levels, a missing level or module, a module a sound holds
    // once, a port module).
    ModuleGroupPlan makeModuleGroup(std::string_view name, const std::vector<std::string>& paths) const;
    // Puts the modules at the paths inside a new module of your own named as given, as one undo step
    // "Make Module " + name: the sound plays as before; macro targets, face targets and the selected
    // track's visual bindings below a picked path follow it inside; the new module alone is selected.
    // Its path. Refused as makeModuleGroup, or by the check, and then nothing changes.
    std::string makeModule(std::string_view name, const std::vector<std::string>& paths);
    // The nodes and links directly at a level: the top level for the empty path, else the inside of
    // the node at the path; none when there is no such node or it holds no group. Points into the sound.
    struct LevelContents {
        const std::vector<Patch::Node>* nodes;
        const std::vector<Patch::Link>* links;
    };
    std::optional<LevelContents> levelContents(std::string_view levelPath) const;

    // Opens the module at the path with every enclosing module (closing what is open beside them and
    // inside the path); none closes every level. Paths that name no module of your own open nothing.
    void openModule(const std::optional<std::string>& path);
    // Closes the module at the path and every module open inside it, stopping face editing there.
    void closeModule(const std::string& path);
    // One open level: the module's name (its last path piece when it has none) and its path.
    struct OpenLevel {
        std::string name;
        std::string path;
        bool operator==(const OpenLevel&) const = default;
    };
    // The open levels, outermost first; empty at the top level.
    std::vector<OpenLevel> currentLevel() const;
    // Opens the module of your own when it is not open, and edits its face (no view selected, not as
    // text). Nothing for a path that names no module of your own.
    void startEditingFace(const std::string& path);

    // ---- Faces of modules of your own (SynthModelFaces.cpp) ------------------------------------
    // Every face edit goes through changeFace: the module at the path (refused with "“path” isn't a
    // module of your own." when it is none), its face (the outer stack "face", a VStack, when it has
    // none yet) handed to the change on a copy, the pictures given added when the module lacks their
    // ids, the pictures no view uses dropped, then checked and committed as one undo step named
    // actionName + " in " + the module's name (its path without one) + "'s face". A module that
    // comes out the same commits nothing; a refusal of the change or of the check changes nothing.

    // A change of the whole face, edited in place; may refuse with a PatchOperationError and may hand
    // back a value (the id of a view it made).
    using FaceChange = std::function<std::optional<std::string>(PanelView& face)>;
    // What the change handed back (none when nothing was committed too).
    std::optional<std::string> changeFace(std::string_view path, std::string_view actionName,
                                          const std::vector<PanelImage>& pictures, const FaceChange& change);
    // changeFace whose change edits the first view with the id, depth first from the outer stack;
    // no such view leaves the face as it is, without refusal.
    void changeFaceView(std::string_view viewID, std::string_view path, std::string_view actionName,
                        const std::vector<PanelImage>& pictures, const std::function<void(PanelView&)>& change);

    // The face editor's tree operations, each one changeFace with no pictures. The outer stack is
    // never moved, deleted, duplicated or embedded. A step that took a view out and finds no place
    // for it puts it back, so nothing changes.
    // By an offset within its stack; out of range, the outer stack or an unknown id change nothing.
    void moveFaceView(std::string_view path, std::string_view view, std::int64_t offset, std::string_view actionName);
    // Out of its stack, right after that stack in the stack around it.
    void moveFaceViewOut(std::string_view path, std::string_view view, std::string_view actionName);
    // Where it was dropped in the outline: first in a target stack, else right after the target.
    void placeFaceView(std::string_view path, std::string_view view, std::string_view target,
                       std::string_view actionName);
    // Last into a stack that is neither the view nor inside it.
    void moveFaceViewInto(std::string_view path, std::string_view view, std::string_view stack,
                          std::string_view actionName);
    // Takes the view with all it holds out of the face.
    void deleteFaceView(std::string_view path, std::string_view view, std::string_view actionName);
    // Wraps the view in a new stack of the kind ("Embed in " + its title); the new stack's id.
    std::optional<std::string> embedFaceView(std::string_view path, std::string_view view, PanelView::Kind kind);
    // Puts a copy, every view of it with a fresh id, right after the view; the copy's id.
    std::optional<std::string> duplicateFaceView(std::string_view path, std::string_view view,
                                                 std::string_view actionName);

    // Where the face editor puts a new view: after the selected view in its stack, at the end of a
    // selected stack, else at the end of the outer stack. None when the module has no face.
    std::optional<FaceInsertionPoint> insertionPoint(std::string_view path,
                                                     const std::optional<std::string>& selected) const;
    // Adds a view to the face (the default face first when there is none) as one undo step "Add " +
    // the kind's title + " to " + the module's name; a Knob or Switch turns the settings asked for
    // and shows the first one's present value. The new view's id. Refused (nothing changes) for a
    // path that is no module of your own, a taken id, a picture on a kind that shows none or of one
    // frame on a control, a control without a setting, an unknown or repeated setting, a parent
    // that is no stack, or by the check.
    std::string addFaceView(std::string_view path, const FaceViewRequest& request);
    // A Knob for the setting of the module at the node path on the face of the module of your own
    // around it, at the end of that face's last stack; that module's path and the view's id.
    std::pair<std::string, std::string> putSettingOnFace(std::string_view nodePath, std::string_view setting);
    // Makes the view turn the setting ("lfo.rate") from `from` to `to` (none: its range) instead,
    // titled after it unless it had a title of its own: "Knob turns " + setting.
    void setKnobTarget(std::string_view view, std::string_view path, std::string_view setting,
                       std::optional<float> from = std::nullopt, std::optional<float> to = std::nullopt);
    // Gives an Image, a Knob or a Switch a picture (a control: a filmstrip; a Switch takes its frame
    // count as states), or takes it away with none.
    void setViewPicture(std::string_view view, std::string_view path, const std::optional<PanelImage>& picture);
    // A strip for a Knob or a Switch; a Switch's strip has a frame per state.
    void applyStripLook(std::string_view view, std::string_view path, const PanelImage& picture);
    // Replaces the view's background pictures by this one, outermost, or takes them away with none.
    void setViewBackground(std::string_view view, std::string_view path, const std::optional<PanelImage>& picture);

    // Playing a face (SynthModelFaceControls.cpp). A gesture: beginFaceControlTurn, any number of
    // turnFaceControl, then endFaceControlTurn with the turn name: one undo step for the whole of it.
    // A control that is not there makes them do nothing; nothing is refused.

    // The first Knob or Switch with the id on the face of the module at the path (views of other
    // kinds with that id are passed over); none without one. Points into the open sound.
    const PanelView* faceControl(std::string_view path, std::string_view view) const;
    // The values the control's targets take at the position, in their order: each share of its knob
    // travel from `from` to `to`; a target whose module or setting is gone is left out.
    std::vector<FaceSettingChange> faceControlSettings(std::string_view path, const PanelView& control,
                                                       float position) const;
    // Makes the sound the user's own and remembers it as the start of a gesture (panelKnobStart).
    void beginFaceControlTurn();
    // Moves the control to the position (kept within 0…1; a Switch snapped to its states) and writes
    // every setting it turns into the sound and the running engine at once, then hands the sound to
    // the library's autosave: no check, no reload, no undo step.
    void turnFaceControl(std::string_view path, std::string_view view, float position);
    // Ends the gesture: one undo step from its start to the present sound, none when nothing changed.
    void endFaceControlTurn(std::string_view actionName);
    // Moves a Switch by step states, wrapping around, as one whole gesture named after its text
    // ("Switch" without one).
    void stepFaceSwitch(std::string_view path, std::string_view view, std::int64_t step);
    // The undo name of a turn of the control: the module's name (else its path), a space, the
    // control's text (else "Knob").
    std::string faceTurnName(std::string_view path, const PanelView& control) const;

    // The ports of the module at the path that carry audio: inputs fed by audio at its level, and all
    // its outputs when the module itself carries audio there. Empty when nothing is known.
    std::set<std::string> audioPorts(std::string_view path) const;
    // What the port of the module at the path connects to at the level around it: the other ends
    // (endpointLabel), joined with ", "; none when nothing connects.
    std::optional<std::string> outsideConnection(std::string_view port, std::string_view path, bool isInput) const;
    // The inside of the module at the path as a patch of its own, ids prefixed with the path and
    // "/": its members (ports named "Input" and "Output", an input carrying audio marked with the
    // setting "flow.carriesAudio" 1), their links, then a node for every view of its face and the
    // links among them. None when there is no node at the path or it holds no group.
    std::optional<Patch> levelPatch(std::string_view path) const;

    // ---- The song around the open sound -----------------------------------------------------
    // The transport and the application install these; each is absent until installed.

    // The clip player's playhead, for the views that draw it.
    std::function<ClipPlayer::Status()> playhead;
    // The live song and the index of its selected track.
    std::function<std::pair<Song, int>()> currentSong;
    // Asks the sound assistant on the user's behalf: the text becomes its prompt and the skill the
    // one it must use; dropped while a request works (the application session sets it).
    std::function<void(const std::string& text, AISkill skill)> askAI;
    // Invents a new sound from a description (the application session sets it): `done` gets the
    // level-matched design or the failure sentence, once, on the main thread; the function returned
    // stops the request (`done` then gets the cancellation sentence). Nothing is opened or stored.
    using InventSoundDone = std::function<void(InventedSound result)>;
    std::function<std::function<void()>(const std::string& description, InventSoundDone done)> inventSound;
    // Opens a song (selecting its first track, keeping the current one) and plays it; manual links
    // that play a song go through it.
    std::function<void(const Song& song)> playSong;
    // Gives a tutorial or lesson sound a track of its own by that name.
    std::function<void(const std::string& name)> newTrackForTutorial;

    // ---- Wiring and modules (SynthModelWiring.cpp, SynthModelModuleEdits.cpp) ----------------

    // A top-level node of the open sound and its catalogue entry (for a module of your own, the entry
    // made from its inside).
    struct NodeAndModule {
        const Patch::Node* node;
        ModuleCatalog::Module module;
    };
    // How the views call a module: its name when it has one (an empty name too), else its entry's
    // title, else the id; an id that names no top-level node is given back.
    std::string moduleTitle(std::string_view id) const;
    // The first top-level node with the id and its entry; refused with missingModuleError, or with
    // unknownModuleTypeError for the node's type.
    NodeAndModule nodeAndModule(std::string_view id) const;
    // The first of "l" + n, n + 1, … (n the link count plus one) that no link of the open sound has.
    std::string newLinkID() const;
    // A free id for a module of the type: the type's name before "@", its piece after "fx." or its
    // first piece ("osc.basic@1" gives osc, "fx.reverb@2" reverb), made unique by uniqueNodeID.
    std::string newModuleID(std::string_view type) const;
    // The base when no top-level module has it, else the base followed by 2, 3, … ("module" for an
    // empty base).
    std::string uniqueNodeID(std::string_view base) const;

    // Links an output to an input as one undo step; the new link's id. Refused when checkLinkPorts
    // refuses, when the same link exists, or by validation. An input may take several links.
    std::string connect(std::string_view fromNode, std::string_view fromPort, std::string_view toNode,
                        std::string_view toPort);
    // Takes every link with the id out as one undo step; refused when there is none (the refusal
    // lists the links) or by validation.
    void disconnect(std::string_view linkID);
    // Puts a new module of the type into the link (and its stereo twin) just before the link's
    // destination in the rack; the new module's id.
    std::string insertModule(std::string_view type, std::string_view linkID);

    // Adds a module of the type with the id given (trimmed; a generated one when none or blank) and
    // the settings given, in the output's place in the rack (the output moves to the end). A global
    // LFO, or an effect added with wire, brings the summed voices and the master back when both are
    // gone; with wire a stereo effect goes last in the effect chain, before the master. The new id.
    std::string addModule(std::string_view type, std::optional<std::string_view> id = std::nullopt,
                          const std::vector<std::pair<std::string, float>>& settings = {}, bool wire = false);
    // Takes a module out with its links and bridges the gap: what came into its "in", "left" or
    // "right" is linked to what its "out", "left" or "right" fed. The summed voices and the master go
    // together, and only once no effect needs them; the track's notes stay.
    void removeModule(std::string_view id);
    // Puts a copy of the module (settings, name, inside, plug-in and code; no links) just after it in
    // the rack; the copy's id. A single-instance type is refused.
    std::string duplicateModule(std::string_view id);
    // Swaps the module for another type in its place: the settings the new type has stay (kept within
    // their new ranges), the links whose ports it has stay. Single-instance types and modules of your
    // own are refused.
    void replaceModule(std::string_view id, std::string_view type);
    // Checks and commits an edit worked out on the open sound; the id it made.
    std::string commitEdit(PatchEdit edit);

    // ---- Live settings (SynthModelLiveEdits.cpp) ---------------------------------------------

    // A knob drag: beginParamEdit on press (clears a highlight on this setting, makes the sound the
    // user's own and remembers the value), setParam for every movement, endParamEdit on release (one
    // undo step under the action name, none when the value ends where it began or a request runs).
    void beginParamEdit(const std::string& node, const std::string& param);
    // Sets the value in the open sound and in the running engine at once and hands the sound to the
    // library's autosave: no check, no reload, no undo step.
    void setParam(const std::string& node, const std::string& param, float value);
    void endParamEdit(const std::string& node, const std::string& param, std::string_view actionName);
    // One change of a setting as one undo step (nothing when the value is the present one).
    void setParamWithUndo(const std::string& node, const std::string& param, float value,
                          std::string_view actionName);
    // The setting step's handler: puts restore back and registers the reverse.
    void undoParamEdit(const std::string& node, const std::string& param, const std::string& actionName,
                       float restore, float replaced);
    // A setting of a top-level module set by name in its own unit, checked first: a plug-in knob within
    // its range, else a catalogue setting that exists and takes the value (snapped to its steps and
    // kept within its range). One undo step.
    void setParamChecked(std::string_view node, std::string_view param, float value);
    // A setting's present value: a plug-in knob's, the stored one, else the catalogue default; 0
    // when there is none.
    float presentValue(std::string_view node, std::string_view param) const;
    // The values of settings whose drag runs, by node path, "." and setting name.
    const std::map<std::string, float, std::less<>>& editStart() const { return editStart_; }

    // ---- Macro drags (SynthModelMacros.cpp) --------------------------------------------------

    // A macro's value and the present value of each of its targets, in target order.
    struct MacroState {
        struct Setting {
            std::string node;
            std::string param;
            float value = 0;
            bool operator==(const Setting&) const = default;
        };
        std::string macro;
        float value = 0;
        std::vector<Setting> settings;
        bool operator==(const MacroState&) const = default;
    };
    // The state of the first macro with the id; none when there is none.
    std::optional<MacroState> macroState(std::string_view macroID) const;
    // A macro drag: beginMacroEdit on press (the sound becomes the user's own, the state is
    // remembered), moveMacro for every movement, endMacroEdit on release (one undo step, none when
    // nothing changed or a request runs).
    void beginMacroEdit(const std::string& macroID);
    // Sets the macro's value (kept within 0…1) and moves every target the same share of its knob's
    // travel from its `from` to its `to` value (a logarithmic setting moves geometrically), live in the
    // sound and the engine; the library saves once. Nothing without such a macro.
    void moveMacro(std::string_view macroID, float value);
    void endMacroEdit(const std::string& macroID, std::string_view actionName);
    void registerMacroUndo(const MacroState& restore, const MacroState& replaced, std::string_view actionName);
    // Puts the macro's value and every remembered setting back, live (a setting whose module is gone
    // is still sent to the engine).
    void restoreMacroState(const MacroState& state);

    // ---- Making and editing macros (SynthModelMacroEdits.cpp, MacroEditing.h) -------------------

    // Adds a target on the node path's setting to the macro with the id, else to a new macro (none
    // with eight already), over the range macroTargetRange gives at the macro's value; one undo step.
    // The macro's id, or none when nothing changed (a setting the macro moves already, no knob scale).
    std::optional<std::string> addToMacro(std::optional<std::string_view> macroID, std::string_view node,
                                          std::string_view param);
    // Takes the macro's targets on the node and setting away (the macro stays); one undo step.
    void removeFromMacro(std::string_view macroID, std::string_view node, std::string_view param);
    // Deletes every macro with the id; one undo step.
    void deleteMacro(std::string_view macroID);
    // Replaces the macro with the edited one (the macro editor): its name trimmed (blank keeps the
    // old), its value kept within 0…1, its targets put on their knobs' scales; the targets move to
    // the value. Nothing when no macro has the id or nothing differs.
    void updateMacro(const Patch::Macro& edited, std::string_view actionName);
    // The assistant's macro: found by name without regard to case; without targets it is deleted,
    // else its targets are replaced (a new macro made when there is none) and set to the value given.
    // Refused with a PatchOperationError for a blank name, a missing macro to delete, a value outside
    // 0…1, a ninth macro, or targets that checkMacros refuses.
    void setMacro(std::string_view name, std::optional<float> value, std::vector<Patch::Macro::Target> targets);
    // Commits the sound with the macros given, the targets of the macro with the id placed at its
    // value, under the action name.
    void applyMacroValue(std::vector<Patch::Macro> macros, std::optional<std::string_view> macroID,
                         std::string_view actionName);
    // A name for a new macro on the setting: "Cutoff", else "Cutoff 2", …
    std::string newMacroName(std::string_view setting) const;

    // ---- Visual knobs, setting notes and analyzer displays (SynthModelKnobServices.cpp) ---------

    // Replaces the visual as one undo step and writes it beside the sound (nothing when it is the
    // present one); outside a request the sound becomes the user's own first.
    void setVisual(Visual visual, std::string_view actionName);
    // Sets one knob of the visual, kept within the knob's range, with no undo and no file write;
    // nothing for an index the shader lacks.
    void setVisualKnobLive(int index, float value);
    // The same as one undo step, through setVisual.
    void setVisualKnob(int index, std::string_view actionName, float value);
    // A visual-knob drag: begin on press (the sound becomes the user's own, the visual is
    // remembered), setVisualKnobLive for every movement, end on release (the file written and one
    // undo step when the visual changed).
    void beginVisualKnobEdit();
    void endVisualKnobEdit(std::string_view actionName);
    const std::optional<Visual>& visualEditStart() const { return visualEditStart_; }
    // The note under a setting's knob while another setting overrides it ("Tape only", "BBD",
    // "Synced"); none when nothing does.
    std::optional<std::string> settingNote(std::string_view node, std::string_view param) const;
    // Whether the module has the setting and the node's value of it is 0.5 or more.
    bool settingIsOn(std::string_view name, const ModuleCatalog::Module& module, std::string_view node) const;
    // What the node's analyzer shows: its entry, else the spectrum without marks. Entries stay for
    // the model's life, also for removed nodes.
    AnalyzerDisplay analyzerDisplay(std::string_view node) const;
    // Sets the mode, keeping the marks; tells analyzerDisplaysChanged.
    void setAnalyzerDisplay(AnalyzerMode mode, std::string_view node);
    // Appends the mark (duplicates too), or with none empties the marks; tells analyzerDisplaysChanged.
    void setAnalyzerDisplayFromLesson(std::string_view node, std::optional<AnalyzerMark> mark);

    // ---- Plug-in modules (SynthModelPlugins.cpp) ---------------------------------------------
    // A plug-in module ("au.instrument@1" or "au.effect@1") hosts an installed plug-in, named in the
    // node's record; the running plug-ins are the audio host's plug-in host's, for the selected part.

    // Why the plug-in picker is open; none when it is not.
    const std::optional<PluginPickerRequest>& pluginPicker() const { return pluginPicker_; }
    void setPluginPicker(std::optional<PluginPickerRequest> request);
    // The flow editor's action for adding a plug-in: an effect with a link goes into that link, an
    // effect without one is added, an instrument is added (a link is ignored).
    void requestPluginPicker(PluginKind kind, std::optional<std::string_view> linkID = std::nullopt);
    // Adds a module for the plug-in as one undo step "Add " + its name; its id. An instrument ("plugin",
    // "plugin2", …) plays the track's notes beside the voices into what they feed; an effect (its id
    // made from its name) goes last in the effect chain, just before the master. Either brings the
    // summed voices and the master back when the sound has no master. Refused by validation.
    std::string addPluginModule(const Patch::Plugin& plugin);
    // Puts an Effect plugin module into the link and gives it the plug-in, as one undo step "Add " +
    // its name (a request of its own, unless one runs); the new module's id. Refused when the link
    // can't take the module or the plug-in is no effect (the module then stays, without a component,
    // until the step is undone).
    std::string insertEffectPlugin(const Patch::Plugin& plugin, std::string_view linkID);
    // Gives the plug-in module at the path its component as one undo step "Choose " + its name: the
    // links into the old record's knobs go, and the macro targets on them. Refused for a path that is
    // no plug-in module, or a plug-in of the other kind.
    void choosePlugin(const Patch::Plugin& plugin, std::string_view path);

    // ---- Plug-in knobs, windows and state (SynthModelPluginState.cpp) -------------------------

    // At most this many knobs on a plug-in module's card.
    static constexpr std::size_t maxPluginKnobs = 16;
    // Shows the loaded plug-in's parameter at the address as a knob on the card, one undo step "Add
    // knob " + its name; the knob's key ("p" and the address). A knob on the card already gives its
    // key and changes nothing. Refused without a plug-in record, with a full card, or when the plug-in
    // isn't loaded or has no such parameter.
    std::string addPluginKnob(std::string_view path, std::uint64_t address);
    // Takes the knob off the card with the links into it and the macro targets on it, one undo step
    // "Remove knob " + its name. Nothing when there is no such knob.
    void removePluginKnob(std::string_view path, std::string_view key);
    // The card knob the text names: by key, else by name ignoring case, else by the last piece of its
    // name after ":" (trimmed, ignoring case). None without one.
    std::optional<Patch::Plugin::Knob> pluginKnob(std::string_view path, std::string_view wanted) const;
    // Turns a plug-in parameter: a card knob (kept within its range) as one undo step named after the
    // module and the knob, else the loaded plug-in's parameter the text names, recorded as a change of
    // the plug-in's state. False when neither is found.
    bool setPluginKnob(std::string_view path, std::string_view wanted, float value);
    // The plug-in host heard a plug-in change one of its parameters (its own window, automation): the
    // value goes into the part's patch unless a link drives it, and for the selected part into the
    // open sound's card knob (told, no load, no undo step; saved when the sound is the user's own).
    void pluginParameterChanged(int part, const std::string& path, const std::string& key, float value);

    // The node path whose plug-in window is open.
    const std::optional<std::string>& pluginWindow() const { return pluginWindow_; }
    void setPluginWindow(std::optional<std::string> path);
    // The sound when the window of the path opened: where the change that closing it records starts.
    struct PluginWindowStart {
        std::string path;
        std::shared_ptr<const Patch> patch;
    };
    const std::optional<PluginWindowStart>& pluginWindowStart() const { return pluginWindowStart_; }
    // The module whose knob picker is open.
    const std::optional<std::string>& pluginKnobPicker() const { return pluginKnobPicker_; }
    void setPluginKnobPicker(std::optional<std::string> path);
    // Opens the plug-in window of a plug-in module (one at a time) and starts recording what changes
    // inside it; a module without a component opens the picker to choose one instead.
    void showPluginWindow(std::string_view path);
    // Closes the window of the path, recording what changed inside the plug-in.
    void closePluginWindow(std::string_view path);
    // Records the plug-in's state, when it changed, as one undo step "Change " + the plug-in's name,
    // whose undo puts the node back as it was when its window opened (with the state the plug-in was
    // loaded with when the node had none). Nothing when nothing changed.
    void keepPluginStates(std::string_view path);
    // Loads a state into the plug-in module as one undo step ("Load " + label, else "Change " + the
    // plug-in's name), its card knobs taking the plug-in's values. False, changing nothing, for data
    // that is no state dictionary, a state of another plug-in, or one the loaded plug-in refuses;
    // true, recording nothing, for the state stored already.
    bool storePluginState(std::string_view path, const Bytes& data, std::optional<std::string_view> label = std::nullopt);
    // Loads the module's plug-in afresh (the card's "Reload").
    void reloadPlugin(std::string_view path);
    // The application leaves the foreground or quits: an open plug-in window's changes are recorded,
    // the window goes on recording from here, and the library writes what it holds.
    void keepOpenPluginState();

    // ---- The code form (SynthModelCode.cpp) -------------------------------------------------

    // Applies an edited patch text to the open sound as one undo step under the action name. The
    // text's modules, in its order, become the nodes (rack order = place in the text); one whose id
    // and type are both unchanged is the old node with the text's settings, keeping its display
    // name, inside, plug-in and code. A wire with the same ends keeps its id; duplicate ids become
    // "l" and the first free number from the link count plus one. The sound's id, name, metadata and
    // macros stay (macro targets on what is gone are dropped). A ModuleOfYourOwn line that names no
    // module of your own of the open sound is refused: its inside is only in the sound's file. Throws
    // the reader's Vlpl::Problem or a PatchOperationError, and then nothing changes.
    void applyCode(const std::string& text, std::string_view actionName);
    // The code pane's state, made with the model; whether the pane shows is kept in the library's
    // settings (without a library, for the run only).
    CodeEditorState& code() const { return *code_; }

Q_SIGNALS:
    void patchChanged();
    void clipChanged();
    void visualChanged();
    void undoVersionChanged();
    void openedChanged();
    void isApplyingRequestChanged();
    void spotlightChanged();
    void openModulesChanged();
    void flowSelectionChanged();
    void pendingModuleChanged();
    void faceEditingChanged();
    void faceSelectionChanged();
    void faceShowsCodeChanged();
    void stripLibraryChanged();
    void isSelectingModulesChanged();
    void pluginWindowChanged();
    void pluginPickerChanged();
    void pluginKnobPickerChanged();
    void analyzerDisplaysChanged();

private:
    // Observable setters: an equal value is stored without telling.
    void storePatch(std::shared_ptr<const Patch> patch);
    void storeClip(Clip clip);
    void storeVisual(Visual visual);
    void setApplyingRequest(bool applying);
    void raiseUndoVersion();
    // Registers one step in an explicit group under the action name and raises undoVersion.
    void registerStep(std::function<void()> handler, std::string_view actionName);
    // Opens one level: closes the modules beside it on its level (and everything inside them), appends
    // it, and stops face editing of a module no longer open. Only openModule calls it.
    void openLevel(const std::string& path);
    // Makes patch the sound after an undo: set, loaded, saved, the module state pruned.
    void restorePatch(std::shared_ptr<const Patch> patch);
    // The same for a version of the undo history, rebuilt; it becomes the newest version.
    void restoreVersion(std::shared_ptr<const PatchVersion> version);
    // The undo history's version of a sound: the newest version when it was made from this very
    // sound, else a new one (the newest from then on) that shares what it has in common with base,
    // or without a base with the newest version.
    std::shared_ptr<const PatchVersion> versionOf(const std::shared_ptr<const Patch>& patch,
                                                  std::shared_ptr<const PatchVersion> base = nullptr);
    // Registers one patch step between two versions (nothing inside a request).
    void registerVersionUndo(std::shared_ptr<const PatchVersion> newVersion,
                             std::shared_ptr<const PatchVersion> oldVersion, std::string_view actionName);

    AudioHost& audio_;
    PatchStore* library_;
    Clock& clock_;
    std::unique_ptr<UndoManager> undoManager_;

    std::shared_ptr<const Patch> patch_;
    Clip clip_;
    Visual visual_;
    // The sound as opened: the same sound as patch_ until the first edit, so that an opened sound is
    // held once.
    std::shared_ptr<const Patch> openedPatch_;
    // The indexes behind node() and openedNode(), made when first asked: the first for the version of
    // the sound that patchIndexed_ holds (so that it cannot be freed and its address reused), the
    // second emptied whenever openedPatch_ is set and not made while the opened sound is patch_ (the
    // first answers for both then).
    mutable std::shared_ptr<const Patch> patchIndexed_;
    mutable std::optional<NodePathIndex> patchIndex_;
    mutable std::optional<NodePathIndex> openedIndex_;
    int undoVersion_ = 0;
    int opened_ = 0;
    // The version of the undo history made last, and the sound it was made from or rebuilt into
    // (held weakly: the version answers for it only while it lives). The next version is made
    // against it, so that consecutive versions share what did not change.
    std::shared_ptr<const PatchVersion> newestVersion_;
    std::weak_ptr<const Patch> newestVersionOf_;
    // The visual a request's undo step kept last: the next step that keeps an equal visual shares
    // it, so that a history of edits holds a visual (with its scene's text) once, not twice a step.
    std::shared_ptr<const Visual> keptVisual_;
    std::shared_ptr<const Visual> keptVisualOf(const Visual& visual);

    std::optional<RequestStart> requestStart_;
    bool isApplyingRequest_ = false;
    Task engineRetry_;

    std::optional<Spotlight> spotlight_;
    Task spotlightTimer_;
    // The newest listen phrase asked for, and the renders still running: a render that comes back
    // after a newer link (or an opened sound) is dropped. Shared with the renders, which outlive
    // nothing but the counters.
    struct ListenState;
    std::shared_ptr<ListenState> listen_;
    void stopListenPhrase();

    std::vector<std::string> openModules_;
    std::vector<std::string> flowSelection_;
    std::optional<std::vector<std::string>> pendingModule_;
    std::optional<std::string> faceEditing_;
    std::optional<std::string> faceSelection_;
    bool faceShowsCode_ = false;
    std::optional<StripLibraryRequest> stripLibrary_;
    bool isSelectingModules_ = false;
    std::optional<std::string> pluginWindow_;
    std::optional<PluginPickerRequest> pluginPicker_;
    std::optional<PluginWindowStart> pluginWindowStart_;
    std::optional<std::string> pluginKnobPicker_;
    // keepOpenPluginState on will-resign-active and will-terminate, while the model lives.
    std::vector<AppLifecycle::Observation> lifecycleObservers_;
    void observeAppLifecycle(AppLifecycle& lifecycle);
    std::map<std::string, float, std::less<>> editStart_;
    std::map<std::string, MacroState, std::less<>> macroStart_;
    std::optional<Visual> visualEditStart_;
    std::map<std::string, AnalyzerDisplay, std::less<>> analyzerDisplays_;

    // ---- The code pane ------------------------------------------------------------------------
    static std::unique_ptr<CodeEditorState> makeCodeEditorState(PatchStore* library, Clock& clock);
    std::unique_ptr<CodeEditorState> code_ = makeCodeEditorState(library_, clock_);
};

} // namespace vl
