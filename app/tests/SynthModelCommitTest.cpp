// The road of every edit: the validated commit with its pruned macros, the engine load with its retry
// while the engine is busy, the library's autosave, undo and redo of the sound, the clip and the
// visual, and requests that undo as one step.
#include "ModelFixtures.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/library/FactoryPatches.h"
#include "app/visuals/VisualFile.h"

#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;
using vl::Patch;
using vl::PatchOperationError;
using vltest::ModelTest;
using vltest::otherVisual;
using vltest::readText;
using vltest::sound;
using namespace vl::fixtures;

// Checks the path every edit takes through SynthModel: commit adds the track's notes, keeps the
// open sound's id and name unless a request is running, loads the engine, schedules the library's
// autosave and pushes one undo step. When the engine is full, the load is retried on the clock
// until it gets through or a hundred attempts pass. commitChecked refuses a patch before anything
// is touched, and normalizeMacros drops macro targets that no longer exist. Clip and visual
// changes get their own undo steps. Between beginRequest and endRequest, every change collapses
// into a single step named after the request.
vl::Clip clipWithNotes(std::string name) {
    vl::Clip clip = vl::Clip::empty();
    clip.name = std::move(name);
    clip.notes = {{0, 1, 60, 0.8}};
    return clip;
}

// Reads the optional without checking it, so it is only used on patches that have a vca with a
// level; 0.25 is the level these sounds read before any edit.
float levelOf(const Patch& patch) {
    return *patch.paramValue("vca", "level");
}

using Commit = ModelTest;

// The open patch, and the default patch that differs from it only by the track's notes, must both
// be no-ops: no step, no store entry, no signal. The single load is the one made when the model
// opened.
TEST_F(Commit, APatchEqualToTheOpenOneChangesNothingNotEvenTheStartingSound) {
    vl::SynthModel& model = makeModel();
    QSignalSpy patchChanges(&model, &vl::SynthModel::patchChanged);
    model.commit(model.patch(), "Nothing");
    model.commit(Patch::defaultPatch(), "Nothing"); // the track's notes are added: the same sound
    EXPECT_EQ(model.patch().id, "init");
    EXPECT_EQ(model.undoVersion(), 0);
    EXPECT_FALSE(model.undoManager().canUndo());
    EXPECT_EQ(store().patches().size(), 0u);
    EXPECT_EQ(patchChanges.count(), 0);
    EXPECT_EQ(loads(), 1u);
}

TEST_F(Commit, APatchWithoutTheTracksNotesIsCommittedWithThemWired) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    Patch bare = sound("mine", "Mine");
    // The edit goes by position in the node list; the whole committed patch is then compared with
    // bare plus the track's notes, so the notes must be the only thing the commit adds.
    bare.nodes[4].params["level"] = 0.5f;
    model.commit(bare, "Change level");
    EXPECT_EQ(model.patch(), bare.withTrackNotes());
    EXPECT_TRUE(model.patch().node("track") != nullptr);
}

// Outside a request only the content is taken and the open sound's id and name stay. Inside one,
// the caller's id and name replace them.
TEST_F(Commit, OutsideARequestTheSoundKeepsItsIdAndNameInsideOneTheCallersAreKept) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    Patch renamed = withSetting("vca", "level", 0.5f);
    renamed.id = "elsewhere";
    renamed.name = "Elsewhere";
    model.commit(renamed, "Change level");
    EXPECT_EQ(model.patch().id, "mine");
    EXPECT_EQ(model.patch().name, "Mine");
    EXPECT_EQ(levelOf(model.patch()), 0.5f);

    model.beginRequest("Rename it");
    // The level moves on to 0.75 so this commit differs from the open patch; a patch equal to it
    // would change nothing at all.
    renamed.setParam("vca", "level", 0.75f);
    model.commit(renamed, "Change level");
    EXPECT_EQ(model.patch().id, "elsewhere");
    EXPECT_EQ(model.patch().name, "Elsewhere");
    model.endRequest();
}

