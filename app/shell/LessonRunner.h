// What the window and the session need of a running lesson and a running tutorial. The runners
// themselves are built on these: the window locks the keyboard and the transport while a lesson plays,
// follows its focus and lights its keys; the session stops a lesson and cancels a tutorial when another
// one starts. Tests give fakes.
//
// Threads: main thread.
#pragma once

#include "app/noteinput/NoteSet.h"

#include <QObject>
#include <optional>
#include <string>

namespace vl {

class LessonRunner : public QObject {
    Q_OBJECT

public:
    // Where a lesson is: it plays or is paused (the keyboard and the transport are its), it waits for
    // the user, it is done, or it was stopped.
    enum class Phase { playing, paused, yourTurn, done, stopped };

    using QObject::QObject;
    ~LessonRunner() override = default;

    virtual Phase phase() const = 0;
    // The keys the lesson shows on the piano.
    virtual NoteSet keys() const = 0;
    // The module the lesson points at; none when it points at none.
    virtual std::optional<std::string> focus() const = 0;
    // Whether the lesson is being recorded (its card is not shown then).
    virtual bool recording() const = 0;
    // Whether some step acts on the song, its tracks or the transport.
    virtual bool usesSong() const = 0;
    // Ends the lesson: narration, notes and timers stop.
    virtual void stop() = 0;

    // Whether the lesson holds the keyboard and the transport.
    bool holdsControls() const { return phase() == Phase::playing || phase() == Phase::paused; }

Q_SIGNALS:
    void phaseChanged();
    void keysChanged();
    void focusChanged();
};

class TutorialRunner : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~TutorialRunner() override = default;

    // The tutorial's id ("first-steps").
    virtual std::string tutorialID() const = 0;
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

private:
    int generation_ = 0;
    bool isCancelled_ = false;
};

} // namespace vl
