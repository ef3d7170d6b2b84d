// ui-probe visuals [FILE] -o OUT.png [--size WxH] [--scale N] [--knobs] [--drag INDEX DY] [--a11y]: the
// visuals window over a sound (the default sound without a file; an audio host on the null output, no
// library), with the knobs shown and a drag of a knob by DY points (up is negative) acted out with
// real mouse events. Prints the title, each knob with its value text, and the undo steps the drag left.
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/KnobView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "app/visualswindow/VisualsView.h"
#include "app/visualswindow/VisualsWindow.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace uiprobe {
int visualsCommand(Args args) {
    std::string file, out;
    int width = 720, height = 480;
    double scale = 1;
    bool accessibility = false, knobs = false, report = false;
    std::vector<std::uint8_t> notes;
    double seconds = 0;
    std::optional<std::pair<int, double>> drag;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            out = std::string(args[++i]);
        else if (args[i] == "--a11y")
            accessibility = true;
        else if (args[i] == "--knobs")
            knobs = true;
        else if (args[i] == "--report")
            report = true;
        else if (args[i] == "--seconds" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], seconds) || !(seconds >= 0 && seconds <= 600)) return 2;
        } else if (args[i] == "--play" && i + 1 < args.size()) {
            const std::string_view list = args[++i];
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                int note = 0;
                if (!parseNumber(list.substr(start, comma - start), note) || note < 0 || note > 127) return 2;
                notes.push_back(std::uint8_t(note));
                start = comma + 1;
            }
        } else if (args[i] == "--drag" && i + 2 < args.size()) {
            int index = 0;
            double dy = 0;
            if (!parseNumber(args[i + 1], index) || !parseNumber(args[i + 2], dy) || index < 0 ||
                std::abs(dy) > 2000)
                return 2;
            drag = {index, dy};
            knobs = true;
            i += 2;
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 200, 4000)) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (out.empty() && !report) return 2;

    vl::installAccessibility();
    std::optional<vl::Patch> sound = vl::Patch::defaultPatch();
    if (!file.empty()) sound = readSound(file);
    if (!sound) return 1;
    const std::unique_ptr<ProbeModel> probe =
        ProbeModel::open(std::move(*sound), file.empty() ? "default sound" : file);
    if (!probe) return 1;
    vl::SynthModel& model = *probe->model;
    vl::VisualsWindow window(model);
    if (!vl::harness::show(window, {width, height})) {
        std::fprintf(stderr, "ui-probe: the visuals window did not come up\n");
        return 1;
    }
    if (report) {
        vl::VisualsView* view = window.view();
        if (!view) {
            std::fprintf(stderr, "ui-probe: no OpenGL here; run under xvfb-run with QT_QPA_PLATFORM=xcb\n");
            return 1;
        }
        model.audio().start();
        for (const std::uint8_t note : notes) model.audio().noteOn(note, 0.9f);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < qint64(seconds * 1000))
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        // A program still compiling (a slow or busy machine) is waited for, then drawn for a few
        // frames, so that what is told is what the sound draws rather than the pulse shown meanwhile.
        if (vl::VisualsView::isCompiling()) {
            while (vl::VisualsView::isCompiling() && timer.elapsed() < qint64(seconds * 1000) + 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            const qint64 compiled = timer.elapsed();
            while (timer.elapsed() < compiled + 250) QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::printf("drawing: %s\nfps %d\n", view->drawingText().c_str(), view->framesPerSecond());
        if (!out.empty() && !savePicture(window.grab().toImage(), out)) return 1;
        for (const std::uint8_t note : notes) model.audio().noteOff(note);
        return 0;
    }
    if (knobs) window.knobsToggle().click();
    if (drag) {
        if (std::size_t(drag->first) >= window.knobs().size()) {
            std::fprintf(stderr, "ui-probe: the visual has no knob %d\n", drag->first);
            return 1;
        }
        vl::KnobView& knob = *window.knobs()[std::size_t(drag->first)];
        const QPointF from = knob.dialRect().center();
        vl::harness::drag(knob, from, from + QPointF(0, drag->second), 8);
    }
    std::printf("title: %s\n", qPrintable(window.visualMenuButton().text()));
    for (const vl::KnobView* knob : window.knobs())
        std::printf("knob %s: %s\n", knob->look().title.c_str(), knob->look().valueLine().c_str());
    if (drag) {
        const vl::UndoManager& undo = model.undoManager();
        std::printf("undo steps: %d%s%s\n", undo.undoCount(), undo.canUndo() ? ", last " : "",
                    undo.canUndo() ? qPrintable(undo.undoActionName()) : "");
    }

    return finishWindow(window, width, height, scale, out, accessibility);
}

} // namespace uiprobe