// One commit yields exactly one patchChanged, one engine load (the count goes from 1 to 2), one
// pending autosave for "mine" and undo version 1.
TEST_F(Commit, ACommitIsSetPlayedSavedAndOneUndoStep) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    QSignalSpy patchChanges(&model, &vl::SynthModel::patchChanged);
    QSignalSpy undoVersions(&model, &vl::SynthModel::undoVersionChanged);
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    EXPECT_EQ(levelOf(model.patch()), 0.5f);
    EXPECT_EQ(patchChanges.count(), 1);
    EXPECT_EQ(host().partPatches()[0], model.patch());
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(store().pendingIDs(), std::vector<std::string>{"mine"});
    EXPECT_EQ(model.undoVersion(), 1);
    EXPECT_EQ(undoVersions.count(), 1);
    EXPECT_EQ(model.undoManager().undoActionName(), "Change level");

    // Rendering frees the engine so that the load started by undo succeeds; the EngineSync tests
    // show a load waiting until a render.
    renderSelectedPart();
    model.undo();
    EXPECT_EQ(levelOf(model.patch()), 0.25f);
    EXPECT_EQ(host().partPatches()[0], model.patch()) << "the engine plays the sound put back";
    // Each undo or redo adds two to the version, one for each step it registers: commit gives 1,
    // undo gives 3, redo gives 5.
    EXPECT_EQ(model.undoVersion(), 3) << "the redo step registered, and the command";
    EXPECT_EQ(model.undoManager().redoActionName(), "Change level");
    // The autosave fires at 500 ms; the next test shows nothing written at 499 ms and the edit
    // written at 500.
    clock_.advance(500ms);
    EXPECT_EQ(levelOf(Patch::decode(readText(file("mine.vlpatch")))), 0.25f) << "saved";

    model.redo();
    EXPECT_EQ(levelOf(model.patch()), 0.5f);
    EXPECT_EQ(host().partPatches()[0], model.patch());
    EXPECT_EQ(model.undoManager().undoActionName(), "Change level");
    EXPECT_EQ(model.undoVersion(), 5);
}

// The starting sound "init" is not the user's. Its first edit first stores the start content under
// a new id named "Untitled 1", and the edit itself arrives with the autosave.
TEST_F(Commit, TheFirstChangeOfTheStartingSoundIsStoredAtOnceAndTheEditHalfASecondLater) {
    vl::SynthModel& model = makeModel();
    const Patch start = model.patch();
    model.commit(withSetting("vca", "level", 0.5f), "Change level");

    ASSERT_EQ(store().patches().size(), 1u);
    const std::string id = store().patches().front().id();
    EXPECT_EQ(model.patch().id, id);
    EXPECT_EQ(model.patch().name, "Untitled 1");
    // The meta, including the creation date, must be identical in the model and the store, so
    // later saves do not stamp a new date.
    EXPECT_EQ(model.patch().meta, store().patches().front().patch().meta) << "its date kept";
    EXPECT_TRUE(model.patch().meta.created.has_value());
    const auto stored = [&] { return Patch::decode(readText(store().fileURL(id))); };
    EXPECT_EQ(stored().name, "Untitled 1");
    EXPECT_EQ(stored().nodes, start.nodes) << "the starting content, at once";
    clock_.advance(499ms);
    EXPECT_EQ(levelOf(stored()), 0.25f);
    clock_.advance(1ms);
    EXPECT_EQ(levelOf(stored()), 0.5f) << "the edit, by the autosave";
    EXPECT_EQ(model.undoManager().undoCount(), 1);

    // Undo puts back the content but not the id: the sound stays the stored copy, and no file is
    // ever written under the starting sound's id.
    model.undo();
    EXPECT_EQ(model.patch().id, id) << "not the id of the starting sound";
    EXPECT_EQ(model.patch().nodes, start.nodes);
    EXPECT_EQ(model.patch().links, start.links);
    EXPECT_FALSE(std::filesystem::exists(file("init.vlpatch")));
}

// Moving the first node's rack order by 100 makes the patch differ. The copy then records the
// factory id as remixOf, and the store reports no save error.
TEST_F(Commit, TheFirstChangeOfAFactorySoundLandsInItsCopy) {
    const Patch factory = vl::starterPatches().at(1);
    vl::SynthModel& model = makeModel(factory);
    Patch edited = model.patch();
    edited.nodes.front().rack.order += 100;
    model.commit(edited, "Move");
    EXPECT_EQ(model.patch().meta.remixOf, factory.id);
    EXPECT_TRUE(model.patch().meta.created.has_value());
    clock_.advance(500ms);
    const Patch stored = Patch::decode(readText(store().fileURL(model.patch().id)));
    EXPECT_EQ(stored.nodes, model.patch().nodes);
    EXPECT_EQ(stored.meta.remixOf, factory.id);
    EXPECT_EQ(store().lastSaveError(), std::nullopt);
}

