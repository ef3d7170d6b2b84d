// A lesson acted out over the main window, offscreen, over a session on the null output:
// - BM_PointerFrame/x: one frame of the lesson pointer gliding over a 2560 × 1440 window with its
//   chip shown, from x (900: over the flow canvas; 100: over the sidebar's long list of sounds), from
//   the new position to the window repainted where the pointer and chip were and are;
//   "ratio" is its time over a full repaint of the same window (`fullRepaintMs`), measured in turn
//   in the same run (budget 0.2).
// - BM_FullRepaint: a full repaint of that window, for reference.
// - BM_LiveKnobTurnFrame: one frame of a lesson's knob turn on a 100-module sound in the main window
//   at 1440 × 900 (the manual clock moved by a 60th of a second: the value into the sound and the
//   engine, the autosave restarted, the knob and the pointer repainted), against
// - BM_RackKnobDragFrame: one mouse move of the user's own drag on the same knob (budget: the
//   lesson's frame at most 1.5 times the drag's; "ratio" on the turn, the drag measured in turn).
#include "../ViewBenchMain.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LiveLessonPerformer.h"
#include "app/model/SynthModel.h"
#include "app/rack/KnobView.h"
#include "app/rack/RackView.h"
#include "app/shell/AppSession.h"
#include "app/shell/InspectorColumn.h"
#include "app/shell/LessonPointer.h"
#include "app/shell/LessonPointerOverlay.h"
#include "app/shell/MainWindow.h"
#include "app/ui/FrameTicker.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/secrets/SecretStore.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

// The lesson's start sound with filters and oscillators up to `modules` modules.
vl::Patch soundOf(int modules) {
    vl::Patch sound = vl::Lesson::defaultLessonPatch();
    sound.id = "3e9b2a71-5c4d-4f60-8a1b-2c3d4e5f6a7b";
    std::int64_t order = 0;
    for (auto& node : sound.nodes) node.rack.order = order++;
    for (int i = int(sound.nodes.size()); i < modules; ++i) {
        vl::Patch::Node node;
        const bool filter = i % 2 == 0;
        node.id = (filter ? "filter" : "sine") + std::to_string(i);
        node.type = filter ? "filter.svf@1" : "osc.sine@1";
        node.rack.order = order++;
        sound.nodes.push_back(std::move(node));
    }
    return sound;
}

struct Window {
    vl::MemorySettings settings;
    QTemporaryDir folder;
    QSettings audioSettings{folder.filePath("audio.ini"), QSettings::IniFormat};
    vl::ManualClock clock;
    vl::FrameTicker ticker{clock};
    std::unique_ptr<vl::AppSession> session;
    std::unique_ptr<vl::MainWindow> window;

    explicit Window(QSize size) {
        vl::AppSession::Options options;
        options.settings = &settings;
        options.libraryDirectory = folder.filePath("Patches").toStdString();
        options.audio.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.audio.arguments = QStringList();
        options.audio.settings = &audioSettings;
        options.secrets = std::make_shared<vl::InMemorySecretStore>();
        options.clock = &clock;
        session = vl::AppSession::make(std::move(options));
        window = std::make_unique<vl::MainWindow>(*session, nullptr, ticker);
        vl::harness::show(*window, size);
        settle();
    }
    ~Window() {
        session->setLesson(nullptr);
        window.reset();
        session.reset();
    }
    void settle(int frames = 30) {
        for (int i = 0; i < frames; ++i) {
            clock.advance(20ms);
            QApplication::processEvents();
        }
    }
    double fullRepaintSeconds(int times) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i) window->repaint();
        return Seconds(std::chrono::steady_clock::now() - start).count() / times;
    }
};

