// The lesson runner: plays one lesson as a teacher at the learner's computer would. For every step
// it speaks the line (from its clip, or timed silently at a reading pace) while the synthesizer
// ducks, performs the step's cues at the narration's marks, on the looping riff's next bar or after
// the narration, waits for the learner at a turn, and moves on. Actions change the open sound and
// the song through the same model operations as the learner's gestures (apply). At the start of
// every step it keeps a snapshot of the sound, the song and the lesson's names for modules, so that
// Back returns to the state a step began in; Next applies a step at once.
//
// Lesson time is unpaused time: every wait stands still while the lesson is paused and goes on with
// the time it had left. A lesson is a few main-thread tasks on the runner's clock (the step, the
// background notes of a marked "play" cue, the key lights); cancelling the step (Back, Next, Stop)
// cancels the others. Operations never throw: a model operation that refuses while an action is
// applied ends that action, with a line in the log category "lessons".
//
// Threads: main thread; tasks and timers on the runner's clock.
#pragma once

#include "app/clips/ClipScheduler.h"
#include "app/clips/Song.h"
#include "app/lessons/Lesson.h"
#include "app/lessons/LessonPerformer.h"
#include "app/lessons/LessonVoice.h"
#include "app/shell/LessonRunner.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;
class Transport;
struct PluginComponent;
struct Song;

class BuiltInLessonRunner final : public LessonRunner {
    Q_OBJECT

public:
    // live: cues are acted out and every wait takes its time; instant: every wait only yields once,
    // bar waits are skipped and no notes play (the probe and tests of effects).
    enum class Timing { live, instant };
    // The screen the runner asks the window to bring forward.
    using Screen = LessonRunner::Screen;

    // A module's lesson name to its node id in the open sound.
    using Names = std::map<std::string, std::string>;

    // A sound kept in immutable pieces that the versions of it share: each top-level node, and the
    // rest of it (links, macros, names) as one piece. A step that turns one knob of a large sound
    // keeps one new node, not the whole sound again.
    struct PatchPieces {
        std::shared_ptr<const Patch> rest; // the sound without its nodes
        std::vector<std::shared_ptr<const Patch::Node>> nodes;
        // The sound, whole.
        Patch whole() const;
        // The pieces of the patch, those equal to the earlier version's shared with it (the earlier
        // pieces themselves when nothing changed).
        static std::shared_ptr<const PatchPieces> of(const Patch& patch,
                                                     const std::shared_ptr<const PatchPieces>& earlier);
    };

    // The state a step began in. Its pieces are immutable and shared with the snapshot taken before
    // wherever they did not change.
    struct Snapshot {
        std::shared_ptr<const PatchPieces> patch; // the open sound
        Names ids;
        bool rings = false;
        struct SongState {
            // The song's own settings (without its tracks), as the song plays them now.
            std::shared_ptr<const Song> settings;
            // A track: its record without its sound, and its sound (the open sound's pieces for the
            // selected track).
            struct Track {
                std::shared_ptr<const Song::Track> record;
                std::shared_ptr<const PatchPieces> patch;
            };
            std::vector<Track> tracks;
            int selected = 0;
            bool playing = false;
            std::map<std::string, Names> names; // by track id, the selected track's included
            // The live song, whole.
            Song song() const;
        };
        std::optional<SongState> song;
    };

    // ---- Timing -----------------------------------------------------------------------------
    static constexpr double duckWithMusic = 9, duckAlone = 14, duckRamp = 0.15;
    static constexpr double markCheck = 0.01, narrationCheck = 0.02, longestSleep = 0.05, turnPoll = 0.05;
    static constexpr double quickSpotlight = 1.2, afterQuick = 0.4, notesTail = 0.05 + 0.5;
    static constexpr double recordedTurn = 2, stepClose = 0.45, restoreRamp = 0.4;
    // The seconds by which a marked live cue of the verb starts before its mark.
    static double leadTime(LessonAction::Verb verb);
    // The verbs that still act while the learner keeps their own sound.
    static bool actsOnYourSound(LessonAction::Verb verb);

