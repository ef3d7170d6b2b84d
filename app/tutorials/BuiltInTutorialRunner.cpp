/*
 * Drives one built-in tutorial through its steps, its Listen phrase and its Show me
 * demonstrations. Every move forward goes through showNextFrom, which asks nextStepIndex for the
 * next step not passed over and either shows it or finishes; open, start, resume, next and the
 * delayed advance scheduled by check all end there. showStep and finish advance the generation
 * before anything else, so a timer left by later under an older step finds a different generation
 * and returns. Listening runs as a Task on the runner's clock, and closeListening is the one place
 * that cancels it and releases its pitches. Show me edits the model directly and leaves completion
 * to the next check.
 */
#include "app/tutorials/BuiltInTutorialRunner.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/tutorials/TutorialProgress.h"
#include "platform/foundation/TextUtilities.h"

#include <QPointer>
#include <algorithm>
#include <chrono>

namespace vl {

namespace {

// Turns fractional seconds into the clock's own duration type; duration_cast truncates, so any
// fraction below one tick of Clock::Duration is lost.
Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

// One timed event of a phrase, in seconds from the phrase's start; phraseEvents makes two of them
// for every note.
struct PhraseEvent {
    double time = 0;
    std::uint8_t pitch = 0;
    float velocity = 0; // 0: a note-off
};

// Two events a note, by time; at the same time a note-off before a note-on; otherwise as given.
std::vector<PhraseEvent> phraseEvents(const Tutorial::Phrase& phrase) {
    // The events come out unsorted, a note-on at each note's start and a note-off at start plus
    // length.
    std::vector<PhraseEvent> events;
    for (const Tutorial::Phrase::Note& note : phrase.notes) {
        events.push_back({note.start, note.pitch, note.velocity});
        events.push_back({note.start + note.length, note.pitch, 0});
    }
    // Velocity 0 sorts before any positive velocity, so at an equal time a note-off comes first.
    // For example, pitch 60 from 0 to 1 s and again from 1 to 1.5 s gives off(60) then on(60) at 1
    // s, and the second note is struck rather than cut by the first one's release. Two note-ons at
    // the same time run softest first, and because the sort is stable, only events with equal time
    // and equal velocity keep their input order.
    std::stable_sort(events.begin(), events.end(), [](const PhraseEvent& a, const PhraseEvent& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.velocity < b.velocity;
    });
    return events;
}

} // namespace

// shownAt_ starts at construction so that check's pause has a reference point even before a step
// has been shown; index_ starts at 0.
BuiltInTutorialRunner::BuiltInTutorialRunner(const Tutorial& tutorial, Phase phase, SynthModel& model,
                                             std::function<void(const ManualLink&)> perform, TutorialProgress* progress,
                                             std::function<bool()> sideBySide, Clock& clock)
    : tutorial_(tutorial), model_(model), perform_(std::move(perform)), progress_(progress),
      sideBySide_(std::move(sideBySide)), clock_(clock), phase_(phase), shownAt_(clock.now()) {}

// closeListening cancels the task before it sends the note-offs, and it sends them only while a
// phrase is held in listeningPhrase_.
BuiltInTutorialRunner::~BuiltInTutorialRunner() {
    // A phrase never outlives its runner: its notes are released.
    closeListening(true);
}

bool BuiltInTutorialRunner::isPassedOver(int index) const {
    const Tutorial::Step& step = tutorial_.steps[std::size_t(index)];
    // Only a step whose variant is of kind skip can be passed over, and only while sideBySide_ is
    // set and returns true. index is not checked against the step count, so callers keep it in
    // range.
    if (!step.sideBySide || step.sideBySide->kind != Tutorial::SideBySide::Kind::skip) return false;
    return sideBySide_ && sideBySide_();
}

Tutorial::Step BuiltInTutorialRunner::currentStep() const {
    // index_ is clamped into the list: with five steps an index_ of 7 reads step 4. The step is a
    // copy, so the instead variant can swap in its text and goal without touching the tutorial;
    // the step's set-up and listen phrase stay as they are.
    Tutorial::Step step = tutorial_.steps[std::size_t(std::clamp(index_, 0, int(tutorial_.steps.size()) - 1))];
    if (step.sideBySide && step.sideBySide->kind == Tutorial::SideBySide::Kind::instead && sideBySide_ && sideBySide_()) {
        step.text = step.sideBySide->text;
        step.goal = step.sideBySide->goal;
    }
    return step;
}

int BuiltInTutorialRunner::stepCount() const {
    int count = 0;
    for (int i = 0; i < int(tutorial_.steps.size()); ++i)
        if (!isPassedOver(i)) ++count;
    return count;
}

int BuiltInTutorialRunner::stepNumber() const {
    // Counts the steps not passed over, up to and including index_. For example, with steps a, b
    // (skip) and c, side by side, and index_ at 2, a and c are counted and the result is 2. The
    // result is never below 1, which matters when every step so far is passed over.
    int number = 0;
    for (int i = 0; i <= index_ && i < int(tutorial_.steps.size()); ++i)
        if (!isPassedOver(i)) ++number;
    return std::max(number, 1);
}

std::optional<int> BuiltInTutorialRunner::nextStepIndex(int from) const {
    // A negative from is treated as 0.
    for (int j = std::max(from, 0); j < int(tutorial_.steps.size()); ++j)
        if (!isPassedOver(j)) return j;
    return std::nullopt;
}

bool BuiltInTutorialRunner::isSoundOpen(std::string_view name) const { return equalsIgnoringAsciiCase(model_.patch().name, name); }

void BuiltInTutorialRunner::showNextFrom(int from) {
    // This is the only way forward: the first eligible step from `from` on is shown, and with none
    // left the tutorial finishes.
    if (const std::optional<int> step = nextStepIndex(from)) showStep(*step);
    else finish();
}

void BuiltInTutorialRunner::open() {
    // A saved step is honoured only while it is inside the step list. The phase becomes resume and
    // nothing is shown yet; start or resume follows. A saved index may name a step that is passed
    // over, and resume then moves on from it through showNextFrom.
    if (progress_ != nullptr)
        if (const std::optional<int> saved = progress_->savedStep(tutorial_.id); saved && *saved < int(tutorial_.steps.size())) {
            index_ = *saved;
            phase_ = Phase::resume;
            Q_EMIT changed();
            return;
        }
    phase_ = Phase::step;
    showNextFrom(0);
}

void BuiltInTutorialRunner::start() {
    phase_ = Phase::step;
    showNextFrom(0);
}

void BuiltInTutorialRunner::resume() {
    phase_ = Phase::step;
    // When the tutorial's sound is not the open one, the set-ups of every earlier step are
    // replayed in order, passed-over steps included. For example, resuming at step 3 re-opens the
    // sound and screens from steps 0 to 2 before step 3 performs its own set-up.
    const std::optional<std::string> sound = tutorial_.soundName();
    if (sound && !isSoundOpen(*sound))
        for (int i = 0; i < index_ && i < int(tutorial_.steps.size()); ++i) performSetup(tutorial_.steps[std::size_t(i)].setup);
    showNextFrom(index_);
}

void BuiltInTutorialRunner::next() {
    // After a cancel, Next does nothing.
    if (isCancelled()) return;
    showNextFrom(index_ + 1);
}

void BuiltInTutorialRunner::later(double delay, std::function<void()> action) {
    // Timers that have already fired or been cancelled are dropped before the new one is kept, so
    // delayed_ does not grow with every step.
    std::erase_if(delayed_, [](const Clock::Timer& timer) { return !timer.isPending(); });
    delayed_.push_back(clock_.singleShot(seconds(delay), std::move(action)));
}

void BuiltInTutorialRunner::showStep(int index) {
    index_ = index;
    // The generation goes up first, so any spotlight or advance still pending from the previous
    // step does nothing. The three flags are cleared so that check judges the new step afresh.
    advanceGeneration();
    completed_ = alreadyMet_ = armed_ = false;
    shownAt_ = clock_.now();
    if (progress_ != nullptr) progress_->setStep(index, tutorial_.id);
    // Note counting starts at the moment the step is shown, so a "play notes" goal counts only the
    // notes played from here on.
    notesAtStart_ = model_.audio().notesPlayed();
    const Tutorial::Step step = currentStep();
    performSetup(step.setup);
    if (std::optional<ManualLink> link = step.goal.spotlight()) {
        const int generation = this->generation();
        QPointer<BuiltInTutorialRunner> self(this);
        // The lambda captures a QPointer and the generation. If the runner is gone, another step
        // has been shown, or this step was completed within the 0.4 s, no spotlight appears.
        later(spotlightDelay, [self, generation, link = std::move(*link)] {
            if (!self || self->generation() != generation || self->completed_) return;
            if (std::optional<Spotlight> target = self->model_.manualFocusTarget(link))
                self->model_.showSpotlight(std::move(target), spotlightSeconds);
        });
    }
    Q_EMIT changed();
}

void BuiltInTutorialRunner::performSetup(const std::vector<ManualLink>& links) {
    const bool opensSound = std::any_of(links.begin(), links.end(), [](const ManualLink& link) {
        return std::holds_alternative<ManualLink::OpenPatch>(link.action);
    });
    // Only the first set-up that opens a sound makes a new track, named after the tutorial. Later
    // OpenPatch links, in this step or in later ones, only open the sound through perform_.
    if (!hasOwnTrack_ && opensSound) {
        hasOwnTrack_ = true;
        if (model_.newTrackForTutorial) model_.newTrackForTutorial(tutorial_.title);
    }
    for (const ManualLink& link : links)
        if (perform_) perform_(link);
}

void BuiltInTutorialRunner::clearSpotlight() {
    model_.cancelSpotlightTimer();
    model_.setSpotlight(std::nullopt);
}

void BuiltInTutorialRunner::check(const TutorialContext& context) {
    // Until armed_ is set, a met goal only sets alreadyMet_, because the goal was already true
    // when the step appeared; the first unmet result arms the step. For example, a goal of cutoff
    // above 1000 shown with the cutoff at 1200 reports alreadyMet_ until the knob goes below 1000,
    // and only a later return above 1000 completes the step. changed is emitted only when
    // alreadyMet_ flips.
    if (phase_ != Phase::step || completed_) return;
    const Tutorial::Step step = currentStep();
    const bool met = step.goal.isMet(model_.patch(), context, notesAtStart_);
    if (!armed_) {
        const bool wasMet = alreadyMet_;
        if (met) alreadyMet_ = true;
        else {
            armed_ = true;
            alreadyMet_ = false;
        }
        if (wasMet != alreadyMet_) Q_EMIT changed();
        return;
    }
    if (!met) return;
    completed_ = true;
    clearSpotlight();
    const int generation = this->generation();
    const double shownFor = std::chrono::duration<double>(clock_.now() - shownAt_).count();
    // The pause is the reading time left over. With 20 words that is 20 × 0.25 + 1 = 6 s; if the
    // step has been on view for 2 s the pause is 4 s, after 10 s it is clamped up to 2 s, and 40
    // words seen for 1 s clamp down to 5 s.
    const double delay =
        std::clamp(tutorialWordCount(step.text) * secondsPerWord + 1 - shownFor, shortestPause, longestPause);
    QPointer<BuiltInTutorialRunner> self(this);
    later(delay, [self, generation] {
        // At firing time the advance checks everything again, so a Next, a finish or a cancel in
        // the meantime wins over it.
        if (!self || self->generation() != generation || !self->completed_ || self->phase_ != Phase::step ||
            self->isCancelled())
            return;
        self->showNextFrom(self->index_ + 1);
    });
    Q_EMIT changed();
}

void BuiltInTutorialRunner::finish() {
    // The generation goes up here too, so timers pending at the finish do nothing.
    advanceGeneration();
    stopListening();
    clearSpotlight();
    phase_ = Phase::done;
    if (progress_ != nullptr) progress_->finish(tutorial_.id);
    Q_EMIT changed();
}

void BuiltInTutorialRunner::cancelRunner() {
    // Cancels through the base class's cancel; next and the delayed advance then check
    // isCancelled.
    cancel();
    clearSpotlight();
}

// ---- Listening ----------------------------------------------------------------------------------

void BuiltInTutorialRunner::sendNote(std::uint8_t pitch, float velocity) {
    if (velocity > 0) model_.audio().noteOn(pitch, velocity);
    else model_.audio().noteOff(pitch);
    if (onNote) onNote(pitch, velocity);
}

void BuiltInTutorialRunner::closeListening(bool sendNoteOffs) {
    // The task is cancelled before the note-offs, so no note-on of the phrase can follow them. A
    // note-off is sent for every note of the phrase, including notes it has already released.
    listening_.cancel();
    if (sendNoteOffs && listeningPhrase_)
        for (const Tutorial::Phrase::Note& note : listeningPhrase_->notes) sendNote(note.pitch, 0);
    listeningPhrase_.reset();
}

void BuiltInTutorialRunner::stopListening() {
    // A phrase still playing releases its notes; one that ended did so itself.
    closeListening(listening_.isRunning());
    // A fresh, empty Task replaces the old one, so a later isRunning reads false.
    listening_ = Task();
    if (isListening_) {
        isListening_ = false;
        Q_EMIT changed();
    }
}

void BuiltInTutorialRunner::toggleListening() {
    if (isListening_) {
        stopListening();
        return;
    }
    const Tutorial::Step step = currentStep();
    // The step's own listen phrase takes precedence over the tutorial's phrase.
    const Tutorial::Phrase phrase = step.listen ? *step.listen : tutorial_.phrase;
    closeListening(listening_.isRunning());
    listeningPhrase_ = phrase;
    isListening_ = true;
    Q_EMIT changed();
    listening_ = Task::start(
        this,
        [events = phraseEvents(phrase), phrase](TaskContext<BuiltInTutorialRunner> task) -> QCoro::Task<> {
            // Only the gap since the previous event is slept, so events at the same time are sent
            // back to back.
            double previous = 0;
            for (const PhraseEvent& event : events) {
                if (event.time > previous) co_await task.sleep(seconds(event.time - previous));
                previous = event.time;
                // The owner is fetched again after each await rather than held across the
                // suspension.
                BuiltInTutorialRunner& runner = task.owner();
                // Each of the phrase's note-ons raises notesAtStart_, so the phrase's own notes
                // never count toward a "play notes" goal.
                if (event.velocity > 0) ++runner.notesAtStart_;
                runner.sendNote(event.pitch, event.velocity);
            }
            BuiltInTutorialRunner& runner = task.owner();
            // At the end the phrase releases all of its pitches itself; that is why stopListening
            // skips the note-offs once the task is no longer running.
            for (const Tutorial::Phrase::Note& note : phrase.notes) runner.sendNote(note.pitch, 0);
            runner.listeningPhrase_.reset();
            runner.isListening_ = false;
            Q_EMIT runner.changed();
        },
        clock_);
}

// ---- Show me ------------------------------------------------------------------------------------

std::optional<float> BuiltInTutorialRunner::demonstrationValue(std::string_view node, std::string_view param,
                                                               std::optional<float> above, std::optional<float> below) const {
    const Patch& patch = model_.patch();
    const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(), [&](const Patch::Node& n) { return n.id == node; });
    // Returns nothing when the node, its module type in the catalog, or the parameter is not
    // found.
    if (found == patch.nodes.end()) return std::nullopt;
    const ModuleCatalog::Module* module = ModuleCatalog::shared().module(found->type.view());
    if (module == nullptr) return std::nullopt;
    const ModuleCatalog::Param* setting = module->param(param);
    if (setting == nullptr) return std::nullopt;
    const float current = patch.paramValue(node, param).value_or(0.0f);
    float value = current;
    // For a below goal, a bound at or under 0.05 goes to the setting's minimum, and any other
    // bound to 60% of it. For an above goal, a positive bound is multiplied by 1.6 and any other
    // bound gets 0.3 added. Examples: release above 2 gives 3.2, attack below 0.02 gives the
    // minimum, cutoff below 500 gives 300.
    if (below) value = *below <= 0.05f ? float(setting->min) : 0.6f * *below;
    else if (above) value = *above > 0 ? 1.6f * *above : *above + 0.3f;
    // The result is clamped to the setting's range, and with neither bound given this returns the
    // current value, clamped.
    value = std::max(value, float(setting->min));
    value = std::min(value, float(setting->max));
    return value;
}

