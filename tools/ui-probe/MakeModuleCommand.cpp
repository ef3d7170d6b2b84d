// ui-probe make-module FILE PATH… [--name N] [--make] [--bar] -o OUT.png [--scale N] [--a11y]: the
// Make Module sheet over the modules at the paths (the name typed when given): its rows (Inside,
// Inputs, Outputs, the note or the refusal) and whether Make Module is enabled. --make presses Return
// in the name field and prints the undo step, the selection and whether the sheet closed. --bar draws
// the selection bar with the paths selected instead.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/MakeModuleSheet.h"
#include "app/ownmodules/SelectionBar.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/UndoManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

namespace uiprobe {

namespace {

std::string makeModuleProbeJoined(const std::vector<std::string>& items) {
    if (items.empty()) return "-";
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : ", ") + item;
    return joined;
}

// A row's text with its lines joined by " / ", or none when the row is hidden.
std::optional<std::string> makeModuleProbeRow(QWidget& sheet, const char* name) {
    auto* label = sheet.findChild<QLabel*>(name);
    if (label == nullptr || !label->isVisibleTo(&sheet)) return std::nullopt;
    return label->text().replace('\n', QStringLiteral(" / ")).toStdString();
}

} // namespace

int makeModuleCommand(Args args) {
    if (args.empty()) return 2;
    const std::string file(args[0]);
    std::vector<std::string> paths;
    std::optional<std::string> name;
    std::string out;
    double scale = 1;
    bool make = false, bar = false, accessibility = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--name" && i + 1 < args.size()) name = std::string(args[++i]);
        else if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || scale <= 0) return 2;
        } else if (args[i] == "--make") make = true;
        else if (args[i] == "--bar") bar = true;
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i].starts_with("-")) return 2;
        else paths.emplace_back(args[i]);
    }
    if (out.empty()) return 2;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    vl::installAccessibility();
    std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;

    if (bar) {
        if (!paths.empty()) model.startSelectingModules(paths.front());
        for (std::size_t i = 1; i < paths.size(); ++i) model.toggleFlowSelection(paths[i], true);
        vl::SelectionBar view(model);
        if (!vl::harness::show(view, {360, 48})) return 1;
        if (!savePicture(vl::harness::render(view, scale), out)) return 1;
        const auto* count = view.findChild<QLabel*>("selection.count");
        std::printf("count: %s\nmake module: %s\n", qPrintable(count->text()),
                    view.findChild<QPushButton*>("selection.make")->isEnabled() ? "enabled" : "disabled");
        if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&view)));
        return 0;
    }

    vl::MakeModuleSheet sheet(model, paths);
    if (!vl::harness::show(sheet, {vl::MakeModuleSheet::minimumWidth, vl::MakeModuleSheet::minimumHeight})) return 1;
    auto* field = sheet.findChild<QLineEdit*>("makeModule.name");
    if (name) {
        QTest::keyClicks(field, QString::fromStdString(*name));
    }
    const auto print = [&](const char* title, const char* row) {
        if (const std::optional<std::string> text = makeModuleProbeRow(sheet, row)) std::printf("%s: %s\n", title, text->c_str());
    };
    print("Inside", "makeModule.inside");
    print("Inputs", "makeModule.inputs");
    print("Outputs", "makeModule.outputs");
    print("Note", "makeModule.note");
    print("Refusal", "makeModule.previewRefusal");
    std::printf("make module: %s\n", sheet.findChild<QPushButton*>("makeModule.make")->isEnabled() ? "enabled" : "disabled");
    if (!make && !savePicture(vl::harness::render(sheet, scale), out)) return 1;
    if (make) {
        const int version = model.undoVersion();
        QTest::keyClick(field, Qt::Key_Return);
        std::printf("step: %s\n", model.undoVersion() != version ? qPrintable(model.undoManager().undoActionName()) : "no step");
        std::printf("selection: %s\n", makeModuleProbeJoined(model.flowSelection()).c_str());
        std::printf("sheet: %s\n", sheet.isVisible() ? "open" : "closed");
        print("Refusal", "makeModule.refusal");
        if (sheet.isVisible() && !savePicture(vl::harness::render(sheet, scale), out)) return 1;
    }
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&sheet)));
    return 0;
}

} // namespace uiprobe
