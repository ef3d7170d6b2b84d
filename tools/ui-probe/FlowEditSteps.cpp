/*
 * Plays scripted edits on the flow canvas of a model that runs over a silent audio host and a
 * manual clock, and returns the final picture, patch and status. runEditSteps builds the host,
 * clock, model and canvas, clicks the toolbar's edit button, then hands each semicolon-separated
 * step to Stepper::run, stopping at the first that does not return 0. Stepper turns port names
 * into widget points and sends clicks, drags, context-menu events and menu choices, advancing the
 * clock for waits and printing the canvas's message after each step. Undo step names are kept in
 * step with the undo manager's changed signal and printed at the end.
 */
#include "FlowEditSteps.h"

#include "app/audio/AudioHost.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/flow/FlowEditingPanel.h"
#include "app/model/SynthModel.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UndoManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace uiprobe {

namespace {

// The actions of a menu and its submenus, depth first.
void collect(QMenu* menu, std::vector<QAction*>& into) {
    // Separators are skipped, and an action with a submenu is listed before that submenu's
    // actions, so a search sees both the headings and their entries.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        into.push_back(action);
        if (action->menu() != nullptr) collect(action->menu(), into);
    }
}

// Holds references only; the canvas and clock are locals of runEditSteps and must outlive the
// stepper.
struct Stepper {
    vl::FlowCanvasWidget& canvas;
    vl::ManualClock& clock;

    vl::FlowCanvasState& state() { return canvas.state(); }

    // "out:NODE.PORT" or "in:NODE.PORT" to the port's point in the widget; none when there is none.
    std::optional<QPoint> port(const std::string& text) {
        const bool input = text.starts_with("in:");
        if (!input && !text.starts_with("out:")) return std::nullopt;
        const std::string path = text.substr(input ? 3 : 4);
        // Splits at the last dot, so "in:osc.freq" means input "freq" of module "osc"; the
        // anchor's layout position is turned into view coordinates and rounded to the nearest
        // pixel.
        const std::size_t dot = path.rfind('.');
        if (dot == std::string::npos) return std::nullopt;
        const vl::FlowLayout::NodeBox* box = state().layout().node(path.substr(0, dot));
        if (box == nullptr) return std::nullopt;
        const std::string name = path.substr(dot + 1);
        const auto* anchor = input ? box->input(name) : box->output(name);
        if (anchor == nullptr) return std::nullopt;
        const vl::FlowPoint at = state().toView(anchor->position);
        return QPoint(int(std::lround(at.x)), int(std::lround(at.y)));
    }

    // Runs one step: 0 done, 1 failed (said on stderr), 2 not understood.
    int run(const std::string& step) {
        // The verb runs up to the first space; a step without a space gets an empty rest.
        const std::size_t blank = step.find(' ');
        const std::string verb = step.substr(0, blank);
        const std::string rest(vl::trimSpacesAndTabs(
            blank == std::string::npos ? std::string_view() : std::string_view(step).substr(blank + 1)));
        if (verb == "tap") {
            const auto at = port(rest);
            if (!at) return fail("no port " + rest);
            QTest::mouseClick(&canvas, Qt::LeftButton, {}, *at);
        } else if (verb == "drag") {
            const std::size_t space = rest.find(' ');
            // A drag without a second port is not understood (2), while a named port that does not
            // exist is a failure (1).
            if (space == std::string::npos) return 2;
            const std::string second(vl::trimSpacesAndTabs(std::string_view(rest).substr(space + 1)));
            const auto from = port(rest.substr(0, space)), to = port(second);
            if (!from || !to) return fail("no port in " + rest);
            QTest::mousePress(&canvas, Qt::LeftButton, {}, *from);
            // Eight moves reach the target in equal steps, e.g. from (100,50) to (180,90) the
            // fourth move lands at (140,70), before the release there.
            for (int i = 1; i <= 8; ++i) QTest::mouseMove(&canvas, *from + (*to - *from) * i / 8);
            QTest::mouseRelease(&canvas, Qt::LeftButton, {}, *to);
        } else if (verb == "menu") {
            const vl::FlowLayout::NodeBox* box = state().layout().node(rest);
            if (box == nullptr) return fail("no module " + rest);
            const vl::FlowPoint centre = state().toView({box->frame.midX(), box->frame.midY()});
            // The module's centre is truncated, not rounded, to a pixel; the printed lines come
            // from the state's menu for the module, and "menu: none" when the canvas opened no
            // menu.
            const QPoint at(int(centre.x), int(centre.y));
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas.mapToGlobal(at));
            QApplication::sendEvent(&canvas, &event);
            QMenu* menu = canvas.moduleMenu();
            if (menu == nullptr) {
                std::printf("menu: none\n");
            } else {
                for (const std::string& line : vl::menuLines(state().moduleMenu(rest)))
                    std::printf("menu: %s\n", line.c_str());
            }
        } else if (verb == "choose") {
            QMenu* menu = canvas.moduleMenu();
            if (menu == nullptr) return fail("no menu is open");
            std::vector<QAction*> actions;
            collect(menu, actions);
            QAction* chosen = nullptr;
            for (QAction* action : actions)
                if (action->menu() == nullptr && action->text().toStdString() == rest) chosen = action;
            if (chosen == nullptr) return fail("the menu has no entry " + rest);
            chosen->trigger();
            menu->close();
        } else if (verb == "add") {
            vl::FlowEditingPanel* panel = canvas.editingPanel();
            if (panel == nullptr) return fail("the editing bar is not shown");
            std::vector<QAction*> actions;
            collect(panel->addMenu(), actions);
            QAction* chosen = nullptr;
            for (QAction* action : actions)
                if (action->data().toString().toStdString() == rest) chosen = action;
            if (chosen == nullptr) return fail("the + menu has no type " + rest);
            chosen->trigger();
        } else if (verb == "wait") {
            double seconds = 0;
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
            // The whole rest must parse as seconds in 0…600, else the step is not understood; only
            // the manual clock advances, no real time passes.
            if (error != std::errc() || end != rest.data() + rest.size() || !(seconds >= 0 && seconds <= 600)) return 2;
            clock.advance(std::chrono::duration_cast<vl::Clock::Duration>(std::chrono::duration<double>(seconds)));
        } else {
            return 2;
        }
        // Events run before the canvas's message is read, so the message reflects the step.
        QApplication::processEvents();
        const auto& message = state().message();
        std::printf("message: %s\n", message ? message->c_str() : "none");
        return 0;
    }

    static int fail(const std::string& why) {
        std::fprintf(stderr, "ui-probe: %s\n", why.c_str());
        return 1;
    }
};

} // namespace

