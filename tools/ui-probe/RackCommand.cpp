// ui-probe rack FILE -o OUT.png [--size WxH] [--scale N] [--a11y] [--do "STEP; STEP…"] [--save OUT.vlpatch]:
// a sound file in the rack over the editing model (an audio host on the null output, no library),
// with steps acted out by real mouse and key events before the picture is taken:
//   drag knob.NODE.SETTING DX DY   a drag from the knob's dial by DX, DY points (up is negative)
//   key knob.NODE.SETTING KEY      a key on the focused knob: Up, Down, Left, Right or Return
// Prints the rows of the rack, each touched knob's value text after its step, and the undo steps the
// steps left; --save writes the edited sound, --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/analyzer/AnalyzerView.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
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
    enum class Kind { drag, key } kind;
    std::string knob; // "knob.filter.cutoff"
    double dx = 0, dy = 0;
    Qt::Key key = Qt::Key_unknown;
};

std::optional<Qt::Key> keyNamed(const QString& name) {
    if (name == "Up") return Qt::Key_Up;
    if (name == "Down") return Qt::Key_Down;
    if (name == "Left") return Qt::Key_Left;
    if (name == "Right") return Qt::Key_Right;
    if (name == "Return") return Qt::Key_Return;
    return std::nullopt;
}

// The steps of --do; none when one does not read.
std::optional<std::vector<Step>> parseSteps(std::string_view text) {
    std::vector<Step> steps;
    for (const QString& part : QString::fromUtf8(text.data(), qsizetype(text.size())).split(';', Qt::SkipEmptyParts)) {
        const QStringList words = part.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        if (words.size() < 2 || !words[1].startsWith("knob.") || words[1].count('.') < 2) return std::nullopt;
        Step step{Step::Kind::drag, words[1].toStdString()};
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

} // namespace

int rackCommand(Args args) {
    std::string file, out, save;
    int width = 440, height = 900;
    double scale = 1;
    bool accessibility = false;
    std::vector<Step> steps;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--save" && i + 1 < args.size()) save = std::string(args[++i]);
        else if (args[i] == "--a11y") accessibility = true;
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

    QFile input(QString::fromStdString(file));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", file.c_str());
        return 1;
    }
    vl::Patch patch;
    try {
        patch = vl::Patch::decode(input.readAll().toStdString());
    } catch (const vl::PatchError& error) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", file.c_str(), error.what());
        return 1;
    }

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
    vl::RackView rack(model);
    if (!vl::harness::show(rack, {width, height})) {
        std::fprintf(stderr, "ui-probe: the rack's window did not come up\n");
        return 1;
    }
    std::string rows;
    for (const std::string& id : rack.rowOrder()) rows += (rows.empty() ? "" : ", ") + id;
    std::printf("rows: %s\n", rows.c_str());

    std::vector<std::string> undoSteps;
    for (const Step& step : steps) {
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
