// What the session and the window need of a running tutorial: its id, opening it, stopping its
// phrase, and cancelling it when the session drops or replaces it. The built-in tutorials' runner
// (BuiltInTutorialRunner) is one; tests give fakes.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <string>

namespace vl {

class TutorialRunner : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TutorialRunner() override = default;

    // The tutorial's id ("first-steps").
    virtual std::string tutorialID() const = 0;
    // Shows the tutorial: at the step saved in the progress when there is one, else at its first.
    virtual void open() = 0;
    // Stops the phrase the tutorial plays for the user to listen to.
    virtual void stopListening() = 0;

    // Raised by one each time the runner is cancelled; work started under an older generation is
    // dropped by the runner.
    int generation() const { return generation_; }
    bool isCancelled() const { return isCancelled_; }
    // The generation goes up, the runner is cancelled and its phrase stops.
    void cancel() {
        ++generation_;
        isCancelled_ = true;
        stopListening();
    }

protected:
    // Work started before this no longer acts: a new step was shown or the tutorial finished.
    void advanceGeneration() { ++generation_; }

private:
    int generation_ = 0;
    bool isCancelled_ = false;
};

} // namespace vl
