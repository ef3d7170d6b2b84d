/*
 * Lesson actions are acted out on the window, using anchors named by strings such as "node.<id>",
 * "knob.<module>.<param>" or "track.<index>". perform keeps a copy of the action and a guard that
 * releases the pointer, then act switches on the verb: it shows a screen, glides the pointer, and
 * presses or shows menu chips through click and tap. applyNow is called at the moment the effect
 * should land. Every wait goes through BuiltInLessonRunner::waitIn on the step's task; under
 * instant timing, glides return at once and knob turns apply directly. Knob and face turns open
 * one model edit and close it with a guard, so even a cancelled turn leaves one undo step.
 */
#include "app/lessons/LiveLessonPerformer.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/controls/ControlLibrary.h"
#include "app/designs/FactoryDesigns.h"
#include "app/flow/FlowCatalog.h"
#include "app/lessons/LessonAction.h"
#include "app/model/MacroEditing.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/ui/LessonAnchors.h"
#include "app/values/KnobScale.h"
#include "app/values/ReadableName.h"
#include "platform/foundation/TextUtilities.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

namespace vl {

namespace {

Q_LOGGING_CATEGORY(performerLog, "lessons")

using Verb = LessonAction::Verb;
using Screen = BuiltInLessonRunner::Screen;

// This builds a QString from the UTF-8 bytes of a string_view, which need not be null-terminated.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Reports give the position rounded to whole pixels, as in "120 48".
std::string point(QPointF p) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f %.0f", p.x(), p.y());
    return text;
}

double secondsBetween(Clock::Instant from, Clock::Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// For example, "Filter/Cutoff" becomes "filter.cutoff", matching the dotted form of strip anchors.
std::string lowerDotted(std::string text) {
    for (char& c : text) {
        if (c == '/') c = '.';
        else c = toLowerAscii(c);
    }
    return text;
}

// These are the view kind names shown in the add-view chip, as in "Add view › Knob".
const char* kindName(PanelView::Kind kind) {
    switch (kind) {
    case PanelView::Kind::vStack: return "VStack";
    case PanelView::Kind::hStack: return "HStack";
    case PanelView::Kind::zStack: return "ZStack";
    case PanelView::Kind::text: return "Text";
    case PanelView::Kind::spacer: return "Spacer";
    case PanelView::Kind::divider: return "Divider";
    case PanelView::Kind::knob: return "Knob";
    case PanelView::Kind::image: return "Image";
    case PanelView::Kind::switch_: return "Switch";
    }
    return "";
}

// Lets the pointer go however a performance ends: a step cancelled mid-move leaves no press, chip or
// wire behind.
struct LetGo {
    LessonPointer& pointer;
    // The destructor also runs when a cancelled coroutine unwinds, so the press, chip and wire are
    // released on every exit.
    ~LetGo() { pointer.release(); }
};

} // namespace

// A reference is kept, not a copy: anchors passed in must outlive the performer, and a null
// pointer means the shared set.
LiveLessonPerformer::LiveLessonPerformer(LessonAnchors* anchors)
    : anchors_(anchors != nullptr ? *anchors : LessonAnchors::shared()) {}

LiveLessonPerformer::~LiveLessonPerformer() = default;

// ---- Targets and texts ----------------------------------------------------------------------------

std::optional<QPointF> LiveLessonPerformer::centre(const QString& anchor) const { return anchors_.center(anchor); }

std::optional<QPointF> LiveLessonPerformer::flowSpot() const {
    auto flow = anchors_.rect(QStringLiteral("flow"));
    if (!flow) return std::nullopt;
    // The spot is 62% across and 80% down the flow area; for example, a 1000×500 area at the
    // origin gives (620, 400). There is no spot without a "flow" anchor.
    return QPointF(flow->left() + 0.62 * flow->width(), flow->top() + 0.8 * flow->height());
}

LiveLessonPerformer::Target LiveLessonPerformer::anchorTarget(const QString& anchor) const {
    // The target is read again on every frame, so a glide follows an anchor that moves while it
    // runs.
    return [this, anchor] { return centre(anchor); };
}

std::pair<std::string, std::string> LiveLessonPerformer::resolvePort(const BuiltInLessonRunner& runner,
                                                                     std::string_view text) const {
    // Only the first dot splits the text. For example, "osc.out" gives node piece "osc" and port
    // "out", "a.b.c" gives "a" and "b.c", and "osc" alone gives an empty port.
    std::vector<std::string> pieces;
    if (auto dot = text.find('.'); dot != std::string_view::npos) {
        if (dot > 0) pieces.emplace_back(text.substr(0, dot));
        if (dot + 1 < text.size()) pieces.emplace_back(text.substr(dot + 1));
    } else if (!text.empty()) {
        pieces.emplace_back(text);
    }
    if (pieces.empty()) return {};
    // The node goes through the runner's name lookup. On a plug-in node, a port that names a knob
    // is replaced by that knob's parameter.
    std::string node = runner.nodeID(pieces[0]);
    std::string port = pieces.size() > 1 ? pieces[1] : std::string();
    const Patch::Node* found = runner.model().node(node);
    if (found != nullptr && found->plugin() && !port.empty())
        if (auto knob = runner.model().pluginKnob(node, port)) port = knob->param;
    return {node, port};
}

std::string LiveLessonPerformer::trackMenuPath(const std::string& sound) {
    // Designs are matched by slug. The group is "Generative" when the design has a generator, "FX"
    // for effects, and otherwise the kind's raw value with its first letter capitalised. An
    // unknown sound gives the bare "Add a track".
    if (sound == "empty") return "Add a track › Empty";
    for (const SoundDesign& design : factoryDesigns()) {
        if (design.slug != sound) continue;
        std::string group;
        if (design.hasGenerator()) group = "Generative";
        else if (design.kind == PatchKind::fx) group = "FX";
        else {
            group = std::string(design.kind.rawValue());
            if (!group.empty()) group[0] = toUpperAscii(group[0]);
        }
        return "Add a track › " + group + " › " + design.name;
    }
    return "Add a track";
}

std::string LiveLessonPerformer::faceChipText(const SynthModel& model, const LessonFaceView& view,
                                              const std::string& module, const BuiltInLessonRunner::Names& ids) {
    std::string text = std::string("Add view › ") + kindName(view.kind);
    // A view that is not a control, or that has no target, stops at "Add view › <Kind>".
    if (!PanelView::isControl(view.kind) || !view.target) return text;
    std::vector<std::string> pieces;
    std::string piece;
    // The target is split at dots with empty pieces dropped; the first piece names the node and
    // the last piece the setting.
    for (char c : BuiltInLessonRunner::targetInModule(ids, module, *view.target)) {
        if (c == '.') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    std::string title, setting;
    if (!pieces.empty()) {
        title = pieces.front();
        const std::string first = pieces.front();
        // The node is looked up under "<module>/" unless the piece already starts with it; a
        // catalog entry's title then replaces the raw piece.
        const Patch::Node* node = model.node(first.starts_with(module + "/") ? first : module + "/" + first);
        if (node != nullptr)
            if (auto entry = ModuleCatalog::shared().moduleForNode(*node)) title = entry->title;
        setting = readableName(pieces.back());
    }
    std::string control;
    if (view.control)
        if (auto found = findBuiltInControl(*view.control)) control = " · " + found->second.image.name;
    // The result has the form "Add view › <Kind> › <title> › <setting>", followed by " · <image>"
    // when the control is a built-in one.
    return text + " › " + title + " › " + setting + control;
}

// ---- Small moves ------------------------------------------------------------------------------------

void LiveLessonPerformer::press(BuiltInLessonRunner& runner, bool pressed) {
    // Only changes are applied and reported, so pressing twice is a no-op.
    if (pointer_.pressed() == pressed) return;
    pointer_.setPressed(pressed);
    // A press is reported only when the pointer is on screen.
    if (pointer_.position()) runner.report((pressed ? "press " : "release ") + point(*pointer_.position()));
}

void LiveLessonPerformer::showChip(BuiltInLessonRunner& runner, std::optional<std::string> chip) {
    pointer_.setChip(chip ? std::optional<QString>(qText(*chip)) : std::nullopt);
    if (chip) runner.report("chip " + *chip);
}

void LiveLessonPerformer::applyNow(Context task, const LessonAction& action) {
    // Cancellation is checked first, so a step whose moves were cut never applies its effect.
    task.checkCancellation();
    task.owner().apply(action);
}

QCoro::Task<> LiveLessonPerformer::glide(Context task, Target target, double seconds, std::string name) {
    if (task.owner().timing() == BuiltInLessonRunner::Timing::instant) co_return;
    const std::optional<QPointF> first = target();
    if (!first) co_return;
    // The start point comes from glideStart, which is given the current position; that position
    // may be absent when the pointer is hidden.
    const QPointF start = LessonPointer::glideStart(pointer_.position(), *first);
    if (seconds <= 0 || task.isCancelled()) co_return;
    // The ease runs over at least shortestGlide, but the loop ends at `seconds`. A glide shorter
    // than shortestGlide therefore stops at seconds / shortestGlide of the eased course.
    const double length = std::max(seconds, LessonPointer::shortestGlide);
    double g = 0;
    QPointF at = start;
    for (;;) {
        const Clock::Instant before = task.clock().now();
        co_await BuiltInLessonRunner::waitIn(task, LessonPointer::frame);
        // The measured clock time is used rather than a nominal frame, with each frame held to
        // longestFrame, so a stall does not make the pointer jump.
        g += std::min(secondsBetween(before, task.clock().now()), LessonPointer::longestFrame);
        const double e = LessonPointer::ease(g / length + 1e-12);
        // If the target disappears during the glide, the point the glide first aimed at is used.
        at = LessonPointer::glidePoint(start, target().value_or(*first), e);
        pointer_.setPosition(at);
        // The 1e-6 tolerance keeps accumulated rounding from adding an extra frame.
        if (g >= seconds - 1e-6) break;
    }
    task.owner().report("glide " + name + " " + point(at));
}

QCoro::Task<> LiveLessonPerformer::glideTo(Context task, const QString& anchor, double seconds) {
    // A control scrolled out of its list comes into sight first; the glide follows it there.
    if (task.owner().timing() == BuiltInLessonRunner::Timing::live) anchors_.reveal(anchor);
    co_await glide(task, anchorTarget(anchor), seconds, anchor.toStdString());
}

QCoro::Task<> LiveLessonPerformer::click(Context task, std::string chip,
                                         std::optional<std::pair<Target, std::string>> at) {
    if (at) co_await glide(task, at->first, clickGlide, at->second);
    // With no pointer position, either because there was no glide target or because the glide was
    // skipped under instant timing, nothing is pressed and no chip is shown.
    if (!pointer_.position()) co_return;
    // The sequence is a press and release, the chip shown, a second press, then the chip hidden
    // and a release: two clicks, one on each side of the menu.
    press(task.owner(), true);
    co_await BuiltInLessonRunner::waitIn(task, firstPress);
    press(task.owner(), false);
    showChip(task.owner(), chip);
    co_await BuiltInLessonRunner::waitIn(task, chipShown);
    press(task.owner(), true);
    co_await BuiltInLessonRunner::waitIn(task, secondPress);
    showChip(task.owner(), std::nullopt);
    press(task.owner(), false);
}

QCoro::Task<> LiveLessonPerformer::tap(Context task, const QString& anchor) {
    co_await glideTo(task, anchor, tapGlide);
    // A tap needs both a pointer on screen and an anchor whose rect is known.
    if (!pointer_.position() || !anchors_.rect(anchor)) co_return;
    press(task.owner(), true);
    co_await BuiltInLessonRunner::waitIn(task, tapPress);
    press(task.owner(), false);
}

QCoro::Task<> LiveLessonPerformer::pointAtModule(Context task, const std::string& node) {
    // The module is spotlighted before the glide starts.
    task.owner().model().showSpotlight(Spotlight{node, std::nullopt, std::nullopt}, pointSpotlight);
    const QString anchor = qText("node." + node);
    co_await glideTo(task, anchor, pointGlide);
}

QCoro::Task<> LiveLessonPerformer::aliasFollowUp(Context task, const std::optional<std::string>& alias) {
    // An absent alias, or one the runner has no ID for, leads to no pointing.
    if (!alias) co_return;
    const auto& ids = task.owner().ids();
    auto found = ids.find(*alias);
    if (found == ids.end()) co_return;
    const std::string node = found->second;
    co_await pointAtModule(task, node);
}

QCoro::Task<> LiveLessonPerformer::pointAtFaceControl(Context task, const std::string& module, const std::string& view,
                                                     bool tapButton) {
    BuiltInLessonRunner& runner = task.owner();
    runner.showScreen(Screen::knobs);
    // The face editor is opened only when it is not already editing this module; the settle wait
    // gives it time to appear before the glide.
    if (runner.model().faceEditing() != module) {
        runner.model().startEditingFace(module);
        co_await BuiltInLessonRunner::waitIn(task, settle);
    }
    const QString anchor = qText("face." + module + "." + view);
    co_await glideTo(task, anchor, 0.5);
    task.owner().model().setFaceSelection(view);
    if (tapButton) {
        co_await BuiltInLessonRunner::waitIn(task, settle);
        const QString anchor = qText("stripLibrary." + module);
        co_await tap(task, anchor);
        // Cancellation is checked again in case the tap returned without waiting, so a cancelled
        // step does not open the library.
        task.checkCancellation();
    }
    // The library request is made whether or not the button was tapped.
    task.owner().model().setStripLibrary(StripLibraryRequest{module, view});
    co_await BuiltInLessonRunner::waitIn(task, settle);
}

QCoro::Task<> LiveLessonPerformer::wire(Context task, const std::string& from, const std::string& to, bool connecting,
                                        const LessonAction& action) {
    const auto a = resolvePort(task.owner(), from), b = resolvePort(task.owner(), to);
    // The anchors have the form "out.<node>.<port>" and "in.<node>.<port>".
    const QString out = qText("out." + a.first + "." + a.second), in = qText("in." + b.first + "." + b.second);
    // Connecting presses on the output, draws the wire from it and glides to the input.
    // Disconnecting grabs the wire at the input and pulls it away, still drawn from the output.
    if (connecting) {
        co_await glideTo(task, out, 0.75);
        press(task.owner(), true);
        pointer_.setWireFrom(centre(out));
        co_await BuiltInLessonRunner::waitIn(task, 0.15);
        co_await glideTo(task, in, 0.9);
    } else {
        co_await glideTo(task, in, 0.75);
        press(task.owner(), true);
        pointer_.setWireFrom(centre(out));
        co_await BuiltInLessonRunner::waitIn(task, 0.12);
        // The wire's end pulled off the input: 70 right of and 46 below it (where the pointer is
        // without the input on screen).
        Target pulled = [this, in]() -> std::optional<QPointF> {
            if (auto c = centre(in)) return *c + QPointF(70, 46);
            return pointer_.position();
        };
        co_await glide(task, pulled, 0.6, "input");
    }
    // The effect lands while the wire is still drawn and pressed; then the wire goes, the pointer
    // releases and the input port is spotlighted.
    applyNow(task, action);
    pointer_.setWireFrom(std::nullopt);
    press(task.owner(), false);
    task.owner().model().showSpotlight(Spotlight{b.first, std::nullopt, b.second}, 1.5);
    co_await BuiltInLessonRunner::waitIn(task, settle);
}

QCoro::Task<> LiveLessonPerformer::waitForPlugin(Context task, std::string module) {
    // The plug-in counts as loading only while the model has a plug-in host and that host reports
    // the loading status for the selected part.
    const auto loading = [&task, &module] {
        SynthModel& model = task.owner().model();
        const std::shared_ptr<PluginHost>& plugins = model.audio().plugins();
        if (!plugins) return false;
        return plugins->status(model.audio().selectedPart(), module) == PluginHost::Status::loading();
    };
    // Polling every 0.05 s stops after 15 s of clock time, even if the plug-in is still loading.
    const Clock::Instant until = task.clock().now() + std::chrono::milliseconds(15000);
    while (loading() && task.clock().now() < until) co_await BuiltInLessonRunner::waitIn(task, 0.05, true);
}

// ---- Turns --------------------------------------------------------------------------------------------

QCoro::Task<> LiveLessonPerformer::turnKnob(Context task, const std::string& knob, std::vector<float> values,
                                            double seconds) {
    BuiltInLessonRunner& runner = task.owner();
    // A knob name that does not resolve to a module and parameter makes the turn do nothing.
    auto reference = runner.resolveReference(knob);
    if (!reference) co_return;
    const std::string module = reference->first;
    std::string param = reference->second;
    const Patch::Node* node = runner.model().node(module);
    if (node == nullptr) co_return;
    if (node->plugin()) {
        co_await waitForPlugin(task, module);
        // The node is looked up again because the model may change during the wait.
        node = task.owner().model().node(module);
        if (node == nullptr) co_return;
    }
    // A plug-in's knob may be named by its parameter's shown name; a parameter its card has no knob
    // for is turned on the plug-in itself.
    if (node->plugin()) {
        // A plug-in parameter with no card knob is turned on the plug-in itself through the
        // runner, and the card path below is skipped.
        std::optional<Patch::Plugin::Knob> knob = task.owner().model().pluginKnob(module, param);
        if (!knob) {
            co_await BuiltInLessonRunner::turnPluginKnob(task, module, param, std::move(values), seconds);
            co_return;
        }
        param = knob->param;
    }
    const std::string type = node->type.str();
    std::optional<KnobScale> scale = knobScaleOf(runner.model().patch(), module, param);
    // Without a knob scale, nothing is turned.
    if (!scale) co_return;
    if (runner.timing() == BuiltInLessonRunner::Timing::instant) {
        // Under instant timing, the same values and seconds are applied at once as a Set action,
        // with no pointer moves.
        runner.apply(LessonAction{LessonAction::Set{knob, values, seconds}});
        co_return;
    }
    runner.setFocusTo(module);
    co_await BuiltInLessonRunner::waitIn(task, focusWait);
    const QString anchor = qText("knob." + module + "." + param);
    co_await glideTo(task, anchor, knobGlide);
    const std::optional<QPointF> c = centre(anchor);
    // The pointer presses only when the knob's anchor has a centre, but the tap wait runs either
    // way.
    if (c) press(task.owner(), true);
    co_await BuiltInLessonRunner::waitIn(task, tapPress);

    SynthModel& model = task.owner().model();
    // The undo step's name: a plug-in knob by the module's title and the knob's name, a setting by the
    // module type's title and the setting.
    std::string undoName;
    if (const Patch::Node* now = model.node(module); now != nullptr && now->plugin() && now->plugin()->knob(param))
        undoName = model.moduleTitle(module) + " " + now->plugin()->knob(param)->name;
    else if (const ModuleCatalog::Module* entry = ModuleCatalog::shared().module(type))
        undoName = entry->title + " " + param;
    else
        undoName = type + " " + param;
    // The edit closes however the turn ends: one undo step for all of it, also when it was cancelled.
    struct Edit {
        SynthModel& model;
        std::string module, param, name;
        // Errors are caught here because an exception leaving a destructor would end the program;
        // they are logged instead.
        ~Edit() {
            try {
                model.endParamEdit(module, param, name);
            } catch (const std::exception& error) {
                qCInfo(performerLog, "The lesson's knob turn did not close: %s", error.what());
            }
        }
    };
    // The guard is made right after the edit begins, so every exit from this point closes it.
    model.beginParamEdit(module, param);
    Edit edit{model, module, param, undoName};
    // The range is ordered here because a parameter's min may be above its max.
    const float low = std::min(scale->param.min, scale->param.max), high = std::max(scale->param.min, scale->param.max);
    // Motion works in shown positions, which are 0–1 on the knob's own scale; p0 is where the knob
    // stands now.
    const double p0 = scale->shownPosition(model.presentValue(module, param));
    // Each value gets an equal share of the time, but at least one frame; for example, 2 s over 4
    // values gives 0.5 s each.
    const double step = values.empty() ? 0 : std::max(seconds / double(values.size()), LessonPointer::frame);
    double start = p0;
    for (const float value : values) {
        const double target = scale->shownPosition(value);
        double g = 0;
        while (true) {
            const Clock::Instant before = task.clock().now();
            co_await BuiltInLessonRunner::waitIn(task, LessonPointer::frame);
            g += std::min(secondsBetween(before, task.clock().now()), LessonPointer::longestFrame);
            const bool reached = g >= step - 1e-6;
            const double p = start + (target - start) * LessonPointer::ease(reached ? 1 : g / step);
            // The last frame sets the value itself, held to the setting's range.
            const float next = reached ? std::clamp(value, low, high) : scale->valueAtShown(std::clamp(p, 0.0, 1.0));
            task.owner().model().setParam(module, param, next);
            // The pointer moves up by dragTravel for each unit of shown position moved since p0,
            // so it keeps rising across several values.
            if (c) pointer_.setPosition(QPointF(c->x(), c->y() - LessonPointer::dragTravel * (p - p0)));
            if (reached) break;
        }
        // The next value starts from this target, not from the knob's live value.
        start = target;
    }
    // After a cancellation these closing steps do not run; the guards release the pointer and
    // close the edit instead.
    co_await BuiltInLessonRunner::waitIn(task, afterTurn);
    press(task.owner(), false);
    task.owner().setFocusTo(std::nullopt);
}

QCoro::Task<> LiveLessonPerformer::turnFace(Context task, const std::string& knob, std::vector<float> values,
                                            double seconds) {
    BuiltInLessonRunner& runner = task.owner();
    auto control = runner.faceControl(knob);
    if (!control) co_return;
    const auto [module, view] = *control;
    const PanelView* found = runner.model().faceControl(module, view);
    // A face control without a value cannot be turned.
    if (found == nullptr || !found->value) co_return;
    const float startValue = *found->value;
    if (runner.timing() == BuiltInLessonRunner::Timing::instant) {
        runner.apply(LessonAction{LessonAction::Turn{knob, values, seconds}});
        co_return;
    }
    runner.setFocusTo(module);
    co_await BuiltInLessonRunner::waitIn(task, focusWait);
    const QString anchor = qText("panel." + module + "." + view);
    co_await glideTo(task, anchor, knobGlide);
    const std::optional<QPointF> c = centre(anchor);
    if (c) press(task.owner(), true);
    co_await BuiltInLessonRunner::waitIn(task, tapPress);

    SynthModel& model = task.owner().model();
    model.beginFaceControlTurn(); // the sound the user's own, and where the turn's undo step starts
    struct Turn {
        SynthModel& model;
        std::string name;
        ~Turn() {
            try {
                model.endFaceControlTurn(name);
            } catch (const std::exception& error) {
                qCInfo(performerLog, "The lesson's face turn did not close: %s", error.what());
            }
        }
    };
    // The undo step is named "Turn <view>".
    Turn turn{model, "Turn " + view};
    const double step = values.empty() ? 0 : std::max(seconds / double(values.size()), LessonPointer::frame);
    double from = startValue;
    for (const float target : values) {
        double elapsed = 0;
        while (true) {
            const Clock::Instant before = task.clock().now();
            co_await BuiltInLessonRunner::waitIn(task, LessonPointer::frame);
            elapsed += std::min(secondsBetween(before, task.clock().now()), LessonPointer::longestFrame);
            const bool reached = elapsed >= step - 1e-6;
            // Face turns interpolate raw values directly, not shown positions; the pointer's
            // offset is measured from the value at the start.
            const double position = from + (target - from) * LessonPointer::ease(reached ? 1 : elapsed / step);
            task.owner().model().turnFaceControl(module, view, float(position));
            if (c) pointer_.setPosition(QPointF(c->x(), c->y() - LessonPointer::dragTravel * (position - startValue)));
            if (reached) break;
        }
        from = target;
    }
    co_await BuiltInLessonRunner::waitIn(task, afterTurn);
    press(task.owner(), false);
    task.owner().setFocusTo(std::nullopt);
}

// ---- The verbs ------------------------------------------------------------------------------------------

QCoro::Task<> LiveLessonPerformer::perform(Context task, const LessonAction& action) {
    // The guard is declared first so that it is destroyed last, releasing the pointer after
    // everything else, also on cancellation.
    LetGo letGo{pointer_};
    const LessonAction own = action; // the cue may go with its step
    co_await act(task, own);
}

QCoro::Task<> LiveLessonPerformer::act(Context task, const LessonAction& action) {
    BuiltInLessonRunner& runner = task.owner();
    // While the sound is the user's, a verb that does not act on it is skipped entirely: there are
    // no moves and no effect.
    if (runner.soundIsYours() && !BuiltInLessonRunner::actsOnYourSound(action.verb())) co_return;
    const FlowCatalog& catalog = FlowCatalog::shared();
    // This maps a lesson's name for a module to the model's node ID.
    const auto id = [&task](const std::string& name) { return task.owner().nodeID(name); };
    const auto flowSpotTarget = [this]() -> std::pair<Target, std::string> {
        return {[this] { return flowSpot(); }, "flow"};
    };
    // The target is the midpoint between the wire's output and input anchors, or none when either
    // anchor is missing.
    const auto wireMiddle = [this](std::pair<std::string, std::string> a, std::pair<std::string, std::string> b) {
        return [this, a, b]() -> std::optional<QPointF> {
            auto c1 = centre(qText("out." + a.first + "." + a.second));
            auto c2 = centre(qText("in." + b.first + "." + b.second));
            if (!c1 || !c2) return std::nullopt;
            return (*c1 + *c2) / 2;
        };
    };
    const auto trackIndex = [&task](const std::string& name) -> std::optional<int> {
        Transport* transport = task.owner().transport();
        if (transport == nullptr) return std::nullopt;
        return transport->song().trackIndex(name);
    };
    // This glides to the song's selected track; there is no move without a transport.
    const auto glideOntoSelectedTrack = [this, &task]() -> QCoro::Task<> {
        Transport* transport = task.owner().transport();
        if (transport == nullptr) co_return;
        const QString anchor = qText("track." + std::to_string(transport->song().selected()));
        co_await glideTo(task, anchor, 0.6);
    };

    switch (action.verb()) {
    case Verb::add: {
        const auto& a = *action.get<LessonAction::Add>();
        runner.showScreen(Screen::flow);
        // Without a chip from the lesson, the catalog title is used, as in "Add › <title>".
        std::string chip = a.chip ? *a.chip : "Add › " + catalog.title(a.type);
        // When the flow spot is missing, click is given no target and acts only if the pointer is
        // already on screen.
        auto spot = flowSpot() ? std::optional(flowSpotTarget()) : std::nullopt;
        co_await click(task, chip, spot);
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_await aliasFollowUp(task, a.alias);
        co_return;
    }
    case Verb::insert: {
        const auto& a = *action.get<LessonAction::Insert>();
        runner.showScreen(Screen::flow);
        // An insert aims at the middle of the wire it goes on.
        co_await glide(task, wireMiddle(resolvePort(runner, a.from), resolvePort(runner, a.to)), 0.8, "wire");
        const std::string menuPath = a.chip ? *a.chip : "Insert › " + catalog.title(a.type);
        co_await click(task, menuPath);
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_await aliasFollowUp(task, a.alias);
        co_return;
    }
    case Verb::duplicate: {
        const auto& a = *action.get<LessonAction::Duplicate>();
        runner.showScreen(Screen::flow);
        const QString anchor = qText("node." + id(a.module));
        co_await glideTo(task, anchor, 0.7);
        co_await click(task, "Duplicate");
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_await aliasFollowUp(task, a.alias);
        co_return;
    }
    case Verb::replace: {
        const auto& a = *action.get<LessonAction::Replace>();
        runner.showScreen(Screen::flow);
        const QString anchor = qText("node." + id(a.module));
        co_await glideTo(task, anchor, 0.7);
        const std::string menuPath = a.chip ? *a.chip : "Replace › " + catalog.title(a.type);
        co_await click(task, menuPath);
        applyNow(task, action);
        // The replaced module is spotlighted for 2 s after the effect lands.
        task.owner().model().showSpotlight(Spotlight{id(a.module), std::nullopt, std::nullopt}, 2.0);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_return;
    }
    case Verb::connect: {
        const auto& a = *action.get<LessonAction::Connect>();
        runner.showScreen(Screen::flow);
        co_await wire(task, a.from, a.to, true, action);
        co_return;
    }
    case Verb::disconnect: {
        const auto& a = *action.get<LessonAction::Disconnect>();
        runner.showScreen(Screen::flow);
        co_await wire(task, a.from, a.to, false, action);
        co_return;
    }
    case Verb::set: {
        const auto& a = *action.get<LessonAction::Set>();
        runner.showScreen(Screen::knobs);
        co_await turnKnob(task, a.knob, a.values, a.seconds);
        co_return;
    }
    case Verb::turn: {
        const auto& a = *action.get<LessonAction::Turn>();
        runner.showScreen(Screen::knobs);
        co_await turnFace(task, a.knob, a.values, a.seconds);
        co_return;
    }
    case Verb::point: {
        const std::string node = id(action.get<LessonAction::Point>()->module);
        // The spotlight lasts 3 s, longer than the 0.7 s glide.
        runner.model().showSpotlight(Spotlight{node, std::nullopt, std::nullopt}, 3.0);
        const QString anchor = qText("node." + node);
        co_await glideTo(task, anchor, 0.7);
        co_return;
    }
    case Verb::analyzer: {
        const QString anchor = qText("node." + id(action.get<LessonAction::Analyzer>()->module));
        co_await glideTo(task, anchor, 0.6);
        applyNow(task, action);
        co_return;
    }
    case Verb::rest:
        co_await glide(task, [this] { return flowSpot(); }, 0.7, "flow");
        co_return;
    case Verb::song: {
        // A new song is applied before the glide, through apply rather than applyNow, so no
        // cancellation check runs before it. Any other song action lands after the glide.
        const bool fresh = action.get<LessonAction::Song>()->settings.newSong.value_or(false);
        if (fresh) runner.apply(action);
        co_await glideTo(task, QStringLiteral("transport.tempo"), 0.4);
        if (!fresh) applyNow(task, action);
        co_return;
    }
    case Verb::transport:
        co_await tap(task, QStringLiteral("transport.play"));
        applyNow(task, action);
        co_return;
    case Verb::select: {
        // The track is tapped only when the transport knows it, but the effect is applied either
        // way.
        if (auto i = trackIndex(action.get<LessonAction::Select>()->track)) {
            const QString anchor = qText("track." + std::to_string(*i));
            co_await tap(task, anchor);
        }
        applyNow(task, action);
        task.owner().showScreen(Screen::flow);
        co_return;
    }
    case Verb::mute:
    case Verb::solo: {
        const bool mute = action.verb() == Verb::mute;
        const std::string& track = mute ? action.get<LessonAction::Mute>()->track : action.get<LessonAction::Solo>()->track;
        if (auto i = trackIndex(track)) {
            // The anchor has the form "track.<index>.mute" or "track.<index>.solo".
            const QString anchor = qText("track." + std::to_string(*i) + (mute ? ".mute" : ".solo"));
            co_await tap(task, anchor);
        }
        applyNow(task, action);
        co_return;
    }
    case Verb::track:
    case Verb::copyTrack: {
        const bool adding = action.verb() == Verb::track;
        std::string chip;
        if (adding) {
            const LessonTrackSpec& spec = action.get<LessonAction::Track>()->spec;
            // The lesson's own chip wins over the path built from the factory designs.
            chip = spec.chip ? *spec.chip : trackMenuPath(spec.sound);
            runner.showScreen(Screen::flow);
        } else if (auto i = trackIndex(action.get<LessonAction::CopyTrack>()->track)) {
            chip = "Duplicate track";
            const QString anchor = qText("track." + std::to_string(*i));
            co_await tap(task, anchor);
        } else {
            chip = "Duplicate track";
        }
        const QString addTrack = QStringLiteral("sidebar.addTrack");
        // With the pointer and the add-track button on screen, the chip is clicked; otherwise it
        // is only shown around the effect.
        if (pointer_.position() && anchors_.rect(addTrack)) {
            // A copy does not glide to the button; its click lands where the tap on the track left
            // the pointer.
            if (adding) co_await glideTo(task, addTrack, 0.7);
            co_await click(task, chip);
            applyNow(task, action);
        } else {
            showChip(task.owner(), chip);
            applyNow(task, action);
            showChip(task.owner(), std::nullopt);
        }
        task.owner().showScreen(Screen::flow);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_await glideOntoSelectedTrack();
        co_return;
    }
    case Verb::module: {
        const auto& a = *action.get<LessonAction::Module>();
        runner.showScreen(Screen::flow);
        // Every node but the last is tapped, and the last is only glided to. Selection is toggled
        // with extension from the second node on, so all of them end up selected.
        for (std::size_t k = 0; k < a.nodes.size(); ++k) {
            const std::string m = id(a.nodes[k]);
            if (k + 1 < a.nodes.size()) {
                const QString anchor = qText("node." + m);
                co_await tap(task, anchor);
            } else {
                const QString anchor = qText("node." + m);
                co_await glideTo(task, anchor, 0.6);
            }
            task.checkCancellation();
            task.owner().model().toggleFlowSelection(m, k > 0);
        }
        co_await click(task, "Edit › Make Module…");
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_await aliasFollowUp(task, a.alias);
        co_return;
    }
    case Verb::open:
    case Verb::edit: {
        const bool opening = action.verb() == Verb::open;
        const std::string m = id(opening ? action.get<LessonAction::Open>()->module : action.get<LessonAction::Edit>()->module);
        runner.showScreen(Screen::knobs);
        // The anchor has the form "open.<node>" or "editFace.<node>".
        const QString anchor = qText((opening ? "open." : "editFace.") + m);
        co_await tap(task, anchor);
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_return;
    }
    case Verb::face:
    case Verb::background: {
        const bool adding = action.verb() == Verb::face;
        const std::string m =
            id(adding ? action.get<LessonAction::Face>()->view.module : action.get<LessonAction::Background>()->module);
        runner.showScreen(Screen::knobs);
        // The face editor is opened and given time to settle only when it is not already on this
        // module.
        if (runner.model().faceEditing() != m) {
            runner.model().startEditingFace(m);
            co_await BuiltInLessonRunner::waitIn(task, settle);
        }
        if (adding) {
            const LessonFaceView& view = action.get<LessonAction::Face>()->view;
            const QString anchor = qText("faceAdd." + m);
            co_await glideTo(task, anchor, 0.7);
            // The chip text is built from the view that is about to be added, using the runner's
            // current IDs.
            co_await click(task, faceChipText(task.owner().model(), view, m, task.owner().ids()));
            applyNow(task, action);
            co_await BuiltInLessonRunner::waitIn(task, settle);
            if (view.alias) {
                const QString anchor = qText("face." + m + "." + *view.alias);
                co_await glideTo(task, anchor, 0.5);
            }
        } else {
            const QString anchor = qText("face." + m + "." + action.get<LessonAction::Background>()->view);
            co_await glideTo(task, anchor, 0.5);
            applyNow(task, action);
            co_await BuiltInLessonRunner::waitIn(task, settle);
        }
        co_return;
    }
    case Verb::look: {
        const auto& a = *action.get<LessonAction::Look>();
        auto control = runner.faceControl(a.knob);
        if (!control) co_return;
        // This records whether the look is the one opening the library, so only then does it close
        // the library afterwards.
        const bool closed = !runner.model().stripLibrary().has_value();
        // A look stopped before its effect closes the library it opened.
        SynthModel& model = runner.model(); // the session's: it outlives the runner
        try {
            co_await pointAtFaceControl(task, control->first, control->second, closed);
            const QString anchor = qText("strip." + lowerDotted(a.control));
            co_await glideTo(task, anchor, 0.7);
            task.checkCancellation();
        } catch (const TaskCancelled&) {
            // The cancellation is passed on after tidying up, so the step still ends.
            if (closed) model.setStripLibrary(std::nullopt);
            throw;
        }
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, 0.6);
        if (closed) {
            task.owner().model().setStripLibrary(std::nullopt);
            co_await BuiltInLessonRunner::waitIn(task, settle);
        }
        co_return;
    }
    case Verb::library: {
        const auto& a = *action.get<LessonAction::Library>();
        if (!a.knob) {
            // The library closes after the tap on its Done button, also when the step is cut short
            // during the tap: a library left open would hold the face editor for nobody.
            const QPointer<BuiltInLessonRunner> owner(&runner);
            bool cut = false;
            try {
                co_await tap(task, QStringLiteral("stripLibrary.done"));
            } catch (const TaskCancelled&) {
                cut = true;
            }
            // The QPointer lets the effect land only if the runner still exists after a cut-short
            // tap; the cancellation is then raised again.
            if (owner) owner->apply(action);
            if (cut) throw TaskCancelled();
            co_await BuiltInLessonRunner::waitIn(task, settle);
            co_return;
        }
        auto control = runner.faceControl(*a.knob);
        if (!control) co_return;
        // A library action with a knob opens the library at that control, tapping the library
        // button on the way.
        co_await pointAtFaceControl(task, control->first, control->second, true);
        co_return;
    }
    case Verb::hover: {
        std::string target = action.get<LessonAction::Hover>()->anchor;
        // "prefix.alias" aims at the alias's node.
        if (auto dot = target.find('.'); dot != std::string::npos && dot + 1 < target.size()) {
            const std::string rest = target.substr(dot + 1);
            if (runner.ids().contains(rest)) target = target.substr(0, dot + 1) + runner.nodeID(rest);
        }
        const QString anchor = qText(target);
        // "code.<module>" on the face being edited shows that face's code; any other code target
        // is reached by focusing it on the knobs screen.
        if (target.starts_with("code.") && runner.model().faceEditing() == target.substr(5)) {
            runner.model().setFaceShowsCode(true);
            co_await BuiltInLessonRunner::waitIn(task, settle);
            co_await glideTo(task, anchor, 0.7);
            task.owner().setFocusTo(std::nullopt);
        } else if (target.starts_with("code.")) {
            runner.showScreen(Screen::knobs);
            runner.setFocusTo(target);
            co_await BuiltInLessonRunner::waitIn(task, focusWait);
            co_await glideTo(task, anchor, 0.7);
            task.owner().setFocusTo(std::nullopt);
        } else {
            co_await glideTo(task, anchor, 0.7);
        }
        co_return;
    }
    case Verb::showPlugin: {
        const auto& a = *action.get<LessonAction::ShowPlugin>();
        const std::string m = id(a.module);
        // Showing goes to the module's show button once its plug-in has loaded; hiding taps the
        // plug-in window's Done button.
        if (a.on) {
            runner.showScreen(Screen::knobs);
            runner.setFocusTo(m);
            co_await waitForPlugin(task, m);
            const QString anchor = qText("showPlugin." + m);
            co_await tap(task, anchor);
        } else {
            co_await tap(task, QStringLiteral("pluginWindowDone"));
        }
        applyNow(task, action);
        task.owner().setFocusTo(std::nullopt);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_return;
    }
    case Verb::pluginKnob: {
        const auto& a = *action.get<LessonAction::PluginKnob>();
        const std::string m = id(a.module);
        runner.showScreen(Screen::knobs);
        runner.setFocusTo(m);
        co_await waitForPlugin(task, m);
        const QString anchor = qText("addPluginKnob." + m);
        co_await glideTo(task, anchor, 0.7);
        const std::string menuPath = "+ Knob › " + a.param;
        co_await click(task, menuPath);
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        task.owner().setFocusTo(std::nullopt);
        co_return;
    }
    case Verb::pluginState: {
        const auto& a = *action.get<LessonAction::PluginState>();
        const std::string m = id(a.module);
        runner.showScreen(Screen::knobs);
        runner.setFocusTo(m);
        co_await waitForPlugin(task, m);
        const QString anchor = qText("showPlugin." + m);
        co_await glideTo(task, anchor, 0.7);
        const Patch::Node* node = task.owner().model().node(m);
        // When the node is missing or not a plug-in, the menu is titled "Plugin".
        const std::string plugin = node != nullptr && node->plugin() ? node->plugin()->name : "Plugin";
        const std::string menuPath = plugin + " › " + a.name.value_or("Saved sound");
        co_await click(task, menuPath);
        applyNow(task, action);
        task.owner().model().showSpotlight(Spotlight{m, std::nullopt, std::nullopt}, 1.2);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        task.owner().setFocusTo(std::nullopt);
        co_return;
    }
    case Verb::addPlugin: {
        const LessonPluginSpec& spec = action.get<LessonAction::AddPlugin>()->spec;
        runner.showScreen(Screen::flow);
        const std::string kind = spec.isEffect() ? "Effect plugin" : "Plugin";
        // The plug-in the effect will add: the first wanted one installed, else one of the kind.
        const std::string name = BuiltInLessonRunner::choosePlugin(spec).name;
        // Without `on`, the plug-in is added at the flow spot; with it, the plug-in is inserted on
        // the middle of that wire.
        if (!spec.on) {
            auto spot = flowSpot() ? std::optional(flowSpotTarget()) : std::nullopt;
            const std::string menuPath = spec.chip ? *spec.chip : "Add › Plugins › " + kind + " › " + name;
            co_await click(task, menuPath, spot);
        } else {
            co_await glide(task, wireMiddle(resolvePort(runner, spec.on->first), resolvePort(runner, spec.on->second)), 0.8,
                           "wire");
            const std::string menuPath = spec.chip ? *spec.chip : "Insert › " + kind + " › " + name;
            co_await click(task, menuPath);
        }
        applyNow(task, action);
        co_await BuiltInLessonRunner::waitIn(task, settle);
        co_await aliasFollowUp(task, spec.alias);
        co_return;
    }
    default:
        // rings, monitor, code and whatever else has no moves of its own: the effect at once.
        applyNow(task, action);
        co_return;
    }
}

} // namespace vl