// The library renames the sound between the commit and the undo; undo and redo move the level but
// keep the newer name.
TEST_F(Commit, UndoAndRedoKeepANameGivenInTheLibraryAfterTheStep) {
    open().write(sound("mine", "Mine"));
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    store().rename("mine", "Renamed");
    model.undo();
    EXPECT_EQ(model.patch().name, "Renamed");
    EXPECT_EQ(levelOf(model.patch()), 0.25f);
    model.redo();
    EXPECT_EQ(model.patch().name, "Renamed");
    EXPECT_EQ(levelOf(model.patch()), 0.5f);
}

// Without a library the sound keeps the id "init" and nothing is stored, yet the engine still
// loads every change and undo still works.
TEST_F(Commit, WithoutALibraryNothingIsSavedOrMadeOwn) {
    vl::SynthModel& model = makeModelWithoutLibrary();
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    EXPECT_EQ(model.patch().id, "init");
    EXPECT_EQ(host().partPatches()[0], model.patch());
    model.undo();
    EXPECT_EQ(levelOf(model.patch()), 0.25f);
}

using EngineSync = ModelTest;

// With the engine full, no commit loads; one retry timer stays pending, however many commits there
// are.
TEST_F(EngineSync, TenCommitsWhileTheEngineIsBusyLeaveOneRetryWhichLoadsTheLastSound) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    fillEngine();
    const std::uint64_t before = loads();
    for (int commit = 1; commit <= 10; ++commit)
        model.commit(withSetting("vca", "level", 0.05f * float(commit)), "Change level");
    EXPECT_EQ(loads(), before);
    EXPECT_TRUE(model.isRetryingEngineLoad());
    EXPECT_NE(host().partPatches()[0], model.patch());
    EXPECT_EQ(clock_.pendingCount(), 2u) << "the retry and the library's autosave";

    // Each retry attempt is 10 ms apart, so this tick makes one attempt, which fails because
    // nothing has rendered yet.
    clock_.advance(10ms);
    EXPECT_EQ(loads(), before) << "still busy";
    EXPECT_TRUE(model.isRetryingEngineLoad());

    renderSelectedPart();
    clock_.advance(10ms);
    EXPECT_EQ(loads(), before + 1);
    EXPECT_EQ(host().partPatches()[0], model.patch());
    EXPECT_EQ(levelOf(host().partPatches()[0]), 0.5f);
    EXPECT_FALSE(model.isRetryingEngineLoad());
    // Two further seconds bring no load, so a successful retry leaves no timer behind.
    clock_.advance(2s);
    EXPECT_EQ(loads(), before + 1) << "one retry, one load";
}

TEST_F(EngineSync, TheRetryEndsAfterAHundredAttemptsAndTheNextCommitLoadsAgain) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    fillEngine();
    const std::uint64_t before = loads();
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    // At 990 ms ninety-nine attempts have run. The tick to 1000 ms is the hundredth, which ends
    // the retry.
    clock_.advance(990ms);
    EXPECT_TRUE(model.isRetryingEngineLoad());
    clock_.advance(10ms);
    EXPECT_FALSE(model.isRetryingEngineLoad()) << "a hundred attempts in a second";
    EXPECT_EQ(loads(), before);
    // The model keeps the change even though the engine never received it; only the next commit
    // will load it.
    EXPECT_EQ(levelOf(model.patch()), 0.5f) << "the sound holds the change the engine missed";

    renderSelectedPart();
    model.commit(withSetting("vca", "level", 0.75f), "Change level");
    EXPECT_EQ(loads(), before + 1);
    EXPECT_EQ(host().partPatches()[0], model.patch());
}

// Opening another sound drops the pending retry and loads the new sound directly.
TEST_F(EngineSync, ARetryWaitingWhenAnotherSoundOpensIsDropped) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    fillEngine();
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    ASSERT_TRUE(model.isRetryingEngineLoad());
    renderSelectedPart();
    model.open(sound("other", "Other"));
    EXPECT_FALSE(model.isRetryingEngineLoad());
    EXPECT_EQ(host().partPatches()[0], model.patch());
}

using ValidatedCommit = ModelTest;

