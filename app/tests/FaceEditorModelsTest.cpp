// The face editor's models over a real editing model: the outline's rows (labels, descriptions,
// depths), the row menus and the add menu, every gesture as one face operation and one undo step with
// its name, refusals in "Can't do that", drops, the selection and the inspector sheet; the view
// inspector's loads and commits; the picture fields' texts, buttons, steppers, files and refusal line.
#include "ControlFixtures.h"
#include "FaceViewFixtures.h"
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/controls/ControlLibrary.h"
#include "app/faceeditor/FaceEditorModel.h"
#include "app/faceeditor/PictureFieldsModel.h"
#include "app/faceeditor/ViewInspectorModel.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/UndoManager.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <fstream>

namespace {

using vl::FaceEditorModel;
using vl::FaceMenuItem;
using vl::PanelModifier;
using vl::PanelView;
using vl::Patch;
using vl::PictureFieldsModel;
using vl::ViewInspectorModel;
using namespace vl::fixtures;
using Kind = PanelView::Kind;

// Starts from the fixture view of that id and kind and sets its title. A target, when given,
// becomes the view's only target; without one the targets stay as the fixture made them, which the
// "mode" Switch relies on to read "→ nothing" in the outline.
PanelView control(std::string id, Kind kind, std::optional<std::string> title,
                  std::optional<vl::MacroTarget> target = std::nullopt) {
    PanelView made = view(std::move(id), kind);
    made.text = std::move(title);
    if (target) made.targets = std::vector<vl::MacroTarget>{*target};
    return made;
}

// "Bass": an LFO and a filter; its face:
//   face VStack: title (Text "Bass", .font(.title2)); row (HStack spacing 12.7, top) holding cutoff
//   (Knob "Cutoff" on the filter's cutoff), label (Text without text) and col (VStack holding deep,
//   Text "Deep"); pic (Image of "Plate"); gap (Spacer of 40, .padding(4)); line (Divider); mode
//   (Switch without title or target); strip (Knob "Tone" on the resonance wearing a 31-frame strip).
Patch editorSound() {
    // The module holds both pictures, and views point at them by `id`, not by name. The outline
    // shows "Plate" and "Brass knob" because those ids resolve back to these pictures' names.
    const vl::PanelImage plate = vltest::knobStrip(1, 64, 200, "Plate");
    const vl::PanelImage strip = vltest::knobStrip(31, 32, 28, "Brass knob");
    PanelView row = hStack("row", {control("cutoff", Kind::knob, "Cutoff", vl::MacroTarget{"filter", "cutoff", 200, 2000}),
                                   view("label", Kind::text), vStack("col", {text("deep", "Deep")})});
    // The outline and inspector both show this as 12, not 13, so the shown spacing drops the
    // fraction rather than rounding it.
    row.spacing = 12.7f;
    row.alignment = "top";
    PanelView title = text("title", "Bass");
    // This modifier is why the title's outline label ends in ".font(.title2)".
    title.modifiers = {PanelModifier::font("title2")};
    PanelView pic = view("pic", Kind::image);
    pic.image = plate.id;
    PanelView gap = view("gap", Kind::spacer);
    // On a Spacer, `spacing` is read as its minimum length, which the inspector shows as "Min
    // length 40". The outline label shows only the padding modifier, not this value.
    gap.spacing = 40.0f;
    gap.modifiers = {PanelModifier::padding(4)};
    PanelView tone = control("strip", Kind::knob, "Tone", vl::MacroTarget{"filter", "resonance", 0, 1});
    tone.image = strip.id;
    // The outer stack gets seven children, so every top-level row's description ends in "n of 7".
    PanelView face = vStack("face", {title, row, pic, gap, view("line", Kind::divider),
                                     control("mode", Kind::switch_, std::nullopt), tone});
    // The labels read "Filter cutoff" and "Filter resonance" because the filter node's name comes
    // from its module, "filter.svf@1", not from the node id.
    Patch::Node bass = group("bass", {node("lfo", "lfo@1"), node("filter", "filter.svf@1")});
    bass.setName(std::string("Bass"));
    // `editGroup()` gives writable access to the group, so the face and its pictures are stored on
    // the node before it is copied into the sound.
    bass.editGroup()->panel = face;
    bass.editGroup()->images = std::vector<vl::PanelImage>{plate, strip};
    // The default sound keeps its own nodes, and "bass" is appended after them.
    Patch sound = Patch::defaultPatch();
    sound.id = "face-editor";
    sound.nodes.push_back(bass);
    return sound;
}

// Every test gets a fresh model from `makeModel`. The helpers below re-read the patch on each
// call, so checks made after an edit see the edited face.
class FaceEditorModels : public vltest::ModelTest {
protected:
    // Face editing has to be started on the model before a `FaceEditorModel` or inspector is built
    // over it; every test here calls this first.
    vl::SynthModel& openSound() {
        vl::SynthModel& made = makeModel(editorSound());
        made.startEditingFace("bass");
        return made;
    }
    // The result is dereferenced without a check, so it is only valid while "bass" exists and is a
    // group with a panel. Hold the reference only until the next edit.
    const PanelView& face() { return *model().node("bass")->group()->panel; }
    // This is the name of the newest undo step, which each gesture is expected to set, such as
    // "Delete view in Bass's face".
    std::string lastStep() { return model().undoManager().undoActionName().toStdString(); }
    // Tests compare this count before and after a gesture to prove it recorded exactly one step,
    // or none for refusals and no-ops.
    int steps() { return model().undoManager().undoCount(); }
    // The stack is looked up without a null check, so callers must name a view that exists in the
    // current face.
    std::vector<std::string> childIDs(std::string_view stack) {
        std::vector<std::string> ids;
        for (const PanelView& child : face().view(stack)->children) ids.push_back(child.id);
        return ids;
    }
    // Finds a menu entry by its path of titles and runs its action. An `ASSERT` failure only
    // leaves this helper, so the calling test goes on, and its later checks report what the
    // missing entry failed to do.
    static void run(const std::vector<FaceMenuItem>& menu, const std::vector<std::string>& titles) {
        const FaceMenuItem* item = vl::findMenuItem(menu, titles);
        ASSERT_NE(item, nullptr) << titles.back();
        ASSERT_TRUE(item->run) << titles.back();
        item->run();
    }
};

TEST_F(FaceEditorModels, RowsReadTheirLabelsDescriptionsAndDepths) {
    openSound();
    // The last argument selects the inline-inspector layout. `TheSheetOpensOnlyFromInspect` shows
    // that false gives the sheet instead.
    FaceEditorModel editor(model(), "bass", true);
    struct Row {
        std::string id;
        int depth;
        std::string label;
        std::string description;
    };
    // Rows come depth-first, each parent before its children. "n of m" counts the view's place
    // among its siblings: "deep" is the only child of col, so it reads "1 of 1". A Text without
    // text shows `""`, and an untargeted control reads "→ nothing".
    const std::vector<Row> expected{
        {"face", 0, "VStack", "VStack, the face's outer stack"},
        {"title", 1, "Text \"Bass\" .font(.title2)", "Text Bass, in VStack face, 1 of 7"},
        {"row", 1, "HStack row spacing 12 top", "HStack, in VStack face, 2 of 7"},
        {"cutoff", 2, "Knob \"Cutoff\" \u2192 Filter cutoff", "Knob Cutoff, turns Filter cutoff, in HStack row, 1 of 3"},
        {"label", 2, "Text \"\"", "Text, in HStack row, 2 of 3"},
        {"col", 2, "VStack col", "VStack, in HStack row, 3 of 3"},
        {"deep", 3, "Text \"Deep\"", "Text Deep, in VStack col, 1 of 1"},
        {"pic", 1, "Image \"Plate\"", "Image, in VStack face, 3 of 7"},
        {"gap", 1, "Spacer .padding(4)", "Spacer, in VStack face, 4 of 7"},
        {"line", 1, "Divider", "Divider, in VStack face, 5 of 7"},
        {"mode", 1, "Switch \"\" \u2192 nothing", "Switch, in VStack face, 6 of 7"},
        {"strip", 1, "Knob \"Tone\" \u2192 Filter resonance", "Knob Tone, turns Filter resonance, in VStack face, 7 of 7"},
    };
    const std::vector<vl::FaceOutlineRow> rows = editor.rows();
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].depth, expected[i].depth) << expected[i].id;
        EXPECT_EQ(rows[i].label, expected[i].label) << expected[i].id;
        EXPECT_EQ(rows[i].description, expected[i].description) << expected[i].id;
        // Only the outer stack, at depth 0, is not draggable.
        EXPECT_EQ(rows[i].draggable, expected[i].depth > 0) << expected[i].id;
        // Each row's anchor is the module path and view id joined under "face.".
        EXPECT_EQ(rows[i].anchor, "face.bass." + expected[i].id);
    }
    EXPECT_EQ(editor.headerTitle(), "Bass's face");
    EXPECT_EQ(editor.previewLabel(), "Preview of Bass's face");

    // A picture id that names no picture, a target whose node is gone, a module without a name.
    PanelView orphan = view("orphan", Kind::image);
    orphan.image = "0000000000000000";
    // `rowLabel` is static, taking the view, the patch and the module path. An Image whose id
    // matches none of the module's pictures reads "no picture" instead of a name.
    EXPECT_EQ(FaceEditorModel::rowLabel(orphan, model().patch(), "bass"), "Image \"no picture\"");
    const PanelView gone = control("gone", Kind::knob, std::nullopt, vl::MacroTarget{"nowhere", "cutoff", 0, 1});
    // When the target's node can't be found, the label falls back to the raw node id and setting
    // name ("nowhere cutoff") instead of a module name.
    EXPECT_EQ(FaceEditorModel::rowLabel(gone, model().patch(), "bass"), "Knob \"\" \u2192 nowhere cutoff");
}

