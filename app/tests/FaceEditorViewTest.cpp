// The face editor on screen: in the inspector column in place of the rack while a face is edited;
// its outline clicked, dragged and acted on through assistive technology, the "Can't do that" alert,
// the inline inspector and the sheet, the inspector's fields and the picture fields with a file, all
// offscreen, with pictures saved under ui-review/.
#include "ControlFixtures.h"
#include "FaceViewFixtures.h"
#include "ModelFixtures.h"
#include "app/controls/ControlLibrary.h"
#include "app/faceeditor/FaceEditor.h"
#include "app/faceeditor/FaceOutlineView.h"
#include "app/faceeditor/PictureFieldsView.h"
#include "app/faceeditor/ViewInspectorView.h"
#include "app/ownmodules/FaceSourceView.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/ModuleLevelView.h"
#include "app/ownmodules/ModuleOfYourOwnRow.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/PanelKnob.h"
#include "app/rack/RackView.h"
#include "app/shell/InspectorColumn.h"
#include "app/ui/Accessibility.h"
#include "app/ui/LessonAnchors.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include <gtest/gtest.h>

namespace vl {
namespace {

// Shared fixture for every test below: a frame ticker driven by the base fixture's clock, a
// temporary home folder whose Controls subfolder backs the control library, and the built-in
// control sets handed to that library.
struct FaceEditorViewTest : vltest::ModelTest {
    FrameTicker ticker{clock_};
    vl::fixtures::TemporaryFolder home;
    // Built-in sets are given to the library by address when openGallery builds it, so a test that
    // wants its own sets fills this vector before calling openGallery.
    std::vector<ControlSet> builtIn;
    std::unique_ptr<ControlLibrary> library;

