// se-probe lesson run FILE [--timing live|instant] [--steps N] [--learner STEP] [--turn S] [--press OP@T,…]
//                          [--record OUT.wav] [-o OUT.vlpatch]
//                          [--text]:
// a lesson played headless by the application's lesson runner, started as the lessons menu starts it:
// its sound stored in a temporary library and opened in an editing model, the transport with its
// song and clip player, an audio host on the null output; a lesson that leaves the song alone gets a
// track of its sound's name (the one of that name, else a placeholder's, else a new one). Everything runs on a manual clock advanced
// 10 ms at a time, and the null output renders those 10 ms of sound at each step, so that what is
// heard (the synthesizer, the lesson's own notes, the narration) keeps lesson time exactly. The
// lesson's folder is its lesson folder (its narration clips).
//
// One line per event of the runner, led by the lesson time in seconds (two decimals): "step N: CARD
// TEXT" (from 1), "cue VERB", "apply VERB", "spoken", "duck DB SECONDS", "turn", "carry on", "phase
// NAME"; "learner NAME" for the learner's step (the undo step it made, "no step", or "refused: " and
// the message) and "press OP" for a button. Then the end state: "sound: NAME", "undo: A | B | …" (every
// undo step, oldest first), with a song "song: NAME" and "track I: NAME volume V seed S notes N" a track
// (from 0), and "dropped: N", the failures the lesson's actions met and dropped.
//   --timing live|instant  live (the default): every wait takes its time; instant: every wait only
//                          yields, bar waits are skipped and no notes play (--instant says the same)
//   --steps N              the lesson is stopped as soon as step N + 1 begins
//   --learner STEP         at each of the learner's turns the learner makes STEP, one se-probe edit
//                          step in one argument ("set vca level 0.5")
//   --turn S               the learner presses Continue S seconds into each turn (0.5)
//   --press OP@T,…         presses pause, resume, back, next, continue or stop T seconds after the start
//   --record OUT.wav       what the lesson sounds like, as the output rendered it (two channels of
//                          32-bit floats at 48 kHz)
//   -o OUT.vlpatch         the sound as the lesson left it
//   --text                 the end sound's patch text after the end state
// A lesson that does not read: its path and message on standard error and exit status 1; bad options:
// status 2. A lesson still playing after an hour of lesson time is stopped.
#include "Commands.h"
#include "EditSteps.h"
#include "FileBytes.h"
#include "ProbeHost.h"
#include "SynthEngine/patch/PatchOperationError.h"
#include "app/clips/ClipPlayer.h"
#include "app/library/PatchStore.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/LessonNarration.h"
#include "app/model/SynthModel.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/UndoManager.h"

#include <QTemporaryDir>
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
constexpr auto lessonSlice = 10ms;
constexpr double lessonOutputRate = 48000;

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

// One se-probe edit step written as one argument: its name and exactly the words it takes.
struct LearnerStep {
    const EditStep* step = nullptr;
    std::vector<std::string> words;
};

std::optional<LearnerStep> readLearnerStep(std::string_view text) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (words.empty()) return std::nullopt;
    for (const EditStep& step : editSteps()) {
        if (step.name != words.front()) continue;
        const std::size_t given = words.size() - 1;
        bool fits = given == step.arguments;
        if (!fits && step.takesWord != nullptr && given > step.arguments) {
            fits = true;
            for (std::size_t i = 1 + step.arguments; i < words.size(); ++i) fits = fits && step.takesWord(words[i]);
        }
        if (!fits) return std::nullopt;
        words.erase(words.begin());
        return LearnerStep{&step, std::move(words)};
    }
    return std::nullopt;
}

// What the learner's step did: the undo step it registered, "no step", or the refusal.
std::string makeLearnerStep(vl::SynthModel& model, const LearnerStep& learner) {
    const std::vector<std::string_view> arguments(learner.words.begin(), learner.words.end());
    const int version = model.undoVersion();
    try {
        const std::optional<std::string> named = learner.step->run(model, arguments);
        if (named) return named->empty() ? "no step" : *named;
        if (model.undoVersion() != version) return model.undoManager().undoActionName().toStdString();
        return "no step";
    } catch (const std::exception& error) {
        return std::string("refused: ") + error.what();
    }
}

void pressButton(BuiltInLessonRunner& runner, const std::string& op) {
    if (op == "pause") runner.pause();
    else if (op == "resume") runner.resume();
    else if (op == "back") runner.back();
    else if (op == "next") runner.next();
    else if (op == "continue") runner.carryOn();
    else if (op == "stop") runner.stop();
}

struct LessonRunOptions {
    std::string path;
    bool instant = false;
    bool text = false;
    std::optional<int> steps;
    double learnerPause = 0.5;
    std::vector<Press> presses;
    std::optional<LearnerStep> learner;
    std::string record;
    std::string out;
};

