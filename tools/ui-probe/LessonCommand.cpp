// ui-probe lesson FILE [--at T,…] [--press OP@T,…] [--learner STEP] [--size WxH] -o OUT.png [--a11y]
// [--trace]: the main window offscreen over a session of its own in a temporary home (library,
// settings and keys there, the null output), the lesson of FILE started from Help › Lessons as the
// user starts it, its folder the lesson folder. The session runs on a manual clock advanced in frames
// of 1/60 s; the narration is timed silently at reading pace. Times are seconds since the lesson
// started.
//   --at T,…        a picture of the window at each T: OUT-T.png (T as given); with --a11y a line
//                   "at T" and what assistive technology sees of the window then. Without --at, one
//                   picture OUT.png when the lesson is over (or after an hour).
//   --press OP@T,…  clicks a button of the lesson card at T: back, pause (pause or play), next,
//                   continue, close (the card's close) or done (the finished lesson's Close); a
//                   line "press OP" at its time, or "press OP: not shown".
//   --learner STEP  the learner's turn of step STEP (from 1) waits for the learner; at every other
//                   turn the learner presses Continue 0.5 s in.
//   --size WxH      the window's size (1440x900).
//   --trace         every event of the runner on a line led by its time (two decimals): the
//                   pointer's moves ("glide ANCHOR X Y", "press X Y", "release X Y", "chip TEXT"),
//                   "apply VERB", "phase NAME" and the rest; at each T "pointer X Y" (window points;
//                   "pointer none" before it is first drawn); then "undo: A | B | …", the sound's
//                   undo steps, oldest first.
// A lesson that does not read: its path and message on standard error and exit status 1.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/commands/MenuCommands.h"
#include "app/lessons/BuiltInLessonCatalogue.h"
#include "app/lessons/LiveLessonPerformer.h"
#include "app/lessons/BuiltInLessonRunner.h"
#include "app/lessons/Lesson.h"
#include "app/lessons/LessonCard.h"
#include "app/lessons/LessonReadError.h"
#include "app/model/SynthModel.h"
#include "app/shell/AppSession.h"
#include "app/shell/LessonPointer.h"
#include "app/shell/MainWindow.h"
#include "app/ui/Accessibility.h"
#include "app/ui/FrameTicker.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/secrets/SecretStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace uiprobe {

namespace {

struct Moment {
    double seconds = 0;
    std::string text; // as given
};

struct Press {
    double seconds = 0;
    std::string op;
    bool done = false;
};

// "1.5,3" as moments, in the order given; false when a time does not read or is negative.
bool parseMoments(std::string_view text, std::vector<Moment>& out) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(',', begin);
        if (end == std::string_view::npos) end = text.size();
        Moment moment{0, std::string(text.substr(begin, end - begin))};
        if (!parseNumber(moment.text, moment.seconds) || !(moment.seconds >= 0 && moment.seconds <= 3600)) return false;
        out.push_back(std::move(moment));
        begin = end + 1;
    }
    return true;
}

// "pause@1,next@4" as presses; false for an unknown op or a time that does not read.
bool parsePresses(std::string_view text, std::vector<Press>& out) {
    static const std::vector<std::string_view> ops = {"back", "pause", "next", "continue", "close", "done"};
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(',', begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(begin, end - begin);
        const std::size_t at = item.find('@');
        if (at == std::string_view::npos) return false;
        Press press;
        press.op = std::string(item.substr(0, at));
        if (std::find(ops.begin(), ops.end(), press.op) == ops.end()) return false;
        if (!parseNumber(item.substr(at + 1), press.seconds) || !(press.seconds >= 0 && press.seconds <= 3600)) return false;
        out.push_back(std::move(press));
        begin = end + 1;
    }
    return true;
}

// OUT.png with "-T" before its extension.
std::string pictureName(const std::string& out, const std::string& moment) {
    const std::size_t slash = out.rfind('/');
    const std::size_t dot = out.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + "-" + moment;
    return out.substr(0, dot) + "-" + moment + out.substr(dot);
}