// Two refusals are tested. The first is a loop phasor → sine → echo → phasor.freq through a module
// that cannot sit in a feedback loop; the second removes one link. Neither may touch the model,
// engine, undo, store or disk.
TEST_F(ValidatedCommit, ARefusalIsThrownAndChangesNothingAnywhere) {
    vl::SynthModel& model = makeModel();
    const Patch before = model.patch();
    const std::uint64_t loaded = loads();
    QSignalSpy patchChanges(&model, &vl::SynthModel::patchChanged);

    Patch looped = model.patch();
    looped.nodes.push_back(node("echo", "granular@1"));
    looped.links.push_back(link("x1", "sine.out", "echo.in"));
    looped.links.push_back(link("x2", "echo.out", "phasor.freq"));
    try {
        model.commitChecked(looped, "Connect Granular to Phasor");
        FAIL() << "the engine's refusal is committed";
    } catch (const PatchOperationError& error) {
        EXPECT_EQ(error.message,
                  "Granular can't be in a feedback loop (only modules that run one sample at a "
                  "time can).");
        // This refusal carries no wording of its own for people, so only its message is shown.
        EXPECT_EQ(error.forPeople, std::nullopt);
    }
    Patch silent = model.patch();
    std::erase_if(silent.links, [](const Patch::Link& l) { return l.id == "l7"; });
    EXPECT_THROW(model.commitChecked(silent, "Disconnect"), PatchOperationError);

    EXPECT_EQ(model.patch(), before);
    EXPECT_EQ(model.patch().id, "init") << "not made the user's own";
    EXPECT_EQ(patchChanges.count(), 0);
    EXPECT_EQ(loads(), loaded);
    EXPECT_EQ(host().partPatches()[0], before);
    EXPECT_EQ(model.undoVersion(), 0);
    EXPECT_FALSE(model.undoManager().canUndo());
    EXPECT_EQ(store().writeCount(), 0u);
    EXPECT_EQ(store().patches().size(), 0u);
    // Ten seconds pass with no autosave, and the library folder is never even created.
    clock_.advance(10s);
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

// The targets on env are dropped before the check runs, and the vca target survives. The commit is
// still one step under its own name.
TEST_F(ValidatedCommit, TargetsOfMacrosThatLostTheirModuleAreDroppedBeforeTheCheck) {
    Patch start = sound("mine", "Mine");
    start.macros = {{"M1", "Tone", 0.5f, {{"env", "attack", 0, 1}, {"vca", "level", 0, 1}}}};
    vl::SynthModel& model = makeModel(start);
    Patch withoutEnvelope = model.patch();
    std::erase_if(withoutEnvelope.nodes, [](const Patch::Node& n) { return n.id == "env"; });
    std::erase_if(withoutEnvelope.links,
                  [](const Patch::Link& l) { return l.from.node == "env" || l.to.node == "env"; });
    model.commitChecked(withoutEnvelope, "Remove Envelope");
    ASSERT_EQ(model.patch().macros.size(), 1u);
    EXPECT_EQ(model.patch().macros[0].targets, (std::vector<Patch::Macro::Target>{{"vca", "level", 0, 1}}));
    EXPECT_EQ(model.undoManager().undoActionName(), "Remove Envelope");
}

TEST(MacroPruning, TargetsStayWhileTheirModuleAndSettingExist) {
    // normalizeMacros is static and mutates the patch passed in, so each row works on a fresh copy
    // of this sound.
    Patch sound = amplifierInModule();
    Patch::Node effect = node("fx", "au.effect@1");
    Patch::Plugin plugin;
    plugin.knobs = std::vector<Patch::Plugin::Knob>{Patch::Plugin::Knob::initFromParameter(
        7, "Cutoff", 0, std::nullopt, 0, 1, 0.5f, std::nullopt, false)};
    effect.setPlugin(plugin);
    sound.nodes.push_back(effect);
    sound.nodes.push_back(node("odd", "osc.nothing@1"));
    struct Row {
        const char* name;
        Patch::Macro::Target target;
        bool kept;
    };
    // "p7" matches the knob initialised with parameter 7 above, while "p8" matches nothing on the
    // card. "g/…" reaches a member inside a module of the user's own.
    const Row rows[] = {
        {"a setting of a top-level module", {"env", "attack", 0, 1}, true},
        {"a setting past its range, kept as it is", {"env", "attack", -5, 50}, true},
        {"a setting the module lacks", {"env", "cutoff", 0, 1}, false},
        {"a module that is gone", {"filter", "cutoff", 0, 1}, false},
        {"a member of a module of your own", {"g/amp", "level", 0, 1}, true},
        {"a member that is gone", {"g/osc", "level", 0, 1}, false},
        {"a plug-in knob on the card", {"fx", "p7", 0, 1}, true},
        {"a plug-in knob not on the card", {"fx", "p8", 0, 1}, false},
        {"a module of a type nobody knows", {"odd", "level", 0, 1}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Patch pruned = sound;
        pruned.macros = {{"M1", "Tone", 0.5f, {row.target}}};
        vl::SynthModel::normalizeMacros(pruned);
        ASSERT_EQ(pruned.macros.size(), 1u) << "macros stay, even empty";
        // Pruning only empties target lists: the macro itself and its value of 0.5 always remain.
        EXPECT_EQ(pruned.macros[0].targets.size(), row.kept ? 1u : 0u);
        EXPECT_EQ(pruned.macros[0].value, 0.5f);
    }
    // The targets kept keep their order.
    Patch several = sound;
    // The unknown modules x and y drop out, and the two env targets keep their order, decay before
    // attack.
    several.macros = {
        {"M1",
         "Tone",
         0,
         {{"x", "a", 0, 1}, {"env", "decay", 0, 1}, {"y", "b", 0, 1}, {"env", "attack", 0, 1}}}};
    vl::SynthModel::normalizeMacros(several);
    EXPECT_EQ(several.macros[0].targets,
              (std::vector<Patch::Macro::Target>{{"env", "decay", 0, 1}, {"env", "attack", 0, 1}}));
}

using UndoSteps = ModelTest;

// An unnamed setClip sets the clip and notifies but adds no step. A named one with an equal clip
// does neither.
TEST_F(UndoSteps, AClipSetWithoutANameTellsButAddsNoStep) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    std::vector<vl::Clip> told;
    model.onClipChange = [&](const vl::Clip& clip) { told.push_back(clip); };

    model.setClip(clipWithNotes("Riff"));
    EXPECT_EQ(model.clip(), clipWithNotes("Riff"));
    EXPECT_EQ(told, std::vector<vl::Clip>{clipWithNotes("Riff")});
    EXPECT_FALSE(model.undoManager().canUndo());
    model.setClip(clipWithNotes("Riff"), "Same");
    EXPECT_EQ(told.size(), 1u) << "the same clip changes nothing";

    model.setClip(vl::Clip::empty(), "Clear clip");
    EXPECT_EQ(model.undoVersion(), 1);
    model.undo();
    EXPECT_EQ(model.clip(), clipWithNotes("Riff"));
    EXPECT_EQ(told.back(), clipWithNotes("Riff"));
    model.redo();
    EXPECT_EQ(model.clip(), vl::Clip::empty());
    // Four notices in all: the first set, the clear, the undo and the redo. An equal clip sends
    // none.
    EXPECT_EQ(told.size(), 4u);
    EXPECT_EQ(store().writeCount(), 0u);
    EXPECT_EQ(store().pendingIDs(), std::vector<std::string>{}) << "a clip is not the library's";

    // Inside a request the clip's own step name is swallowed. The count is 2: "Clear clip" plus
    // the request.
    model.beginRequest("Write a riff");
    model.setClip(clipWithNotes("Inside"), "Write");
    model.endRequest();
    EXPECT_EQ(model.undoManager().undoActionName(), "Write a riff") << "only the request's step";
    EXPECT_EQ(model.undoManager().undoCount(), 2);
}

TEST_F(UndoSteps, AVisualStepPutsTheVisualBackAndWritesItBesideTheSound) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    // The new visual comes first, then the one to restore; both the model and the file beside the
    // sound follow each step.
    model.undoVisualChange(otherVisual(), vl::BuiltInShader::defaultVisual(), "Change visual");
    EXPECT_EQ(model.visual(), otherVisual());
    EXPECT_EQ(vl::VisualFile::load("mine", folder()), otherVisual());
    model.undo();
    EXPECT_EQ(model.visual(), vl::BuiltInShader::defaultVisual());
    EXPECT_EQ(vl::VisualFile::load("mine", folder()), vl::BuiltInShader::defaultVisual());
    model.redo();
    EXPECT_EQ(model.visual(), otherVisual());
}

