/*
 * Derives what the tutorial card shows from the runner's phase, current step and goal state; it
 * keeps no state and reads everything afresh on each call.
 */
#include "app/tutorials/TutorialCardText.h"

#include "app/tutorials/BuiltInTutorialRunner.h"

namespace vl {

TutorialCardText TutorialCardText::of(const BuiltInTutorialRunner& runner, bool canStartTutorial) {
    TutorialCardText text;
    const Tutorial& tutorial = runner.tutorial();
    using Phase = BuiltInTutorialRunner::Phase;
    switch (runner.phase()) {
    case Phase::offer:
        text.heading = "New here? A quick tour";
        text.title = tutorial.title;
        text.body = tutorial.blurb;
        break;
    case Phase::resume:
        text.heading = "Pick up where you left off?";
        text.title = tutorial.title;
        text.body = "You stopped at step " + std::to_string(runner.stepNumber()) + " of " +
                    std::to_string(runner.stepCount()) + ".";
        break;
    case Phase::step: {
        text.heading = tutorial.title + " \u00B7 step " + std::to_string(runner.stepNumber()) + " of " +
                       std::to_string(runner.stepCount());
        const Tutorial::Step step = runner.currentStep();
        text.body = step.text;
        using Kind = Tutorial::Goal::Kind;
        // The order decides: completion wins over alreadyMet, and only an unmet goal chooses by
        // kind — read gets Next alone, any other kind gets Show me and Skip.
        if (runner.completed()) text.controls = Controls::done;
        else if (runner.alreadyMet()) text.controls = Controls::alreadyDone;
        else if (step.goal.kind == Kind::read) text.controls = Controls::next;
        else text.controls = Controls::showMeAndSkip;
        // Listen is offered for every goal kind except showing and songPlaying.
        text.listen = step.goal.kind != Kind::showing && step.goal.kind != Kind::songPlaying;
        // This counts the steps before the current one, plus the current one once it is completed:
        // step 3 of 5 gives 2 of 5, or 3 of 5 when completed.
        text.progress = runner.stepNumber() - 1 + (runner.completed() ? 1 : 0);
        // Kept at least 1 even for a tutorial with no steps.
        text.progressOf = std::max(runner.stepCount(), 1);
        break;
    }
    case Phase::done:
        text.heading = tutorial.title;
        text.title = "That's " + tutorial.title + " done.";
        text.body = "The manual (Help \u203A Vellora Manual) goes further, and Help \u203A Tutorials has more.";
        if (canStartTutorial)
            if (const Tutorial* next = Tutorial::next(tutorial.id)) text.nextTutorial = next->title;
        break;
    }
    return text;
}

} // namespace vl
