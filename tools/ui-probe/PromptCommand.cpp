// ui-probe prompt FILE --type TEXT [--agree] [--wait S] [--stop] [-KEY VALUE]… -o OUT.png [--a11y]: the main
// window over the sound in FILE (its library in a folder of its own, the sound on the null output),
// with the real sound assistant over the application's settings ("-ai.endpoint.url URL" and the like
// read as those values for the run). TEXT is typed into the prompt bar and sent with Return; when the
// server's address was never agreed to, the consent question comes up, and --agree presses Send in
// it. The picture and the texts are taken at the reply or failure, or after S seconds (30 unless
// told): OUT.png holds the window and OUT-bar.png the prompt bar at twice the size. Prints the
// assistant's status and sentence, the field's, the spinner's and the Stop button's state, the status
// line's colour, whether Undo and Redo are on, and the consent question when it is open. With --stop,
// a request still working after the pictures is stopped with Escape, and the same lines follow again
// once it has ended (the pictures keep the request at work, Stop showing).
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "platform/audio/NullAudioOutput.h"
#include "app/model/SynthModel.h"
#include "app/promptbar/ConsentDialog.h"
#include "app/promptbar/PromptBar.h"
#include "app/shell/AppSession.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ShellWidgets.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/StoredSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace uiprobe {

namespace {

const char* promptStatusName(vl::PromptAssistant::Status status) {
    switch (status) {
    case vl::PromptAssistant::Status::idle: return "idle";
    case vl::PromptAssistant::Status::working: return "working";
    case vl::PromptAssistant::Status::replied: return "replied";
    case vl::PromptAssistant::Status::failed: return "failed";
    }
    return "?";
}

void promptWait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
}

} // namespace

int promptCommand(Args args) {
    std::string file, text, out;
    double wait = 30;
    bool agree = false, accessibility = false, typed = false, stop = false;
    QStringList overrides{QStringLiteral("ui-probe")};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--type" && i + 1 < args.size()) {
            text = std::string(args[++i]);
            typed = true;
        } else if (args[i] == "--agree") agree = true;
        else if (args[i] == "--stop") stop = true;
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--wait" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], wait) || !(wait >= 0 && wait <= 600)) return 2;
        } else if (args[i].size() > 1 && args[i].starts_with("-") && !args[i].starts_with("--") && i + 1 < args.size()) {
            overrides << QString::fromUtf8(args[i].data(), qsizetype(args[i].size()));
            ++i;
            overrides << QString::fromUtf8(args[i].data(), qsizetype(args[i].size()));
        } else if (file.empty() && !args[i].starts_with("-")) file = std::string(args[i]);
        else return 2;
    }
    if (file.empty() || out.empty() || !typed) return 2;
    std::ifstream stream(file, std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    if (!stream) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", file.c_str());
        return 1;
    }
    vl::Patch sound;
    try {
        sound = vl::Patch::decode(bytes.str());
    } catch (const vl::PatchError& error) {
        std::printf("%s\n", error.what());
        return 1;
    }

    vl::installAccessibility();
    QTemporaryDir library;
    vl::StoredSettings settings{vl::LaunchArguments(overrides)};
    vl::AppSession::Options options;
    options.settings = &settings;
    // The library is a folder inside the temporary one, so that its clips' folder beside it goes too.
    options.libraryDirectory = (library.path() + QStringLiteral("/Patches")).toStdString();
    options.audio.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.audio.arguments = QStringList();
    std::unique_ptr<vl::AppSession> session = vl::AppSession::make(std::move(options));
    session->model().open(sound);
    vl::AIAssistant& assistant = session->assistant();
    vl::AISettings& ai = session->aiSettings();
    while (ai.keyBusy()) promptWait(5);
    auto window = std::make_unique<vl::MainWindow>(*session);
    if (!vl::harness::show(*window, QSize(1280, 800))) {
        std::fprintf(stderr, "ui-probe: the window did not come up\n");
        return 1;
    }
    vl::PromptBar& bar = *window->promptBar();
    std::printf("ready: %s\n", assistant.unavailableReason() ? qPrintable(*assistant.unavailableReason()) : "yes");
    // Typed as a user types: into the focused field, which the computer keys' playing leaves alone.
    window->activateWindow();
    bar.field().setFocus(Qt::OtherFocusReason);
    promptWait(10);
    QTest::keyClicks(&bar.field(), QString::fromStdString(text));
    std::printf("typed: \"%s\"\n", qPrintable(bar.field().text()));
    QTest::keyClick(&bar.field(), Qt::Key_Return);
    promptWait(20);
    if (vl::ConsentDialog* consent = window->consentDialog()) {
        std::printf("consent: %s\n", qPrintable(consent->message().text()));
        if (agree) {
            consent->sendButton().click();
            promptWait(20);
        }
    }
    QElapsedTimer timer;
    timer.start();
    while (assistant.isWorking() && timer.elapsed() < qint64(wait * 1000)) promptWait(10);
    promptWait(50);

    const auto report = [&] {
        std::printf("status: %s\n", promptStatusName(assistant.status()));
        std::printf("text: %s\n", qPrintable(assistant.statusText()));
        std::printf("model: %s\n", assistant.answer() ? assistant.answer()->modelName.c_str() : "-");
        std::printf("field: %s, \"%s\"\n", bar.field().isEnabled() ? "on" : "off", qPrintable(bar.field().text()));
        std::printf("spinner: %s\n", bar.spinner().isVisible() ? "shown" : "hidden");
        std::printf("stop: %s\n", bar.stopButton().isVisible() ? "shown" : "hidden");
        std::printf("status line: %s, %s\n", bar.statusLabel().isVisible() ? "shown" : "hidden",
                    qPrintable(bar.statusLabel().palette().color(bar.statusLabel().foregroundRole()).name()));
        std::printf("undo: %s, redo: %s\n", window->undoButton()->isEnabled() ? "on" : "off",
                    window->redoButton()->isEnabled() ? "on" : "off");
    };
    report();
    if (window->consentDialog()) std::printf("consent: open\n");
    std::string barOut = out;
    const std::size_t dot = barOut.rfind('.');
    barOut.insert(dot == std::string::npos ? barOut.size() : dot, "-bar");
    if (!vl::harness::render(bar, 2).save(QString::fromStdString(barOut))) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", barOut.c_str());
        return 1;
    }
    const int status = finishWindow(*window, window->width(), window->height(), 1, out, accessibility);
    if (stop && assistant.isWorking()) {
        // Escape where the user's focus is while it works: the Stop button, which took it from the field.
        QWidget* focused = window->focusWidget();
        std::printf("escape to: %s\n", focused ? qPrintable(focused->objectName()) : "-");
        QTest::keyClick(focused ? focused : static_cast<QWidget*>(&bar), Qt::Key_Escape);
        timer.restart();
        while (assistant.isWorking() && timer.elapsed() < 30000) promptWait(10);
        promptWait(20);
        report();
    }
    window.reset();
    session.reset();
    return status;
}

} // namespace uiprobe
