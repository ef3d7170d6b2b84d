// The performer that acts a lesson's live cues out over the real window, as a teacher's hand on the
// mouse would: the pointer glides to the controls the action names (found by their lesson anchors),
// presses them, shows the menu path it picks beside it, pulls wires from outputs to inputs, turns
// knobs and face controls frame by frame, and the action's effect lands within that, at the moment
// its lead time promises. Every move reports what it did through the runner's event callback:
// "glide ANCHOR X Y" (where a glide ended), "press X Y", "release X Y", "chip TEXT".
//
// A step cancelled mid-move ends the performance at once: no further move, no effect, the pointer
// let go (no press, chip or wire), and a knob or face turn under way still closes its undo step.
//
// Threads: main thread.
#pragma once

#include "app/lessons/BuiltInLessonRunner.h"
#include "app/shell/LessonPointer.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace vl {

class LessonAnchors;
struct LessonFaceView;
struct LessonTrackSpec;

class LiveLessonPerformer final : public LessonPerformer {
public:
    // Over the application's anchors unless given others (tests).
    explicit LiveLessonPerformer(LessonAnchors* anchors = nullptr);
    ~LiveLessonPerformer() override;

    QCoro::Task<> perform(TaskContext<BuiltInLessonRunner> task, const LessonAction& action) override;
    const LessonPointer* pointer() const override { return &pointer_; }
    void hidePointer() override { pointer_.reset(); }
    LessonPointer& pointerModel() { return pointer_; }

    // ---- Timing of the moves (seconds) -------------------------------------------------------
    static constexpr double firstPress = 0.12, chipShown = 0.9, secondPress = 0.1, clickGlide = 0.7;
    static constexpr double tapGlide = 0.7, tapPress = 0.12, settle = 0.45, pointSpotlight = 2.0, pointGlide = 0.6;
    static constexpr double focusWait = 0.5, knobGlide = 0.7, afterTurn = 0.1;

    // ---- Texts and targets, for tests ----------------------------------------------------------
    // A lesson's "module.port" as a node id and a port (a plug-in knob named by its shown name
    // becomes its parameter key); the port is empty when the text has no dot.
    std::pair<std::string, std::string> resolvePort(const BuiltInLessonRunner& runner, std::string_view text) const;
    // The add-a-track menu path that leads to a track spec's sound.
    static std::string trackMenuPath(const std::string& sound);
    // The menu path of a face view added to module `module`, its setting's node named by the
    // lesson's names (an alias of a node inside the module reads as that node's title).
    static std::string faceChipText(const SynthModel& model, const LessonFaceView& view, const std::string& module,
                                    const BuiltInLessonRunner::Names& ids = {});
    // Where the flow spot is: 62 % across and 80 % down the flow canvas; none without it.
    std::optional<QPointF> flowSpot() const;
    std::optional<QPointF> centre(const QString& anchor) const;

private:
    using Context = TaskContext<BuiltInLessonRunner>;
    using Target = std::function<std::optional<QPointF>()>;

    QCoro::Task<> act(Context task, const LessonAction& action);
    QCoro::Task<> glide(Context task, Target target, double seconds, std::string name);
    QCoro::Task<> glideTo(Context task, const QString& anchor, double seconds);
    QCoro::Task<> click(Context task, std::string chip, std::optional<std::pair<Target, std::string>> at = std::nullopt);
    QCoro::Task<> tap(Context task, const QString& anchor);
    QCoro::Task<> pointAtModule(Context task, const std::string& node);
    QCoro::Task<> aliasFollowUp(Context task, const std::optional<std::string>& alias);
    QCoro::Task<> pointAtFaceControl(Context task, const std::string& module, const std::string& view, bool tapButton);
    QCoro::Task<> turnKnob(Context task, const std::string& knob, std::vector<float> values, double seconds);
    QCoro::Task<> turnFace(Context task, const std::string& knob, std::vector<float> values, double seconds);
    // Waits while the module's plug-in loads: polls every 0.05 s, at most 15 s.
    static QCoro::Task<> waitForPlugin(Context task, std::string module);
    QCoro::Task<> wire(Context task, const std::string& from, const std::string& to, bool connecting, const LessonAction& action);
    // Applies the action unless the step was cancelled (then ends the performance).
    static void applyNow(Context task, const LessonAction& action);
    void press(BuiltInLessonRunner& runner, bool pressed);
    void showChip(BuiltInLessonRunner& runner, std::optional<std::string> chip);
    Target anchorTarget(const QString& anchor) const;

    LessonAnchors& anchors_;
    LessonPointer pointer_;
};

} // namespace vl
