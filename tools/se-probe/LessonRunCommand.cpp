// se-probe lesson run FILE [--instant] [--steps N] [--turn S] [--press OP@T,…]: a lesson played headless by the application's
// lesson runner over an editing model, the transport and an audio host on the null output, on a
// manual clock advanced 10 ms at a time. The lesson's folder is its lesson folder (its narration
// clips). At each of the learner's turns the learner presses Continue 0.5 s later. One line per event
// of the runner, led by the lesson time in seconds (two decimals): "step N: CARD TEXT" (from 1),
// "cue VERB", "apply VERB", "spoken", "duck DB SECONDS", "turn", "carry on", "phase NAME". Then the
// end state: "sound: NAME", "undo: N steps, last NAME", and with a song "song: NAME" and
// "track I: NAME volume V seed S notes N" a track (from 0).
//   --instant    every wait only yields, bar waits are skipped and no notes play
//   --steps N    the lesson is stopped as soon as step N + 1 begins
//   --turn S     the learner presses Continue S seconds into each turn (0.5)
//   --press OP@T,…  presses pause, resume, back, next, continue or stop T seconds after the start
//                (each line "press OP" at its time)
//   --text       the end sound's patch text after the end state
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
#include "SynthEngine/patchtext/Vlpl.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

namespace {

using namespace std::chrono_literals;
using vl::BuiltInLessonRunner;
using Phase = vl::LessonRunner::Phase;

constexpr double longestLesson = 3600;

struct Press {
    std::string op;
    double at = 0;
};

// "OP@T,…" with known buttons and times of zero or more; none when any piece does not read.
std::optional<std::vector<Press>> readPresses(std::string_view text) {
    std::vector<Press> presses;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view piece = text.substr(start, comma - start);
        const std::size_t at = piece.find('@');
        if (at == std::string_view::npos) return std::nullopt;
        Press press{std::string(piece.substr(0, at)), 0};
        static const std::vector<std::string> buttons{"pause", "resume", "back", "next", "continue", "stop"};
        if (std::find(buttons.begin(), buttons.end(), press.op) == buttons.end()) return std::nullopt;
        if (!parseNumber(piece.substr(at + 1), press.at) || !(press.at >= 0)) return std::nullopt;
        presses.push_back(std::move(press));
        start = comma + 1;
    }
    std::stable_sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.at < b.at; });
    return presses;
}

void pressButton(BuiltInLessonRunner& runner, const std::string& op) {
    if (op == "pause") runner.pause();
    else if (op == "resume") runner.resume();
    else if (op == "back") runner.back();
    else if (op == "next") runner.next();
    else if (op == "continue") runner.carryOn();
    else if (op == "stop") runner.stop();
}

} // namespace

int lessonRunCommand(Args args) {
    if (args.empty()) return 2;
    const std::string path(args[0]);
    bool instant = false, text = false;
    std::optional<int> steps;
    double learnerPause = 0.5;
    std::vector<Press> presses;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--instant") {
            instant = true;
        } else if (args[i] == "--text") {
            text = true;
        } else if (args[i] == "--steps" && i + 1 < args.size()) {
            int count = 0;
            if (!parseNumber(args[++i], count) || count < 0) return 2;
            steps = count;
        } else if (args[i] == "--turn" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], learnerPause) || !(learnerPause >= 0)) return 2;
        } else if (args[i] == "--press" && i + 1 < args.size()) {
            auto read = readPresses(args[++i]);
            if (!read) return 2;
            presses = std::move(*read);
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
    std::size_t nextPress = 0;
    while (runner->phase() != Phase::done && runner->phase() != Phase::stopped) {
        if (nextPress < presses.size() && seconds() >= presses[nextPress].at - 1e-9) {
            const std::string& op = presses[nextPress++].op;
            std::printf("%.2f press %s\n", seconds(), op.c_str());
            pressButton(*runner, op);
            continue;
        }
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
    if (text) std::fputs(vl::Vlpl::text(model.patch()).c_str(), stdout);
    runner.reset();
    return 0;
}

} // namespace probe
