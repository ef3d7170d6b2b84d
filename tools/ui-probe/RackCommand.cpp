// ui-probe rack FILE -o OUT.png [--size WxH] [--width W] [--scale N] [--a11y] [--open PATH…]
//                  [--selecting PATH…] [--song NAME] [--do "STEP; STEP…"] [--save OUT.vlpatch]:
// a sound file in the rack over the editing model (an audio host on the null output, no library),
// with modules of your own opened in the order given (--open), module selection on with the paths
// selected (--selecting), the breadcrumb's song named (--song), and steps acted out by real mouse and
// key events before the picture is taken:
//   drag knob.NODE.SETTING DX DY   a drag from the knob's dial by DX, DY points (up is negative)
//   key knob.NODE.SETTING KEY      a key on the focused knob: Up, Down, Left, Right or Return
//   click ID                       a click in the middle of the view
//   key ID KEY                     a key on the focused view: Up, Down, Left, Right, Return or Escape
//   action ID NAME…                the view's named accessibility action ("Open", "Edit face")
//   drag macro.N DX DY             a drag on the Macros card's knob N, as on a setting's knob
//   bars stepBars.NODE click I     a click on bar I (from 0) of a steps module's bars
//   bars stepBars.NODE drag I Y1 J Y2
//                                  a drag from bar I at Y1 points from the bars' top to bar J at Y2;
//                                  after each bars step: the bars' accessibility value and s1…s16
// ID is an accessibility identifier ("open.pad", "crumb.synth", "rack"), else a button's title
// ("Copy"). Prints the rows of the rack, each touched knob's value text after its step, after every
// other step the state of modules of your own as `se-probe edit`'s state step writes it (and the
// clipboard after a Copy), and the undo steps the steps left; --save writes the edited sound,
// --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/analyzer/AnalyzerView.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/ModuleBreadcrumb.h"
#include "app/ownmodules/MacrosView.h"
#include "app/ownmodules/ModuleLevelView.h"
#include "app/controls/EuclidRingView.h"
#include "app/ownmodules/ModuleScopeView.h"
#include "app/ownmodules/StepBarsView.h"
#include "app/rack/KnobView.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/RackView.h"
#include "app/xyplot/XYPlotView.h"
#include "app/soundviews/SynthPanelView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/UndoManager.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

