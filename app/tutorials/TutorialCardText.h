// What the tutorial card shows of a runner, as plain values: the heading, the texts and buttons of
// each phase, the goal's controls, whether Listen shows, and the progress bar. The card paints
// these; tests and the probes read them without a window.
//
// Threads: main thread (it reads the runner).
#pragma once

#include <optional>
#include <string>

namespace vl {

class BuiltInTutorialRunner;

struct TutorialCardText {
    // The goal's controls on a step: "Done" and Next, "Already done" and Next, Next alone (a read
    // step), or Show me and Skip.
    enum class Controls { done, alreadyDone, next, showMeAndSkip };

    std::string heading;  // "New here? A quick tour", "Pick up where you left off?", "First steps · step 2 of 4", the title
    std::string title;    // offer, resume: the title; done: "That's … done."
    std::string body;     // offer: the blurb; resume: "You stopped at step N of M."; step: the step's text (with "**"); done: where to go next
    Controls controls = Controls::showMeAndSkip;
    bool listen = false;  // the Listen button shows
    int progress = 0;     // the progress bar: this many of progressOf
    int progressOf = 1;
    // done: the title of the tutorial after this one, when one is offered.
    std::optional<std::string> nextTutorial;

    // The texts for the runner as it stands; the next tutorial only when the card can start one.
    static TutorialCardText of(const BuiltInTutorialRunner& runner, bool canStartTutorial = true);
};

} // namespace vl