std::optional<LessonRunOptions> readLessonRunOptions(Args args) {
    if (args.empty()) return std::nullopt;
    LessonRunOptions options;
    options.path = std::string(args[0]);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--instant") {
            options.instant = true;
        } else if (arg == "--text") {
            options.text = true;
        } else if (arg == "--timing" && hasValue) {
            const std::string_view timing = args[++i];
            if (timing != "live" && timing != "instant") return std::nullopt;
            options.instant = timing == "instant";
        } else if (arg == "--steps" && hasValue) {
            int count = 0;
            if (!parseNumber(args[++i], count) || count < 0) return std::nullopt;
            options.steps = count;
        } else if (arg == "--turn" && hasValue) {
            if (!parseNumber(args[++i], options.learnerPause) || !(options.learnerPause >= 0)) return std::nullopt;
        } else if (arg == "--press" && hasValue) {
            auto read = readPresses(args[++i]);
            if (!read) return std::nullopt;
            options.presses = std::move(*read);
        } else if (arg == "--learner" && hasValue) {
            options.learner = readLearnerStep(args[++i]);
            if (!options.learner) return std::nullopt;
        } else if (arg == "--record" && hasValue) {
            options.record = std::string(args[++i]);
        } else if (arg == "-o" && hasValue) {
            options.out = std::string(args[++i]);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int lessonRunCommand(Args args) {
    const std::optional<LessonRunOptions> options = readLessonRunOptions(args);
    if (!options) return 2;
    const std::string& path = options->path;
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

    // The null output renders each lessonSlice of lesson time as the clock passes it.
    auto made = std::make_unique<vl::NullAudioOutput>(lessonOutputRate);
    vl::NullAudioOutput& output = *made;
    output.setPacedByCaller(true);
    if (!options->record.empty()) {
        try {
            output.recordTo(options->record);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "se-probe: %s\n", error.what());
            return 1;
        }
    }
    vl::AudioHost::Options hostOptions;
    hostOptions.output = std::move(made);
    hostOptions.arguments = QStringList();
    auto host = std::make_unique<vl::AudioHost>(std::move(hostOptions));
    host->start();

    // A library of its own for the run, as the menu stores the lesson's sound in the user's.
    QTemporaryDir folder;
    vl::MemorySettings settings;
    auto library = std::make_unique<vl::PatchStore>(std::filesystem::path(folder.path().toStdString()), settings,
                                                    vl::PatchStore::standardAutosaveDelay, clock);
    vl::SynthModel model(*host, vl::Patch::defaultPatch(), library.get(), clock);
    std::shared_ptr<vl::ClipPlayer> player = vl::ClipPlayer::create(host->control(), false);
    vl::Transport transport(model, nullptr, player, clock);

    const std::optional<std::filesystem::path> lessonFolder = std::filesystem::absolute(path).parent_path();
    vl::AudioHost* audio = host.get();
    BuiltInLessonRunner::Setup setup{
        model,
        &transport,
        std::make_unique<vl::EngineLessonVoice>(*host, clock),
        options->instant ? BuiltInLessonRunner::Timing::instant : BuiltInLessonRunner::Timing::live,
        false,
        [lessonFolder](const vl::Lesson::Step&, const std::string& text) {
            return vl::narrationClipPath(text, lessonFolder);
        },
        [audio](float decibels, double seconds) { audio->duck(decibels, seconds); },
        {},
        [audio](vl::EngineMixer::Monitor mode) { audio->setListenAs(mode); },
        &clock,
        nullptr}; // no performer: live cues wait their lead time and apply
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
    try {
        sound = library->add(sound);
    } catch (const std::exception&) {
        // A sound the library cannot keep still starts the lesson, outside the library.
    }
    // As the menu does: a lesson that leaves the song alone plays on a track of its sound's name.
    if (!lesson->usesSong()) transport.song().openTrack(lesson->patchName, vl::SongModel::placeholderTrackNames());
    runner->start(sound);
    std::optional<double> turnAt;
    std::size_t nextPress = 0;
    const auto sliceFrames = std::uint64_t(lessonOutputRate * std::chrono::duration<double>(lessonSlice).count());
    while (runner->phase() != Phase::done && runner->phase() != Phase::stopped) {
        if (nextPress < options->presses.size() && seconds() >= options->presses[nextPress].at - 1e-9) {
            const std::string& op = options->presses[nextPress++].op;
            std::printf("%.2f press %s\n", seconds(), op.c_str());
            pressButton(*runner, op);
            continue;
        }
        if (options->steps && runner->index() >= *options->steps) {
            runner->stop();
            break;
        }
        if (seconds() >= longestLesson) {
            std::printf("%.2f still playing: stopped\n", seconds());
            runner->stop();
            break;
        }
        if (runner->phase() == Phase::yourTurn) {
            if (!turnAt) {
                turnAt = seconds();
                if (options->learner)
                    std::printf("%.2f learner %s\n", seconds(), makeLearnerStep(model, *options->learner).c_str());
            }
            if (seconds() >= *turnAt + options->learnerPause - 1e-9) {
                turnAt.reset();
                runner->carryOn();
                continue;
            }
        } else {
            turnAt.reset();
        }
        clock.advance(lessonSlice);
        host->control().queue().sync([&] { player->pump(); });
        output.renderFrames(sliceFrames);
    }

    std::printf("sound: %s\n", model.patch().name.c_str());
    std::string undo;
    for (const QString& name : model.undoManager().undoActionNames())
        undo += (undo.empty() ? " " : " | ") + name.toStdString();
    std::printf("undo:%s\n", undo.c_str());
    const vl::Song& song = transport.song().song();
    if (!song.tracks.empty()) {
        std::printf("song: %s\n", song.name.c_str());
        for (std::size_t i = 0; i < song.tracks.size(); ++i) {
            const vl::Song::Track& track = song.tracks[i];
            std::printf("track %zu: %s volume %.2f seed %u notes %zu\n", i, track.name.c_str(), track.volume,
                        unsigned(track.seed), track.clip.notes.size());
        }
    }
    std::printf("dropped: %d\n", runner->dropped());
    if (options->text) std::fputs(vl::Vlpl::text(model.patch()).c_str(), stdout);
    int status = 0;
    if (!options->out.empty()) {
        try {
            vl::writeAtomically(options->out, model.patch().encoded());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "se-probe: cannot write %s: %s\n", options->out.c_str(), error.what());
            status = 1;
        }
    }
    std::fflush(stdout);
    runner.reset();
    return status;
}

} // namespace probe
