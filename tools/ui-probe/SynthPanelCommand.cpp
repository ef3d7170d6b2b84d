// ui-probe synth-panel FILE -o OUT.png [--width W] [--scale N] [--a11y]: a fixed synth's front panel
// over the editing model (an audio host on the null output, no library), offscreen. Prints each cell
// (the knob's module setting and value, or "off") and the picture's size; --a11y prints the
// accessibility tree. A sound without a model tag is refused.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/soundviews/SynthPanelView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"

#include <cstdio>
#include <string>

namespace uiprobe {

int synthPanelCommand(Args args) {
    std::string file, out;
    int width = 420;
    double scale = 1;
    bool accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--width" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], width) || width < 200 || width > 2000) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty() || out.empty()) return 2;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    const std::optional<vl::Synth> synth = vl::Synth::fromPatch(*sound);
    if (!synth) {
        std::fprintf(stderr, "ui-probe: %s is not tagged as a fixed synth\n", file.c_str());
        return 1;
    }

    vl::installAccessibility();
    const std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    // The panel on the rack's background, with room around it.
    QWidget column;
    column.setObjectName(QStringLiteral("rack.column"));
    column.setAutoFillBackground(true);
    QPalette colours = column.palette();
    colours.setColor(QPalette::Window, vl::Theme::windowBackground());
    column.setPalette(colours);
    auto* panel = new vl::SynthPanelView(model, *synth, &column);
    const int height = panel->heightForWidth(width - 24) + 24;
    panel->setGeometry(12, 12, width - 24, height - 24);
    if (!vl::harness::show(column, {width, height})) {
        std::fprintf(stderr, "ui-probe: the panel's window did not come up\n");
        return 1;
    }
    for (const vl::SynthPanelCell& cell : panel->cells()) {
        if (cell.knob)
            std::printf("%s: %s.%s %s\n", cell.identifier().c_str(), cell.knob->node.c_str(), cell.knob->setting.c_str(),
                        cell.knob->look.valueLine().c_str());
        else
            std::printf("%s: off\n", cell.identifier().c_str());
    }
    if (!savePicture(vl::harness::render(column, scale), out)) return 1;
    std::printf("%s, %zu cells, %d × %d points at scale %s\n", vl::synthPanelTitle(*synth).c_str(), panel->cells().size(),
                width, height, QString::number(scale).toStdString().c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(panel)));
    return 0;
}

} // namespace uiprobe
