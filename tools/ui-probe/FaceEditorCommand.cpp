// ui-probe face-editor FILE PATH -o OUT.png [--size WxH] [--sheet] [--a11y] [--save OUT.vlpatch]
//                      [--do "STEP; …"]
// The face editor of the module of your own at PATH in the sound FILE, inline (or with --sheet, its
// inspector in a sheet), over the user's control library and the sets that come with Vellora. The
// steps of --do run in order:
//   select VIEW · add KIND [SETTING] · delete · drop ROW DEST · action VIEW NAME ·
//   menu VIEW ITEM[ › ITEM] · code · views · text VALUE (typed, then Return) · pick LABEL VALUE ·
//   step LABEL up|down · add-modifier ENTRY[ › ITEM] · modifier I up|down|remove · file PATH ·
//   library ITEM · stock · turns SETTING · range FROM TO (two slider drags, released)
// After each step it prints the undo step ("step: NAME"), "no step" or "alert: " and the alert's
// text; at the end the outline rows (label, a tab, the row's accessibility label), the inspector's
// rows ("inspector: …") and the picture section's texts ("pictures: …"). With --sheet the sheet is
// saved beside OUT.png as OUT-sheet.png while it shows; with --a11y the accessibility tree follows.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/controls/ControlLibrary.h"
#include "app/faceeditor/FaceEditor.h"
#include "app/faceeditor/FaceEditorControls.h"
#include "app/faceeditor/FaceOutlineView.h"
#include "app/faceeditor/PictureFieldsView.h"
#include "app/faceeditor/ViewInspectorView.h"
#include "app/model/SynthModel.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/UndoManager.h"

#include <QPushButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <string>

