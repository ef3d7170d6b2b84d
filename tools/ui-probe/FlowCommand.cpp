// ui-probe flow FILE [--size WxH] [--types] [--zoom S] [--level L] [--hover NODE.PORT] -o OUT.png
// [--scale N] [--a11y]: a sound file drawn on the flow canvas (1000 × 640 points unless told), fitted
// as the canvas fits it when shown; --types shows wire types, --zoom then sets the scale with the
// sound's middle in the middle of the view, --level gives every wire that stored level, --hover points
// at a port so that its tip shows. Prints the fitted "scale S offset X Y", the modules and wires
// drawn, and the tip's line; with --a11y the accessibility tree after it. With --edit --do "STEP; …"
// the sound is edited on the canvas step by step (FlowEditSteps.h) and, with --save, written out.
#include "Commands.h"
#include "FlowEditSteps.h"
#include "ProbeSupport.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <string>

namespace uiprobe {

int flowCommand(Args args) {
    std::string file, out, hover, steps, save;
    bool edit = false;
    int width = 1000, height = 640;
    double zoom = 0, level = -1, scale = 1;
    bool types = false, accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--types") types = true;
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--edit") edit = true;
        else if (args[i] == "--do" && i + 1 < args.size()) steps = std::string(args[++i]);
        else if (args[i] == "--save" && i + 1 < args.size()) save = std::string(args[++i]);
        else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 1, 8000)) return 2;
        } else if (args[i] == "--zoom" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], zoom) || !(zoom >= 0.2 && zoom <= 3)) return 2;
        } else if (args[i] == "--level" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], level) || !(level >= 0 && level <= 1)) return 2;
        } else if (args[i] == "--hover" && i + 1 < args.size()) {
            hover = std::string(args[++i]);
            if (hover.find('.') == std::string::npos) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty() || out.empty()) return 2;
    if ((!steps.empty() || !save.empty()) && !edit) return 2;

    std::optional<vl::Patch> read = readSound(file);
    if (!read) return 1;
    vl::Patch patch = std::move(*read);

    vl::installAccessibility();
    if (edit) {
        const EditRun run = runEditSteps(patch, steps, {width, height}, scale, types);
        if (run.status != 0) return run.status;
        const QString path = QString::fromStdString(out);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!run.picture.save(path, "PNG")) {
            std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
            return 1;
        }
        if (!save.empty()) {
            QFile written(QString::fromStdString(save));
            const std::string text = run.patch->encoded();
            if (!written.open(QIODevice::WriteOnly) || written.write(text.data(), qint64(text.size())) != qint64(text.size())) {
                std::fprintf(stderr, "ui-probe: cannot write %s\n", save.c_str());
                return 1;
            }
        }
        return 0;
    }
    vl::MemorySettings settings;
    settings.set(vl::SettingsKey::wireTypes, types);
    vl::FlowCanvasState::Inputs inputs;
    inputs.patch = patch;
    if (level >= 0)
        for (const auto& link : patch.links) inputs.activity[link.id.str()] = level;
    vl::FlowCanvasWidget canvas(std::move(inputs), settings);
    if (!vl::harness::show(canvas, {width, height})) {
        std::fprintf(stderr, "ui-probe: the canvas's window did not come up\n");
        return 1;
    }
    vl::FlowCanvasState& state = canvas.state();
    const double fittedScale = state.scale();
    const vl::FlowSize fittedOffset = state.offset();
    // The middle of the sound in the middle of the view, above the toolbar's strip.
    if (zoom > 0) {
        const vl::FlowSize size = state.layout().size;
        state.setView(zoom, {width / 2.0 - zoom * size.width / 2,
                             (height - vl::FlowCanvasState::toolbarHeight) / 2.0 - zoom * size.height / 2});
    }
    if (!hover.empty()) {
        const std::size_t dot = hover.rfind('.');
        const vl::FlowLayout::NodeBox* box = state.layout().node(hover.substr(0, dot));
        const std::string port = hover.substr(dot + 1);
        const vl::FlowLayout::PortAnchor* anchor = box == nullptr ? nullptr : box->input(port);
        if (anchor == nullptr && box != nullptr) anchor = box->output(port);
        if (anchor == nullptr) {
            std::fprintf(stderr, "ui-probe: the canvas has no port %s\n", hover.c_str());
            return 1;
        }
        state.hover(anchor->position);
    }
    const QImage picture = vl::harness::render(canvas, scale);
    const QString path = QString::fromStdString(out);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
        return 1;
    }
    // Numbers with points whatever the process locale.
    const auto number = [](double value, int decimals) { return QString::number(value, 'f', decimals).toStdString(); };
    std::printf("scale %s offset %s %s\n", number(fittedScale, 3).c_str(), number(fittedOffset.width, 1).c_str(),
                number(fittedOffset.height, 1).c_str());
    std::printf("%zu modules, %zu wires, %d × %d points at scale %s%s\n", state.layout().nodes.size(),
                state.layout().links.size(), width, height, QString::number(scale).toStdString().c_str(),
                types ? ", wire types shown" : "");
    if (const auto tip = state.portTip(width)) std::printf("tip: %s\n", tip->tip.line.c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&canvas)));
    return 0;
}

} // namespace uiprobe
