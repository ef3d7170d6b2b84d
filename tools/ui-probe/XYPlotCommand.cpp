// ui-probe xyplot FILE.vlpatch|ID [--node N] --note P --seconds S [--size WxH] -o OUT.png [--a11y]: an XY
// Plot module's card view over the editing model (a real engine on the null output), on an X display
// (QT_QPA_PLATFORM=xcb under xvfb-run, for OpenGL). Note P is held for S seconds while the view draws
// on its own timer; then it prints the frames drawn and those that had points, and saves the picture;
// --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/audio/AudioHost.h"
#include "app/library/FactoryPatches.h"
#include "app/model/SynthModel.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "app/xyplot/XYPlotView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <string>

namespace uiprobe {

int xyPlotCommand(Args args) {
    std::string file, out, node;
    int note = -1, width = 300, height = 300;
    double seconds = 1;
    bool accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "-o" && hasValue)
            out = std::string(args[++i]);
        else if (args[i] == "--node" && hasValue)
            node = std::string(args[++i]);
        else if (args[i] == "--note" && hasValue) {
            if (!parseNumber(args[++i], note) || note < 0 || note > 127) return 2;
        } else if (args[i] == "--seconds" && hasValue) {
            if (!parseNumber(args[++i], seconds) || !(seconds > 0 && seconds <= 60)) return 2;
        } else if (args[i] == "--size" && hasValue) {
            if (!parseSize(args[++i], width, height, 80, 2000)) return 2;
        } else if (args[i] == "--a11y") {
            accessibility = true;
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty() || out.empty() || note < 0) return 2;
    // A file, or a built-in sound by id or name.
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    if (node.empty()) {
        for (const vl::Patch::Node& each : sound->nodes)
            if (each.type == "xyplot@1") {
                node = each.id.str();
                break;
            }
        if (node.empty()) {
            std::fprintf(stderr, "ui-probe: no XY plot in %s\n", file.c_str());
            return 1;
        }
    }
    if (!vl::XYPlotView::openGLAvailable()) {
        std::fprintf(stderr, "ui-probe: no OpenGL here; run under xvfb-run with QT_QPA_PLATFORM=xcb\n");
        return 1;
    }

    vl::installAccessibility();
    const std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(*sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    QWidget card;
    card.setObjectName("card.xyplot");
    auto* view = new vl::XYPlotView(model, node, &card);
    view->setGeometry(0, 0, width, height);
    if (!vl::harness::show(card, {width, height})) {
        std::fprintf(stderr, "ui-probe: the XY plot's window did not come up\n");
        return 1;
    }
    model.audio().start();
    model.audio().noteOn(std::uint8_t(note), 0.9f);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds * 1000)) QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("node %s\nframes %lld\nframes with points %lld\n", node.c_str(), view->framesDrawn(),
                view->pointsDrawn());
    if (!savePicture(card.grab().toImage(), out)) return 1;
    model.audio().noteOff(std::uint8_t(note));
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&card)));
    return 0;
}

} // namespace uiprobe