const char* buttonOf(const std::string& op) {
    if (op == "back") return "lessonBack";
    if (op == "pause") return "lessonPause";
    if (op == "next") return "lessonNext";
    if (op == "continue") return "lessonContinue";
    if (op == "close") return "lessonClose";
    return "lessonCloseDone";
}

void settleFrames() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

int lessonCommand(Args args) {
    std::string file, out;
    std::vector<Moment> moments;
    std::vector<Press> presses;
    int learner = 0, width = 1440, height = 900;
    bool accessibility = false, trace = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--at" && i + 1 < args.size()) {
            if (!parseMoments(args[++i], moments)) return 2;
        } else if (args[i] == "--press" && i + 1 < args.size()) {
            if (!parsePresses(args[++i], presses)) return 2;
        } else if (args[i] == "--learner" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], learner) || learner < 1) return 2;
        } else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 960, 4000)) return 2;
        } else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--trace") trace = true;
        else if (file.empty() && !args[i].starts_with("-")) file = std::string(args[i]);
        else return 2;
    }
    if (file.empty() || out.empty()) return 2;

    std::ifstream stream(file, std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    if (!stream) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", file.c_str());
        return 1;
    }
    std::string id;
    try {
        id = vl::Lesson::read(bytes.str()).id;
    } catch (const vl::LessonReadError& error) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();

    // A home of the run's own: nothing of the user's library, settings or keys is read or written.
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(variable, home.path().toUtf8().constData(), 1);
    vl::installAccessibility();
    vl::installLessonViews();
    vl::ManualClock clock;
    vl::FrameTicker ticker(clock);
    vl::Clock::Instant start{};
    bool started = false;
    const auto now = [&] { return started ? std::chrono::duration<double>(clock.now() - start).count() : 0.0; };

    vl::MemorySettings settings{vl::LaunchArguments(QStringList{QStringLiteral("ui-probe")})};
    QSettings audioSettings(home.filePath(QStringLiteral("audio.ini")), QSettings::IniFormat);
    vl::AppSession::Options options;
    options.settings = &settings;
    options.libraryDirectory = std::filesystem::path(home.filePath(QStringLiteral("Patches")).toStdString());
    options.audio.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.audio.arguments = QStringList{};
    options.audio.settings = &audioSettings;
    options.clock = &clock;
    options.secrets = std::make_shared<vl::InMemorySecretStore>();
    options.builtInTutorials = true;
    vl::BuiltInLessonCatalogue::Options lessons;
    lessons.folder = folder;
    lessons.clock = &clock;
    lessons.silent = true;
    lessons.performer = [] { return std::make_unique<vl::LiveLessonPerformer>(); };
    lessons.made = [&](vl::BuiltInLessonRunner& runner) {
        start = clock.now();
        started = true;
        if (trace)
            runner.onEvent = [&](const std::string& event) { std::printf("%.2f %s\n", now(), event.c_str()); };
    };
    auto catalogue = std::make_shared<vl::BuiltInLessonCatalogue>(std::move(lessons));
    const std::vector<vl::LessonEntry> entries = catalogue->lessons();
    if (std::none_of(entries.begin(), entries.end(), [&](const vl::LessonEntry& entry) { return entry.id == id; })) {
        std::fprintf(stderr, "ui-probe: the lesson folder %s does not list %s\n", folder.c_str(), id.c_str());
        return 1;
    }
    options.builtInLessons = catalogue;
    std::unique_ptr<vl::AppSession> session = vl::AppSession::make(std::move(options));
    auto window = std::make_unique<vl::MainWindow>(*session, nullptr, ticker);
    if (!vl::harness::show(*window, QSize(width, height))) {
        std::fprintf(stderr, "ui-probe: the window did not come up\n");
        return 1;
    }
    settleFrames();

    // Help › Lessons › the lesson.
    window->menus().refreshCatalogue();
    for (QAction* action : window->menus().action(vl::Command::lessons)->menu()->actions())
        if (action->objectName() == QString::fromStdString("lesson." + id)) action->trigger();
    settleFrames();
    if (session->lesson() == nullptr) {
        std::fprintf(stderr, "ui-probe: %s did not start\n", id.c_str());
        return 1;
    }

    std::sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.seconds < b.seconds; });
    std::stable_sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.seconds < b.seconds; });
    double end = 3600;
    if (!moments.empty() || !presses.empty()) {
        end = 0;
        for (const Moment& moment : moments) end = std::max(end, moment.seconds);
        for (const Press& press : presses) end = std::max(end, press.seconds);
    }

    const auto runner = [&]() { return dynamic_cast<vl::BuiltInLessonRunner*>(session->lesson()); };
    const auto takePicture = [&](const std::string& name, const std::string& moment) {
        if (!savePicture(vl::harness::render(*window), name)) return false;
        if (accessibility) {
            std::printf("at %s\n", moment.c_str());
            std::printf("%s", qPrintable(vl::accessibilityTree(window.get())));
        }
        return true;
    };
    std::size_t nextMoment = 0;
    std::optional<double> turnStarted; // lesson time at which the current turn began
    int turnStep = -1;
    const vl::Clock::Duration frame = std::chrono::duration_cast<vl::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));
    for (long index = 0;; ++index) {
        const double time = double(index) / 60;
        for (Press& press : presses) {
            if (press.done || press.seconds > time + 1e-9) continue;
            press.done = true;
            QAbstractButton* button = window->lessonCard() != nullptr
                                          ? window->lessonCard()->findChild<QAbstractButton*>(buttonOf(press.op))
                                          : nullptr;
            if (button == nullptr || button->isHidden()) {
                std::printf("%.2f press %s: not shown\n", now(), press.op.c_str());
                continue;
            }
            std::printf("%.2f press %s\n", now(), press.op.c_str());
            button->click();
            settleFrames();
        }
        // The learner carries on 0.5 s into every turn but the one left to them.
        if (vl::BuiltInLessonRunner* lesson = runner(); lesson != nullptr && lesson->phase() == vl::LessonRunner::Phase::yourTurn) {
            if (!turnStarted || turnStep != lesson->index()) {
                turnStarted = time;
                turnStep = lesson->index();
            }
            if (lesson->index() + 1 != learner && time - *turnStarted >= 0.5 - 1e-9) {
                lesson->carryOn();
                settleFrames();
            }
        } else {
            turnStarted.reset();
        }
        while (nextMoment < moments.size() && moments[nextMoment].seconds <= time + 1e-9) {
            if (!takePicture(pictureName(out, moments[nextMoment].text), moments[nextMoment].text)) return 1;
            if (trace) {
                const vl::LessonRunner* lesson = session->lesson();
                const vl::LessonPointer* pointer = lesson != nullptr ? lesson->pointer() : nullptr;
                if (pointer != nullptr && pointer->position())
                    std::printf("%.2f pointer %.0f %.0f\n", now(), pointer->position()->x(), pointer->position()->y());
                else
                    std::printf("%.2f pointer none\n", now());
            }
            ++nextMoment;
        }
        const vl::LessonRunner* lesson = session->lesson();
        const bool over = lesson == nullptr || lesson->phase() == vl::LessonRunner::Phase::done ||
                          lesson->phase() == vl::LessonRunner::Phase::stopped;
        if (time >= end - 1e-9 || (moments.empty() && presses.empty() && over)) break;
        clock.advance(frame);
        settleFrames();
    }
    if (moments.empty() && !takePicture(out, "end")) return 1;
    if (vl::BuiltInLessonRunner* lesson = runner()) lesson->onEvent = nullptr; // closing the window stops it
    if (trace) {
        QStringList steps;
        for (const QString& name : session->model().undoManager().undoActionNames()) steps << name;
        std::printf("undo: %s\n", steps.isEmpty() ? "none" : qPrintable(steps.join(QStringLiteral(" | "))));
    }
    window.reset();
    session.reset();
    return 0;
}

} // namespace uiprobe
