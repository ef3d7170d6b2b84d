// Vellora. With a display it opens the main window over the one session: the last opened sound (or
// the starter), played from the computer keys and the piano strip; SIGTERM, Ctrl-C (SIGINT) or SIGHUP
// close it as the user would (saves written, audio stopped, status 0).
//
// `vellora --screenshot OUT.png [--a11y]` writes the window once it has painted, prints its
// accessibility tree (with --a11y) and its menus (entries that cannot be chosen marked "(disabled)"),
// and quits; without a display it draws offscreen. With `--window manual|community|visuals` it opens
// that window of the application and writes it (and its tree) instead. A screenshot run keeps what
// it would store in the user's settings (the window's size among them) for itself.
//
// `vellora --help` prints the options and quits.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY is set, and no Qt platform is named) it says
// so in one line and plays the default sound without a window: it starts the audio host on the
// default output (or on the null output, saying so), loads the default sound into part 0, plays a
// short phrase on it, reports what was heard and exits. A signal stops it early: every note is
// released and it exits with status 0.
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/lessons/BuiltInLessonCatalogue.h"
#include "app/lessons/LiveLessonPerformer.h"
#include "app/lessons/LessonCard.h"
#include "app/model/SynthModel.h"
#include "app/songmodel/Transport.h"
#include "app/controls/ControlLibrary.h"
#include "app/shell/AppSession.h"
#include "app/controls/OpenControlSets.h"
#include "app/shell/ControlsAlert.h"
#include "app/shell/LaunchHandoff.h"
#include "app/shell/MainWindow.h"
#include "app/shell/WindowRouter.h"
#include "app/ui/Accessibility.h"
#include "app/ui/ApplicationLook.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/StoredSettings.h"

#include "app/community/CommunityClient.h"
#include "app/community/CommunityStore.h"

#include <QApplication>
#include <QFile>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <unistd.h>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One note of the phrase: when it starts and how long it is held, from the start of the phrase.
struct PhraseNote {
    std::chrono::milliseconds at;
    std::chrono::milliseconds length;
    std::uint8_t note;
};

// Up the C major chord and down again, then the chord held.
constexpr std::array<PhraseNote, 10> phrase{{
    {0ms, 180ms, 60},
    {200ms, 180ms, 64},
    {400ms, 180ms, 67},
    {600ms, 380ms, 72},
    {1000ms, 180ms, 67},
    {1200ms, 180ms, 64},
    {1400ms, 380ms, 60},
    {1800ms, 700ms, 48},
    {1800ms, 700ms, 64},
    {1800ms, 700ms, 67},
}};
constexpr std::chrono::milliseconds ringOut{300};
constexpr float velocity = 0.8f;

// A number with a point and `places` decimals, whatever the process locale: Qt sets the locale from
// the environment, and "0,500" would not read as a number.
std::string decimal(double value, int places) {
    std::array<char, 64> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
    return std::string(text.data(), written.ptr);
}

std::string noteName(int note) {
    static constexpr std::array<const char*, 12> names{"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};
    return names[std::size_t(note % 12)] + std::to_string(note / 12 - 1);
}

// Whether a window can be shown: a display to draw on, or a Qt platform named for the run.
bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value != nullptr && *value != 0) return true;
    return false;
}

int playDefaultSound(int argc, char** argv);

