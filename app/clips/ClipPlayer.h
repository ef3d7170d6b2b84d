// The clip player: plays a pattern on the part engines. It keeps a ClipScheduler for the running
// playback and drives it every 25 ms from a timer on the engine-control queue: it sends the notes
// the scheduler yields to the part engines at their samples, hands every timeline change and the
// song's harmony to all part engines, ends a playback that does not loop at its end sample and
// publishes a playhead report. Playback starts 50 ms ahead of the engines' clock and keeps 150 ms of
// notes queued in them, so a late cycle costs nothing audible. When the audio host replaces its
// engines (another output rate), the next cycle re-anchors the playback on the new ones.
//
// Sample times are on the part engines' clock, read from the first part engine: all parts render
// in step, so one clock serves them all. Log lines go to the category "clips".
//
// Threads: made and played from any thread (the main thread in the application); start, stop, the
// changes, the cycles and halting run on the engine-control queue only, which they check; status and
// the end handler may be read and set from any thread, each under its own lock. The audio thread
// never calls the player.
#pragma once

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/control/EngineControl.h"
#include "app/clips/ClipScheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vl {

class ClipPlayer : public std::enable_shared_from_this<ClipPlayer> {
public:
    using Harmony = SynthEngine::Harmony;
    using Pattern = ClipScheduler::Pattern;
    using Parts = EngineControl::Parts;

    static constexpr std::chrono::milliseconds period{25}; // between two scheduling cycles
    static constexpr std::chrono::milliseconds leeway{5};  // how late a cycle may start
    static constexpr double startAhead = 0.05;             // seconds from now to a playback's start
    static constexpr double lookAhead = 0.15;              // seconds of notes kept in the engines

    // Stops a timer for good.
    using Cancel = std::function<void()>;
    // What runs the cycles: starts a timer on the engine-control queue that runs `cycle` every
    // `period`, at most `leeway` late, and returns what stops it. The default is the queue's own
    // timer; a test or another clock may stand in.
    using TimerSource = std::function<Cancel(std::chrono::milliseconds period,
                                             std::chrono::milliseconds leeway, std::function<void()> cycle)>;

    // The playhead report.
    struct Status {
        bool isPlaying = false;
        double beat = 0;             // position in the loop, beats
        std::int64_t sampleTime = 0; // the engine sample it was taken at
        double beatsPerFrame = 0;    // beats a sample at the tempo in force
        double lengthBeats = 0;      // the loop's pass, beats
        bool isLooping = true;
        bool operator==(const Status&) const = default;
    };

    // Any thread: a stopped player over the control's part engines. With usesTimer, a start also
    // starts the timer (from timerSource, else the engine-control queue's own); without it, cycles
    // run only when pump is called.
    static std::shared_ptr<ClipPlayer> create(EngineControl& control, bool usesTimer,
                                              TimerSource timerSource = {});
    ~ClipPlayer();
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    // Any thread: posts a start with these to the engine-control queue and returns at once.
    void play(Pattern pattern, bool looping, std::optional<Harmony> harmony, double tempo);

    // ---- On the engine-control queue only -----------------------------------------------------

    // Stops what plays and starts the pattern 50 ms ahead of the first engine's clock, at the tempo
    // (BPM); one pass when not looping. A harmony given replaces the one kept; without one the kept
    // harmony is sent again. Runs one cycle at once.
    void start(Pattern pattern, bool looping, std::optional<Harmony> harmony, double tempo);
    // Stops: every note the playback started is released and every part's clock stops, now.
    void stop();
    // Keeps the harmony and, while playing, sends it to every part at once; an equal one is ignored.
    void setHarmony(const Harmony& harmony);
    // While playing: a new pattern at the next bar, at its tempo, from its start or (keepPhase) at
    // the position the running loop gives it. Stopped: nothing.
    void setPattern(Pattern pattern, bool keepPhase, double tempo);
    // While playing: a new tempo at the next beat. Stopped: nothing.
    void setTempo(double tempo);
    // While playing: loop for ever, or end at the end of the pass being scheduled. Stopped: nothing.
    void setLooping(bool looping);
    // One scheduling cycle: the timer's work, callable by hand when the player has no timer.
    void pump();
    // The running playback's scheduler; null when stopped.
    const ClipScheduler* scheduler() const;

    // ---- Any thread -------------------------------------------------------------------------

    Status status() const;
    // Called on the engine-control queue, without the player's locks, when a playback that does not
    // loop has ended; it stays installed. An empty function removes it.
    void setEndHandler(std::function<void()> handler);

private:
    struct Passkey {};

public:
    ClipPlayer(Passkey, EngineControl& control, bool usesTimer, TimerSource timerSource);

private:
    // A note to send, at the sample `at`; a retry is a note-off refused in an earlier cycle.
    struct Outgoing {
        ClipScheduler::Event event;
        std::int64_t at = 0;
        bool retry = false;
    };

    void requireOnQueue(const char* what) const;
    // Cancels the timer, releases the playback's notes and stops the clocks of `engines` when they
    // are the ones it plays on, and forgets the playback.
    void halt(const Parts& engines);
    void startTimer();
    void cancelTimer();
    // Sends the events and the note-offs refused before, counts and logs the refusals, and keeps the
    // note-offs refused now for the next cycle.
    void sendEvents(const std::vector<ClipScheduler::Event>& events, const Parts& engines, std::int64_t now);
    void pushTimeline(const std::vector<ClipScheduler::Segment>& segments, const Parts& engines);
    void pushHarmony(const Parts& engines);
    void postEnd();
    void publish(std::int64_t now);

    EngineControl& control_;
    const bool usesTimer_;
    TimerSource timerSource_;

    // Touched only on the engine-control queue.
    std::optional<ClipScheduler> scheduler_;
    Parts parts_; // the engines the playback was started on or last re-anchored to
    Cancel cancelTimer_;
    double lengthBeats_ = 0;
    std::optional<Harmony> harmony_; // outlives a stop
    std::optional<std::int64_t> postedEnd_;
    std::vector<ClipScheduler::Event> refusedNoteOffs_; // to send again, at their samples or now

    mutable std::mutex statusLock_;
    Status status_;
    mutable std::mutex endLock_;
    std::function<void()> endHandler_;
};

} // namespace vl
