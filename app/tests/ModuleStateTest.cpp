// The state of modules of your own that the model keeps beside the sound (open levels, the face
// being edited and its selection, the flow selection, the pending module): cleared when another
// sound opens, pruned to what the sound still has after every edit, undo and redo.
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"

#include <QSignalSpy>

namespace {

using vl::Patch;
using vltest::ModelTest;
using vltest::sound;
using namespace vl::fixtures;

// The default voice beside the module of your own "a", which holds the module "b" (with a face of a
// knob "k" and a text "t") and the oscillator "x"; "b" holds the oscillator "c".
Patch nestedModules() {
    Patch::Node b = group("b", {node("c")});
    b.editGroup()->panel = vStack("root", {knob("k"), text("t")});
    Patch nested = sound("nested", "Nested");
    nested.nodes.push_back(group("a", {b, node("x")}));
    return nested;
}

// The sound with the module "a/b" taken out of "a".
Patch withoutInnerModule(const Patch& sound) {
    Patch edited = sound;
    edited.updateNode("a", [](Patch::Node& a) {
        std::erase_if(a.editGroup()->nodes, [](const Patch::Node& n) { return n.id == "b"; });
    });
    return edited;
}

class ModuleState : public ModelTest {
protected:
    vl::SynthModel& openNested() {
        vl::SynthModel& model = makeModel(nestedModules());
        EXPECT_EQ(model.patch().id, "nested") << "the engine plays it";
        model.setOpenModules({"a", "a/b"});
        model.setFaceEditing("a/b");
        model.setFaceSelection("k");
        model.setFlowSelection({"a/x", "a/b", "a/b/c", "vca"});
        model.setPendingModule(std::vector<std::string>{"a/b/c", "vca"});
        model.setIsSelectingModules(true);
        model.setFaceShowsCode(true);
        model.setStripLibrary(vl::StripLibraryRequest{"a/b", "k"});
        return model;
    }
};

TEST_F(ModuleState, PathsNameModulesOfYourOwnLevelByLevel) {
    vl::SynthModel& model = makeModel(nestedModules());
    struct Row {
        const char* path;
        bool module;
        bool openable;
    };
    const Row rows[] = {
        {"a", true, true},       {"a/b", true, true},     {"a//b/", true, true},
        {"a/b/c", false, false}, {"a/x", false, false},   {"vca", false, false},
        {"b", false, false},     {"ghost", false, false}, {"", false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(model.isModuleOfYourOwn(row.path), row.module) << row.path;
        EXPECT_EQ(model.isOpenablePath(row.path), row.openable) << row.path;
    }
}

TEST_F(ModuleState, AnEditThatRemovesAnOpenModuleKeepsOnlyWhatTheSoundStillHas) {
    vl::SynthModel& model = openNested();
    model.commit(withoutInnerModule(model.patch()), "Remove b");
    EXPECT_EQ(model.openModules(), std::vector<std::string>{"a"});
    EXPECT_EQ(model.faceEditing(), std::nullopt);
    EXPECT_EQ(model.faceSelection(), "k") << "waits for the next face edited";
    EXPECT_EQ(model.flowSelection(), (std::vector<std::string>{"a/x", "vca"}));
    EXPECT_EQ(model.pendingModule(), std::nullopt);
    EXPECT_TRUE(model.isSelectingModules());
    EXPECT_TRUE(model.faceShowsCode());
    EXPECT_EQ(model.stripLibrary(), (vl::StripLibraryRequest{"a/b", "k"}));

    // Undo brings the module back, but not the state that went with it.
    model.undo();
    ASSERT_TRUE(model.isModuleOfYourOwn("a/b"));
    EXPECT_EQ(model.openModules(), std::vector<std::string>{"a"});
}

TEST_F(ModuleState, AnEditThatRemovesTheSelectedFaceViewClearsTheSelectionOnly) {
    vl::SynthModel& model = openNested();
    Patch edited = model.patch();
    edited.updateNode("a/b", [](Patch::Node& b) { b.editGroup()->panel = vStack("root", {text("t")}); });
    QSignalSpy openChanges(&model, &vl::SynthModel::openModulesChanged);
    QSignalSpy selectionChanges(&model, &vl::SynthModel::flowSelectionChanged);
    model.commit(edited, "Remove knob");
    EXPECT_EQ(model.faceEditing(), "a/b");
    EXPECT_EQ(model.faceSelection(), std::nullopt);
    EXPECT_EQ(model.openModules(), (std::vector<std::string>{"a", "a/b"}));
    EXPECT_EQ(openChanges.count(), 0) << "an unchanged list is not told";
    EXPECT_EQ(selectionChanges.count(), 0);
}

TEST_F(ModuleState, AnEmptyPendingListSurvivesAndAnotherSoundClearsEverything) {
    vl::SynthModel& model = openNested();
    model.setPendingModule(std::vector<std::string>{});
    model.commit(withoutInnerModule(model.patch()), "Remove b");
    EXPECT_EQ(model.pendingModule(), std::vector<std::string>{});

    model.open(nestedModules());
    EXPECT_EQ(model.openModules(), std::vector<std::string>{});
    EXPECT_EQ(model.flowSelection(), std::vector<std::string>{});
    EXPECT_EQ(model.faceEditing(), std::nullopt);
    EXPECT_EQ(model.faceSelection(), std::nullopt);
    EXPECT_EQ(model.pendingModule(), std::nullopt);
    EXPECT_FALSE(model.isSelectingModules());
    EXPECT_TRUE(model.faceShowsCode());
    EXPECT_EQ(model.stripLibrary(), (vl::StripLibraryRequest{"a/b", "k"}));
}

} // namespace