void BuiltInTutorialRunner::playDemonstrationNotes(int count) {
    // Plays between 1 and 4 notes: a count of 3 plays 60, 64 and 67, while 0 or 1 play 60 alone.
    const int notes = std::min(count >= 2 ? count : 1, 4);
    std::vector<std::uint8_t> pitches(demonstrationPitches, demonstrationPitches + notes);
    // The demonstration plays to its end whatever happens to the runner.
    Task::start(
        [audio = QPointer<AudioHost>(&model_.audio()), pitches, onNote = onNote](TaskContext<> task) -> QCoro::Task<> {
            // The task holds the audio host, not the runner, and is detached, so it outlives the
            // runner. It stops between notes once the host is gone, and onNote is the copy taken
            // at the start.
            for (std::uint8_t pitch : pitches) {
                if (!audio) co_return;
                audio->noteOn(pitch, 0.8f);
                if (onNote) onNote(pitch, 0.8f);
                co_await task.sleep(seconds(demonstrationNoteSeconds));
                if (!audio) co_return;
                audio->noteOff(pitch);
                if (onNote) onNote(pitch, 0);
            }
        },
        clock_)
        .detach();
}

void BuiltInTutorialRunner::showMe() {
    // Arming the step and clearing alreadyMet_ lets the change made here complete the step on the
    // next check.
    armed_ = true;
    alreadyMet_ = false;
    Q_EMIT changed();
    const Tutorial::Goal goal = currentStep().goal;
    using Kind = Tutorial::Goal::Kind;
    // A refused setting is swallowed here; the outer catch covers the other model calls.
    const auto setWithUndo = [this](const std::string& node, const std::string& param, float value) {
        try {
            model_.setParamWithUndo(node, param, value, "Tutorial: " + param);
        } catch (const std::exception&) {
            // A refused change leaves the step waiting.
        }
    };
    try {
        switch (goal.kind) {
        case Kind::showing:
            if (perform_) perform_(ManualLink{ManualLink::Show{goal.screen}});
            break;
        case Kind::setting: {
            const std::optional<Spotlight> target =
                model_.manualFocusTarget(ManualLink{ManualLink::Focus{goal.module, goal.param, std::nullopt}});
            if (!target) break;
            if (const std::optional<float> value = demonstrationValue(target->node, goal.param, goal.above, goal.below))
                setWithUndo(target->node, goal.param, *value);
            break;
        }
        case Kind::choice: {
            const std::optional<Spotlight> target =
                model_.manualFocusTarget(ManualLink{ManualLink::Focus{goal.module, goal.param, std::nullopt}});
            if (target) setWithUndo(target->node, goal.param, goal.option);
            break;
        }
        case Kind::panel: {
            if (!goal.control) break;
            const std::optional<Synth::Target> target = goal.control->target(model_.patch());
            if (!target) break;
            if (const std::optional<float> value = demonstrationValue(target->path, target->setting, goal.above, goal.below))
                setWithUndo(target->path, target->setting, *value);
            break;
        }
        // Finds the first link into any port named "gain", then the first link into the "in" port
        // of that same node, and inserts the module into that link. When no such link exists, the
        // module is added unconnected.
        case Kind::hasModule: {
            const Patch& patch = model_.patch();
            const Patch::Link* gain = nullptr;
            for (const Patch::Link& link : patch.links)
                if (link.to.port == "gain") {
                    gain = &link;
                    break;
                }
            const Patch::Link* input = nullptr;
            if (gain != nullptr)
                for (const Patch::Link& link : patch.links)
                    if (link.to.node == gain->to.node && link.to.port == "in") {
                        input = &link;
                        break;
                    }
            if (input != nullptr) model_.insertModule(goal.type, input->id.view());
            else model_.addModule(goal.type);
            break;
        }
        case Kind::linked: {
            const std::optional<Spotlight> from =
                model_.manualFocusTarget(ManualLink{ManualLink::Focus{goal.module, std::nullopt, std::nullopt}});
            const std::optional<Spotlight> to =
                model_.manualFocusTarget(ManualLink{ManualLink::Focus{goal.to, std::nullopt, std::nullopt}});
            if (from && to) model_.connect(from->node, goal.fromPort, to->node, goal.toPort);
            break;
        }
        // A reading step has no goal to carry out, so Show me simply moves on.
        case Kind::read: next(); break;
        case Kind::songPlaying:
            // The song is fixed by name, whatever song the goal may ask for.
            if (perform_) perform_(ManualLink{ManualLink::PlaySong{"Night Drive"}});
            break;
        case Kind::playNotes: playDemonstrationNotes(goal.count); break;
        }
    } catch (const std::exception&) {
        // The model refused: nothing changes and the step keeps waiting.
    }
}

} // namespace vl