namespace uiprobe {

namespace {

// Runs four rounds of queued events so that the rebuilds and redraws a step posts have taken
// effect before the probe reads or renders anything; events posted while one round is handled are
// dealt with in a later round.
void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// Splits a menu path written with " › " (spaces on both sides) into trimmed titles, e.g. "Insert ›
// Knob" gives "Insert" and "Knob"; empty parts are dropped, so an empty text gives no titles at
// all.
std::vector<std::string> splitPath(const QString& text) {
    std::vector<std::string> titles;
    for (const QString& part : text.split(QStringLiteral(" \u203A "), Qt::SkipEmptyParts))
        titles.push_back(part.trimmed().toStdString());
    return titles;
}

// Looks the item up by its titles and runs it; false when no item matches or the matched item has
// no run action, which the callers report as nothing found for the step.
bool runItem(const std::vector<vl::FaceMenuItem>& menu, const std::vector<std::string>& titles) {
    const vl::FaceMenuItem* item = vl::findMenuItem(menu, titles);
    if (item == nullptr || !item->run) return false;
    item->run();
    return true;
}

// Compares the name with each kind's raw value ignoring case, so "knob" and "KNOB" give the same
// kind; the first match in allKinds wins and an unknown name gives nullopt.
std::optional<vl::PanelView::Kind> kindNamed(const QString& name) {
    for (vl::PanelView::Kind kind : vl::PanelView::allKinds)
        if (QString::fromUtf8(vl::PanelView::rawValue(kind).data(), int(vl::PanelView::rawValue(kind).size()))
                .compare(name, Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

// Drags a slider's handle to the position (0…1) and lets go.
void dragSlider(QSlider& slider, double position) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    // The handle is taken to travel between points 10 in from each edge, so the span is the width
    // less 20; e.g. a slider 220 wide at value 50 of 0…100 starts at 10 + 200 × 0.5 = 110, and
    // position 0.25 ends at 60, both at half the height.
    const int span = slider.width() - 20;
    const QPointF from(10 + span * double(slider.value() - slider.minimum()) / (slider.maximum() - slider.minimum()),
                       slider.height() / 2.0);
    const QPointF to(10 + span * position, slider.height() / 2.0);
    vl::harness::drag(slider, from, to, 10);
}

} // namespace

// Exits 2 on a usage error (too few arguments, unknown option, missing -o, bad --size or an
// unknown step), 1 when the sound, module, window, a step's target, the picture or the saved file
// fails, and 0 otherwise; the first two arguments are always the sound file and the module path.
int faceEditorCommand(Args args) {
    if (args.size() < 2) return 2;
    const std::string file(args[0]);
    const std::string module(args[1]);
    std::string out, steps, save;
    bool accessibility = false, sheet = false;
    int width = 460, height = 1100;
    for (std::size_t i = 2; i < args.size(); ++i) {
        // An option that takes a value consumes the next argument; such an option given last,
        // without its value, falls through to the final else and is a usage error.
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--do" && i + 1 < args.size()) steps = std::string(args[++i]);
        else if (args[i] == "--save" && i + 1 < args.size()) save = std::string(args[++i]);
        else if (args[i] == "--size" && i + 1 < args.size()) {
            // Both the width and the height are held to 200…4000 by the bounds passed here; the
            // defaults are 460 × 1100.
            if (!parseSize(args[++i], width, height, 200, 4000)) return 2;
        } else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--sheet") sheet = true;
        else return 2;
    }
    if (out.empty()) return 2;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    vl::installAccessibility();
    std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    // The module is checked before face editing starts, so a wrong path leaves the model
    // untouched.
    if (!model.isModuleOfYourOwn(module)) {
        std::fprintf(stderr, "ui-probe: %s is no module of your own\n", module.c_str());
        return 1;
    }
    // Face editing is started on the model before the editor is built over it; the editor's last
    // argument is true unless --sheet is given, which puts the inspector in a sheet.
    model.startEditingFace(module);
    vl::FaceEditor editor(model, module, !sheet);
    if (!vl::harness::show(editor, {width, height})) return 1;
    vl::FaceEditorModel& face = editor.editor();

    // Steps are split on semicolons, skipping empty ones; the first word is the verb and the rest
    // its arguments, e.g. "drop 3 0" gives verb "drop" and rest "3 0".
    for (const QString& raw : QString::fromStdString(steps).split(';', Qt::SkipEmptyParts)) {
        const QString step = raw.trimmed();
        const QString verb = step.section(' ', 0, 0);
        const QString rest = step.section(' ', 1);
        // The undo count before the step tells the report whether the step pushed an undo step;
        // the previous step's refusal is dismissed first so that any alert printed belongs to this
        // step.
        const int before = model.undoManager().undoCount();
        face.dismissRefusal();
        bool known = true, found = true;
        // The inspector and its picture section are fetched anew for each step, as earlier steps
        // may rebuild them; either may be null, and steps needing them then report nothing found.
        vl::ViewInspectorView* inspector = editor.inspector();
        vl::PictureFieldsView* pictures = inspector != nullptr ? inspector->pictures() : nullptr;
        if (verb == "select") {
            face.select(rest.toStdString());
        } else if (verb == "add") {
            // The first word of rest names the kind, anything after it is an optional setting; no
            // setting passes nullopt rather than an empty string.
            const std::optional<vl::PanelView::Kind> kind = kindNamed(rest.section(' ', 0, 0));
            const QString setting = rest.section(' ', 1);
            found = kind.has_value();
            if (kind) face.addView(*kind, setting.isEmpty() ? std::nullopt : std::optional(setting.toStdString()));
        } else if (verb == "delete") {
            editor.deleteButton()->click();
        } else if (verb == "drop") {
            // toInt gives 0 for a word that is not a number, so a mistyped argument drops row 0 or
            // drops at 0 rather than failing.
            face.dropRows({rest.section(' ', 0, 0).toInt()}, rest.section(' ', 1, 1).toInt());
        } else if (verb == "action") {
            found = face.performRowAction(rest.section(' ', 0, 0).toStdString(), rest.section(' ', 1).toStdString());
        } else if (verb == "menu") {
            found = runItem(face.rowMenu(rest.section(' ', 0, 0).toStdString()), splitPath(rest.section(' ', 1)));
        } else if (verb == "code") {
            editor.codeButton()->click();
        } else if (verb == "views") {
            editor.viewsButton()->click();
        } else if (verb == "text") {
            found = inspector != nullptr && inspector->textField() != nullptr;
            if (found) {
                QLineEdit* field = inspector->textField();
                // Focuses the field and selects its whole text so that the typed value replaces
                // the old one, then Return commits it.
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, rest);
                QTest::keyClick(field, Qt::Key_Return);
            }
        } else if (verb == "pick") {
            found = false;
            const QString label = rest.section(' ', 0, 0);
            const QString value = rest.section(' ', 1);
            if (inspector != nullptr)
                for (QComboBox* box : inspector->findChildren<QComboBox*>())
                    if (box->accessibleName() == label && box->findText(value) >= 0) {
                        // setCurrentIndex emits only the index-changed signals, not activated, so
                        // activated is emitted by hand to reach handlers that listen for a user's
                        // choice.
                        const int index = box->findText(value);
                        box->setCurrentIndex(index);
                        Q_EMIT box->activated(index);
                        found = true;
                        break;
                    }
        } else if (verb == "step") {
            found = false;
            // The last word is the direction and everything before it the label, e.g. "step Min
            // value up" gives label "Min value"; any last word other than "up" steps down. The
            // first visible stepper whose title starts with the label is clicked.
            const QString label = rest.section(' ', 0, -2);
            const bool up = rest.section(' ', -1) == "up";
            if (inspector != nullptr)
                for (vl::FaceStepper* stepper : inspector->findChildren<vl::FaceStepper*>())
                    if (stepper->isVisible() && stepper->title().startsWith(label)) {
                        (up ? stepper->up() : stepper->down())->click();
                        found = true;
                        break;
                    }
        } else if (verb == "add-modifier") {
            found = inspector != nullptr && runItem(inspector->inspector().addModifierMenu(), splitPath(rest));
        } else if (verb == "modifier") {
            found = inspector != nullptr;
            const int index = rest.section(' ', 0, 0).toInt();
            const QString what = rest.section(' ', 1, 1);
            if (found && what == "up") inspector->inspector().moveModifier(index, -1);
            else if (found && what == "down") inspector->inspector().moveModifier(index, +1);
            else if (found && what == "remove") inspector->inspector().removeModifier(index);
            else found = false;
        } else if (verb == "file") {
            found = pictures != nullptr;
            if (found) {
                const std::filesystem::path path = rest.toStdString();
                // The spy is made before chooseFile so that an import finishing inside the call is
                // still caught; the chooser is replaced by one returning PATH so no dialog opens.
                // An import still running afterwards gets up to ten seconds, and the step goes on
                // even if it has not finished.
                QSignalSpy finished(&pictures->fields(), &vl::PictureFieldsModel::importFinished);
                pictures->setFileChooser([path] { return std::optional<std::filesystem::path>(path); });
                pictures->chooseFile();
                if (finished.isEmpty()) finished.wait(10000);
            }
        } else if (verb == "library") {
            found = false;
            if (pictures != nullptr)
                for (const vl::LibraryPicture& entry : pictures->fields().libraryPictures())
                    if (QString::fromStdString(entry.title) == rest) {
                        pictures->fields().choose(entry);
                        found = true;
                        break;
                    }
        } else if (verb == "stock") {
            found = pictures != nullptr && pictures->fields().offersStock();
            if (found) pictures->fields().stock();
        } else if (verb == "turns") {
            found = inspector != nullptr && inspector->inspector().hasTarget();
            if (found) inspector->inspector().pickTarget(rest.toStdString());
        } else if (verb == "range") {
            found = inspector != nullptr && inspector->fromSlider() != nullptr;
            if (found) {
                // Drags the lower slider first, then lets events run and fetches the inspector
                // again before dragging the upper slider, as the first drag may rebuild it; a
                // missing upper slider is skipped without failing the step.
                dragSlider(*inspector->fromSlider(), rest.section(' ', 0, 0).toDouble());
                settle();
                inspector = editor.inspector();
                if (inspector != nullptr && inspector->toSlider() != nullptr)
                    dragSlider(*inspector->toSlider(), rest.section(' ', 1, 1).toDouble());
            }
        } else {
            known = false;
        }
        // An unknown verb stops at once with 2; a step that found nothing stops with 1, but only
        // after its events have run.
        if (!known) {
            std::fprintf(stderr, "ui-probe: unknown step \"%s\"\n", qPrintable(step));
            return 2;
        }
        settle();
        if (!found) {
            std::fprintf(stderr, "ui-probe: nothing for \"%s\"\n", qPrintable(step));
            return 1;
        }
        const int after = model.undoManager().undoCount();
        // A refusal is reported even when the undo count rose; otherwise "step:" with the newest
        // undo name when the count grew, and "no step" when it stayed or fell.
        if (face.refusal()) std::printf("alert: %s\n", face.refusal()->c_str());
        else if (after > before)
            std::printf("step: %s\n", qPrintable(model.undoManager().undoActionName()));
        else std::printf("no step\n");
    }
    settle();

    // Each outline row is indented two spaces per depth level, then its label, a tab and its
    // description.
    for (const vl::FaceOutlineRow& row : face.rows())
        std::printf("%s%s\t%s\n", std::string(std::size_t(row.depth) * 2, ' ').c_str(), row.label.c_str(),
                    row.description.c_str());
    if (vl::ViewInspectorView* inspector = editor.inspector()) {
        // The inspector and its picture section are rebuilt before their texts are read, so the
        // output reflects the state after the last step.
        inspector->rebuild();
        for (const QString& text : inspector->texts()) std::printf("inspector: %s\n", qPrintable(text));
        if (vl::PictureFieldsView* pictures = inspector->pictures()) {
            pictures->rebuild();
            for (const QString& text : pictures->texts()) std::printf("pictures: %s\n", qPrintable(text));
        }
    }
    settle();
    if (!savePicture(vl::harness::render(editor, 2), out)) return 1;
    if (editor.sheet() != nullptr && editor.sheet()->isVisible()) {
        std::string sheetOut = out;
        const std::size_t dot = sheetOut.rfind(".png");
        // "-sheet" goes before the last ".png" in the name, e.g. out/face.png gives
        // out/face-sheet.png; a name without ".png" gets "-sheet" appended.
        sheetOut.insert(dot == std::string::npos ? sheetOut.size() : dot, "-sheet");
        if (!savePicture(vl::harness::render(*editor.sheet(), 2), sheetOut)) return 1;
    }
    if (accessibility) {
        QString tree = vl::accessibilityTree(&editor);
        if (!tree.endsWith('\n')) tree += '\n';
        std::printf("%s", qPrintable(tree));
    }
    // The patch is written only after the pictures; an open failure or a short write exits with 1,
    // leaving the pictures already saved.
    if (!save.empty()) {
        QFile written(QString::fromStdString(save));
        const std::string text = model.patch().encoded();
        if (!written.open(QIODevice::WriteOnly) || written.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            std::fprintf(stderr, "ui-probe: cannot write %s\n", save.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace uiprobe
