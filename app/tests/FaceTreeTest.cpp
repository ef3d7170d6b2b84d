// Face edits of a module of your own on a real editing model: the one road every face change takes
// (the module found by its path, the default face, pictures added and pruned, the check, one undo
// step named after the module, nothing committed when the face comes out the same) and the face
// editor's seven tree operations with every refusal in its words.
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"

namespace {

using vl::PanelView;
using vl::Patch;
using vltest::ModelTest;
using vltest::refusalOf;
using namespace vl::fixtures;

// Bass's face: a knob, a text, an HStack row holding the knobs cut and res, and an empty ZStack.
PanelView bassFace() {
    // The shape() string of this face, as the table rows read it, is "face[knob label row[cut res]
    // layers[]]"; every expected shape below is an edit of it.
    return vStack("face", {knob("knob"), text("label"), hStack("row", {knob("cut"), knob("res")}),
                           view("layers", PanelView::Kind::zStack)});
}

// The default sound with "bass" (named Bass, with the face above), "drums" (no name, no face) and
// "outer" holding "inner" (named Inner, a face of its own).
Patch faceSound(std::optional<PanelView> face = bassFace()) {
    Patch::Node bass = group("bass", {node("o")});
    bass.setName(std::string("Bass"));
    // The face is moved into Bass's group; the tests that pass their own face replace this whole
    // outer stack, ids included.
    bass.editGroup()->panel = std::move(face);
    Patch::Node inner = group("inner", {node("y")});
    inner.setName(std::string("Inner"));
    inner.editGroup()->panel = vStack("face", {knob("k")});
    // The modules are appended after the default sound's own nodes, so paths such as "osc1" in the
    // refusal rows are not ones built here.
    Patch sound = Patch::defaultPatch();
    sound.id = "faces";
    sound.nodes.push_back(bass);
    // Drums is a group with no members and no panel at all, which the default-face rows rely on.
    sound.nodes.push_back(group("drums", {}));
    // Only inner gets a face; outer has none, which the last check of
    // AFaceChangeFindsTheModuleAndNamesItsUndoStep reads as "(none)".
    sound.nodes.push_back(group("outer", {inner}));
    return sound;
}

// A still picture: a PNG file of one pixel, its colour set by seed.
vl::PanelImage facePng(std::string id, int seed) {
    vl::Bytes data = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                      0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
                      0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
                      0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // Seeds 0 and 1 give red and blue different bytes under the same name "Knobs", so comparing
    // PanelImage values tells the two apart even when their ids are made equal.
    data[45] = std::uint8_t(0xF8 - seed); // a pixel byte: another colour, the same size
    vl::PanelImage picture;
    picture.id = std::move(id);
    picture.name = "Knobs";
    picture.data = std::move(data);
    // Width and height agree with the one-pixel file;
    // AChangeThatFailsTheCheckLeavesTheSoundAsItWas widens the width by one so the check refuses
    // it.
    picture.width = 1;
    picture.height = 1;
    return picture;
}

// Fixture that reopens one editing model on a fresh sound for each table row and reads Bass's face
// back as a shape string.
class FaceTree : public ModelTest {
protected:
    // Rendering before reopening lets the engine take the sound it was given last, and rendering
    // after hands it the new one; every call after the first reuses the same model, so references
    // returned earlier stay valid.
    vl::SynthModel& open(Patch sound = faceSound()) {
        // The host is never started: the engine takes each sound when a buffer is rendered.
        if (model_) renderSelectedPart();
        if (!model_)
            makeModel(sound);
        else
            model().open(sound);
        renderSelectedPart();
        return model();
    }
    // Dereferences without a check: the path must name a group that exists.
    const Patch::Group& groupAt(std::string_view path) { return *model().patch().node(path)->group(); }
    std::string faceShape(std::string_view path = "bass") {
        const auto& panel = groupAt(path).panel;
        // "(none)" marks a group with no panel at all.
        return panel ? shape(*panel) : "(none)";
    }
    // The label of the step that undo would take back, e.g. "Move view down in Bass's face".
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }
};