using Requests = ModelTest;

// Two commits, a clip and a visual inside one request register nothing until endRequest, which
// pushes a single step under the request's title.
TEST_F(Requests, OneUndoRestoresSoundClipAndVisualTogetherWithTheNameTheyHadBefore) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    std::vector<std::pair<vl::Clip, std::string>> written;
    model.onRequestWroteClip = [&](const vl::Clip& clip, const std::string& title) {
        written.emplace_back(clip, title);
    };
    QSignalSpy applying(&model, &vl::SynthModel::isApplyingRequestChanged);

    model.beginRequest("Make it warm");
    EXPECT_TRUE(model.isApplyingRequest());
    EXPECT_EQ(model.requestStart()->title, "Make it warm");
    Patch warmer = withSetting("vca", "level", 0.5f);
    warmer.name = "Warm";
    model.commit(warmer, "Change level");
    warmer.setParam("env", "attack", 0.5f);
    model.commit(warmer, "Change attack");
    model.setClip(clipWithNotes("Pad"), "Write clip");
    model.undoVisualChange(otherVisual(), model.visual(), "Visual");
    EXPECT_EQ(model.undoVersion(), 0) << "nothing registered inside a request";
    model.endRequest();

    EXPECT_FALSE(model.isApplyingRequest());
    // Two signals, one at beginRequest and one at endRequest.
    EXPECT_EQ(applying.count(), 2);
    EXPECT_EQ(model.undoManager().undoCount(), 1);
    EXPECT_EQ(model.undoManager().undoActionName(), "Make it warm");
    EXPECT_EQ(model.undoVersion(), 1);
    // onRequestWroteClip fires once at the end with the last clip and the request's title, not the
    // clip step's name.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, clipWithNotes("Pad"));
    EXPECT_EQ(written[0].second, "Make it warm");

    renderSelectedPart();
    model.undo();
    // One undo restores the name "Mine" as well as the level, the clip and the visual.
    EXPECT_EQ(model.patch(), sound("mine", "Mine").withTrackNotes());
    EXPECT_EQ(model.clip(), vl::Clip::empty());
    EXPECT_EQ(model.visual(), vl::BuiltInShader::defaultVisual());
    EXPECT_EQ(host().partPatches()[0], model.patch());
    model.redo();
    EXPECT_EQ(model.patch().name, "Warm");
    EXPECT_EQ(model.patch(), host().partPatches()[0]);
    EXPECT_EQ(model.clip(), clipWithNotes("Pad"));
    EXPECT_EQ(model.visual(), otherVisual());
}

