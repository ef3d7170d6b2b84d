// The runner of one built-in tutorial on the open sound. It keeps the tutorial's phase and the step
// on view; shows a step by performing its set-up links, taking the played-note count, and 0.4 s
// later putting the spotlight on what the goal is about; judges the goal whenever the card asks
// (four times a second); counts a step done only once it has seen the goal unmet and then met (or
// after "Show me"); moves on by itself after a pause that grows with the step's text (2 to 5 s),
// or at once on Next; and keeps the position and the finished tutorials in the progress.
//
// Where the flow of modules and the knobs stand side by side (the sideBySide test), a step's
// side-by-side variant applies: its other text and goal, or the step is passed over. Steps are
// counted without the ones passed over.
//
// Listen plays the step's phrase (or the tutorial's) through the audio host, note by note on the
// clock; its own notes do not count toward a "play notes" goal, and stopping it sends a note-off
// for every note of the phrase. Show me does the goal: a screen, a knob turned past its bound, an
// option, a module inserted, a wire, a song, or a few notes.
//
// Delayed work (the spotlight, the advance) carries the generation it began under and does nothing
// once a step was shown since, the tutorial finished or the runner was cancelled.
//
// Threads: main thread; timers and tasks on the runner's clock.
#pragma once

#include "app/tutorials/Tutorial.h"
#include "app/tutorials/TutorialRunner.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

class SynthModel;
class TutorialProgress;

class BuiltInTutorialRunner final : public TutorialRunner {
    Q_OBJECT

public:
    enum class Phase { offer, resume, step, done };

    // The shortest and longest pause after a completion, and the seconds a word adds.
    static constexpr double shortestPause = 2, longestPause = 5, secondsPerWord = 0.25;
    // The spotlight waits this long after a step shows, and stays this long.
    static constexpr double spotlightDelay = 0.4, spotlightSeconds = 600;
    // The demonstration's notes (C major arpeggio), each this long.
    static constexpr std::uint8_t demonstrationPitches[4] = {60, 64, 67, 72};
    static constexpr double demonstrationNoteSeconds = 0.32;

    BuiltInTutorialRunner(const Tutorial& tutorial, Phase phase, SynthModel& model,
                          std::function<void(const ManualLink&)> perform, TutorialProgress* progress,
                          std::function<bool()> sideBySide, Clock& clock = Clock::current());
    ~BuiltInTutorialRunner() override;

    std::string tutorialID() const override { return tutorial_.id; }
    // Resumes at the saved step (phase resume, nothing shown) or begins.
    void open() override;
    // Ends the phrase: a note-off for every note of it; isListening false.
    void stopListening() override;

    const Tutorial& tutorial() const { return tutorial_; }
    Phase phase() const { return phase_; }
    bool hasOwnTrack() const { return hasOwnTrack_; }
    int index() const { return index_; }
    bool completed() const { return completed_; }
    bool alreadyMet() const { return alreadyMet_; }
    bool isListening() const { return isListening_; }
    bool armed() const { return armed_; }
    std::int64_t notesAtStart() const { return notesAtStart_; }

    // The step at index with its side-by-side variant applied.
    Tutorial::Step currentStep() const;
    // Steps not passed over; the position of the step on view among them (at least 1).
    int stepCount() const;
    int stepNumber() const;
    // The first step from `from` on that is not passed over; none past the last.
    std::optional<int> nextStepIndex(int from) const;
    // Whether the open sound has that name (letter case ignored).
    bool isSoundOpen(std::string_view name) const;

    // Begins from the first step ("Start", "Start again").
    void start();
    // Carries on at the saved step, replaying earlier set-ups when the tutorial's sound is not open.
    void resume();
    // Goes on to the next step, or finishes ("Next", "Skip").
    void next();
    // Judges the goal (the card, every 0.25 s).
    void check(const TutorialContext& context);
    // Plays the step's phrase, or stops it.
    void toggleListening();
    // Does the goal for the user and arms the step.
    void showMe();
    // The value "Show me" turns a setting to: past the bound, within the setting's range.
    std::optional<float> demonstrationValue(std::string_view node, std::string_view param, std::optional<float> above,
                                            std::optional<float> below) const;
    // Cancels the runner (as its owner does when it drops it) and clears the spotlight.
    void cancelRunner();

    // Told of every note the runner sends to the audio host (a velocity of 0 is a note-off), after
    // sending it: the probes print them.
    std::function<void(std::uint8_t pitch, float velocity)> onNote;

Q_SIGNALS:
    // Any of the observed fields changed.
    void changed();

private:
    bool isPassedOver(int index) const;
    void showStep(int index);
    void showNextFrom(int from);
    void finish();
    void performSetup(const std::vector<ManualLink>& links);
    void clearSpotlight();
    void later(double seconds, std::function<void()> action);
    void playDemonstrationNotes(int count);
    void closeListening(bool sendNoteOffs);
    void sendNote(std::uint8_t pitch, float velocity);

    const Tutorial& tutorial_;
    SynthModel& model_;
    std::function<void(const ManualLink&)> perform_;
    TutorialProgress* progress_;
    std::function<bool()> sideBySide_;
    Clock& clock_;

    Phase phase_;
    bool hasOwnTrack_ = false;
    int index_ = 0;
    bool completed_ = false;
    bool alreadyMet_ = false;
    bool isListening_ = false;
    bool armed_ = false;
    std::int64_t notesAtStart_ = 0;
    Clock::Instant shownAt_;

    std::vector<Clock::Timer> delayed_;
    Task listening_;
    std::optional<Tutorial::Phrase> listeningPhrase_;
};

} // namespace vl
