// ui-probe face FILE PATH -o OUT.png [--size WxH] [--scale N] [--a11y] [--do "STEP; STEP…"]: the face
// of the module of your own at PATH in a sound file, drawn live over the editing model (an audio host
// on the null output, no library), with steps acted out by real mouse and key events before the
// picture is taken:
//   drag VIEW DX DY   a drag from the knob's dial by DX, DY points (up is negative)
//   click VIEW        a click on the switch (or the knob)
//   key VIEW KEY      a key on the focused control: Up or Down
// Prints every view of the face, indented by depth, with its kind and what it shows (a text, a
// picture's name or "Choose a picture", a control's title and its value or state text), then the
// undo steps the steps left; --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/FacePictures.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/PanelKnob.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/UndoManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

namespace uiprobe {
namespace {

struct FaceStep {
    enum class Kind { drag, click, key } kind;
    std::string view;
    double dx = 0, dy = 0;
    Qt::Key key = Qt::Key_unknown;
};

// The steps of --do; none when one does not read.
std::optional<std::vector<FaceStep>> parseFaceSteps(std::string_view text) {
    std::vector<FaceStep> steps;
    for (const QString& part :
         QString::fromUtf8(text.data(), qsizetype(text.size())).split(';', Qt::SkipEmptyParts)) {
        const QStringList words = part.split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        if (words.size() < 2) return std::nullopt;
        FaceStep step{FaceStep::Kind::click, words[1].toStdString()};
        if (words[0] == "drag" && words.size() == 4) {
            bool okX = false, okY = false;
            step.kind = FaceStep::Kind::drag;
            step.dx = words[2].toDouble(&okX);
            step.dy = words[3].toDouble(&okY);
            if (!okX || !okY || std::abs(step.dx) > 2000 || std::abs(step.dy) > 2000) return std::nullopt;
        } else if (words[0] == "click" && words.size() == 2) {
            step.kind = FaceStep::Kind::click;
        } else if (words[0] == "key" && words.size() == 3 && (words[2] == "Up" || words[2] == "Down")) {
            step.kind = FaceStep::Kind::key;
            step.key = words[2] == "Up" ? Qt::Key_Up : Qt::Key_Down;
        } else {
            return std::nullopt;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// What one view shows, after its kind and id.
std::string faceViewShows(const vl::PanelFaceView& face, const vl::SynthModel& model,
                          const std::string& module, const vl::PanelView& view) {
    using Kind = vl::PanelView::Kind;
    switch (view.kind) {
    case Kind::text:
        if (view.unknownKind) return "\"" + *view.unknownKind + vl::PanelFaceLayout::newerKindSuffix + "\"";
        return "\"" + view.text.value_or("") + "\"";
    case Kind::image: {
        const vl::Patch::Node* node = model.patch().node(module);
        const vl::PanelImage* picture = node && node->group() ? node->group()->image(view.image) : nullptr;
        return picture != nullptr ? picture->name : "Choose a picture";
    }
    case Kind::knob:
        if (const vl::PanelKnob* knob = face.knob(view.id))
            return std::string(knob->look().title.view()) + " " + knob->look().valueLine();
        return {};
    case Kind::switch_:
        if (const vl::PanelSwitchView* control = face.switchView(view.id))
            return control->state().label + " " + control->state().stateText;
        return {};
    default:
        return {};
    }
}

} // namespace

int faceCommand(Args args) {
    std::string file, module, out;
    int width = 0, height = 0;
    double scale = 1;
    bool accessibility = false;
    std::vector<FaceStep> steps;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            out = std::string(args[++i]);
        else if (args[i] == "--a11y")
            accessibility = true;
        else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 100, 4000)) return 2;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], scale) || !(scale >= 1 && scale <= 4)) return 2;
        } else if (args[i] == "--do" && i + 1 < args.size()) {
            auto parsed = parseFaceSteps(args[++i]);
            if (!parsed) return 2;
            steps.insert(steps.end(), parsed->begin(), parsed->end());
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else if (module.empty() && !args[i].starts_with("-")) {
            module = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty() || module.empty() || out.empty()) return 2;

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
    if (!model.isModuleOfYourOwn(module)) {
        std::fprintf(stderr, "ui-probe: %s is no module of your own\n", module.c_str());
        return 1;
    }
    vl::PanelFaceView face(model, module);
    const QSize size = width > 0 ? QSize(width, height) : face.sizeHint().expandedTo(QSize(100, 60));
    if (!vl::harness::show(face, size)) {
        std::fprintf(stderr, "ui-probe: the face's window did not come up\n");
        return 1;
    }

    std::vector<std::string> undoSteps;
    for (const FaceStep& step : steps) {
        QWidget* control = face.knob(step.view);
        if (control == nullptr) control = face.switchView(step.view);
        if (control == nullptr) {
            std::fprintf(stderr, "ui-probe: the face has no knob or switch %s\n", step.view.c_str());
            return 1;
        }
        const int before = model.undoManager().undoCount();
        auto* knob = qobject_cast<vl::PanelKnob*>(control);
        auto* toggle = qobject_cast<vl::PanelSwitchView*>(control);
        const QPointF at = knob != nullptr ? knob->dialRect().center() : toggle->controlRect().center();
        if (step.kind == FaceStep::Kind::drag) {
            vl::harness::drag(*control, at, at + QPointF(step.dx, step.dy), 8);
        } else if (step.kind == FaceStep::Kind::click) {
            vl::harness::click(*control, at);
        } else {
            control->setFocus();
            vl::harness::press(*control, step.key);
        }
        if (model.undoManager().undoCount() > before)
            undoSteps.push_back(model.undoManager().undoActionName().toStdString());
    }

    const vl::Patch::Node* node = model.patch().node(module);
    if (node == nullptr || !node->group() || !node->group()->panel) {
        std::printf("no face\n");
    } else {
        for (const vl::PanelView::OutlineRow& row : node->group()->panel->outlineRows()) {
            const std::string kind = row.view.unknownKind
                                         ? *row.view.unknownKind
                                         : std::string(vl::PanelView::rawValue(row.view.kind));
            const std::string shows = faceViewShows(face, model, module, row.view);
            std::printf("%s%s %s%s%s\n", std::string(std::size_t(row.depth) * 2, ' ').c_str(), kind.c_str(),
                        row.view.id.c_str(), shows.empty() ? "" : ": ", shows.c_str());
        }
    }
    if (!steps.empty()) {
        std::string names;
        for (const std::string& name : undoSteps) names += (names.empty() ? "" : ", ") + name;
        std::printf("undo steps: %s\n", names.empty() ? "none" : names.c_str());
    }

    const QImage picture = vl::harness::render(face, scale);
    const QString path = QString::fromStdString(out);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%d × %d points at scale %s\n", face.width(), face.height(),
                QString::number(scale).toStdString().c_str());
    if (accessibility) std::printf("%s", qPrintable(vl::accessibilityTree(&face)));
    return 0;
}

} // namespace uiprobe
