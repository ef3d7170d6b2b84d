// ui-probe macros FILE -o OUT.png [--do "rename I NAME; slider I TARGET 0|1 P; remove I TARGET;
//                                       delete I; close"]
// The macro editor over the sound FILE (an audio host on the null output, no library), its steps
// acted out on its controls: a name typed and submitted, a slider dragged to position P (0…1) and
// released, a target row selected and taken off with Delete, a macro deleted with its button, the
// editor closed. Prints the macros after each step (name, value, and per target its setting, range
// text and slider positions), then the undo steps; the picture is of the editor (of the rack's
// Macros card once closed).
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/MacrosModel.h"
#include "app/ownmodules/MacrosView.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/UndoManager.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSlider>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

namespace uiprobe {
namespace {

void printMacros(const vl::MacroEditor* editor, vl::SynthModel& model) {
    const auto& macros = editor ? editor->state().draft() : model.patch().macros;
    if (macros.empty()) std::printf("  no macros\n");
    for (std::size_t m = 0; m < macros.size(); ++m) {
        std::printf("  %zu %s = %g\n", m, macros[m].name.c_str(), double(macros[m].value));
        if (editor == nullptr) continue;
        for (const vl::MacroTargetRow& row : editor->state().rows(m))
            std::printf("    %s: %s (%.3f → %.3f)\n", row.title.c_str(), row.hasScale ? row.rangeText.c_str() : "gone",
                        row.fromPosition, row.toPosition);
    }
}

bool number(const QString& text, int& out) {
    bool ok = false;
    out = text.toInt(&ok);
    return ok && out >= 0 && out < 64;
}

} // namespace

int macrosCommand(Args args) {
    if (args.empty()) return 2;
    const std::string file(args[0]);
    std::string out, script;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--do" && i + 1 < args.size()) script = std::string(args[++i]);
        else return 2;
    }
    if (out.empty()) return 2;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;

    vl::MacrosCard card(model);
    if (!vl::harness::show(card, {420, card.heightForWidth(420)})) return 1;
    card.openEditor();
    QCoreApplication::processEvents();
    vl::MacroEditor* editor = card.editor();
    if (editor == nullptr) {
        std::fprintf(stderr, "ui-probe: the editor did not open\n");
        return 1;
    }
    std::printf("open:\n");
    printMacros(editor, model);

    std::vector<std::string> undoSteps;
    for (const QString& part : QString::fromStdString(script).split(';', Qt::SkipEmptyParts)) {
        const QStringList words = part.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        const int before = model.undoManager().undoCount();
        int macro = 0, target = 0, end = 0;
        const QString step = words.join(' ');
        if (words[0] == "close" && words.size() == 1 && editor) {
            editor->done(0);
            QCoreApplication::processEvents();
            editor = card.editor();
        } else if (!editor) {
            std::fprintf(stderr, "ui-probe: the editor is closed: %s\n", qPrintable(step));
            return 1;
        } else if (words[0] == "rename" && words.size() >= 3 && number(words[1], macro)) {
            QLineEdit* field = editor->nameField(std::size_t(macro));
            if (field == nullptr) return std::fprintf(stderr, "ui-probe: no macro %d\n", macro), 1;
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, words.mid(2).join(' '));
            QTest::keyClick(field, Qt::Key_Return);
        } else if (words[0] == "slider" && words.size() == 5 && number(words[1], macro) && number(words[2], target) &&
                   number(words[3], end) && end <= 1) {
            bool ok = false;
            const double position = words[4].toDouble(&ok);
            QSlider* slider = editor->slider(std::size_t(macro), std::size_t(target), end);
            if (!ok || slider == nullptr) return std::fprintf(stderr, "ui-probe: no slider for %s\n", qPrintable(step)), 1;
            slider->setSliderDown(true);
            slider->setSliderPosition(int(std::lround(std::clamp(position, 0.0, 1.0) * slider->maximum())));
            slider->setSliderDown(false);
        } else if (words[0] == "remove" && words.size() == 3 && number(words[1], macro) && number(words[2], target)) {
            if (editor->targetRow(std::size_t(macro), std::size_t(target)) == nullptr)
                return std::fprintf(stderr, "ui-probe: no target for %s\n", qPrintable(step)), 1;
            editor->selectTarget(std::size_t(macro), std::size_t(target), false);
            editor->removeSelected(std::size_t(macro));
        } else if (words[0] == "delete" && words.size() == 2 && number(words[1], macro)) {
            QWidget* button = editor->deleteButton(std::size_t(macro));
            if (button == nullptr) return std::fprintf(stderr, "ui-probe: no macro %d\n", macro), 1;
            vl::harness::click(*button, QRectF(button->rect()).center());
        } else {
            return 2;
        }
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        editor = card.editor();
        std::printf("%s:\n", qPrintable(step));
        printMacros(editor, model);
        if (model.undoManager().undoCount() > before)
            undoSteps.push_back(model.undoManager().undoActionName().toStdString());
    }
    std::string names;
    for (const std::string& name : undoSteps) names += (names.empty() ? "" : ", ") + name;
    std::printf("undo steps: %s\n", names.empty() ? "none" : names.c_str());
    const QImage picture = editor ? vl::harness::render(*editor, 2) : vl::harness::render(card, 2);
    return savePicture(picture, out) ? 0 : 1;
}

} // namespace uiprobe