void BM_FullRepaint(benchmark::State& state) {
    Window run({2560, 1440});
    for (auto _ : state) run.window->repaint();
    state.counters["width"] = run.window->width();
    state.counters["height"] = run.window->height();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_PointerFrame(benchmark::State& state) {
    Window run({2560, 1440});
    vl::LessonPointer pointer;
    run.window->lessonPointer()->setPointer(&pointer);
    pointer.setPosition(QPointF(900, 700));
    pointer.setChip(QStringLiteral("Add › Plugins › Effect plugin › Delay"));
    QApplication::processEvents();
    double pointerSeconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A glide's step: a few points a frame, back and forth.
        const double x = double(state.range(0)) + 6.0 * double(frames % 200 < 100 ? frames % 100 : 100 - frames % 100);
        pointer.setPosition(QPointF(x, 700 - x / 20));
        QApplication::processEvents();
        pointerSeconds += Seconds(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    const double full = run.fullRepaintSeconds(20);
    state.counters["fullRepaintMs"] = full * 1000;
    state.counters["ratio"] = pointerSeconds / double(frames) / full;
    state.counters["width"] = run.window->width();
}
BENCHMARK(BM_PointerFrame)->Arg(900)->Arg(100)->Unit(benchmark::kMicrosecond);

// A window on a 100-module sound with the inspector's rack scrolled to filter50's card.
struct KnobWindow : Window {
    static constexpr const char* node = "filter50";
    KnobWindow() : Window(vl::MainWindow::defaultWindowSize) {}
    vl::KnobView* knob() {
        if (!window->inspector()->isVisible()) vl::harness::click(*window->modulesButton(), {10, 10});
        settle();
        window->inspector()->rack()->scrollToRow({node, true, false});
        settle();
        return window->inspector()->rack()->knob(node, "cutoff");
    }
};

// One frame of the user's drag: returns its seconds.
double dragFrame(vl::KnobView& knob, QPointF centre, int i) {
    const auto start = std::chrono::steady_clock::now();
    const double dy = -30.0 - 3.0 * (i / 20 % 2 == 0 ? i % 20 : 20 - i % 20);
    const QPointF at = centre + QPointF(0, dy);
    QMouseEvent move(QEvent::MouseMove, at, knob.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&knob, &move);
    QApplication::processEvents();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

void BM_RackKnobDragFrame(benchmark::State& state) {
    KnobWindow run;
    run.session->model().open(soundOf(100));
    vl::KnobView* knob = run.knob();
    if (knob == nullptr) {
        state.SkipWithError("no cutoff knob on filter50's card");
        return;
    }
    const QPointF centre = knob->dialRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(knob, &press);
    int step = 0;
    for (auto _ : state) dragFrame(*knob, centre, step++);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(knob, &release);
}
BENCHMARK(BM_RackKnobDragFrame)->Unit(benchmark::kMicrosecond);

void BM_LiveKnobTurnFrame(benchmark::State& state) {
    KnobWindow run;
    vl::BuiltInLessonRunner::Setup setup{run.session->model()};
    setup.transport = &run.session->transport();
    setup.clock = &run.clock;
    setup.duck = [](float, double) {};
    setup.performer = std::make_unique<vl::LiveLessonPerformer>();
    // A turn long enough for any run, from the bottom of the knob to its top, after a second.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "word ";
    auto runner = std::make_shared<vl::BuiltInLessonRunner>(
        vl::Lesson::read(R"({"id": "bench", "title": "Bench", "summary": "A bench.", "patchName": "Bench",
            "riff": {"tempo": 120, "bars": [[60]]},
            "steps": [{"text": ")" + text + R"(", "actions": [{"pause": 1},
                {"set": "filter50.cutoff", "values": [30, 18000, 30, 18000], "over": 4000}]}]})"),
        std::move(setup));
    run.session->setLesson(runner);
    runner->start(soundOf(100));
    vl::KnobView* knob = run.knob(); // the knobs screen, as the lesson asks for it
    run.settle(100);                 // the approach and the press: the turn is under way
    if (knob == nullptr || run.session->model().editStart().empty()) {
        state.SkipWithError("the turn did not start");
        return;
    }
    double turnSeconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run.clock.advance(std::chrono::microseconds(16667));
        QApplication::processEvents();
        turnSeconds += Seconds(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    // The user's drag on the same knob, in turn, for the ratio.
    runner->stop();
    run.settle(5);
    const QPointF centre = knob->dialRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(knob, &press);
    double dragSeconds = 0;
    const int drags = 200;
    for (int i = 0; i < drags; ++i) dragSeconds += dragFrame(*knob, centre, i);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, knob->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(knob, &release);
    state.counters["dragUs"] = dragSeconds / drags * 1e6;
    state.counters["ratio"] = (turnSeconds / double(frames)) / (dragSeconds / drags);
}
BENCHMARK(BM_LiveKnobTurnFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // One offscreen screen that holds a 2560 × 1440 window.
    QTemporaryDir folder;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString path = folder.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "screen0", "x": 0, "y": 0, "width": 2560, "height": 1600,
                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
        }
    }
    return vl::bench::runViewBenchmarks(argc, argv, "lesson_pointer_bench");
}