TEST_F(FaceEditorModels, RowMenusOfferWhatEachViewCanDo) {
    openSound();
    FaceEditorModel editor(model(), "bass", true);
    // The "Embed in" entries open every menu that has any entries at all.
    const std::vector<std::string> embed{"Embed in \u203A", "  VStack", "  HStack", "  ZStack"};
    // Each expected menu is the embed entries, then the view-specific middle lines, then a
    // divider, Duplicate and Delete last.
    auto with = [&](std::vector<std::string> middle) {
        std::vector<std::string> lines = embed;
        lines.insert(lines.end(), middle.begin(), middle.end());
        lines.insert(lines.end(), {"\u2014", "Duplicate", "Delete"});
        return lines;
    };
    struct Case {
        std::string id;
        std::vector<std::string> lines;
    };
    // The outer stack and an unknown id get empty menus. "Move out of" appears only when the
    // parent is not the outer stack: cutoff, col and deep, but not title or row. "Move into" lists
    // stacks among the view's siblings: row for title, col for cutoff. Row and col have no sibling
    // stacks, so they get neither.
    const std::vector<Case> cases{
        {"face", {}},
        {"title", with({"Move into \u203A", "  HStack row"})},
        {"cutoff", with({"Move out of HStack", "Move into \u203A", "  VStack col"})},
        {"col", with({"Move out of HStack"})},
        {"deep", with({"Move out of VStack"})},
        {"row", with({})},
        {"missing", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(vl::menuLines(editor.rowMenu(c.id)), c.lines) << c.id;
    const std::vector<FaceMenuItem> menu = editor.rowMenu("cutoff");
    // The last entry, Delete, is marked destructive and carries the trash symbol.
    EXPECT_TRUE(menu.back().destructive);
    EXPECT_EQ(menu.back().symbol, "trash");
}

TEST_F(FaceEditorModels, EveryGestureIsOneNamedUndoStep) {
    openSound();
    FaceEditorModel editor(model(), "bass", true);
    struct Case {
        std::string what;
        std::function<void()> gesture;
        std::string step;
        std::function<bool()> done;
    };
    // The cases share one model and run in order, each starting from the face the one before left.
    // Deep moved out of col lands after it in row. Duplicating cutoff places "cutoff2" right after
    // it. After gap is deleted, the face reads zstack, row, pic, line…, so moving pic down puts
    // line at index 2, and moving it up restores pic there.
    const std::vector<Case> cases{
        {"embed", [&] { run(editor.rowMenu("title"), {"Embed in", "ZStack"}); }, "Embed in ZStack in Bass's face",
         [&] { return face().parent("title")->id == "zstack" && face().view("zstack")->kind == Kind::zStack; }},
        {"move out", [&] { run(editor.rowMenu("deep"), {"Move out of VStack"}); }, "Move view out in Bass's face",
         [&] { return childIDs("row") == std::vector<std::string>{"cutoff", "label", "col", "deep"}; }},
        {"move into", [&] { run(editor.rowMenu("label"), {"Move into", "VStack col"}); }, "Move view in Bass's face",
         [&] { return childIDs("col") == std::vector<std::string>{"label"}; }},
        {"duplicate", [&] { run(editor.rowMenu("cutoff"), {"Duplicate"}); }, "Duplicate view in Bass's face",
         [&] { return childIDs("row") == std::vector<std::string>{"cutoff", "cutoff2", "col", "deep"}; }},
        {"delete", [&] { run(editor.rowMenu("gap"), {"Delete"}); }, "Delete view in Bass's face",
         [&] { return face().view("gap") == nullptr; }},
        {"move down", [&] { editor.performRowAction("pic", "Move down"); }, "Move view down in Bass's face",
         [&] { return childIDs("face")[2] == "line"; }},
        {"move up", [&] { editor.performRowAction("pic", "Move up"); }, "Move view up in Bass's face",
         [&] { return childIDs("face")[2] == "pic"; }},
        {"embed in hstack", [&] { editor.performRowAction("line", "Embed in HStack"); }, "Embed in HStack in Bass's face",
         [&] { return face().parent("line")->id == "hstack"; }},
        {"action move out", [&] { editor.performRowAction("line", "Move out"); }, "Move view out in Bass's face",
         [&] { return face().parent("line")->id == "face"; }},
    };
    // Each gesture must add exactly one undo step, give it the expected name, make the expected
    // change and show no refusal.
    for (const Case& c : cases) {
        const int before = steps();
        c.gesture();
        EXPECT_EQ(steps(), before + 1) << c.what;
        EXPECT_EQ(lastStep(), c.step) << c.what;
        EXPECT_TRUE(c.done()) << c.what;
        EXPECT_EQ(editor.refusal(), std::nullopt) << c.what;
    }
    // Deleting from a row's menu keeps the selection; "Inspect" selects.
    editor.select("mode");
    run(editor.rowMenu("pic"), {"Delete"});
    EXPECT_EQ(model().faceSelection(), "mode");
    // `performRowAction` returns whether the action name was known. "Inspect" is known and moves
    // the selection to that row.
    EXPECT_TRUE(editor.performRowAction("title", "Inspect"));
    EXPECT_EQ(model().faceSelection(), "title");
    // An unknown action name returns false.
    EXPECT_FALSE(editor.performRowAction("title", "Shout"));
}

TEST_F(FaceEditorModels, RefusalsShowInTheAlertAndChangeNothing) {
    openSound();
    FaceEditorModel editor(model(), "bass", true);
    // Counts each time the refusal text is set or cleared, checked against the case count below.
    QSignalSpy alerts(&editor, &FaceEditorModel::refusalChanged);
    struct Case {
        std::string what;
        std::function<void()> gesture;
        std::string message;
    };
    const std::vector<Case> cases{
        {"move the outer stack out", [&] { editor.performRowAction("face", "Move out"); },
         "It's already in the face's outer stack."},
        {"move a top view out", [&] { editor.performRowAction("title", "Move out"); },
         "It's already in the face's outer stack."},
        {"embed the outer stack", [&] { editor.performRowAction("face", "Embed in HStack"); },
         "Only a view inside the face can be embedded."},
        // "row" dropped just below "deep", inside it.
        {"drop a stack inside itself", [&] { editor.dropRows({2}, 7); }, "A view can't go inside itself."},
    };
    // The whole patch and the undo count are snapshotted, so every refusal must leave both exactly
    // as they were.
    const Patch before = model().patch();
    const int stepsBefore = steps();
    for (const Case& c : cases) {
        // Clearing before each gesture ensures the message checked next comes from this case, not
        // from a leftover refusal.
        editor.dismissRefusal();
        c.gesture();
        EXPECT_EQ(editor.refusal(), c.message) << c.what;
        EXPECT_EQ(model().patch(), before) << c.what;
        EXPECT_EQ(steps(), stepsBefore) << c.what;
    }
    EXPECT_STREQ(FaceEditorModel::alertTitle, "Can't do that");
    // Four cases each set a refusal, and the three dismissals between them each clear one. The
    // first dismissal had nothing to clear, so the count is 4 + 3 = 7.
    EXPECT_GE(alerts.count(), 2 * int(cases.size()) - 1);
    editor.dismissRefusal();
    EXPECT_EQ(editor.refusal(), std::nullopt);

    // "Move up" on the first view of a stack changes nothing and records nothing, without an alert.
    editor.shiftView("title", -1);
    EXPECT_EQ(steps(), stepsBefore);
    EXPECT_EQ(editor.refusal(), std::nullopt);
}

TEST_F(FaceEditorModels, DropsLandAfterTheRowAboveOrFirstInAStack) {
    openSound();
    FaceEditorModel editor(model(), "bass", true);
    // Rows: 0 face, 1 title, 2 row, 3 cutoff, 4 label, 5 col, 6 deep, 7 pic, 8 gap, 9 line, 10 mode, 11 strip;
    // each case starts from the rows the one before left.
    struct Case {
        int source;
        int destination;
        std::string target;
        std::string stack;
        std::vector<std::string> children;
    };
    const std::vector<Case> cases{
        {10, 0, "face", "face", {"mode", "title", "row", "pic", "gap", "line", "strip"}},
        {10, 4, "row", "row", {"line", "cutoff", "label", "col"}},
        {2, 7, "label", "row", {"line", "cutoff", "label", "title", "col"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor.dropTarget(c.destination), c.target);
        editor.dropRows({c.source}, c.destination);
        EXPECT_EQ(childIDs(c.stack), c.children) << c.source << " → " << c.destination;
        EXPECT_EQ(lastStep(), "Move view in Bass's face");
    }
    const int before = steps();
    // An empty source list and a source index past the last row both do nothing and record
    // nothing.
    editor.dropRows({}, 3);
    editor.dropRows({99}, 3);
    EXPECT_EQ(steps(), before);
    // A destination past the end resolves to the last row, "strip".
    EXPECT_EQ(editor.dropTarget(500), "strip"); // past the end: after the last row
}

TEST_F(FaceEditorModels, AddingPutsTheViewWhereTheSelectionSaysAndSelectsIt) {
    openSound();
    FaceEditorModel editor(model(), "bass", true);
    struct Case {
        std::optional<std::string> selected;
        Kind kind;
        std::optional<std::string> target;
        std::string id;
        std::string stack;
        int index;
        std::string step;
    };
    // Each case starts from the face the previous one left. With no selection, or a selection
    // naming no view ("gone"), the view is appended to the outer stack: index 7, then 8, then 10
    // as it grows. A selected stack ("row") takes the view last inside it. A selected non-stack
    // takes it right after itself in its parent: index 1 after cutoff, and after title.
    const std::vector<Case> cases{
        {std::nullopt, Kind::text, std::nullopt, "text", "face", 7, "Add Text to Bass"},
        {std::string("row"), Kind::vStack, std::nullopt, "vstack", "row", 3, "Add VStack to Bass"},
        {std::string("cutoff"), Kind::zStack, std::nullopt, "zstack", "row", 1, "Add ZStack to Bass"},
        {std::string("gone"), Kind::hStack, std::nullopt, "hstack", "face", 8, "Add HStack to Bass"},
        {std::string("title"), Kind::knob, std::string("filter.cutoff"), "knob", "face", 1, "Add Knob to Bass"},
        {std::nullopt, Kind::switch_, std::string("lfo.shape"), "switch", "face", 10, "Add Switch to Bass"},
    };
    for (const Case& c : cases) {
        // The selection is set straight on the model, which is where the editor reads it from.
        model().setFaceSelection(c.selected);
        editor.addView(c.kind, c.target);
        ASSERT_EQ(editor.refusal(), std::nullopt) << c.id;
        EXPECT_EQ(model().faceSelection(), c.id);
        EXPECT_EQ(childIDs(c.stack).at(std::size_t(c.index)), c.id);
        EXPECT_EQ(lastStep(), c.step);
        const PanelView& made = *face().view(c.id);
        // A control is titled by the model after its setting.
        if (!PanelView::isControl(c.kind)) {
            // Of the non-controls, a new Text is titled "Text"; the others are left untitled.
            EXPECT_EQ(made.text, c.kind == Kind::text ? std::optional<std::string>("Text") : std::nullopt) << c.id;
        }
        const bool spaced = c.kind == Kind::vStack || c.kind == Kind::hStack;
        EXPECT_EQ(made.spacing.has_value(), spaced) << c.id;
        if (spaced) {
            // New VStacks and HStacks store a spacing of 12; a ZStack and the other kinds store
            // none.
            EXPECT_EQ(float(*made.spacing), 12.0f);
        }
    }
    // The target string "filter.cutoff" names the node, then the setting.
    EXPECT_EQ(face().view("knob")->targets->front().param, "cutoff");
    // Row 2 is now the added knob. The selection moved on to the switch, so this row is no longer
    // marked selected.
    EXPECT_TRUE(editor.rows()[2].selected == false);

    // The add menu: its sections in order; Knob and Switch list the module's settings.
    const std::vector<std::string> lines = vl::menuLines(editor.addMenu());
    const std::vector<std::string> head{"Layout:", "  VStack", "  HStack", "  ZStack", "Content:", "  Text",
                                        "  Spacer", "  Divider", "  Image", "Control:", "  Knob \u203A",
                                        "    LFO \u203A", "      Shape", "      Rate"};
    // Only the start of the menu is compared. Under Knob, LFO's settings come before the filter's,
    // as the rack-order test below expects.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(head.size())), head);
    model().setFaceSelection(std::nullopt);
    // A view id already in use gets a numeric suffix: "switch" exists from above, so this one
    // becomes "switch2". With nothing selected, it is appended to the outer stack.
    run(editor.addMenu(), {"Switch", "Filter", "Mode"});
    EXPECT_EQ(model().faceSelection(), "switch2");
    EXPECT_EQ(face().view("switch2")->targets->front().param, "mode");
}

TEST_F(FaceEditorModels, DeletingTheSelectionClearsItAndTheDeleteButtonFollowsIt) {
    openSound();
    FaceEditorModel editor(model(), "bass", true);
    struct Case {
        std::optional<std::string> selected;
        bool button;
        bool inspector;
    };
    // The delete button needs a selection that isn't the outer stack, even one naming no view
    // ("gone"). The inline inspector needs the selection to name an existing view, the outer stack
    // included.
    for (const Case& c : std::vector<Case>{{std::nullopt, false, false},
                                           {std::string("face"), false, true},
                                           {std::string("title"), true, true},
                                           {std::string("gone"), true, false}}) {
        model().setFaceSelection(c.selected);
        EXPECT_EQ(editor.showsDeleteButton(), c.button) << c.selected.value_or("none");
        EXPECT_EQ(editor.inlineInspectorView().has_value(), c.inspector) << c.selected.value_or("none");
    }
    editor.select("title");
    // Deleting the selected view also clears the selection.
    editor.deleteSelection();
    EXPECT_EQ(face().view("title"), nullptr);
    EXPECT_EQ(model().faceSelection(), std::nullopt);
    EXPECT_EQ(lastStep(), "Delete view in Bass's face");

    // The outer stack is refused, and the selection still goes.
    editor.select("face");
    // The outer stack is never removed, but the selection is cleared all the same.
    editor.deleteSelection();
    EXPECT_EQ(editor.refusal(), "The face keeps its outer stack.");
    EXPECT_EQ(model().faceSelection(), std::nullopt);
}

TEST_F(FaceEditorModels, TheSheetOpensOnlyFromInspect) {
    openSound();
    // False selects the sheet layout. Here selecting a row opens nothing, neither the sheet nor
    // the inline inspector.
    FaceEditorModel sheet(model(), "bass", false);
    sheet.select("title");
    EXPECT_EQ(sheet.inspecting(), std::nullopt);
    EXPECT_EQ(sheet.inlineInspectorView(), std::nullopt);
    // `inspect` both opens the sheet on the view and selects it.
    sheet.inspect("cutoff");
    EXPECT_EQ(sheet.inspecting(), "cutoff");
    EXPECT_EQ(model().faceSelection(), "cutoff");
    // Closing the sheet is done by setting `inspecting` to none.
    sheet.setInspecting(std::nullopt);
    EXPECT_EQ(sheet.inspecting(), std::nullopt);

    FaceEditorModel inlined(model(), "bass", true);
    inlined.inspect("title");
    // Inline, `inspect` never opens a sheet; the inline inspector follows the selection instead.
    EXPECT_EQ(inlined.inspecting(), std::nullopt);
    EXPECT_EQ(inlined.inlineInspectorView(), "title");

    // Code and back keeps the selection; the choice lives in the model.
    inlined.setShowsCode(true);
    // The code view flag is stored in the model rather than the editor, so other editors over the
    // same model see it.
    EXPECT_TRUE(model().faceShowsCode());
    inlined.setShowsCode(false);
    EXPECT_EQ(model().faceSelection(), "title");

    // A path without a module of your own: only the header.
    FaceEditorModel nowhere(model(), "nothing", true);
    EXPECT_EQ(nowhere.face(), nullptr);
    EXPECT_TRUE(nowhere.rows().empty());
    EXPECT_EQ(nowhere.headerTitle(), "nothing's face");
    nowhere.addView(Kind::text, std::nullopt);
    EXPECT_EQ(nowhere.refusal(), std::nullopt);
}

TEST(FaceMenus, SettingGroupsFollowRackOrderAndNesting) {
    Patch::Node osc = node("osc", "osc.basic@1");
    // Groups sort by `rack.order` ascending: env, at 0, comes before osc, at 1.
    osc.rack.order = 1;
    Patch::Node adsr = node("adsr", "env.adsr@1");
    Patch::Node env = group("env", {adsr});
    env.setName(std::string("Envelopes"));
    env.rack.order = 0;
    Patch::Node empty = group("empty", {node("sine", "osc.sine@1")});
    empty.rack.order = 0;
    Patch::Node lfo = node("lfo", "lfo@1");
    // lfo and osc both have order 1, so they keep the order they were passed in.
    lfo.rack.order = 1;
    struct Case {
        std::string what;
        std::vector<Patch::Node> nodes;
        std::vector<vl::KnobTargetGroup> groups;
    };
    // The expected setting names come from the catalog itself, so these cases don't depend on what
    // each module's settings are called.
    const auto params = [](std::string_view type) {
        std::vector<std::string> names;
        for (const auto& param : vl::ModuleCatalog::shared().module(type)->params) names.push_back(param.name);
        return names;
    };
    // A module inside a group gets the path "env/adsr", and its title joins the group's name and
    // the module's title. Modules with no settings are left out, and a group holding only such
    // modules yields nothing either.
    const std::vector<Case> cases{
        {"nested first by rack order", {osc, env},
         {{"env/adsr", "Envelopes \u203A Envelope", params("env.adsr@1")}, {"osc", "Oscillator", params("osc.basic@1")}}},
        {"equal orders keep stored order", {lfo, osc},
         {{"lfo", "LFO", params("lfo@1")}, {"osc", "Oscillator", params("osc.basic@1")}}},
        {"modules without settings", {empty, node("sine2", "osc.sine@1")}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(vl::knobTargetGroups(c.nodes, "", ""), c.groups) << c.what;
}

// ---- View inspector ----------------------------------------------------------------------

TEST_F(FaceEditorModels, InspectorRowsFollowTheKind) {
    openSound();
    struct Case {
        std::string id;
        std::string header;
        std::optional<std::string> textLabel;
        bool stack, minLength, target, pictures;
    };
    // Stacks get stack fields and background pictures. Texts get a "Text" field and controls a
    // "Title" field. Controls also get a target and pictures, an Image only pictures, a Spacer
    // only a minimum length, and a Divider none of them.
    const std::vector<Case> cases{
        {"face", "VStack face", std::nullopt, true, false, false, true},
        {"row", "HStack row", std::nullopt, true, false, false, true},
        {"title", "Text title", "Text", false, false, false, false},
        {"gap", "Spacer gap", std::nullopt, false, true, false, false},
        {"line", "Divider line", std::nullopt, false, false, false, false},
        {"cutoff", "Knob cutoff", "Title", false, false, true, true},
        {"pic", "Image pic", std::nullopt, false, false, false, true},
        {"mode", "Switch mode", "Title", false, false, true, true},
    };
    for (const Case& c : cases) {
        ViewInspectorModel inspector(model(), "bass", c.id);
        EXPECT_EQ(inspector.header(), c.header);
        EXPECT_EQ(inspector.textLabel(), c.textLabel) << c.id;
        EXPECT_EQ(inspector.hasStackFields(), c.stack) << c.id;
        EXPECT_EQ(inspector.hasMinLength(), c.minLength) << c.id;
        EXPECT_EQ(inspector.hasTarget(), c.target) << c.id;
        EXPECT_EQ(inspector.hasPictureFields(), c.pictures) << c.id;
    }
    // An id naming no view gives a null view and an empty header.
    ViewInspectorModel zstack(model(), "bass", "nothing");
    EXPECT_EQ(zstack.view(), nullptr);
    EXPECT_EQ(zstack.header(), "");
}

TEST_F(FaceEditorModels, InspectorCommitsStackFieldsAndTexts) {
    openSound();
    ViewInspectorModel stack(model(), "bass", "face");
    // A VStack aligns horizontally, so its choices run leading to trailing. With none stored, it
    // reads "center".
    EXPECT_EQ(stack.alignmentChoices(), (std::vector<std::string>{"leading", "center", "trailing"}));
    EXPECT_EQ(stack.alignment(), "center");
    stack.chooseAlignment("leading");
    EXPECT_EQ(face().alignment, "leading");
    EXPECT_EQ(lastStep(), "Alignment in Bass's face");
    // Choosing "center" stores no alignment at all rather than the word, so the default is never
    // written out.
    stack.chooseAlignment("center");
    EXPECT_EQ(face().alignment, std::nullopt);

    // No spacing is stored on the outer stack, so 8 is shown. One step up stores 10, a step of 2
    // here.
    EXPECT_EQ(stack.spacingTitle(), "Spacing 8");
    stack.stepSpacing(+1);
    EXPECT_EQ(float(*face().spacing), 10.0f);
    EXPECT_EQ(lastStep(), "Spacing in Bass's face");
    ViewInspectorModel row(model(), "bass", "row");
    // The stored 12.7 shows as 12, and an HStack's choices run top to bottom.
    EXPECT_EQ(row.spacingTitle(), "Spacing 12");
    EXPECT_EQ(row.alignmentChoices(), (std::vector<std::string>{"top", "center", "bottom"}));
    EXPECT_EQ(row.alignment(), "top");

    ViewInspectorModel gap(model(), "bass", "gap");
    EXPECT_EQ(gap.minLengthTitle(), "Min length 40");
    // One step down from 40 stores 36, so the minimum length steps by 4 here.
    gap.stepMinLength(-1);
    EXPECT_EQ(float(*face().view("gap")->spacing), 36.0f);
    EXPECT_EQ(lastStep(), "Min length in Bass's face");

    // Texts: Return with the text unchanged records nothing; a view without a text gets the buffer
    // stored, even an empty one, and then holds it; a change is named after the kind.
    struct Case {
        std::string id;
        std::optional<std::string> typed; // none: leave the buffer as loaded
        std::optional<std::string> step;  // none: nothing recorded
        std::optional<std::string> stored;
    };
    // Cases run in order on one model. Title, unchanged, records nothing. Label had no text, so
    // the empty buffer is stored and named "Change Text". The second label case finds "" already
    // stored and records nothing. Controls' renames are named after their kind. A Spacer takes no
    // text, so nothing is stored.
    const std::vector<Case> cases{
        {"title", std::nullopt, std::nullopt, "Bass"},
        {"label", std::nullopt, std::string("Change Text in Bass's face"), ""},
        {"label", std::nullopt, std::nullopt, ""},
        {"title", std::string("Low end"), std::string("Change Text in Bass's face"), "Low end"},
        {"cutoff", std::string("Bright"), std::string("Rename Knob in Bass's face"), "Bright"},
        {"mode", std::string("Mode"), std::string("Rename Switch in Bass's face"), "Mode"},
        {"gap", std::string("nothing"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ViewInspectorModel inspector(model(), "bass", c.id);
        if (c.typed) inspector.setText(*c.typed);
        const int before = steps();
        inspector.commitText();
        EXPECT_EQ(steps(), before + (c.step ? 1 : 0)) << c.id;
        if (c.step) {
            EXPECT_EQ(lastStep(), *c.step);
        }
        EXPECT_EQ(face().view(c.id)->text, c.stored) << c.id;
    }

    // Another view reloads the buffer; typed text is not written to the previous view.
    ViewInspectorModel moving(model(), "bass", "title");
    moving.setText("typed");
    // Changing the view reloads the buffer from the new view and drops what was typed, so "typed"
    // never reaches title.
    moving.setViewID("deep");
    EXPECT_EQ(moving.text(), "Deep");
    EXPECT_EQ(face().view("title")->text, "Low end");
}

TEST_F(FaceEditorModels, InspectorTargetAndRangeCommitOnceOnRelease) {
    openSound();
    ViewInspectorModel mode(model(), "bass", "mode");
    // Without a target, the button reads "Choose…" and no range is shown.
    EXPECT_EQ(mode.targetTitle(), "Choose\u2026");
    EXPECT_FALSE(mode.showsRange());
    mode.pickTarget("filter.cutoff");
    // The step is named "Knob turns" even though the view is a Switch, so the name doesn't depend
    // on the view's kind.
    EXPECT_EQ(lastStep(), "Knob turns cutoff in Bass's face");
    EXPECT_EQ(mode.targetTitle(), "Filter \u203A Cutoff");
    ASSERT_TRUE(mode.showsRange());
    // A newly picked target spans the whole range, 0 to 1.
    EXPECT_DOUBLE_EQ(mode.lower(), 0.0);
    EXPECT_DOUBLE_EQ(mode.upper(), 1.0);
    EXPECT_EQ(mode.rangeText(), "Range: " + mode.fromText() + " to " + mode.toText());
    // The untitled Switch takes the chosen setting's name as its title.
    EXPECT_EQ(face().view("mode")->text, "Cutoff");

    ViewInspectorModel cutoff(model(), "bass", "cutoff");
    // `lower` and `upper` are read as fractions of the setting's range. The stored 200 to 2000
    // therefore lands strictly inside 0 and 1.
    EXPECT_GT(cutoff.lower(), 0.0);
    EXPECT_LT(cutoff.upper(), 1.0);
    const int before = steps();
    // Dragging only moves the handles: neither drag records a step. Upper can't fall below lower
    // (0.1 stops at 0.2), and lower can't pass upper (0.95 stops at 0.9).
    cutoff.dragLower(0.2);
    cutoff.dragUpper(0.1); // stops at the lower end
    EXPECT_DOUBLE_EQ(cutoff.upper(), 0.2);
    cutoff.dragUpper(0.9);
    cutoff.dragLower(0.95); // stops at the upper end
    EXPECT_DOUBLE_EQ(cutoff.lower(), 0.9);
    cutoff.dragLower(0.3);
    EXPECT_EQ(steps(), before);
    // The range is written only here, as one step, ending with from 0.3 below to 0.9.
    cutoff.commitRange();
    EXPECT_EQ(steps(), before + 1);
    const vl::MacroTarget& target = face().view("cutoff")->targets->front();
    EXPECT_LT(float(target.from), float(target.to));
    EXPECT_EQ(lastStep(), "Knob turns cutoff in Bass's face");

    // A target stored with `to` below `from` loads as a zero-width range at `from`.
    model().changeFaceView("cutoff", "bass", "Flip", {}, [](PanelView& view) {
        view.targets = std::vector<vl::MacroTarget>{{"filter", "cutoff", 5000, 300}};
    });
    ViewInspectorModel flipped(model(), "bass", "cutoff");
    EXPECT_DOUBLE_EQ(flipped.lower(), flipped.upper());
    // The zero-width range sits at the fraction for 5000, which is past the middle of the cutoff
    // range.
    EXPECT_GT(flipped.lower(), 0.5);
}

TEST_F(FaceEditorModels, InspectorModifiersAreAddedChangedMovedAndRemoved) {
    openSound();
    ViewInspectorModel deep(model(), "bass", "deep");
    EXPECT_TRUE(deep.modifierRows().empty());
    EXPECT_STREQ(ViewInspectorModel::noModifiersText, "None. Modifiers apply in order, the first innermost.");
    // Only "Plate" appears under the picture submenu, although the module also holds "Brass knob".
    EXPECT_EQ(vl::menuLines(deep.addModifierMenu()),
              (std::vector<std::string>{".padding", ".frame", ".background", ".foregroundStyle", ".font", ".opacity",
                                        ".background(Image) \u203A", "  Plate"}));

    struct Add {
        std::string entry;
        std::string step;
        std::string code;
    };
    // Each add appends the modifier with a default value, and the step is named after the
    // resulting code: width 80, opacity 0.8, font caption.
    for (const Add& add : std::vector<Add>{{".frame", "Add .frame(width: 80) in Bass's face", ".frame(width: 80)"},
                                           {".opacity", "Add .opacity(0.8) in Bass's face", ".opacity(0.8)"},
                                           {".font", "Add .font(.caption) in Bass's face", ".font(.caption)"}}) {
        run(deep.addModifierMenu(), {add.entry});
        EXPECT_EQ(lastStep(), add.step);
        EXPECT_EQ(face().view("deep")->modifiers.back().codeText(), add.code);
    }
    std::vector<vl::ModifierRow> rows = deep.modifierRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, ".frame(width: 80)");
    EXPECT_EQ(rows[1].label, ".opacity(0.8)");
    // The font row is edited with a picker showing the current choice among 11 fonts. The other
    // two rows show their code as the label.
    EXPECT_EQ(rows[2].editor, vl::ModifierRow::Editor::picker);
    EXPECT_EQ(rows[2].choice, "caption");
    EXPECT_EQ(rows[2].choices.size(), 11u);
    // The first row can't move up and the last can't move down.
    const std::vector<std::pair<bool, bool>> moves{{false, true}, {true, true}, {true, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].canMoveUp, moves[i].first) << i;
        EXPECT_EQ(rows[i].canMoveDown, moves[i].second) << i;
    }
    EXPECT_EQ(rows[1].moveUpLabel, "Move .opacity(0.8) up");
    EXPECT_EQ(rows[1].removeLabel, "Remove .opacity(0.8)");

    // Steppers: opacity stops at 1.0 and 0.0.
    deep.stepModifier(1, +1);
    // Opacity steps by 0.1 and stops at 1.0: 0.8 → 0.9 → 1.0 → 1.0.
    deep.stepModifier(1, +1);
    deep.stepModifier(1, +1);
    EXPECT_EQ(deep.modifierRows()[1].label, ".opacity(1.0)");
    EXPECT_EQ(lastStep(), "Change modifier in Bass's face");
    // Twelve steps down from 1.0 reach 0.0 after ten and then stay there.
    for (int i = 0; i < 12; ++i) deep.stepModifier(1, -1);
    EXPECT_EQ(deep.modifierRows()[1].label, ".opacity(0.0)");
    deep.pickModifier(2, "title3");
    EXPECT_EQ(face().view("deep")->modifiers[2], PanelModifier::font("title3"));

    // Frame moves from index 0 to 1, swapping with opacity.
    deep.moveModifier(0, +1);
    EXPECT_EQ(lastStep(), "Move modifier in Bass's face");
    EXPECT_EQ(face().view("deep")->modifiers[1].kind(), PanelModifier::Kind::frame);
    const int before = steps();
    // Moving the last row down, or removing an index past the end, records nothing.
    deep.moveModifier(2, +1); // past the end: nothing
    deep.removeModifier(7);
    EXPECT_EQ(steps(), before);
    deep.removeModifier(0);
    EXPECT_EQ(lastStep(), "Remove modifier in Bass's face");
    ASSERT_EQ(face().view("deep")->modifiers.size(), 2u);

    // A frame with only a height reads width 0; a step stores 90 and keeps the height.
    model().changeFaceView("deep", "bass", "Set", {}, [](PanelView& view) {
        view.modifiers = {PanelModifier::frame({std::nullopt, 30.0f})};
    });
    EXPECT_EQ(deep.modifierRows()[0].label, ".frame(width: 0)");
    // One step up from the unset width stores 90, and the 30 height is kept.
    deep.stepModifier(0, +1);
    EXPECT_EQ(face().view("deep")->modifiers[0], PanelModifier::frame({90.0f, 30.0f}));

    // A background picture replaces any other and goes last, as one step.
    ViewInspectorModel stack(model(), "bass", "col");
    run(stack.addModifierMenu(), {".padding"});
    // Choosing a background picture again replaces the first one and moves it last. After padding,
    // Plate, opacity and Plate, three modifiers remain.
    run(stack.addModifierMenu(), {".background(Image)", "Plate"});
    run(stack.addModifierMenu(), {".opacity"});
    run(stack.addModifierMenu(), {".background(Image)", "Plate"});
    EXPECT_EQ(lastStep(), "Background picture in Bass's face");
    const std::vector<PanelModifier>& mods = face().view("col")->modifiers;
    ASSERT_EQ(mods.size(), 3u);
    EXPECT_EQ(mods.back().kind(), PanelModifier::Kind::backgroundImage);
    // A background-picture row is shown as text rather than with a stepper or picker.
    EXPECT_EQ(stack.modifierRows().back().editor, vl::ModifierRow::Editor::text);
    EXPECT_EQ(stack.modifierRows().back().label, ".background(Image(\"Plate\"))");
}

// ---- Picture fields ----------------------------------------------------------------------

class PictureFields : public FaceEditorModels {
protected:
    // A temporary home folder, so each test's library and written files start empty.
    TemporaryFolder home;
    // One built-in set, "Dials", holding a knob and an image control whose picture is named
    // "Brushed".
    std::vector<vl::ControlSet> builtIn{vl::fixtures::controlSet(
        "dials", "Dials",
        {vl::fixtures::knob("big", 1, "Big dial"),
         vl::fixtures::control("plate", vl::ControlSet::Control::Kind::image, vl::fixtures::pngStrip("Brushed", 16, 16, 1, 5))})};
    // The library is given the address of `builtIn`. It is declared after `builtIn`, so it is
    // destroyed first and never outlives that vector.
    std::unique_ptr<vl::ControlLibrary> library;

    // The library is built before the sound is opened, so every picture-fields model made by
    // `fields` can use it.
    void SetUp() override {
        library = std::make_unique<vl::ControlLibrary>(home.path() / "Controls", &builtIn);
        openSound();
    }
    // Each call builds a new model over the shared editing model and library, so it reads the
    // view's current state.
    PictureFieldsModel fields(std::string id) { return PictureFieldsModel(model(), *library, "bass", std::move(id)); }
    // A picture file of one colour: pictures are named by their data, so each test picture is filled
    // with a colour of its own (an unfilled one holds whatever memory held, alike or not).
    static std::vector<std::uint8_t> filledPng(int width, int height, QRgb colour) {
        QImage picture(width, height, QImage::Format_ARGB32);
        picture.fill(colour);
        return vltest::pngBytes(picture);
    }
    // Writes the bytes under the home folder without checking for errors and returns the path for
    // `importFile`.
    std::filesystem::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = home.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return path;
    }
};

TEST_F(PictureFields, TextsAndButtonsFollowTheViewAndItsPicture) {
    struct Case {
        std::string id;
        std::string title;
        std::string shown; // the absence text, or the picture's name
        bool strips, yours, removes, stock;
        std::optional<std::string> size, states;
    };
    // Stacks and Images show "yours": library pictures to choose from. Controls show none but
    // offer the strip library instead. Only strip, which holds a picture, offers the stock
    // drawing. Pic holds a picture yet offers no remove. Only strip reads a size, and no view here
    // reads states.
    const std::vector<Case> cases{
        {"face", "Background picture", "None yet.", false, true, false, false, std::nullopt, std::nullopt},
        {"pic", "Picture", "Plate", false, true, false, false, std::nullopt, std::nullopt},
        {"cutoff", "Filmstrip", "None: the stock knob is drawn.", true, false, false, false, std::nullopt, std::nullopt},
        {"mode", "Filmstrip", "None: the stock switch is drawn.", true, false, false, false, std::nullopt, std::nullopt},
        {"strip", "Filmstrip", "Brass knob", true, false, false, true, std::string("Size 64 pt"), std::nullopt},
    };
    for (const Case& c : cases) {
        PictureFieldsModel section = fields(c.id);
        EXPECT_EQ(section.title(), c.title) << c.id;
        const vl::PanelImage* picture = section.currentPicture();
        EXPECT_EQ(picture != nullptr ? picture->name : section.absenceText(), c.shown) << c.id;
        EXPECT_EQ(section.offersStripLibrary(), c.strips) << c.id;
        EXPECT_EQ(!section.libraryPictures().empty(), c.yours) << c.id;
        EXPECT_EQ(section.offersRemove(), c.removes) << c.id;
        EXPECT_EQ(section.offersStock(), c.stock) << c.id;
        EXPECT_EQ(section.sizeTitle(), c.size) << c.id;
        EXPECT_EQ(section.statesTitle(), c.states) << c.id;
    }
    // A Text has no picture fields at all.
    EXPECT_EQ(fields("title").group(), PictureFieldsModel::Group::none);
    // A library picture is titled with its set's name, then its own.
    EXPECT_EQ(fields("face").libraryPictures().front().title, "Dials \u203A Brushed");

    vl::PanelImage still;
    still.width = 64;
    still.height = 64;
    still.data.resize(12345);
    // 12345 bytes of data read "12 KB", and the dimensions come from `width` and `height`.
    EXPECT_EQ(PictureFieldsModel::sizeLine(still), "64 \u00D7 64 \u00B7 12 KB");
    // A strip's size line starts with its frame count, 31 here.
    EXPECT_EQ(PictureFieldsModel::sizeLine(*fields("strip").currentPicture()).find("31 frames \u00B7 "), 0u);
}

TEST_F(PictureFields, LibraryPicturesRemoveStockAndOrigins) {
    PictureFieldsModel face = fields("face");
    // Choosing from the library stores the picture on the view as one step, "Background picture",
    // and remembers the set it came from.
    face.choose(face.libraryPictures().front());
    EXPECT_EQ(lastStep(), "Background picture in Bass's face");
    EXPECT_EQ(face.currentPicture()->name, "Brushed");
    EXPECT_EQ(face.originLine(), "From the set \u201CDials\u201D");
    ASSERT_TRUE(face.originSet());
    EXPECT_EQ(face.originSet()->id, "dials");
    EXPECT_TRUE(face.offersRemove());
    // Removing the background picture leaves no current picture.
    face.remove();
    EXPECT_EQ(lastStep(), "Remove background picture in Bass's face");
    EXPECT_EQ(face.currentPicture(), nullptr);

    PictureFieldsModel strip = fields("strip");
    // Going back to the stock knob drops the strip as a "Remove picture" step, and the absence
    // text then names the stock knob.
    strip.stock();
    EXPECT_EQ(lastStep(), "Remove picture in Bass's face");
    EXPECT_EQ(strip.absenceText(), "None: the stock knob is drawn.");

    // The strip library opens for this view only.
    PictureFieldsModel cutoff = fields("cutoff");
    EXPECT_FALSE(cutoff.showsStripLibrary());
    const int before = steps();
    // Opening the strip library records nothing, and only the model it was opened on shows it.
    cutoff.openStripLibrary();
    EXPECT_TRUE(cutoff.showsStripLibrary());
    EXPECT_FALSE(fields("mode").showsStripLibrary());
    EXPECT_EQ(steps(), before);
}

TEST_F(PictureFields, AStackShowsTheFirstBackgroundPictureTheModuleHolds) {
    // Set without the check, as a sound from a file may come: the first background picture names a
    // picture the module no longer holds.
    Patch sound = model().patch();
    for (Patch::Node& node : sound.nodes)
        if (node.id == "bass")
            node.editGroup()->panel->modifyView("col", [&](PanelView& view) {
                view.modifiers = {PanelModifier::backgroundImage("0000000000000000"),
                                  PanelModifier::backgroundImage(face().view("pic")->image.value())};
            });
    // The whole sound is set at once, so the out-of-date picture id is stored as it is, without
    // being checked.
    model().setPatch(sound);
    PictureFieldsModel col = fields("col");
    // The first background id matches no held picture, so it is skipped and the next one, Plate,
    // is shown.
    ASSERT_NE(col.currentPicture(), nullptr);
    EXPECT_EQ(col.currentPicture()->name, "Plate");
    EXPECT_TRUE(col.offersRemove());
}

TEST_F(PictureFields, SizeAndStatesSteppers) {
    PictureFieldsModel strip = fields("strip");
    // The size steps by 8 points, from 64 to 72.
    strip.stepSize(+1);
    EXPECT_EQ(strip.sizeTitle(), "Size 72 pt");
    EXPECT_EQ(lastStep(), "Size in Bass's face");
    for (int i = 0; i < 40; ++i) strip.stepSize(+1);
    // Forty steps up stop at 256, and forty steps down stop at 24.
    EXPECT_EQ(strip.sizeTitle(), "Size 256 pt");
    for (int i = 0; i < 40; ++i) strip.stepSize(-1);
    EXPECT_EQ(strip.sizeTitle(), "Size 24 pt");

    // A Switch with a two-frame strip, then stepped from 3 to 4 states with its value at 0.5.
    PictureFieldsModel mode = fields("mode");
    mode.importFile(writeFile("Lever.png", filledPng(16, 48, 0xff3366aa)));
    ASSERT_EQ(mode.refusal(), std::nullopt);
    // After this 16 × 48 import, the Switch reads 3 states.
    EXPECT_EQ(mode.statesTitle(), "States 3");
    model().changeFaceView("mode", "bass", "Set", {}, [](PanelView& view) { view.value = 0.5f; });
    // Going from 3 to 4 states rewrites the stored value: 0.5 becomes 2/3.
    mode.stepStates(+1);
    EXPECT_EQ(lastStep(), "States in Bass's face");
    EXPECT_EQ(face().view("mode")->states, 4);
    EXPECT_FLOAT_EQ(float(*face().view("mode")->value), 2.0f / 3.0f);
    // Twenty steps down stop at 2 states.
    for (int i = 0; i < 20; ++i) mode.stepStates(-1);
    EXPECT_EQ(mode.statesTitle(), "States 2");
}

TEST_F(PictureFields, FilesAreCheckedAndRefusalsShowUntilTheNextSuccess) {
    PictureFieldsModel cutoff = fields("cutoff");
    // A folder, a missing file, and bytes that are no picture.
    const std::filesystem::path folder = home.path() / "folder.png";
    std::filesystem::create_directories(folder);
    // A folder and a missing path give the same "couldn't be read" refusal.
    cutoff.importFile(folder);
    EXPECT_EQ(cutoff.refusal(), "That file couldn't be read.");
    cutoff.importFile(home.path() / "missing.png");
    EXPECT_EQ(cutoff.refusal(), "That file couldn't be read.");
    // Bytes that read but aren't a picture get a different refusal, naming the accepted formats.
    cutoff.importFile(writeFile("text.png", {'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(cutoff.refusal(), "That file isn't a PNG, JPEG or HEIC picture.");

    // A one-frame picture for a Knob is refused by the model.
    cutoff.importFile(writeFile("Square.png", filledPng(32, 32, 0xffaa3366)));
    ASSERT_TRUE(cutoff.refusal());
    EXPECT_NE(cutoff.refusal()->find("\u201CSquare\u201D is one picture"), std::string::npos) << *cutoff.refusal();
    EXPECT_EQ(face().view("cutoff")->image, std::nullopt);

    // A strip taller than wide is read as frames, in the background, and clears the refusal.
    QSignalSpy finished(&cutoff, &PictureFieldsModel::importFinished);
    cutoff.importFileInBackground(writeFile("Dial.png", filledPng(16, 160, 0xff66aa33)));
    // The background import reports through `importFinished`. The wait gives up after 60 seconds
    // and fails the test.
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(cutoff.refusal(), std::nullopt);
    ASSERT_NE(cutoff.currentPicture(), nullptr);
    EXPECT_EQ(cutoff.currentPicture()->name, "Dial");
    // A 16 × 160 picture is read as 10 frames, one per 16 pixels of height. The file name, without
    // its extension, becomes the picture's name.
    EXPECT_EQ(cutoff.currentPicture()->frames, 10);
    EXPECT_EQ(lastStep(), "Choose picture in Bass's face");

    // An Image takes any picture as one frame.
    PictureFieldsModel pic = fields("pic");
    pic.importFile(writeFile("Tall.png", filledPng(16, 160, 0xff336699)));
    // The same 16 × 160 shape on an Image is kept as a single frame.
    EXPECT_EQ(pic.currentPicture()->frames, 1);
}

// One file as a Knob's strip and as an Image: each view shows the picture it was given, the strip's
// frames on the Knob and the whole file on the Image, whichever came first.
class OneFileTwice : public PictureFields, public testing::WithParamInterface<bool> {};

TEST_P(OneFileTwice, AsAStripAndAsAnImageShowsEachItsOwnPicture) {
    const bool stripFirst = GetParam();
    const std::filesystem::path file = writeFile("Dial.png", filledPng(16, 160, 0xff66aa33));
    PictureFieldsModel cutoff = fields("cutoff");
    PictureFieldsModel pic = fields("pic");
    if (stripFirst) cutoff.importFile(file);
    // The parameter decides whether the Knob or the Image takes the file first.
    pic.importFile(file);
    if (!stripFirst) cutoff.importFile(file);
    EXPECT_EQ(cutoff.refusal(), std::nullopt);
    EXPECT_EQ(pic.refusal(), std::nullopt);
    ASSERT_NE(cutoff.currentPicture(), nullptr);
    ASSERT_NE(pic.currentPicture(), nullptr);
    EXPECT_EQ(cutoff.currentPicture()->frames, 10);
    EXPECT_EQ(pic.currentPicture()->frames, 1);
    // The two views hold different pictures even though both came from the same file.
    EXPECT_NE(face().view("cutoff")->image, face().view("pic")->image);
    // Chosen again, each finds its own picture rather than adding a third.
    cutoff.importFile(file);
    pic.importFile(file);
    EXPECT_EQ(cutoff.currentPicture()->frames, 10);
    EXPECT_EQ(pic.currentPicture()->frames, 1);
    const std::vector<vl::PanelImage>& held = *model().node("bass")->group()->images;
    // Importing again reuses each view's own picture, so the module holds exactly two pictures
    // named "Dial".
    EXPECT_EQ(std::count_if(held.begin(), held.end(), [](const vl::PanelImage& p) { return p.name == "Dial"; }), 2);
}

// `testing::Bool()` runs the test once with the strip first and once with the Image first.
INSTANTIATE_TEST_SUITE_P(StripOrImageFirst, OneFileTwice, testing::Bool());

} // namespace