    struct Setup {
        SynthModel& model;
        Transport* transport = nullptr; // none: nothing of the song is touched
        std::unique_ptr<LessonVoice> voice{}; // none: a silent voice on the clock
        Timing timing = Timing::live;
        bool recording = false;
        // The narration clip of a step for its spoken text; none: the line is timed silently.
        std::function<std::optional<std::filesystem::path>(const Lesson::Step&, const std::string&)> audio{};
        // Lowers the synthesizer by the decibels over the seconds; 0 brings it back.
        std::function<void(float decibels, double seconds)> duck{};
        // Brings the flow editor or the knobs forward: a quick cue's screen (the knobs for a setting,
        // else the flow), and the knobs at the learner's turn.
        std::function<void(Screen)> show{};
        // The listen-as mode of the output: set, and read.
        std::function<void(EngineMixer::Monitor)> setListenAs{};
        Clock* clock = nullptr; // none: the current clock
        // Acts the live cues out on the window; none: a live cue waits its verb's lead time and
        // applies.
        std::unique_ptr<LessonPerformer> performer{};
        // The lesson folder, where plug-in states are read by name; none: the application's.
        std::optional<std::filesystem::path> folder{};
    };

    BuiltInLessonRunner(Lesson lesson, Setup setup);
    ~BuiltInLessonRunner() override;

    // ---- The shell's view -------------------------------------------------------------------
    Phase phase() const override { return phase_; }
    NoteSet keys() const override { return keys_; }
    std::optional<std::string> focus() const override { return focus_; }
    bool recording() const override { return recording_; }
    bool usesSong() const override { return lesson_.usesSong(); }
    const LessonPointer* pointer() const override { return performer_ ? performer_->pointer() : nullptr; }
    void start(const Patch& startPatch) override;
    void stop() override;
    // Whether the lesson shows the rhythm rings around the song's controls.
    bool showsRings() const { return showsRings_; }

    // ---- The card's buttons -----------------------------------------------------------------
    void pause();
    void resume();
    // Ends the learner's turn: the sound from before the turn comes back as one undo step "Carry on"
    // unless the step keeps the learner's sound.
    void carryOn();
    // Back to the state the step before began in (the last step once the lesson is done; the first
    // step plays again from its start), and plays it.
    void back();
    // The rest of the step applied at once, then the following step.
    void next();

    // ---- State ------------------------------------------------------------------------------
    const Lesson& lesson() const { return lesson_; }
    const std::vector<Lesson::Step>& steps() const { return steps_; }
    int index() const { return index_; }
    bool isSpeaking() const { return isSpeaking_; }
    bool soundIsYours() const { return soundIsYours_; }
    bool setsListenAs() const { return setsListenAs_; }
    bool isLooping() const { return isLooping_; }
    const Lesson::Riff& riff() const { return riff_; }
    const std::string& patchName() const { return patchName_; }
    // The transport of the song; none when the lesson touches nothing of the song.
    Transport* transport() const { return transport_; }
    const Names& ids() const { return ids_; }
    const std::map<std::string, Names>& idsByTrack() const { return idsByTrack_; }
    const std::map<int, Snapshot>& snapshots() const { return snapshots_; }
    Timing timing() const { return timing_; }
    // The performances played so far, each once, in the order first played (none: the lesson's
    // unnamed one). What the lesson played goes into the song when it finishes.
    const std::vector<std::optional<std::string>>& performed() const { return performed_; }
    // How many of the runner's tasks are running (the step, background notes, key lights).
    int runningTasks() const;
    // How many failures of model operations the lesson's actions met and dropped (each logged).
    int dropped() const { return dropped_; }

    // What an excerpt of a performance plays: every kept part on its engine part (a part without a
    // name on the lesson's part, a named part on the song's track of that name), at the first kept
    // clip's tempo; the notes of all of them in one clip for the key lights; its length in seconds.
    struct PerformancePlan {
        ClipScheduler::Pattern pattern;
        double tempo = 60;
        Clip clip;
        double seconds = 0;
    };
    // None when the lesson has no such performance or no part of it is left (a named part whose
    // track the song does not have is dropped, and every named part without a transport).
    std::optional<PerformancePlan> performanceToPlay(const LessonExcerpt& excerpt) const;

    // The state of the application now, as a step keeps it to come back to: the song only when the
    // lesson works on it and there is a transport. Shares what did not change since the snapshot
    // taken last.
    Snapshot snapshot() const;
    // Keeps a snapshot as the one the next shares with (goToStep does it for every step's).
    void keepAsLast(const Snapshot& snapshot);
    // The effect of one action, at once, with nothing shown.
    void apply(const LessonAction& action);
    // The riff in effect when step `index` begins: the last useRiff cue of the steps before it.
    const Lesson::Riff& riffBefore(int index) const;
    // A setting a face control of the module turns, "node.setting" with the node a lesson's name:
    // the node's path inside the module when the name stands for a node in it, else as written.
    static std::string targetInModule(const Names& ids, const std::string& module, const std::string& target);
    // The node id a lesson's name for a module stands for (an unknown name stands for itself).
    std::string nodeID(const std::string& name) const;
    // "module.port" or "module.setting" as a node id and a name; none unless exactly two pieces.
    std::optional<std::pair<std::string, std::string>> resolveReference(std::string_view text) const;
    // "module.knob" (split at the first point) as a node id and the setting the knob turns: for a
    // plug-in module, the key of its card knob of that name when it has one; none unless both
    // pieces are there.
    std::optional<std::pair<std::string, std::string>> resolveKnob(std::string_view text) const;
    // "module.view" (split at the first point) as the module's node id and a view of its face.
    std::optional<std::pair<std::string, std::string>> faceControl(std::string_view text) const;