// The main window over the session, until the window closes or a signal ends the run.
int runWindow(int argc, char** argv, const QString& screenshot, bool accessibility, const QString& soundFile,
              const std::vector<std::string>& openModules, const QString& windowID) {
    if (!screenshot.isEmpty() && !hasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Vellora");
    QApplication::setApplicationName("Vellora");
    if (const QString problem = vl::applyApplicationLook(); !problem.isEmpty())
        std::fprintf(stderr, "vellora: %s\n", qPrintable(problem));
    // Controls files, and the address a browser opens at the end of a community sign-in, go to the
    // Vellora already running, when there is one; this launch is then done.
    const QStringList controlsFiles = vl::controlsFilesInArguments(QCoreApplication::arguments());
    const QStringList addresses = vl::addressesInArguments(QCoreApplication::arguments());
    if (screenshot.isEmpty() && !(controlsFiles.isEmpty() && addresses.isEmpty()) &&
        vl::LaunchHandoff::handOff(controlsFiles + addresses)) {
        if (!controlsFiles.isEmpty())
            std::printf("Handed %lld controls file%s to the running Vellora\n", static_cast<long long>(controlsFiles.size()),
                        controlsFiles.size() == 1 ? "" : "s");
        return 0;
    }
    vl::AppLifecycle& lifecycle = vl::AppLifecycle::shared();
    lifecycle.handleTerminationSignals();

    vl::AppSession::Options options;
    options.openBrowser = [](const QUrl& page) { return QDesktopServices::openUrl(page); };
    // The sixteen built-in tutorials, with the progress in the settings.
    options.builtInTutorials = true;
    // The shipped lessons, played by the lesson runner with their card on screen.
    {
        vl::BuiltInLessonCatalogue::Options lessons;
        lessons.performer = [] { return std::make_unique<vl::LiveLessonPerformer>(); };
        options.builtInLessons = std::make_shared<vl::BuiltInLessonCatalogue>(std::move(lessons));
    }
    vl::installLessonViews();
    // A screenshot plays nothing: it draws the window as it looks while sound plays, on the null
    // output, whatever devices the machine has (the manual's pictures are drawn this way).
    if (!screenshot.isEmpty()) options.audio.output = std::make_unique<vl::NullAudioOutput>(48000);
    // Nor does it leave anything in the user's settings: its offscreen window's size, the columns'
    // widths and whatever else it changes are kept for this run only.
    std::unique_ptr<vl::StoredSettings> screenshotSettings;
    if (!screenshot.isEmpty()) {
        screenshotSettings = std::make_unique<vl::StoredSettings>(vl::LaunchArguments::ofApplication(),
                                                                  vl::StoredSettings::Writes::thisRunOnly);
        options.settings = screenshotSettings.get();
    }
    std::unique_ptr<vl::AppSession> session = vl::AppSession::make(std::move(options));
    if (!soundFile.isEmpty()) {
        // A sound file given on the command line opens in place of the last sound.
        QFile input(soundFile);
        try {
            if (!input.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read it");
            session->model().open(vl::Patch::decode(input.readAll().toStdString()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vellora: %s: %s\n", qPrintable(soundFile), error.what());
            return 1;
        }
        for (const std::string& path : openModules) session->model().openModule(path);
    }
    auto window = std::make_unique<vl::MainWindow>(*session);
    // Quitting, however it comes, closes the window as the user would: a lesson stops, the song and
    // the sounds are written (the library flushes on the same word), every note ends.
    const auto closing = lifecycle.observe(vl::AppLifecycle::Event::willTerminate, [&] {
        if (window) window->close();
        session->transport().flush();
        session->audio().stopAllSound();
    });
    QObject::connect(&application, &QApplication::lastWindowClosed, &lifecycle, [&lifecycle] { lifecycle.terminate(0); });
    window->show();

    // Controls files named at launch, and those later launches hand over, are imported and their
    // outcome shown in the "Controls" alert; a sign-in's address handed over goes to the community
    // client. A screenshot run imports but leaves the socket alone.
    vl::ControlsAlert controlsAlert(*window, vl::ControlLibrary::shared());
    vl::LaunchHandoff handoff;
    if (screenshot.isEmpty()) {
        QObject::connect(&handoff, &vl::LaunchHandoff::filesReceived, &controlsAlert, &vl::ControlsAlert::openFiles);
        QObject::connect(&handoff, &vl::LaunchHandoff::addressReceived, &handoff,
                         [client = QPointer<vl::CommunityClient>(&session->communityClient())](const QUrl& address) {
                             if (client) client->handleRedirect(address);
                         });
        handoff.listen();
    }
    if (!controlsFiles.isEmpty())
        QTimer::singleShot(0, &controlsAlert, [&] { controlsAlert.openFiles(controlsFiles); });

    int status = 0;
    QPointer<QWidget> shown = window.get();
    if (!screenshot.isEmpty() && !windowID.isEmpty()) {
        shown = window->router().open(windowID);
        if (!shown) {
            std::fprintf(stderr, "vellora: there is no window \"%s\" (manual, community or visuals)\n",
                         qPrintable(windowID));
            return 2;
        }
    }
    if (!screenshot.isEmpty()) {
        // After the first paint: the picture, the tree and the menus, then quit. The community window
        // is drawn once its first load has come back (or after eight seconds without it).
        const auto takePicture = [&] {
            if (!shown) {
                std::fprintf(stderr, "vellora: the window closed before its picture was taken\n");
                status = 1;
                lifecycle.terminate(status);
                return;
            }
            const QImage picture = shown->grab().toImage();
            if (!picture.save(screenshot)) {
                std::fprintf(stderr, "vellora: could not write %s\n", qPrintable(screenshot));
                status = 1;
            } else {
                std::printf("Wrote %s (%d x %d)\n", qPrintable(screenshot), picture.width(), picture.height());
            }
            if (accessibility) std::printf("%s\n", qPrintable(vl::accessibilityTree(shown.data())));
            if (const auto& message = controlsAlert.message())
                std::printf("Alert \u201C%s\u201D: %s\n", vl::OpenControlSets::title, message->c_str());
            std::printf("Menus:\n");
            std::printf("%s", qPrintable(vl::menuListing(window->menuBar()->actions(), 1)));
            std::fflush(stdout);
            lifecycle.terminate(status);
        };
        if (windowID == QLatin1String("community")) {
            auto* waiting = new QTimer(window.get());
            auto started = std::chrono::steady_clock::now();
            QObject::connect(waiting, &QTimer::timeout, window.get(), [&, waiting, started, takePicture] {
                if (!session->community().loaded() && std::chrono::steady_clock::now() - started < std::chrono::seconds(8)) return;
                waiting->stop();
                QTimer::singleShot(200, window.get(), takePicture);
            });
            waiting->start(50);
        } else {
            QTimer::singleShot(300, window.get(), takePicture);
        }
    }
    const int exitCode = QApplication::exec();
    window.reset();
    session.reset();
    return status != 0 ? status : exitCode;
}

} // namespace

// What `vellora --help` prints.
constexpr const char* usage = R"(Usage: vellora [OPTION]... [FILE.vlcontrols]...
Opens Vellora's window with the sound you opened last, ready to play from the computer keys.
Without a display it plays a short phrase on the default sound output instead and prints the
notes and the level it played.

  --sound FILE.vlpatch       open this sound file instead of the last sound
  --open PATH                with --sound: then open the module of your own at PATH inside
                             it (can be given more than once)
  --screenshot OUT.png       save a picture of the window once it has painted, list its menus
                             and quit (works without a display; nothing is saved in your settings)
  --a11y                     with --screenshot: also print what assistive technology sees
  --window NAME              with --screenshot: picture the manual, community or visuals window
  -VLLibraryDirectory DIR    keep your sounds in DIR instead of ~/Documents/Patches
  -VLMidiApi jack            take MIDI from a running JACK server instead of the ALSA sequencer
  -VLClassicRuntime          play with the older, simpler sound engine
  -community.url URL -community.key KEY
                             use this community server
  -h, --help                 print this and quit

A controls file named on the command line is added to your controls.
)";

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (const std::string_view argument = argv[i]; argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    QString screenshot, soundFile, windowID;
    std::vector<std::string> openModules;
    bool accessibility = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--screenshot" && i + 1 < argc) screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--a11y") accessibility = true;
        else if (argument == "--sound" && i + 1 < argc) soundFile = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--open" && i + 1 < argc) openModules.emplace_back(argv[++i]);
        else if (argument == "--window" && i + 1 < argc) windowID = QString::fromLocal8Bit(argv[++i]);
    }
    if (!screenshot.isEmpty() || hasDisplay())
        return runWindow(argc, argv, screenshot, accessibility, soundFile, openModules, windowID);
    std::printf("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): playing the default sound without a window\n");
    std::fflush(stdout);
    return playDefaultSound(argc, argv);
}

