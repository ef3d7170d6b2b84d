// ui-probe tutorial ID [--phase offer|resume|step|done] [--step N] [--show-me] [--ticks K] -o OUT.png
// [--a11y]: the tutorial card of a built-in tutorial over the editing model on the null output, on a
// manual clock, progress in memory. offer: the first launch's offer of it; resume: the question
// after stopping at step N (2 unless told); step (the default): step N (1 unless told, numbered as
// the tutorial's list numbers them, passed-over steps included) with the set-ups before it
// performed; done: the end. --show-me presses Show me on the step; --ticks runs K quarter-second
// checks after that. Prints the heading, the texts and the buttons, then the picture's size.
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/tutorials/BuiltInTutorialRunner.h"
#include "app/tutorials/TutorialCard.h"
#include "app/tutorials/TutorialCardText.h"
#include "app/tutorials/TutorialProgress.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Theme.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <string>

namespace uiprobe {

int tutorialCommand(Args args) {
    std::string id, out, phase = "step";
    int step = 0, ticks = 0;
    bool showMe = false, accessibility = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--phase" && i + 1 < args.size()) phase = std::string(args[++i]);
        else if (args[i] == "--step" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], step) || step < 1) return 2;
        } else if (args[i] == "--ticks" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], ticks) || ticks < 0 || ticks > 10000) return 2;
        } else if (args[i] == "--show-me") showMe = true;
        else if (args[i] == "--a11y") accessibility = true;
        else if (id.empty() && !args[i].starts_with("-")) id = std::string(args[i]);
        else return 2;
    }
    if (id.empty() || out.empty() || (phase != "offer" && phase != "resume" && phase != "step" && phase != "done")) return 2;
    const vl::Tutorial* tutorial = vl::Tutorial::find(id);
    if (tutorial == nullptr) {
        std::fprintf(stderr, "ui-probe: no tutorial has the id %s\n", id.c_str());
        return 1;
    }
    if (step > int(tutorial->steps.size())) {
        std::fprintf(stderr, "ui-probe: %s has %zu steps\n", id.c_str(), tutorial->steps.size());
        return 1;
    }
    vl::installAccessibility();
    vl::ManualClock clock;
    vl::Clock::Scope useClock(clock);
    std::unique_ptr<ProbeModel> probe = ProbeModel::open(vl::Patch::defaultPatch(), "Init");
    if (!probe) return 1;
    vl::SynthModel& model = *probe->model;
    vl::TutorialProgress progress(nullptr);
    bool songPlaying = false;
    const auto perform = [&](const vl::ManualLink& link) {
        if (std::holds_alternative<vl::ManualLink::PlaySong>(link.action)) songPlaying = true;
        else model.performManualLink(link);
    };
    using Phase = vl::BuiltInTutorialRunner::Phase;
    if (phase == "resume") progress.setStep(step > 0 ? step - 1 : 1, id);
    vl::BuiltInTutorialRunner runner(*tutorial, phase == "offer" ? Phase::offer : Phase::step, model, perform, &progress,
                                     [] { return true; }, clock);
    if (phase != "offer") runner.open();
    if (phase == "step")
        while (runner.phase() == Phase::step && runner.index() < std::max(step, 1) - 1) runner.next();
    if (phase == "done")
        while (runner.phase() == Phase::step) runner.next();

    vl::TutorialContext context{[](vl::ManualLink::Screen screen) {
                                    return screen == vl::ManualLink::Screen::rack || screen == vl::ManualLink::Screen::flow ||
                                           screen == vl::ManualLink::Screen::library;
                                },
                                [&] { return probe->host->notesPlayed(); }, [&] { return songPlaying; }};
    QWidget window;
    window.setObjectName("tutorialProbe");
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, vl::Theme::launchBackground());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 10, 0, 0);
    auto* card = new vl::TutorialCard(runner, context, [] {}, [](const std::string&) {}, clock, &window);
    layout->addWidget(card, 0, Qt::AlignTop);
    const int width = vl::TutorialCard::maximumCardWidth + 2 * vl::TutorialCard::sideMargin;
    window.resize(width, 200);
    if (!vl::harness::show(window)) {
        std::fprintf(stderr, "ui-probe: the card did not come up\n");
        return 1;
    }
    clock.advance(std::chrono::milliseconds(250)); // the timeline's first check
    if (showMe && runner.phase() == Phase::step) runner.showMe();
    for (int i = 0; i < ticks; ++i) clock.advance(std::chrono::milliseconds(250));
    window.resize(width, 10 + card->heightForWidth(width));
    QCoreApplication::processEvents();

    const vl::TutorialCardText text = vl::TutorialCardText::of(runner);
    std::printf("heading: %s\n", text.heading.c_str());
    if (!text.title.empty()) std::printf("title: %s\n", text.title.c_str());
    std::printf("text: %s\n", text.body.c_str());
    std::string buttons;
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->objectName() != "tutorialClose")
            buttons += (buttons.empty() ? "" : ", ") + button->objectName().toStdString();
    std::printf("buttons: %s\n", buttons.c_str());
    if (runner.phase() == Phase::step)
        std::printf("progress: %d of %d%s\n", text.progress, text.progressOf, runner.completed() ? " (done)" : "");
    return finishWindow(window, window.width(), window.height(), 1, out, accessibility);
}

} // namespace uiprobe