namespace uiprobe {
namespace {

struct Step {
    enum class Kind { drag, key, click, viewKey, action, barsClick, barsDrag };
    Kind kind = Kind::drag;
    std::string knob; // "knob.filter.cutoff"; for the other steps the view's identifier or title
    double dx = 0, dy = 0;
    Qt::Key key = Qt::Key_unknown;
    QString action; // the accessibility action's name
    int bar = 0, toBar = 0; // the bars steps: from bar, to bar, at y1, y2 points from the top
    double y1 = 0, y2 = 0;
};

Step makeStep(Step::Kind kind, const QString& id) {
    Step step;
    step.kind = kind;
    step.knob = id.toStdString();
    return step;
}

std::optional<Qt::Key> keyNamed(const QString& name) {
    if (name == "Up") return Qt::Key_Up;
    if (name == "Down") return Qt::Key_Down;
    if (name == "Left") return Qt::Key_Left;
    if (name == "Right") return Qt::Key_Right;
    if (name == "Return") return Qt::Key_Return;
    if (name == "Escape") return Qt::Key_Escape;
    return std::nullopt;
}

// The steps of --do; none when one does not read.
std::optional<std::vector<Step>> parseSteps(std::string_view text) {
    std::vector<Step> steps;
    for (const QString& part : QString::fromUtf8(text.data(), qsizetype(text.size())).split(';', Qt::SkipEmptyParts)) {
        const QStringList words = part.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        if (words.size() < 2) return std::nullopt;
        const bool onKnob = words[1].startsWith("knob.") && words[1].count('.') >= 2;
        if (words[0] == "click") {
            // A button's title may have blanks: "click Show all 7 lines".
            steps.push_back(makeStep(Step::Kind::click, words.mid(1).join(' ')));
            continue;
        }
        if (words[0] == "action" && words.size() >= 3) {
            Step step = makeStep(Step::Kind::action, words[1]);
            step.action = words.mid(2).join(' ');
            steps.push_back(std::move(step));
            continue;
        }
        if (words[0] == "key" && words.size() == 3 && !onKnob) {
            const auto key = keyNamed(words[2]);
            if (!key) return std::nullopt;
            Step step = makeStep(Step::Kind::viewKey, words[1]);
            step.key = *key;
            steps.push_back(std::move(step));
            continue;
        }
        if (words[0] == "bars" && words.size() >= 4 && words[1].startsWith("stepBars.")) {
            Step step = makeStep(Step::Kind::barsClick, words[1].mid(9));
            bool ok = false;
            step.bar = words[3].toInt(&ok);
            if (!ok || step.bar < 0 || step.bar > 15) return std::nullopt;
            if (words[2] == "click" && words.size() == 4) {
                steps.push_back(std::move(step));
                continue;
            }
            if (words[2] != "drag" || words.size() != 7) return std::nullopt;
            bool okY1 = false, okJ = false, okY2 = false;
            step.kind = Step::Kind::barsDrag;
            step.y1 = words[4].toDouble(&okY1);
            step.toBar = words[5].toInt(&okJ);
            step.y2 = words[6].toDouble(&okY2);
            if (!okY1 || !okJ || !okY2 || step.toBar < 0 || step.toBar > 15 || std::abs(step.y1) > 2000 ||
                std::abs(step.y2) > 2000)
                return std::nullopt;
            steps.push_back(std::move(step));
            continue;
        }
        const bool onMacro = words[1].startsWith("macro.") && words[0] == "drag";
        if (!onKnob && !onMacro) return std::nullopt;
        Step step = makeStep(Step::Kind::drag, words[1]);
        if (words[0] == "drag" && words.size() == 4) {
            bool okX = false, okY = false;
            step.dx = words[2].toDouble(&okX);
            step.dy = words[3].toDouble(&okY);
            if (!okX || !okY || std::abs(step.dx) > 2000 || std::abs(step.dy) > 2000) return std::nullopt;
        } else if (words[0] == "key" && words.size() == 3) {
            const auto key = keyNamed(words[2]);
            if (!key) return std::nullopt;
            step.kind = Step::Kind::key;
            step.key = *key;
        } else {
            return std::nullopt;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string joinedOrNone(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text.empty() ? "-" : text;
}

// The state of modules of your own, as se-probe edit's state step writes it.
std::string moduleStateLine(const vl::SynthModel& model) {
    std::vector<std::string> levels;
    for (const vl::SynthModel::OpenLevel& level : model.currentLevel())
        levels.push_back(level.name + " (" + level.path + ")");
    return "open: " + joinedOrNone(model.openModules()) + "; level: " + joinedOrNone(levels, " \u203A ") +
           "; face: " + model.faceEditing().value_or("-") + "; selection: " + joinedOrNone(model.flowSelection()) +
           "; pending: " + (model.pendingModule() ? joinedOrNone(*model.pendingModule()) : std::string("-")) +
           "; selecting: " + (model.isSelectingModules() ? "yes" : "no");
}

// The view with the accessibility identifier, else the shown button with the title; null for none.
QWidget* viewNamed(QWidget& root, const std::string& id) {
    const QString name = QString::fromStdString(id);
    if (root.objectName() == name) return &root;
    for (QWidget* view : root.findChildren<QWidget*>(name))
        if (view->isVisibleTo(&root)) return view;
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root) && button->text() == name) return button;
    return nullptr;
}

// Paths after a list option: every following word that is not an option.
std::size_t takePaths(Args args, std::size_t i, std::vector<std::string>& into) {
    while (i + 1 < args.size() && !args[i + 1].starts_with("-")) into.emplace_back(args[++i]);
    return i;
}

} // namespace

int rackCommand(Args args) {
    std::string file, out, save;
    int width = 440, height = 900;
    double scale = 1;
    bool accessibility = false;
    std::vector<Step> steps;
    std::vector<std::string> opens, selecting;
    std::optional<std::string> song;
    bool selectionMode = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--save" && i + 1 < args.size()) save = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--open") i = takePaths(args, i, opens);
        else if (args[i] == "--selecting") {
            selectionMode = true;
            i = takePaths(args, i, selecting);
        } else if (args[i] == "--song" && i + 1 < args.size()) song = std::string(args[++i]);
        else if (args[i] == "--width" && i + 1 < args.size()) {
            double w = 0;
            if (!parseNumber(args[++i], w) || !(w >= 200 && w <= 4000)) return 2;
            width = int(w);
        }
        else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 200, 8000) || width > 4000) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (args[i] == "--do" && i + 1 < args.size()) {
            auto parsed = parseSteps(args[++i]);
            if (!parsed) return 2;
            steps.insert(steps.end(), parsed->begin(), parsed->end());
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty() || out.empty()) return 2;

    std::optional<vl::Patch> read = readSound(file);
    if (!read) return 1;
    vl::Patch patch = std::move(*read);

    vl::installAccessibility();
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    vl::SynthModel model(host, vl::Patch::defaultPatch(), nullptr);
    try {
        model.open(std::move(patch));
    } catch (const std::exception& refusal) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", file.c_str(), refusal.what());
        return 1;
    }
    vl::SynthPanelView::registerInRack();
    vl::registerAnalyzerCardInsert();
    vl::registerXYPlotCardInsert();
    vl::registerModuleOfYourOwnViews();
    vl::registerMacrosCardInsert();
    vl::registerMacroMenuItems();
    vl::registerStepBarsInsert();
    vl::registerModuleScopeInsert();
    vl::registerEuclidRingInsert();
    for (const std::string& path : opens) {
        if (!model.isOpenablePath(path)) {
            std::fprintf(stderr, "ui-probe: %s is not a module of your own\n", path.c_str());
            return 1;
        }
        model.openModule(path);
    }
    if (selectionMode) {
        model.setIsSelectingModules(true);
        model.setFlowSelection(selecting);
    }
    vl::RackView rack(model);
    if (auto* breadcrumb = dynamic_cast<vl::ModuleBreadcrumb*>(rack.breadcrumb()); breadcrumb && song)
        breadcrumb->setSong(song);
    if (!vl::harness::show(rack, {width, height})) {
        std::fprintf(stderr, "ui-probe: the rack's window did not come up\n");
        return 1;
    }
    std::string rows;
    for (const std::string& id : rack.rowOrder()) rows += (rows.empty() ? "" : ", ") + id;
    std::printf("rows: %s\n", rows.c_str());

    std::vector<std::string> undoSteps;
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::click || step.kind == Step::Kind::viewKey || step.kind == Step::Kind::action) {
            QWidget* view = viewNamed(rack, step.knob);
            if (view == nullptr) {
                std::fprintf(stderr, "ui-probe: the rack has no %s\n", step.knob.c_str());
                return 1;
            }
            const int before = model.undoManager().undoCount();
            if (view != &rack) rack.ensureWidgetVisible(view, 8, 8);
            QApplication::clipboard()->clear();
            if (step.kind == Step::Kind::click) {
                vl::harness::click(*view, QRectF(view->rect()).center());
            } else if (step.kind == Step::Kind::viewKey) {
                view->setFocus();
                vl::harness::press(*view, step.key);
            } else {
                QAccessibleInterface* element = QAccessible::queryAccessibleInterface(view);
                QAccessibleActionInterface* actions = element ? element->actionInterface() : nullptr;
                if (actions == nullptr || !actions->actionNames().contains(step.action)) {
                    std::fprintf(stderr, "ui-probe: %s has no action %s\n", step.knob.c_str(), qPrintable(step.action));
                    return 1;
                }
                actions->doAction(step.action);
            }
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            std::printf("%s: %s\n", step.knob.c_str(), moduleStateLine(model).c_str());
            if (const QString copied = QApplication::clipboard()->text(); !copied.isEmpty())
                std::printf("clipboard:\n%s\n", qPrintable(copied));
            if (model.undoManager().undoCount() > before)
                undoSteps.push_back(model.undoManager().undoActionName().toStdString());
            continue;
        }
        if (step.kind == Step::Kind::barsClick || step.kind == Step::Kind::barsDrag) {
            vl::StepBarsView* bars = nullptr;
            for (vl::StepBarsView* each : rack.findChildren<vl::StepBarsView*>())
                if (each->state().node() == step.knob) bars = each;
            if (bars == nullptr) {
                std::fprintf(stderr, "ui-probe: the rack has no stepBars.%s\n", step.knob.c_str());
                return 1;
            }
            rack.ensureWidgetVisible(bars, 8, 8);
            const int before = model.undoManager().undoCount();
            const double w = bars->width(), h = bars->height();
            const QPointF from(vl::StepBarsModel::trackRect(step.bar, w, h).center().x(),
                               step.kind == Step::Kind::barsClick ? h / 2 : step.y1);
            if (step.kind == Step::Kind::barsClick)
                vl::harness::click(*bars, from);
            else
                vl::harness::drag(*bars, from,
                                  QPointF(vl::StepBarsModel::trackRect(step.toBar, w, h).center().x(), step.y2), 8);
            QCoreApplication::processEvents();
            std::string levels;
            for (int bar = 0; bar < vl::StepBarsModel::bars; ++bar) {
                const float level =
                    model.patch().paramValue(step.knob, vl::StepBarsModel::setting(bar)).value_or(0.0f);
                char text[32];
                std::snprintf(text, sizeof text, "%s%s=%g", bar == 0 ? "" : " ",
                              vl::StepBarsModel::setting(bar).c_str(), double(level));
                levels += text;
            }
            std::printf("stepBars.%s: %s\n  %s\n", step.knob.c_str(), bars->state().accessibilityValue().c_str(),
                        levels.c_str());
            if (model.undoManager().undoCount() > before)
                undoSteps.push_back(model.undoManager().undoActionName().toStdString());
            continue;
        }
        auto* knob = rack.findChild<vl::KnobView*>(QString::fromStdString(step.knob));
        if (knob == nullptr) {
            std::fprintf(stderr, "ui-probe: the rack has no %s\n", step.knob.c_str());
            return 1;
        }
        const auto* card = qobject_cast<vl::ModuleCardView*>(knob->parentWidget());
        if (card != nullptr) rack.scrollToRow({card->nodeID(), true, false});
        const int before = model.undoManager().undoCount();
        if (step.kind == Step::Kind::drag) {
            const QPointF from = knob->dialRect().center();
            vl::harness::drag(*knob, from, from + QPointF(step.dx, step.dy), 8);
        } else {
            knob->setFocus();
            vl::harness::press(*knob, step.key);
        }
        std::printf("%s: %s\n", step.knob.c_str(), knob->look().scale.textFor(knob->look().value).c_str());
        if (step.key == Qt::Key_Return && knob->askValue) {
            // The request comes once the knob's menu delay has passed; the dialog is then dismissed.
            QTest::qWait(int(vl::KnobView::askDelaySeconds * 1000) + 50);
            if (const auto& entry = rack.prompt().entry()) {
                std::printf("  asks \"%s\": %s, placeholder %s\n", entry->title.c_str(), entry->message().c_str(),
                            entry->placeholder().c_str());
                rack.prompt().cancel();
            }
        }
        if (model.undoManager().undoCount() > before)
            undoSteps.push_back(model.undoManager().undoActionName().toStdString());
    }
    if (!steps.empty()) {
        std::string names;
        for (const std::string& name : undoSteps) names += (names.empty() ? "" : ", ") + name;
        std::printf("undo steps: %s\n", names.empty() ? "none" : names.c_str());
    }

    const QImage picture = vl::harness::render(rack, scale);
    const QString path = QString::fromStdString(out);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
        return 1;
    }
    if (!save.empty()) {
        try {
            vl::writeAtomically(save, model.patch().encoded());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ui-probe: cannot write %s: %s\n", save.c_str(), error.what());
            return 1;
        }
    }
    std::printf("%zu cards, %d × %d points at scale %s\n", std::size_t(rack.findChildren<vl::ModuleCardView*>().size()), width,
                height, QString::number(scale).toStdString().c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&rack)));
    return 0;
}

} // namespace uiprobe