using FaceStep = std::function<void(vl::SynthModel&)>;

TEST_F(FaceTree, EachTreeOperationMovesWhatItShouldOrRefusesInItsWords) {
    struct Row {
        const char* what;
        FaceStep step;
        std::string shapeAfter; // empty: the face stays as it was
        std::string refusal;    // empty: none
        std::string undo;       // empty: nothing committed
    };
    // An empty expected shape stands for the face as it was before the step.
    const std::string same;
    // by is -1 for up and +1 for down; name becomes the undo label, which the model extends with
    // "in Bass's face".
    const auto move = [](std::string v, int by, std::string name) {
        return [=](vl::SynthModel& m) { m.moveFaceView("bass", v, by, name); };
    };
    // The label is fixed to "Move view out" for every row.
    const auto out = [](std::string v) {
        return [=](vl::SynthModel& m) { m.moveFaceViewOut("bass", v, "Move view out"); };
    };
    // Drops view v on target t; where it lands depends on t's kind, as the rows starting with
    // "onto" show.
    const auto place = [](std::string v, std::string t) {
        return [=](vl::SynthModel& m) { m.placeFaceView("bass", v, t, "Move view"); };
    };
    const auto into = [](std::string v, std::string s) {
        return [=](vl::SynthModel& m) { m.moveFaceViewInto("bass", v, s, "Move view"); };
    };
    const auto remove = [](std::string v) {
        return [=](vl::SynthModel& m) { m.deleteFaceView("bass", v, "Delete view"); };
    };
    // Takes no label: the undo name is made from the kind, e.g. "Embed in HStack in Bass's face".
    const auto embed = [](std::string v, PanelView::Kind k) {
        return [=](vl::SynthModel& m) { m.embedFaceView("bass", v, k); };
    };
    const auto duplicate = [](std::string v) {
        return [=](vl::SynthModel& m) { m.duplicateFaceView("bass", v, "Duplicate view"); };
    };
    // Each refusal text is shared by rows of different causes, so an unknown id is refused in the
    // words of the case the message names.
    const std::string outer = "It's already in the face's outer stack.";
    const std::string inside = "A view can't go inside itself.";
    const std::string notStack = "That isn't a stack it can go into.";
    const std::string keeps = "The face keeps its outer stack.";
    const std::string embedOnly = "Only a view inside the face can be embedded.";
    const std::string noDuplicate = "The face's outer stack can't be duplicated.";
    // Moves at either end, moves of the outer stack or of an unknown id, and placing a view onto
    // itself or the outer stack anywhere are silent: no refusal, no change, no commit. Worked
    // example: moving knob down from index 0 swaps it with label, giving "face[label knob row[cut
    // res] layers[]]".
    const std::vector<Row> rows = {
        {"the first view up", move("knob", -1, "Move view up"), same, "", ""},
        {"the last view down", move("layers", 1, "Move view down"), same, "", ""},
        {"an id no view has", move("nope", 1, "Move view down"), same, "", ""},
        {"the outer stack", move("face", 1, "Move view down"), same, "", ""},
        {"the first view down", move("knob", 1, "Move view down"), "face[label knob row[cut res] layers[]]",
         "", "Move view down in Bass's face"},
        {"the last view up", move("layers", -1, "Move view up"), "face[knob label layers[] row[cut res]]", "",
         "Move view up in Bass's face"},
        {"inside a stack", move("cut", 1, "Move view down"), "face[knob label row[res cut] layers[]]", "",
         "Move view down in Bass's face"},
        {"out of the outer stack", out("label"), same, outer, ""},
        {"the outer stack out", out("face"), same, outer, ""},
        {"an unknown view out", out("nope"), same, outer, ""},
        {"out of a stack, right after it", out("res"), "face[knob label row[cut] res layers[]]", "",
         "Move view out in Bass's face"},
        {"a stack onto its own child", place("row", "cut"), same, inside, ""},
        {"an unknown view placed", place("nope", "row"), same, inside, ""},
        {"a view onto itself", place("knob", "knob"), same, "", ""},
        {"the outer stack anywhere", place("face", "row"), same, "", ""},
        {"onto a Knob row: right after it", place("knob", "res"), "face[label row[cut res knob] layers[]]",
         "", "Move view in Bass's face"},
        {"onto a ZStack row: its first child", place("knob", "layers"),
         "face[label row[cut res] layers[knob]]", "", "Move view in Bass's face"},
        {"onto the outer stack: first", place("label", "face"), "face[label knob row[cut res] layers[]]", "",
         "Move view in Bass's face"},
        {"onto a target no view has: put back", place("knob", "nope"), same, "", ""},
        {"into a Text", into("knob", "label"), same, notStack, ""},
        {"into itself", into("row", "row"), same, notStack, ""},
        {"into its own child", into("row", "cut"), same, notStack, ""},
        {"into an unknown stack", into("knob", "nope"), same, notStack, ""},
        {"an unknown view into a stack", into("nope", "row"), same, notStack, ""},
        {"into its own stack: to the end", into("cut", "row"), "face[knob label row[res cut] layers[]]", "",
         "Move view in Bass's face"},
        {"into another stack: last", into("knob", "row"), "face[label row[cut res knob] layers[]]", "",
         "Move view in Bass's face"},
        {"deleting the outer stack", remove("face"), same, keeps, ""},
        {"deleting an unknown view", remove("nope"), same, keeps, ""},
        {"deleting a stack takes all it holds", remove("row"), "face[knob label layers[]]", "",
         "Delete view in Bass's face"},
        {"embedding in a Text kind", embed("knob", PanelView::Kind::text), same, embedOnly, ""},
        {"embedding the outer stack", embed("face", PanelView::Kind::hStack), same, embedOnly, ""},
        {"embedding an unknown view", embed("nope", PanelView::Kind::hStack), same, embedOnly, ""},
        {"embedding in its place", embed("label", PanelView::Kind::hStack),
         "face[knob hstack[label] row[cut res] layers[]]", "", "Embed in HStack in Bass's face"},
        {"duplicating the outer stack", duplicate("face"), same, noDuplicate, ""},
        {"duplicating an unknown view", duplicate("nope"), same, noDuplicate, ""},
        {"duplicating a stack renames every copy", duplicate("row"),
         "face[knob label row[cut res] row2[cut2 res2] layers[]]", "", "Duplicate view in Bass's face"},
    };
    // Each row opens the sound afresh, so no row sees an earlier row's edit.
    for (const Row& row : rows) {
        vl::SynthModel& model = open();
        const std::string before = faceShape();
        const int version = model.undoVersion();
        // An empty message means the step went through without a refusal.
        const vl::PatchOperationError refusal = refusalOf([&] { row.step(model); });
        EXPECT_EQ(refusal.message, row.refusal) << row.what;
        // No row's refusal carries a separate text for people.
        EXPECT_EQ(refusal.forPeople, std::nullopt) << row.what;
        EXPECT_EQ(faceShape(), row.shapeAfter.empty() ? before : row.shapeAfter) << row.what;
        // A refused or silent row must leave the undo version unchanged; a committed one must add
        // exactly one step, and undoing it must give back the shape read before.
        if (row.undo.empty()) {
            EXPECT_EQ(model.undoVersion(), version) << row.what << ": nothing committed";
        } else {
            EXPECT_EQ(model.undoVersion(), version + 1) << row.what;
            EXPECT_EQ(undoName(), row.undo) << row.what;
            model.undo();
            EXPECT_EQ(faceShape(), before) << row.what << ": undone";
        }
    }
}

