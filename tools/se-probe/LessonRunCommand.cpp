// se-probe lesson run FILE [--instant] [--steps N]: a lesson played headless by the application's
// lesson runner over an editing model, the transport and an audio host on the null output, on a
// manual clock advanced 10 ms at a time. The lesson's folder is its lesson folder (its narration
// clips). At each of the learner's turns the learner presses Continue 0.5 s later. One line per event
// of the runner, led by the lesson time in seconds (two decimals): "step N: CARD TEXT" (from 1),
// "cue VERB", "apply VERB", "spoken", "duck DB SECONDS", "turn", "carry on", "phase NAME". Then the
// end state: "sound: NAME", "undo: N steps, last NAME", and with a song "song: NAME" and
// "track I: NAME volume V seed S notes N" a track (from 0).
//   --instant    every wait only yields, bar waits are skipped and no notes play
//   --steps N    the lesson is stopped as soon as step N + 1 begins
// A lesson that does not read: its path and message on standard error and exit status 1. A lesson
// still playing after an hour of lesson time is stopped.
#include "Commands.h"
#include "FileBytes.h"
#include "ProbeHost.h"
#include "app/clips/ClipPlayer.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LessonNarration.h"
#include "app/model/SynthModel.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UndoManager.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace probe {

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using Phase = vl::LessonRunner::Phase;

constexpr double learnerPause = 0.5;
constexpr double longestLesson = 3600;

} // namespace

int lessonRunCommand(Args args) {
    if (args.empty()) return 2;
    const std::string path(args[0]);
    bool instant = false;
    std::optional<int> steps;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--instant") {
            instant = true;
        } else if (args[i] == "--steps" && i + 1 < args.size()) {
            int count = 0;
            if (!parseNumber(args[++i], count) || count < 0) return 2;
            steps = count;
        } else {
            return 2;
        }
    }
    std::string bytes;
    if (!readFileBytes(path, vl::Lesson::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %s\n", path.c_str());
        return 1;
    }
    std::optional<vl::Lesson> lesson;
    try {
        lesson = vl::Lesson::read(bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.what());
        return 1;
    }

    ProbeApplication application;
    vl::ManualClock clock;
    vl::Clock::Scope useClock{clock};
    std::unique_ptr<vl::AudioHost> host = nullOutputHost();
    if (!host) return 1;
    vl::SynthModel model(*host, vl::Patch::defaultPatch(), nullptr, clock);
    std::shared_ptr<vl::ClipPlayer> player = vl::ClipPlayer::create(host->control(), false);
    vl::Transport transport(model, nullptr, player, clock);

    const std::optional<std::filesystem::path> folder = std::filesystem::absolute(path).parent_path();
    BuiltInLessonRunner::Setup setup{
        model,
        &transport,
        nullptr,
        instant ? BuiltInLessonRunner::Timing::instant : BuiltInLessonRunner::Timing::live,
        false,
        [folder](const vl::Lesson::Step&, const std::string& text) { return vl::narrationClipPath(text, folder); },
        {},
        {},
        {},
        &clock};
    auto runner = std::make_unique<BuiltInLessonRunner>(*lesson, std::move(setup));

    const vl::Clock::Instant start = clock.now();
    auto seconds = [&] { return std::chrono::duration<double>(clock.now() - start).count(); };
    runner->onEvent = [&](const std::string& event) {
        std::string line = event;
        if (event.rfind("step ", 0) == 0) {
            const int index = runner->index();
            if (index >= 0 && index < int(runner->steps().size()))
                line += ": " + vl::cardText(runner->steps()[std::size_t(index)].text);
        }
        std::printf("%.2f %s\n", seconds(), line.c_str());
    };

    vl::Patch sound = lesson->startPatch();
    sound.name = lesson->patchName;
    runner->start(sound);
    std::optional<double> turnAt;
    while (runner->phase() != Phase::done && runner->phase() != Phase::stopped) {
        if (steps && runner->index() >= *steps) {
            runner->stop();
            break;
        }
        if (seconds() >= longestLesson) {
            std::printf("%.2f still playing: stopped\n", seconds());
            runner->stop();
            break;
        }
        if (runner->phase() == Phase::yourTurn) {
            if (!turnAt) turnAt = seconds();
            if (seconds() >= *turnAt + learnerPause - 1e-9) {
                turnAt.reset();
                runner->carryOn();
                continue;
            }
        } else {
            turnAt.reset();
        }
        clock.advance(10ms);
    }

    std::printf("sound: %s\n", model.patch().name.c_str());
    const vl::UndoManager& undo = model.undoManager();
    std::printf("undo: %d step%s, last %s\n", undo.undoCount(), undo.undoCount() == 1 ? "" : "s",
                undo.canUndo() ? undo.undoActionName().toStdString().c_str() : "none");
    const vl::Song& song = transport.song().song();
    if (!song.tracks.empty()) {
        std::printf("song: %s\n", song.name.c_str());
        for (std::size_t i = 0; i < song.tracks.size(); ++i) {
            const vl::Song::Track& track = song.tracks[i];
            std::printf("track %zu: %s volume %.2f seed %u notes %zu\n", i, track.name.c_str(), track.volume,
                        unsigned(track.seed), track.clip.notes.size());
        }
    }
    runner.reset();
    return 0;
}

} // namespace probe
