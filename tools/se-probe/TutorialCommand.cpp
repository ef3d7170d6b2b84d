// se-probe tutorial: the built-in tutorials headless, over the factory sounds on a null output and a
// manual clock.
//   tutorial list                       "ID<TAB>TITLE<TAB>STEPS", the steps shown on this desktop
//   tutorial run ID [--show-me | --play N]
//                                       the runner shows each step ("step N/M: TEXT"), presses Show me or
//                                       plays N notes, and checks every 0.25 s; then "done", or
//                                       "stuck at step N" when a step does not end within a minute.
//                                       Progress is kept in the run's home settings.
//   tutorial goal ID STEP --set NODE.PARAM=VALUE [--set …]
//                                       "met" or "not met": the step's goal after the set-ups up to it
//                                       and the settings given
//   tutorial listen ID [--step N] [--stop-at S]
//                                       the phrase of the step (1 unless told) as it is sent:
//                                       "SECONDS on PITCH VELOCITY" and "SECONDS off PITCH", stopped
//                                       after S seconds when told
// Steps are numbered from 1, as the tutorial's list numbers them (passed-over steps included).
#include "Commands.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialProgress.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/StoredSettings.h"

#include <QCoreApplication>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace probe {

namespace {

using namespace std::chrono_literals;
using vl::BuiltInTutorialRunner;
using Phase = BuiltInTutorialRunner::Phase;

// Parses the whole text as one number, so "12x", " 12" and the empty text all fail, as does a
// value out of range for Number.
template <class Number>
bool number(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// The tutorial with that id, or null after printing the reason to standard error.
const vl::Tutorial* tutorialNamed(std::string_view id) {
    const vl::Tutorial* tutorial = vl::Tutorial::find(id);
    if (tutorial == nullptr) std::fprintf(stderr, "se-probe: no tutorial has the id %.*s\n", int(id.size()), id.data());
    return tutorial;
}

// The application's objects of a run: the Qt application, an audio host on the null output and the
// editing model over the default sound, on a manual clock.
struct Run {
    // argc and the argv array are members because QCoreApplication keeps referring to them for its
    // lifetime; they are declared before the application so they exist when it is built.
    int argc = 1;
    char name[9] = "se-probe";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    vl::ManualClock clock;
    // Declared after clock, so the clock exists before the scope is made from it; members are
    // destroyed in reverse order, so the model goes before the host it refers to.
    vl::Clock::Scope useClock{clock};
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;
    // Set by the model's playSong callback and read by the tutorial context, so a step whose goal
    // is playing a song can be met without real playback.
    bool songPlaying = false;

    Run() {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        model = std::make_unique<vl::SynthModel>(*host, vl::Patch::defaultPatch(), nullptr, clock);
        // Song playback is replaced by recording that a song was asked for.
        model->playSong = [this](const vl::Song&) { songPlaying = true; };
    }
    // The callback the runner uses to carry out a step's manual links on the model.
    std::function<void(const vl::ManualLink&)> perform() {
        return [this](const vl::ManualLink& link) { model->performManualLink(link); };
    }
    // A context where only the rack, flow and library screens count as available, with the host's
    // played-note count and the song flag read at each call.
    vl::TutorialContext context() {
        return {[](vl::ManualLink::Screen screen) {
                    return screen == vl::ManualLink::Screen::rack || screen == vl::ManualLink::Screen::flow ||
                           screen == vl::ManualLink::Screen::library;
                },
                [this] { return host->notesPlayed(); }, [this] { return songPlaying; }};
    }
};

// Counts the steps that are shown, leaving out those whose side-by-side kind is skip.
int list() {
    for (const vl::Tutorial& tutorial : vl::Tutorial::all()) {
        int shown = 0;
        for (const vl::Tutorial::Step& step : tutorial.steps)
            if (!step.sideBySide || step.sideBySide->kind != vl::Tutorial::SideBySide::Kind::skip) ++shown;
        std::printf("%s\t%s\t%d\n", tutorial.id.c_str(), tutorial.title.c_str(), shown);
    }
    return 0;
}

int run(Args args) {
    if (args.empty()) return 2;
    bool showMe = false;
    int play = 0;
    // Options start after the id at args[0]; an unknown option or a --play without a number is a
    // usage error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--show-me") showMe = true;
        else if (args[i] == "--play" && i + 1 < args.size()) {
            if (!number(args[++i], play) || play < 1 || play > 100) return 2;
        } else return 2;
    }
    // Show me and playing notes cannot be asked for together.
    if (showMe && play > 0) return 2;
    const vl::Tutorial* tutorial = tutorialNamed(args[0]);
    if (tutorial == nullptr) return 1;
    Run probe;
    vl::StoredSettings settings;
    // Progress lives in the stored settings, so a run can resume where an earlier run stopped.
    std::unique_ptr<vl::TutorialProgress> progress = vl::TutorialProgress::forApplication(settings);
    BuiltInTutorialRunner runner(*tutorial, Phase::step, *probe.model, probe.perform(), progress.get(),
                                 [] { return true; }, probe.clock);
    runner.open();
    if (runner.phase() == Phase::resume) {
        std::printf("carrying on at step %d\n", runner.index() + 1);
        runner.resume();
    }
    // Starts at -1 so that the first step, index 0, is always printed.
    int shown = -1;
    int stuck = 0;
    while (runner.phase() == Phase::step) {
        if (runner.index() != shown) {
            shown = runner.index();
            stuck = 0;
            std::printf("step %d/%zu: %s\n", shown + 1, tutorial->steps.size(), runner.currentStep().text.c_str());
            // Time moves and the goal is checked once before Show me or the notes, so a step
            // already met ends without help.
            probe.clock.advance(250ms);
            runner.check(probe.context());
            if (showMe) runner.showMe();
            for (int note = 0; note < play; ++note) {
                // Pitches rise from 60 and wrap every 12 notes: --play 14 plays 60 to 71, then 60
                // and 61, each held 200 ms.
                const std::uint8_t pitch = std::uint8_t(60 + note % 12);
                probe.host->noteOn(pitch, 0.8f);
                probe.clock.advance(200ms);
                probe.host->noteOff(pitch);
            }
            // When the step ended during those actions, the loop goes round at once to print the
            // next step without a further check.
            if (runner.phase() != Phase::step || runner.index() != shown) continue;
        }
        probe.clock.advance(250ms);
        runner.check(probe.context());
        // 240 checks of 250 ms each make up the minute a step may take.
        if (++stuck > 240) {
            std::printf("stuck at step %d\n", shown + 1);
            return 1;
        }
    }
    std::puts("done");
    return 0;
}

// args[0] is the tutorial id and args[1] the step; every --set is parsed before the tutorial is
// looked up, so bad syntax returns 2 even for an unknown id.
int goal(Args args) {
    if (args.size() < 2) return 2;
    int step = 0;
    if (!number(args[1], step) || step < 1) return 2;
    std::vector<std::tuple<std::string, std::string, float>> sets;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] != "--set" || i + 1 >= args.size()) return 2;
        const std::string_view set = args[++i];
        const std::size_t dot = set.find('.'), equals = set.find('=');
        float value = 0;
        // The first dot must come before the first equals sign: "osc.level=0.5" gives node "osc",
        // param "level", value 0.5, while "osc=0.5" or "a=b.c" is refused.
        if (dot == std::string_view::npos || equals == std::string_view::npos || equals < dot ||
            !number(set.substr(equals + 1), value))
            return 2;
        sets.emplace_back(std::string(set.substr(0, dot)), std::string(set.substr(dot + 1, equals - dot - 1)), value);
    }
    const vl::Tutorial* tutorial = tutorialNamed(args[0]);
    if (tutorial == nullptr) return 1;
    if (step > int(tutorial->steps.size())) {
        std::fprintf(stderr, "se-probe: %s has %zu steps\n", tutorial->id.c_str(), tutorial->steps.size());
        return 1;
    }
    Run probe;
    // Runs the set-up links of every step up to and including the one asked for, in order.
    for (int i = 0; i < step; ++i)
        for (const vl::ManualLink& link : tutorial->steps[std::size_t(i)].setup) probe.model->performManualLink(link);
    // The settings go onto a copy of the patch, so the goal is judged on the copy while the model
    // keeps its own patch.
    vl::Patch patch = probe.model->patch();
    for (const auto& [node, param, value] : sets)
        if (!patch.setParam(node, param, value)) {
            std::fprintf(stderr, "se-probe: the sound has no module %s\n", node.c_str());
            return 1;
        }
    vl::Tutorial::Step shown = tutorial->steps[std::size_t(step - 1)];
    // A step with an instead side-by-side is judged by that goal in place of its own.
    if (shown.sideBySide && shown.sideBySide->kind == vl::Tutorial::SideBySide::Kind::instead)
        shown.goal = shown.sideBySide->goal;
    // The played-note count comes from the host, so only notes sent during the set-ups count
    // toward the goal.
    std::puts(shown.goal.isMet(patch, probe.context(), probe.host->notesPlayed()) ? "met" : "not met");
    return 0;
}