EditRun runEditSteps(const vl::Patch& sound, const std::string& steps, QSize size, double scale, bool types) {
    EditRun result;
    QTemporaryDir folder;
    // The host's settings go to an ini file in a temporary folder, removed when the folder goes
    // out of scope; the output is silent at 48000 and busy waits return at once.
    QSettings hostSettings(folder.filePath("settings.ini"), QSettings::IniFormat);
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    options.settings = &hostSettings;
    options.busyWait = [](std::chrono::microseconds) {};
    vl::AudioHost host(std::move(options));
    vl::ManualClock clock;
    vl::FrameTicker ticker(clock);
    vl::MemorySettings settings;
    settings.set(vl::SettingsKey::wireTypes, types);
    vl::SynthModel model(host, sound, nullptr, clock);
    std::vector<std::string> undoSteps;
    // A larger undo count appends the newest name, a smaller one (an undo) truncates the list, and
    // an equal nonzero count renames the last entry, so the list mirrors the undo stack.
    QObject::connect(&model.undoManager(), &vl::UndoManager::changed, &model, [&] {
        const int count = model.undoManager().undoCount();
        if (count > int(undoSteps.size())) undoSteps.push_back(model.undoManager().undoActionName().toStdString());
        else if (count < int(undoSteps.size())) undoSteps.resize(std::size_t(count));
        else if (count > 0) undoSteps.back() = model.undoManager().undoActionName().toStdString();
    });
    std::unique_ptr<vl::FlowCanvasWidget> canvas = vl::modelCanvas(model, settings, nullptr, ticker);
    if (!vl::harness::show(*canvas, size)) {
        std::fprintf(stderr, "ui-probe: the canvas's window did not come up\n");
        result.status = 1;
        return result;
    }
    for (const auto& [button, rect] : canvas->toolbarButtons())
        if (button == vl::FlowCanvasWidget::Button::edit) QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, rect.center().toPoint());
    Stepper stepper{*canvas, clock};
    std::stringstream list(steps);
    std::string step;
    while (std::getline(list, step, ';')) {
        step = std::string(vl::trimSpacesAndTabs(step));
        if (step.empty()) continue;
        // A step returning 1 or 2 ends the run with that status; the undo names, picture and patch
        // are still produced.
        if (const int status = stepper.run(step); status != 0) {
            result.status = status;
            break;
        }
    }
    for (const std::string& name : undoSteps) std::printf("undo: %s\n", name.c_str());
    result.picture = vl::harness::render(*canvas, scale);
    result.patch = model.patch();
    return result;
}

} // namespace uiprobe