TEST_F(FaceTree, AViewTakenOutWithNowhereToGoIsPutBack) {
    // A face from a file in which a Text holds views: nothing can be inserted into it.
    PanelView holder = text("holder");
    // The children are set directly, so the Text holds two Knobs, a layout the editor's own
    // operations never build.
    holder.children = {knob("a"), knob("b")};
    vl::SynthModel& model = open(faceSound(vStack("face", {holder, knob("c")})));
    const std::string before = faceShape();
    const int version = model.undoVersion();
    // Moving b up stays inside the Text, and placing c onto a would put it after a inside the Text
    // too; since nothing can be inserted there, each view is put back where it was and nothing
    // commits.
    model.moveFaceView("bass", "b", -1, "Move view up");
    model.placeFaceView("bass", "c", "a", "Move view");
    EXPECT_EQ(faceShape(), before);
    // Both Knobs still sit in holder, so the view taken out was not dropped.
    EXPECT_EQ(groupAt("bass").panel->view("holder")->children.size(), 2u) << "no view lost";
    EXPECT_EQ(model.undoVersion(), version);
}

TEST_F(FaceTree, EmbeddingMakesAUniqueStackWithItsSpacing) {
    vl::SynthModel& model = open();
    // embedFaceView returns the new stack's id, made from the kind's lowercase name.
    EXPECT_EQ(model.embedFaceView("bass", "knob", PanelView::Kind::hStack), "hstack");
    // "hstack" is now taken, so the new outer HStack gets "hstack2" and wraps the first.
    EXPECT_EQ(model.embedFaceView("bass", "hstack", PanelView::Kind::hStack), "hstack2");
    EXPECT_EQ(faceShape(), "face[hstack2[hstack[knob]] label row[cut res] layers[]]");
    EXPECT_EQ(model.embedFaceView("bass", "label", PanelView::Kind::zStack), "zstack");
    EXPECT_EQ(model.embedFaceView("bass", "cut", PanelView::Kind::vStack), "vstack");
    const PanelView& face = *groupAt("bass").panel;
    // HStacks and VStacks made by embedding get a spacing of 12; the ZStack gets none.
    EXPECT_EQ(face.view("hstack")->spacing, vl::FiniteFloat(12));
    EXPECT_EQ(face.view("vstack")->spacing, vl::FiniteFloat(12));
    EXPECT_EQ(face.view("zstack")->spacing, std::nullopt) << "a ZStack has no spacing";
    EXPECT_EQ(face.view("zstack")->kind, PanelView::Kind::zStack);
    // Only the last embed's label is on top of the undo stack.
    EXPECT_EQ(undoName(), "Embed in VStack in Bass's face");
}