    // ---- For the live performer -------------------------------------------------------------
    SynthModel& model() const { return model_; }
    // Waits the seconds of unpaused lesson time in the step's task (only yields under instant timing,
    // unless it polls for something that takes its own time).
    static QCoro::Task<> waitIn(TaskContext<BuiltInLessonRunner> task, double seconds, bool poll = false) {
        return wait(task, seconds, poll);
    }
    // Asks the window for a screen.
    void showScreen(Screen screen) const {
        if (show_) show_(screen);
    }
    // The module (or anchor) the lesson works on; the window follows it.
    void setFocusTo(std::optional<std::string> focus) { setFocus(std::move(focus)); }
    void report(const std::string& text) { event(text); }
    // ---- Plug-ins and code --------------------------------------------------------------------
    // Turns a parameter of the module's running plug-in that its card shows no knob for: frame by
    // frame through the values (each given an equal share of the seconds, at least a frame), eased,
    // held to the parameter's range, straight on the plug-in; the last value then through the sound
    // model, also when the step is cancelled. Under instant timing only the last value. Nothing when
    // the plug-in on the selected part has no such parameter, or there are no values.
    static QCoro::Task<> turnPluginKnob(TaskContext<BuiltInLessonRunner> task, std::string module, std::string param,
                                        std::vector<float> values, double seconds);
    // The plug-in an addPlugin action adds: the first wanted plug-in that is installed (an earlier
    // wanted one wins whatever the installed order), else with `any` the first installed one of the
    // kind, else a record made from the first wanted one (its name, else its subtype), which the
    // plug-in host will find missing. Codes are compared as numbers ("0x" texts and four-character
    // texts alike). The installed plug-ins of the kind, in list order; the second form asks the host.
    static Patch::Plugin choosePlugin(const LessonPluginSpec& spec, const std::vector<PluginComponent>& installed);
    static Patch::Plugin choosePlugin(const LessonPluginSpec& spec);
    // The data of a stored plug-in state: a plain file name ending ".plist" is read from the lesson
    // folder (a name with a "/" or a leading "." reads nothing), any other text is Base64. None when
    // there is no folder, no such file, or the text is not Base64.
    std::optional<Bytes> pluginStateData(const std::string& state) const;
    // The lesson's own sound while a code step shows another one; none otherwise.
    const std::optional<Patch>& codeHome() const { return codeHome_; }

    // What the runner did, for the probe and tests: "step N", "cue VERB", "apply VERB", "spoken",
    // "duck DB SECONDS", "turn", "carry on", "phase NAME".
    std::function<void(const std::string& event)> onEvent;

Q_SIGNALS:
    void stepChanged();
    void speakingChanged();
    void showsRingsChanged();
    void soundIsYoursChanged();

private:
    using Context = TaskContext<BuiltInLessonRunner>;

    void goToStep(int index);
    void cancelStep();
    void finish();
    // At the finish of a lesson that uses the song: the parts of the performances played go onto
    // their tracks (a part without a name onto the selected track), else the riff once onto the
    // selected track; only tracks without notes take them, in the song's tempo, key and scale.
    void keepLessonNotes();
    // The performance of that name, else the lesson's own for none; none when the lesson has none.
    const Lesson::Performance* performanceNamed(const std::optional<std::string>& name) const;
    void restoreSnapshot(int index);
    void setListenAs(EngineMixer::Monitor mode);
    void startLoop();
    void stopLoop();
    void setPhase(Phase phase);
    void setKeys(NoteSet keys);
    void setFocus(std::optional<std::string> focus);
    void setSpeaking(bool speaking);
    void setShowsRings(bool on);
    void hidePointer() {
        if (performer_) performer_->hidePointer();
    }
    void event(const std::string& text);
    void duck(float decibels, double seconds);
    void startSpeech(const Lesson::Step& step, const std::string& text);
    std::optional<std::string> selectedTrackID() const;
    double narrationPosition() const;
    void applyParams(const std::string& node, const LessonParams& params);
    // The engine part the lesson's own notes play on: the selected track's when the lesson uses the
    // song, else the audio host's selected part.
    int lessonPart() const;
    // Plays the clip on the transport's player (nothing without one); stops it through the
    // engine-control queue, without waiting.
    void playClip(const Clip& clip, bool loops);
    void stopPlayer();
    void applyOrLog(const LessonAction& action);
    // A track the lesson adds to the song: empty, or a factory sound design over the song's chords.
    void addTrack(const LessonTrackSpec& spec);
    // A new song of the selected track alone, its notes emptied, on part 0 (the song verb's "new").
    void newLessonSong(const LessonSongSettings& settings);
    void trackSwap(const std::function<void()>& change);
    // A view added to the face of a module of your own (the face verb), its settings named relative to
    // the module; then its alignment, and the face editor's selection when that face is edited.
    void addFace(const LessonFaceView& view);

