// The application's window, offscreen, over a session on the null output:
// - BM_Startup: AppSession::make over a library of 200 sounds, to the main window shown and painted
//   for the first time (the audio started by the window); the session and the window are let go
//   outside the timing.
// - BM_WindowFrame: one full repaint of the main window at 1440 × 900 (every column, the canvas, the
//   rack and the keyboard strip).
#include "../ViewBenchMain.h"
#include "app/library/FactoryPatches.h"
#include "app/library/PatchStore.h"
#include "app/shell/AppSession.h"
#include "app/shell/MainWindow.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/secrets/SecretStore.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// A library folder holding `count` sounds, made once.
const QTemporaryDir& libraryOf200() {
    static QTemporaryDir folder;
    static const bool filled = [] {
        vl::MemorySettings settings;
        vl::PatchStore store(folder.path().toStdString(), settings, std::chrono::milliseconds(0));
        const auto& starters = vl::starterPatches();
        for (int i = 0; i < 200; ++i) {
            vl::Patch sound = starters[std::size_t(i) % starters.size()];
            sound.id.clear();
            sound.name = "Sound " + std::to_string(i + 1);
            store.add(sound);
        }
        store.flush();
        return true;
    }();
    (void)filled;
    return folder;
}

struct Session {
    vl::MemorySettings settings;
    QTemporaryDir audioFolder;
    QSettings audioSettings{audioFolder.filePath("audio.ini"), QSettings::IniFormat};
    std::unique_ptr<vl::AppSession> session;
    std::unique_ptr<vl::MainWindow> window;

    void make() {
        vl::AppSession::Options options;
        options.settings = &settings;
        options.libraryDirectory = libraryOf200().path().toStdString();
        options.audio.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.audio.arguments = QStringList();
        options.audio.settings = &audioSettings;
        // The assistant's key store in memory: the benchmark never asks the user's keyring.
        options.secrets = std::make_shared<vl::InMemorySecretStore>();
        session = vl::AppSession::make(std::move(options));
    }
    void open() {
        window = std::make_unique<vl::MainWindow>(*session);
        vl::harness::show(*window, vl::MainWindow::defaultWindowSize);
    }
    void close() {
        window.reset();
        session.reset();
    }
};

void BM_Startup(benchmark::State& state) {
    libraryOf200();
    for (auto _ : state) {
        Session run;
        run.make();
        run.open();
        state.PauseTiming();
        if (run.session->library().patches().size() != 200) state.SkipWithError("the library is not 200 sounds");
        run.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WindowFrame(benchmark::State& state) {
    Session run;
    run.make();
    run.open();
    for (auto _ : state) run.window->repaint();
    state.counters["width"] = run.window->width();
    state.counters["height"] = run.window->height();
    run.close();
}
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return vl::bench::runViewBenchmarks(argc, argv, "shell_bench"); }