int listen(Args args) {
    if (args.empty()) return 2;
    int step = 1;
    double stopAt = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--step" && i + 1 < args.size()) {
            if (!number(args[++i], step) || step < 1) return 2;
        } else if (args[i] == "--stop-at" && i + 1 < args.size()) {
            // A stop time outside 0 to 60 seconds is a usage error; -1 means no stop time was
            // given.
            if (!number(args[++i], stopAt) || stopAt < 0 || stopAt > 60) return 2;
        } else return 2;
    }
    const vl::Tutorial* tutorial = tutorialNamed(args[0]);
    if (tutorial == nullptr) return 1;
    if (step > int(tutorial->steps.size())) {
        std::fprintf(stderr, "se-probe: %s has %zu steps\n", tutorial->id.c_str(), tutorial->steps.size());
        return 1;
    }
    Run probe;
    // No progress is kept, and the gate callback answers false.
    BuiltInTutorialRunner runner(*tutorial, Phase::step, *probe.model, probe.perform(), nullptr, [] { return false; },
                                 probe.clock);
    runner.open();
    while (runner.phase() == Phase::step && runner.index() < step - 1) runner.next();
    const vl::Clock::Instant start = probe.clock.now();
    // Times are seconds on the manual clock since listening began; a note with velocity 0 is
    // printed as an off.
    runner.onNote = [&](std::uint8_t pitch, float velocity) {
        const double at = std::chrono::duration<double>(probe.clock.now() - start).count();
        if (velocity > 0) std::printf("%.2f on %d %.2f\n", at, pitch, velocity);
        else std::printf("%.2f off %d\n", at, pitch);
    };
    runner.toggleListening();
    if (stopAt >= 0) {
        // Advancing the manual clock is what moves the phrase on, so only the notes due within
        // stopAt seconds come out before listening is turned off.
        probe.clock.advance(std::chrono::duration_cast<vl::Clock::Duration>(std::chrono::duration<double>(stopAt)));
        if (runner.isListening()) runner.toggleListening();
    }
    // Thirty more seconds of manual time let an unstopped phrase play to its end before the run is
    // torn down.
    probe.clock.advance(30s);
    return 0;
}

} // namespace

// Each subcommand gets the arguments after its own name; an unknown subcommand, or list with extra
// arguments, returns 2.
int tutorialCommand(Args args) {
    if (args.empty()) return 2;
    const Args rest = args.subspan(1);
    if (args[0] == "list") return rest.empty() ? list() : 2;
    if (args[0] == "run") return run(rest);
    if (args[0] == "goal") return goal(rest);
    if (args[0] == "listen") return listen(rest);
    return 2;
}

} // namespace probe