TEST_F(FaceTree, DuplicatesTakeTheNextFreeNumberAndKeepEveryOtherField) {
    PanelView labelled = knob("knob");
    labelled.text = "Cutoff";
    labelled.value = vl::FiniteFloat(0.25f);
    labelled.modifiers = {vl::PanelModifier::padding(4)};
    vl::SynthModel& model = open(faceSound(vStack("face", {labelled, knob("knob2")})));
    // A copy takes its original's id with numbers from 2 appended until one is free: knob, then
    // knob2 (taken), then knob3; knob2 gives knob22 at once.
    EXPECT_EQ(model.duplicateFaceView("bass", "knob", "Duplicate view"), "knob3");
    EXPECT_EQ(model.duplicateFaceView("bass", "knob2", "Duplicate view"), "knob22");
    // Each copy goes right after its original in the same stack.
    EXPECT_EQ(faceShape(), "face[knob:Cutoff knob3:Cutoff knob2 knob22]");
    PanelView copy = *groupAt("bass").panel->view("knob3");
    // Resetting the id is the only edit needed for the copy to equal the original, text, value and
    // padding included.
    copy.id = "knob";
    EXPECT_EQ(copy, labelled) << "only the id differs";
}

TEST_F(FaceTree, AFaceChangeFindsTheModuleAndNamesItsUndoStep) {
    struct Row {
        const char* what;
        std::string path;
        std::string refusal;
        std::string undo;
    };
    // A module without a name is named in the undo label by its id ("drums"); one inside another
    // by its own name ("Inner").
    const std::vector<Row> rows = {
        {"a named module", "bass", "", "Delete view in Bass's face"},
        {"a module without a name", "drums", "", "Delete view in drums's face"},
        {"a module inside a module", "outer/inner", "", "Delete view in Inner's face"},
        {"an oscillator", "osc1", "\u201cosc1\u201d isn't a module of your own.", ""},
        {"a path to nothing", "outer/nope", "\u201couter/nope\u201d isn't a module of your own.", ""},
        {"a member inside a module", "outer/inner/y", "\u201couter/inner/y\u201d isn't a module of your own.",
         ""},
    };
    for (const Row& row : rows) {
        vl::SynthModel& model = open();
        const int version = model.undoVersion();
        bool ran = false;
        // The closure gets the face to edit in place and returns a refusal text, or nullopt to let
        // the change go on.
        const vl::PatchOperationError refusal = refusalOf([&] {
            model.changeFace(row.path, "Delete view", {}, [&](PanelView& face) -> std::optional<std::string> {
                ran = true;
                face.children.push_back(text("added"));
                return std::nullopt;
            });
        });
        EXPECT_EQ(refusal.message, row.refusal) << row.what;
        // On a refused path the closure is never called.
        EXPECT_EQ(ran, row.refusal.empty()) << row.what << ": a refused path runs no change";
        if (row.refusal.empty()) {
            EXPECT_EQ(undoName(), row.undo) << row.what;
            // The added Text lands in the face of the group found by the path, so an inner
            // module's change stays in inner.
            EXPECT_NE(groupAt(row.path).panel->view("added"), nullptr) << row.what;
        } else {
            EXPECT_EQ(model.undoVersion(), version) << row.what;
        }
    }
    // Read on a freshly opened sound, outer still has no face of its own.
    open();
    EXPECT_EQ(faceShape("outer"), "(none)") << "the outer module's face is untouched by its inner one's";
}