// beginRequest makes the starting sound the user's own before taking its snapshot, so the snapshot
// already carries the new id.
TEST_F(Requests, ARequestMakesTheStartingSoundOwnAndOnlyAClipWithNotesIsReported) {
    vl::SynthModel& model = makeModel();
    int reports = 0;
    model.onRequestWroteClip = [&](const vl::Clip&, const std::string&) { ++reports; };
    model.beginRequest("Empty the clip");
    EXPECT_NE(model.patch().id, "init");
    EXPECT_EQ(model.requestStart()->state.patch->id, model.patch().id) << "taken after the sound became own";
    vl::Clip quiet = vl::Clip::empty();
    quiet.tempo = 90;
    // Changing only the tempo still counts as a change and leaves a step, but a clip without notes
    // is never reported.
    model.setClip(quiet);
    model.endRequest();
    EXPECT_EQ(model.undoManager().undoCount(), 1) << "a request that only wrote a clip";
    EXPECT_EQ(reports, 0) << "the clip has no notes";
}

// A second beginRequest is ignored, and the first endRequest ends the request. When the changes
// cancel out, no step is left and the version stays 0.
TEST_F(Requests, RequestsDoNotNestAndOneThatChangedNothingLeavesNoStep) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    model.beginRequest("First");
    model.beginRequest("Second");
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    model.commit(withSetting("vca", "level", 0.25f), "Change level");
    model.endRequest();
    EXPECT_FALSE(model.undoManager().canUndo()) << "changed and changed back";
    model.endRequest();
    EXPECT_EQ(model.undoVersion(), 0);

    model.beginRequest("First");
    model.beginRequest("Second");
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    model.endRequest();
    // The step takes the outer title; the extra endRequest adds nothing.
    EXPECT_EQ(model.undoManager().undoActionName(), "First");
    model.endRequest();
    EXPECT_EQ(model.undoManager().undoCount(), 1);
}

// Undo and redo during a request are dropped, not queued: the version, level and redo count stay
// as they were until endRequest.
TEST_F(Requests, UndoAndRedoWaitWhileARequestRuns) {
    vl::SynthModel& model = makeModel(sound("mine", "Mine"));
    model.commit(withSetting("vca", "level", 0.5f), "Change level");
    model.undo();
    model.beginRequest("Busy");
    const int version = model.undoVersion();
    model.undo();
    model.redo();
    EXPECT_EQ(model.undoVersion(), version);
    EXPECT_EQ(levelOf(model.patch()), 0.25f);
    EXPECT_EQ(model.undoManager().redoCount(), 1);
    model.endRequest();
    model.redo();
    EXPECT_EQ(levelOf(model.patch()), 0.5f);
}

} // namespace