    // The step task's body and the waits it is built from.
    static QCoro::Task<> runStep(Context task, int index);
    static QCoro::Task<> performCue(Context task, const Lesson::Step& step, const LessonCue& cue);
    // Waits the seconds of unpaused lesson time. Under instant timing a wait only yields, unless it
    // is a poll for something that takes its own time (the narration, the learner).
    static QCoro::Task<> wait(Context task, double seconds, bool poll = false);
    static QCoro::Task<> waitWhileSpeaking(Context task);
    static QCoro::Task<> applyQuick(Context task, const LessonAction& action);
    static QCoro::Task<> performLive(Context task, const LessonAction& action);
    // A code step played into the code pane live: paced typing and pauses in lesson time, notices
    // that clear themselves. Applied as an effect it runs to its end before apply returns.
    static QCoro::Task<> performCode(Context task, CodeAction action);
    void applyCode(const CodeAction& action);
    void addPlugin(const LessonPluginSpec& spec);
    static QCoro::Task<> playNotes(Context task, LessonNotes notes);
    static QCoro::Task<> performExcerpt(Context task, LessonExcerpt excerpt);
    static QCoro::Task<> yourTurn(Context task);
    // Lights the keys in time with the clip that began at `from` (0.05 s later, the player's start);
    // at equal times keys go out before others light. Paused changes are skipped, not delayed.
    static QCoro::Task<> lightKeys(Context task, Clip clip, Clock::Instant from);
    // The same for every pass of the looping riff.
    static QCoro::Task<> loopKeyLights(Context task, Clock::Instant from);
    // Starts a task that lights the keys of the clip from now.
    Task startKeyLights(const Clip& clip);

    Lesson lesson_;
    std::vector<Lesson::Step> steps_;
    bool recording_ = false;
    Timing timing_ = Timing::live;
    SynthModel& model_;
    Transport* transport_ = nullptr;
    Clock& clock_;
    std::unique_ptr<LessonVoice> voice_;
    std::function<std::optional<std::filesystem::path>(const Lesson::Step&, const std::string&)> audio_;
    std::function<void(float, double)> duck_;
    std::function<void(Screen)> show_;
    std::function<void(EngineMixer::Monitor)> listenAs_;

    bool soundIsYours_ = false;
    bool setsListenAs_ = false;
    Lesson::Riff riff_;
    int index_ = 0;
    Phase phase_ = Phase::playing;
    bool isSpeaking_ = false;
    std::string patchName_;
    NoteSet keys_;
    std::optional<std::string> focus_;
    bool showsRings_ = false;

    Names ids_;
    std::map<std::string, Names> idsByTrack_;
    std::map<int, Snapshot> snapshots_;
    // The snapshot taken last, and the version of the open sound it was taken of.
    std::optional<Snapshot> last_;
    std::weak_ptr<const Patch> lastOpen_;
    struct SongBefore {
        std::shared_ptr<const Song> song;
        int selected = 0;
    };
    std::optional<SongBefore> songBefore_;
    std::shared_ptr<const Patch> beforeYourTurn_;
    bool pausedSong_ = false;
    bool isLooping_ = false;
    Clock::Instant loopStart_{};
    bool playsOwnNotes_ = false;
    std::vector<std::optional<std::string>> performed_;
    int speechLine_ = 0; // the line whose end counts; stopping a line moves it on
    int dropped_ = 0;
    std::optional<std::filesystem::path> folder_;
    std::optional<Patch> codeHome_;

    std::unique_ptr<LessonPerformer> performer_;
    Task stepTask_;
    Task heldNotes_;
    Task keyLights_;
    Clock::Timer nextStep_; // the next step, posted when a step ends
};

} // namespace vl