    // Builds the library first, then the model from the face gallery sound without a library, then
    // starts editing the bass module's face, so each test begins with that face open in the model.
    SynthModel& openGallery() {
        library = std::make_unique<ControlLibrary>(home.path() / "Controls", &builtIn);
        SynthModel& made = makeModelWithoutLibrary(vltest::faceGallerySound());
        made.startEditingFace("bass");
        return made;
    }
    // Name of the action on top of the undo stack, used to check which single step a gesture
    // recorded and how it was worded.
    std::string lastStep() { return model().undoManager().undoActionName().toStdString(); }
    // Three passes of event processing so work posted while handling the first pass, such as
    // queued signals and relayouts, has landed before the test asserts.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Linear search of the editor's outline rows by view id, giving the row index or -1 when no
    // row has that id.
    static int rowOf(FaceEditor& editor, const std::string& id) {
        const auto rows = editor.editor().rows();
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[std::size_t(i)].id == id) return i;
        return -1;
    }
};

TEST_F(FaceEditorViewTest, EditingAFaceShowsTheEditorInPlaceOfTheRack) {
    registerModuleOfYourOwnViews(); // the cards of modules of your own, as the main window has them
    makeModelWithoutLibrary(vltest::faceGallerySound());
    // The column is shown before any face is edited, so the switch from rack to editor is seen as
    // it happens.
    InspectorColumn column(model(), nullptr, ticker);
    ASSERT_TRUE(harness::show(column, {480, 900}));
    EXPECT_EQ(column.faceEditor(), nullptr);

    // Only the model is told to edit; the column reacts by itself once events are processed.
    model().startEditingFace("bass");
    settle();
    ASSERT_NE(column.faceEditor(), nullptr);
    ASSERT_NE(column.faceEditor()->preview(), nullptr);
    EXPECT_EQ(column.faceEditor()->preview()->module(), "bass");
    EXPECT_TRUE(column.faceEditor()->preview()->isVisible());
    EXPECT_FALSE(column.rack()->isVisible());
    EXPECT_NE(column.faceEditor()->preview()->knob("drive"), nullptr);
    // The header names the face with the module's display name in the possessive.
    EXPECT_EQ(column.faceEditor()->header()->text(), "Bass's face");
    // Rendered at scale 2 and saved; a non-empty result is the saved picture's path, so an empty
    // one means nothing was written.
    EXPECT_FALSE(harness::save(harness::render(column, 2), "face-editor-inspector-column").isEmpty());

    // Clearing face editing on the model removes the editor and brings the rack back.
    model().setFaceEditing(std::nullopt);
    settle();
    EXPECT_EQ(column.faceEditor(), nullptr);
    EXPECT_TRUE(column.rack()->isVisible());

    // At the top level, the card's "Edit face" button opens the editor again, with no view selected.
    model().openModule(std::nullopt);
    // A view is selected beforehand so the check below shows that the card's button opens the
    // editor with the selection cleared.
    model().setFaceSelection(std::string("drive"));
    settle();
    // The cast yields null unless the row is a card of a module of your own, which is why those
    // views are registered at the top.
    auto* card = dynamic_cast<ModuleOfYourOwnRow*>(column.rack()->row("bass"));
    ASSERT_NE(card, nullptr);
    card->editFaceButton()->click();
    settle();
    ASSERT_NE(column.faceEditor(), nullptr);
    EXPECT_EQ(column.faceEditor()->module(), "bass");
    EXPECT_EQ(model().faceSelection(), std::nullopt);
    EXPECT_FALSE(column.rack()->isVisible());
}

TEST_F(FaceEditorViewTest, OutlineRowsAreClickedDraggedAndActedOn) {
    openGallery();
    // Built with true, unlike the sheet test's false: here a selected row shows its inspector
    // inline rather than waiting for Inspect.
    FaceEditor editor(model(), "bass", true, {}, nullptr, ticker, library.get());
    ASSERT_TRUE(harness::show(editor, {460, 1100}));
    FaceOutlineView& outline = *editor.outline();
    // With nothing selected yet, neither the delete button nor an inspector is shown.
    EXPECT_FALSE(editor.deleteButton()->isVisible());
    EXPECT_EQ(editor.inspector(), nullptr);

    // A click selects: the row is highlighted, the delete button and the inline inspector show.
    const int title = rowOf(editor, "title");
    // The click lands 60 px left of the row's centre, on the row itself; the sheet test reaches
    // the Inspect button through inspectRect instead.
    harness::click(outline, outline.rowRect(title).center() - QPoint(60, 0));
    settle();
    EXPECT_EQ(model().faceSelection(), "title");
    EXPECT_TRUE(editor.deleteButton()->isVisible());
    ASSERT_NE(editor.inspector(), nullptr);
    EXPECT_EQ(editor.inspector()->inspector().viewID(), "title");
    EXPECT_FALSE(harness::save(harness::render(editor, 2), "face-editor-inline").isEmpty());

    // Dragging the divider's row to the very top moves it first into the outer stack.
    const int line = rowOf(editor, "line");
    // Dragged from the row's centre to a point 6 px below the outline's top, in 10 moves, so the
    // drop falls before every other child of the outer stack.
    harness::drag(outline, outline.rowRect(line).center(), QPointF(40, 6), 10);
    settle();
    EXPECT_EQ(lastStep(), "Move view in Bass's face");
    EXPECT_EQ(model().node("bass")->group()->panel->children.front().id, "line");

    // A stack dropped below its own child: "Can't do that" with the model's message, nothing moved.
    const Patch before = model().patch();
    const int row1 = rowOf(editor, "row1");
    // Dropped 12 px below the centre of the row two below row1; the test treats that row as one of
    // row1's own children, so the model refuses the move.
    harness::drag(outline, outline.rowRect(row1).center(), QPointF(outline.rowRect(row1 + 2).center()) + QPointF(0, 12), 10);
    settle();
    ASSERT_NE(editor.alert(), nullptr);
    EXPECT_TRUE(editor.alert()->isVisible());
    EXPECT_EQ(editor.alert()->windowTitle(), "Can't do that");
    EXPECT_EQ(editor.alert()->informativeText(), "A view can't go inside itself.");
    EXPECT_EQ(model().patch(), before);
    EXPECT_FALSE(harness::save(harness::render(*editor.alert(), 2), "face-editor-alert").isEmpty());
    // Pressing OK dismisses the alert and clears the editor's stored refusal.
    editor.alert()->button(QMessageBox::Ok)->click();
    settle();
    EXPECT_EQ(editor.editor().refusal(), std::nullopt);

    // Every row reports its frame to the lesson pointer.
    EXPECT_TRUE(LessonAnchors::shared().rect("face.bass.title").has_value());

    // The rows as assistive technology sees them: each row, then its own Inspect button and, below
    // the outer stack, its More button; actions through each.
    const auto elementIndex = [&outline](const QString& identifier) {
        const std::vector<AccessibleElement> all = outline.accessibleElements();
        for (int i = 0; i < int(all.size()); ++i)
            if (all[std::size_t(i)].identifier == identifier) return i;
        return -1;
    };
    const std::vector<AccessibleElement> rows = outline.accessibleElements();
    // Each row gives three elements, itself, Inspect and More, except the outer stack, which has
    // no More; with 10 rows that is 29.
    ASSERT_EQ(int(rows.size()), 3 * outline.rowCount() - 1);
    EXPECT_EQ(rows.front().name, "VStack, the face's outer stack");
    EXPECT_EQ(rows.front().identifier, "face.bass.face");
    EXPECT_EQ(rows.front().actions,
              (QStringList{"Move up", "Move down", "Move out", "Embed in HStack", "Inspect"}));
    // Menu-button elements get " menu" appended, so one comparison checks both the order and which
    // element opens a menu.
    QStringList firstFive;
    for (int i = 0; i < 5; ++i)
        firstFive << rows[std::size_t(i)].identifier + (rows[std::size_t(i)].role == QAccessible::ButtonMenu ? " menu" : "");
    EXPECT_EQ(firstFive, (QStringList{"face.bass.face", "face.bass.face.inspect", "face.bass.line",
                                      "face.bass.line.inspect", "face.bass.line.more menu"}));
    EXPECT_EQ(rows[1].name, "Inspect");
    EXPECT_EQ(rows[4].name, "More");
    // Accessible frames match the outline's own hit rectangles: row 0 is the outer stack, and row
    // 1 is the divider after the earlier move.
    EXPECT_EQ(rows[1].rect, QRectF(outline.inspectRect(0)));
    EXPECT_EQ(rows[4].rect, QRectF(outline.moreRect(1)));
    EXPECT_EQ(rows[1].actions, QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_EQ(rows[4].actions, QStringList{QAccessibleActionInterface::showMenuAction()});
    // The action is named as the row menu names it, and records the same undo step.
    outline.triggerAccessibleAction(elementIndex("face.bass.title"), "Embed in HStack");
    settle();
    EXPECT_EQ(lastStep(), "Embed in HStack in Bass's face");

    // Inspect selects the row's view; More opens the row's menu, as their clicks do.
    outline.triggerAccessibleAction(elementIndex("face.bass.beside.inspect"), QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(model().faceSelection(), "beside");
    outline.triggerAccessibleAction(elementIndex("face.bass.beside.more"), QAccessibleActionInterface::showMenuAction());
    settle();
    // The row menu opens as a popup and is found as the application's active popup; it is closed
    // so it cannot catch later clicks.
    auto* opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(menuListing(opened->actions()).split('\n', Qt::SkipEmptyParts).front(), "Embed in");
    opened->close();
    settle();

    // The row menu keeps its order.
    QMenu* menu = outline.makeRowMenu(rowOf(editor, "beside"), &editor);
    EXPECT_EQ(menuListing(menu->actions()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"Embed in", "  VStack", "  HStack", "  ZStack", "Move out of HStack", "Move into",
                           "  ZStack layers", "Duplicate", "Delete"}));
    delete menu;

    // The delete button clears the selection and the inline inspector goes.
    editor.editor().select("photo");
    settle();
    editor.deleteButton()->click();
    settle();
    EXPECT_EQ(lastStep(), "Delete view in Bass's face");
    EXPECT_EQ(model().faceSelection(), std::nullopt);
    EXPECT_EQ(editor.inspector(), nullptr);

    // Code and back.
    editor.codeButton()->click();
    settle();
    EXPECT_TRUE(model().faceShowsCode());
    ASSERT_NE(editor.codeView(), nullptr);
    EXPECT_TRUE(editor.codeView()->isVisible());
    EXPECT_FALSE(harness::save(harness::render(editor, 2), "face-editor-code").isEmpty());
    editor.viewsButton()->click();
    settle();
    EXPECT_FALSE(model().faceShowsCode());
}

TEST_F(FaceEditorViewTest, InspectorFieldsCommitAsTheUserEdits) {
    openGallery();
    FaceEditor editor(model(), "bass", true, {}, nullptr, ticker, library.get());
    ASSERT_TRUE(harness::show(editor, {460, 1100}));
    // Selecting drive, which the rename step names a Knob, gives the inspector a text field and a
    // From slider.
    editor.editor().select("drive");
    settle();
    ViewInspectorView* inspector = editor.inspector();
    ASSERT_NE(inspector, nullptr);
    ASSERT_NE(inspector->textField(), nullptr);

    // Typed, then Return: one step; Return again with nothing changed: none.
    inspector->textField()->setFocus();
    inspector->textField()->selectAll();
    QTest::keyClicks(inspector->textField(), "Bright");
    QTest::keyClick(inspector->textField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(lastStep(), "Rename Knob in Bass's face");
    // Step count after the rename; a second Return with the same text must leave it unchanged.
    const int steps = model().undoManager().undoCount();
    // The inspector is fetched again after each commit rather than the old pointer being kept.
    inspector = editor.inspector();
    QTest::keyClick(inspector->textField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model().undoManager().undoCount(), steps);

    // The From slider dragged: the range text follows, the target changes once, on release.
    inspector = editor.inspector();
    QSlider* from = inspector->fromSlider();
    ASSERT_NE(from, nullptr);
    const QString before = inspector->texts().join('\n');
    const QRect groove = from->rect();
    // Dragged from 10 px inside the slider's left end to its centre in 10 moves; the undo count
    // rises by exactly one, so intermediate moves commit nothing.
    harness::drag(*from, QPointF(groove.left() + 10, groove.center().y()), QPointF(groove.center()), 10);
    settle();
    EXPECT_EQ(model().undoManager().undoCount(), steps + 1);
    EXPECT_EQ(lastStep(), "Knob turns cutoff in Bass's face");
    EXPECT_NE(editor.inspector()->texts().join('\n'), before);

    // The picture section of a strip knob reads its size and offers Stock.
    editor.editor().select("tone");
    settle();
    ASSERT_NE(editor.inspector()->pictures(), nullptr);
    const QStringList pictures = editor.inspector()->pictures()->texts();
    EXPECT_TRUE(pictures.contains("Filmstrip")) << pictures.join(" | ").toStdString();
    EXPECT_TRUE(pictures.contains("Size 64 pt")) << pictures.join(" | ").toStdString();
    EXPECT_FALSE(harness::save(harness::render(editor, 2), "face-editor-inspector-strip").isEmpty());
}

TEST_F(FaceEditorViewTest, PictureFilesAndTheRefusalLine) {
    openGallery();
    model().startEditingFace("bass");
    // A standalone inspector for drive, without a FaceEditor around it, to exercise the picture
    // fields on their own.
    ViewInspectorView inspector(model(), *library, "bass", "drive");
    ASSERT_TRUE(harness::show(inspector, {420, 900}));
    // The section stays while the inspector shows the same view, across redraws.
    PictureFieldsView& pictures = *inspector.pictures();
    // With no picture chosen, the section says the stock knob is drawn.
    EXPECT_TRUE(pictures.texts().contains("None: the stock knob is drawn."));

    const std::filesystem::path square = home.path() / "Square.png";
    // A 32 by 32 image is a single picture, not a strip, so the import is refused with a message
    // naming the file's stem in curly quotes.
    const std::vector<std::uint8_t> bytes = vltest::pngBytes(QImage(32, 32, QImage::Format_ARGB32));
    std::ofstream(square, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    // The chooser is replaced with one returning the written path, so no file dialog opens.
    pictures.setFileChooser([square] { return std::optional<std::filesystem::path>(square); });
    // The spy is attached before the click because the import finishes asynchronously; each wait
    // allows up to 60 s.
    QSignalSpy finished(&pictures.fields(), &PictureFieldsModel::importFinished);
    pictures.findChild<QToolButton*>("inspector.chooseImage")->click();
    ASSERT_TRUE(finished.wait(60000));
    settle();
    const QString refusal = pictures.texts().join('\n');
    EXPECT_TRUE(refusal.contains("\u201CSquare\u201D is one picture")) << refusal.toStdString();
    EXPECT_FALSE(harness::save(harness::render(inspector, 2), "face-editor-picture-refused").isEmpty());

    // A cancelled panel leaves the line; a strip clears it.
    pictures.setFileChooser([] { return std::optional<std::filesystem::path>(); });
    pictures.chooseFile();
    settle();
    EXPECT_TRUE(pictures.fields().refusal().has_value());
    const std::filesystem::path strip = home.path() / "Dial.png";
    // A 16 by 64 image, four times taller than wide, is accepted as a strip, and the refusal
    // clears.
    const std::vector<std::uint8_t> tall = vltest::pngBytes(QImage(16, 64, QImage::Format_ARGB32));
    std::ofstream(strip, std::ios::binary).write(reinterpret_cast<const char*>(tall.data()), long(tall.size()));
    pictures.setFileChooser([strip] { return std::optional<std::filesystem::path>(strip); });
    pictures.chooseFile();
    ASSERT_TRUE(finished.wait(60000));
    settle();
    EXPECT_EQ(pictures.fields().refusal(), std::nullopt);
    EXPECT_EQ(lastStep(), "Choose picture in Bass's face");
    // The same section object survives the redraw that follows the new picture.
    EXPECT_EQ(inspector.pictures(), &pictures);
    EXPECT_TRUE(pictures.texts().contains("Size 90 pt")) << pictures.texts().join(" | ").toStdString();
}

TEST_F(FaceEditorViewTest, AKnobAddedForTheCutoffShowsOnTheFaceAndTurnsIt) {
    openGallery();
    // The model is already editing bass, so the column shows the editor as soon as it is built.
    InspectorColumn column(model(), nullptr, ticker);
    ASSERT_TRUE(harness::show(column, {480, 1100}));
    settle();
    FaceEditor* editor = column.faceEditor();
    ASSERT_NE(editor, nullptr);

    // The add menu's Knob › Filter › Cutoff, as the user picks it.
    editor->addButton()->menu()->popup(editor->addButton()->mapToGlobal(QPoint(0, 0)));
    settle();
    QMenu* knobs = nullptr;
    for (QAction* action : editor->addButton()->menu()->actions())
        if (action->text() == "Knob") knobs = action->menu();
    ASSERT_NE(knobs, nullptr);
    QMenu* filter = nullptr;
    for (QAction* action : knobs->actions())
        if (action->text() == "Filter") filter = action->menu();
    ASSERT_NE(filter, nullptr);
    QAction* cutoff = nullptr;
    for (QAction* action : filter->actions())
        if (action->text() == "Cutoff") cutoff = action;
    ASSERT_NE(cutoff, nullptr);
    cutoff->trigger();
    // The popup is hidden after the trigger so it does not stay open over the later drag.
    editor->addButton()->menu()->hide();
    settle();
    EXPECT_EQ(lastStep(), "Add Knob to Bass");
    ASSERT_TRUE(model().faceSelection());
    // After an add, the new view is selected, so its id is read from the selection.
    const std::string added = *model().faceSelection();

    // On the face, dragged up: the filter's cutoff rises, as one undo step.
    PanelKnob* knob = editor->preview()->knob(added);
    ASSERT_NE(knob, nullptr);
    // Cutoff value before the drag, read from the patch at the filter's path.
    const float before = *model().patch().paramValue("bass/filter", "cutoff");
    // Dragged 60 px upward in 10 moves from the knob's centre; an upward drag raises the value.
    harness::drag(*knob, QPointF(knob->rect().center()), QPointF(knob->rect().center()) + QPointF(0, -60), 10);
    settle();
    EXPECT_GT(*model().patch().paramValue("bass/filter", "cutoff"), before);
    EXPECT_FALSE(harness::save(harness::render(column, 2), "face-editor-knob-added").isEmpty());
}

TEST_F(FaceEditorViewTest, ALibraryPictureShowsItsSetAndSharesIt) {
    // The built-in set is filled before openGallery so the library built there offers its one
    // image control.
    builtIn = {vl::fixtures::controlSet(
        "dials", "Dials",
        {vl::fixtures::control("plate", ControlSet::Control::Kind::image, vl::fixtures::pngStrip("Brushed", 16, 16, 1, 5))})};
    openGallery();
    // row1 is a stack, whose picture section sets a background picture.
    ViewInspectorView inspector(model(), *library, "bass", "row1");
    ASSERT_TRUE(harness::show(inspector, {420, 700}));
    PictureFieldsView& pictures = *inspector.pictures();
    // The first library picture is chosen through the fields model directly, with no menu
    // involved.
    pictures.fields().choose(pictures.fields().libraryPictures().front());
    settle();
    EXPECT_EQ(lastStep(), "Background picture in Bass's face");
    const QString shown = pictures.texts().join('\n');
    EXPECT_TRUE(shown.contains("From the set \u201CDials\u201D")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("[Remove]")) << shown.toStdString();
    EXPECT_FALSE(harness::save(harness::render(inspector, 2), "face-editor-picture-from-set").isEmpty());

    auto* share = pictures.findChild<QToolButton*>("faceShare.bass");
    ASSERT_NE(share, nullptr);
    const std::filesystem::path target = home.path() / "Dials.vlcontrols";
    // The save chooser checks that the suggested name is the set's name plus .vlcontrols, then
    // returns the target path so no dialog opens.
    pictures.setSaveChooser([target](const QString& suggested) {
        EXPECT_EQ(suggested, "Dials.vlcontrols");
        return std::optional<std::filesystem::path>(target);
    });
    // The spy is attached before the click because sharing finishes asynchronously.
    QSignalSpy shared(&pictures, &PictureFieldsView::shareFinished);
    share->click();
    ASSERT_TRUE(shared.wait(60000));
    // The second argument of shareFinished is an optional message, and here it holds none; the
    // file's presence is checked next.
    EXPECT_FALSE(shared.front().at(1).value<std::optional<QString>>().has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
}

TEST_F(FaceEditorViewTest, TheSheetOpensFromInspectAndClosesWithDone) {
    openGallery();
    bool done = false;
    // Built with false, so inspecting opens a sheet; the callback records that the editor's Done
    // was pressed.
    FaceEditor editor(model(), "bass", false, [&done] { done = true; }, nullptr, ticker, library.get());
    ASSERT_TRUE(harness::show(editor, {460, 900}));
    FaceOutlineView& outline = *editor.outline();
    const int title = rowOf(editor, "title");
    // The click selects the row, but in this mode no inline inspector appears.
    harness::click(outline, outline.rowRect(title).center() - QPoint(60, 0));
    settle();
    EXPECT_EQ(editor.sheet(), nullptr);
    EXPECT_EQ(editor.inspector(), nullptr);
    // Clicking the row's Inspect button opens the sheet titled View on that row's view.
    harness::click(outline, outline.inspectRect(title).center());
    settle();
    ASSERT_NE(editor.sheet(), nullptr);
    EXPECT_TRUE(editor.sheet()->isVisible());
    EXPECT_EQ(editor.sheet()->windowTitle(), "View");
    EXPECT_EQ(editor.inspector()->inspector().viewID(), "title");
    EXPECT_FALSE(harness::save(harness::render(*editor.sheet(), 2), "face-editor-sheet").isEmpty());
    // The sheet's Done hides it and clears the editor's inspecting state.
    editor.sheet()->findChild<QPushButton*>("faceInspectorDone")->click();
    settle();
    EXPECT_FALSE(editor.sheet()->isVisible());
    EXPECT_EQ(editor.editor().inspecting(), std::nullopt);
    // The editor's own Done calls the callback at once, so no settle is needed before the check.
    editor.findChild<QPushButton*>("faceDone")->click();
    EXPECT_TRUE(done);
}

} // namespace
} // namespace vl