namespace {

int playDefaultSound(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Vellora");
    QCoreApplication::setApplicationName("Vellora");
    vl::AppLifecycle& lifecycle = vl::AppLifecycle::shared();
    lifecycle.handleTerminationSignals();

    vl::AudioHost host;
    host.start();
    if (!host.isRunning()) {
        std::fprintf(stderr, "vellora: the audio output did not start\n");
        return 1;
    }
    try {
        host.load(vl::Patch::defaultPatch(), 0);
    } catch (const vl::PatchError& error) {
        std::fprintf(stderr, "vellora: the default sound did not load: %s\n", error.what());
        return 1;
    }
    std::printf("Playing the default sound (%s, %s Hz, %u frames a buffer)\n", host.output().name().c_str(),
                decimal(host.mixer()->sampleRate(), 0).c_str(), host.ioBufferFrames());
    std::fflush(stdout);

    float loudest = 0;
    QTimer meter;
    QObject::connect(&meter, &QTimer::timeout, [&] { loudest = std::max(loudest, host.loudestLevel()); });
    meter.start(10ms);

    bool finished = false;
    const auto stopEarly = lifecycle.observe(vl::AppLifecycle::Event::willTerminate, [&] {
        if (finished) return;
        host.stopAllSound();
        host.control().syncSelected([](vl::SynthEngine&) {}); // the release has reached the engines
        std::printf("Stopped after %lld notes: every note released\n", static_cast<long long>(host.notesPlayed()));
        std::fflush(stdout);
    });

    std::chrono::milliseconds end{0};
    for (const PhraseNote& note : phrase) {
        QTimer::singleShot(note.at, &application, [&host, note] {
            host.noteOn(note.note, velocity);
            std::printf("  %s\n", noteName(note.note).c_str());
            std::fflush(stdout);
        });
        QTimer::singleShot(note.at + note.length, &application, [&host, note] { host.noteOff(note.note); });
        end = std::max(end, note.at + note.length);
    }
    QTimer::singleShot(end + ringOut, &application, [&] {
        finished = true;
        const auto& engine = *host.engine();
        std::printf("Played %lld notes; %s s of sound rendered; loudest level %s\n",
                    static_cast<long long>(host.notesPlayed()),
                    decimal(double(engine.sampleTime()) / engine.sampleRate(), 2).c_str(),
                    decimal(double(loudest), 3).c_str());
        lifecycle.terminate();
    });
    return QCoreApplication::exec();
}

} // namespace