TEST_F(FaceTree, AModuleWithoutAFaceGetsTheDefaultOuterStackAtItsFirstChange) {
    struct Row {
        const char* what;
        FaceStep step;
        std::string refusal;
    };
    const std::vector<Row> rows = {
        {"a change of nothing",
         [](vl::SynthModel& m) {
             // Even a change that edits nothing commits one step, because giving drums its default
             // face changes the sound.
             m.changeFace("drums", "Edit", {}, [](PanelView&) { return std::optional<std::string>(); });
         },
         ""},
        {"one view that no face has",
         [](vl::SynthModel& m) {
             // The view "k" is on no face, so the closure does not run; the default face alone is
             // committed.
             m.changeFaceView("k", "drums", "Edit", {}, [](PanelView& v) { v.text = "x"; });
         },
         ""},
        {"moving up an unknown id",
         [](vl::SynthModel& m) { m.moveFaceView("drums", "nope", -1, "Move view up"); }, ""},
        {"deleting the default outer stack",
         [](vl::SynthModel& m) { m.deleteFaceView("drums", "face", "Delete view"); },
         "The face keeps its outer stack."},
    };
    for (const Row& row : rows) {
        vl::SynthModel& model = open();
        const int version = model.undoVersion();
        EXPECT_EQ(refusalOf([&] { row.step(model); }).message, row.refusal) << row.what;
        if (row.refusal.empty()) {
            EXPECT_EQ(model.undoVersion(), version + 1) << row.what;
            ASSERT_TRUE(groupAt("drums").panel) << row.what;
            const PanelView& face = *groupAt("drums").panel;
            // The default face is a VStack with id "face" and nothing else: no children, spacing
            // or modifiers.
            EXPECT_EQ(face, vStack("face")) << row.what << ": id face, a VStack and nothing else";
        } else {
            // A refused step leaves drums with no panel, so no half-made default face stays
            // behind.
            EXPECT_FALSE(groupAt("drums").panel) << row.what;
            EXPECT_EQ(model.undoVersion(), version) << row.what;
        }
    }
}

TEST_F(FaceTree, PicturesAreAddedOnceAndLeaveWhenTheFaceStopsUsingThem) {
    const vl::PanelImage red = facePng("red", 0), blue = facePng("blue", 1);
    Patch sound = faceSound(vStack("face", {view("pic", PanelView::Kind::image),
                                            hStack("row", {view("pic2", PanelView::Kind::image)})}));
    // Builds a view edit that sets the image id; nullopt clears it.
    const auto setImage = [](std::optional<std::string> picture) {
        return [picture](PanelView& v) { v.image = picture; };
    };

    // A picture the face does not use is pruned at once: nothing changes, nothing commits.
    vl::SynthModel& model = open(sound);
    int version = model.undoVersion();
    // The closure leaves pic without a picture, so red is unused, pruned at once, and the face and
    // images come out the same: no commit, and images stays absent rather than empty.
    model.changeFaceView("pic", "bass", "Choose picture", {red}, [](PanelView&) {});
    EXPECT_EQ(model.undoVersion(), version);
    EXPECT_FALSE(groupAt("bass").images);
    // An unknown view with every picture in use: nothing.
    model.changeFaceView("nope", "bass", "Choose picture", {red}, setImage("red"));
    EXPECT_EQ(model.undoVersion(), version);

    // Of two given pictures with one id only the first is added.
    vl::PanelImage otherRed = blue;
    // otherRed carries blue's bytes under the id red, so comparing with {red} shows which of the
    // two was kept.
    otherRed.id = "red";
    model.changeFaceView("pic", "bass", "Choose picture", {red, otherRed}, setImage("red"));
    ASSERT_TRUE(groupAt("bass").images);
    EXPECT_EQ(*groupAt("bass").images, std::vector<vl::PanelImage>{red});
    EXPECT_EQ(undoName(), "Choose picture in Bass's face");
    // The module's own picture of an id stays.
    model.changeFaceView("pic2", "bass", "Choose picture", {otherRed}, setImage("red"));
    EXPECT_EQ(*groupAt("bass").images, std::vector<vl::PanelImage>{red});

    // A picture no longer used leaves with the next change that commits, whatever view it edits.
    model.changeFaceView("pic", "bass", "Clear", {}, setImage(std::nullopt));
    // Clearing pic alone keeps red, since pic2 still uses it.
    EXPECT_EQ(*groupAt("bass").images, std::vector<vl::PanelImage>{red}) << "pic2 still uses it";
    // Deleting row takes pic2 with it; red then has no user and leaves with this commit, although
    // the change touched no image view.
    model.deleteFaceView("bass", "row", "Delete view");
    EXPECT_FALSE(groupAt("bass").images) << "absent, not empty";

    // A list present but empty commits at any change, the pruned group having no list.
    sound.updateNode("bass",
                     [](Patch::Node& bass) { bass.editGroup()->images = std::vector<vl::PanelImage>{}; });
    // The reference model from the first open stays valid, because open reuses the same model.
    open(sound);
    version = model.undoVersion();
    // The unknown view and the empty closure change nothing else, yet the step commits because the
    // empty list becomes absent.
    model.changeFaceView("nope", "bass", "Edit", {}, [](PanelView&) {});
    EXPECT_EQ(model.undoVersion(), version + 1);
    EXPECT_FALSE(groupAt("bass").images);
}

TEST_F(FaceTree, AChangeThatFailsTheCheckLeavesTheSoundAsItWas) {
    vl::PanelImage wrongSize = facePng("p", 0);
    // The stored width no longer matches the file, which the check at commit refuses.
    wrongSize.width += 1;
    vl::SynthModel& model = open(faceSound(vStack("face", {view("pic", PanelView::Kind::image)})));
    // The whole sound is copied, so the equality afterwards covers every group, not only Bass's
    // face.
    const Patch before = model.patch();
    const int version = model.undoVersion();
    const vl::PatchOperationError refusal = refusalOf([&] {
        model.changeFaceView("pic", "bass", "Choose picture", {wrongSize},
                             [](PanelView& v) { v.image = "p"; });
    });
    // Only that some refusal is given is pinned, not its words.
    EXPECT_NE(refusal.message, "") << "the check refuses a picture whose size is not its own";
    EXPECT_EQ(model.patch(), before);
    EXPECT_EQ(model.undoVersion(), version);
}

} // namespace
