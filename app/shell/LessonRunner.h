// What the window and the session need of a running lesson and a running tutorial, and of the
// catalogue that makes them. The runners themselves are built on these: the window locks the keyboard
// and the transport while a lesson plays, follows its focus and lights its keys; the session starts
// lessons and tutorials through the catalogue, stops a lesson and cancels a tutorial when another one
// starts. Tests give fakes.
//
// Threads: main thread.
#pragma once

#include "SynthEngine/patch/Patch.h"
#include "app/noteinput/NoteSet.h"
#include "app/manual/ManualLink.h"
#include "app/tutorials/TutorialRunner.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

class LessonPointer;

class LessonRunner : public QObject {
    Q_OBJECT

public:
    // Where a lesson is: it plays or is paused (the keyboard and the transport are its), it waits for
    // the user, it is done, or it was stopped.
    enum class Phase { playing, paused, yourTurn, done, stopped };
    // The screen a lesson asks the window to bring forward: the flow editor, or the module cards
    // with their knobs.
    enum class Screen { flow, knobs };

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
    // Opens the start sound (already named for the lesson) and plays the first step.
    virtual void start(const Patch& startPatch) = 0;
    // Ends the lesson: narration, notes and timers stop.
    virtual void stop() = 0;
    // Whether a step has turned the song's rings on: the window lays them over the flow area.
    virtual bool showsRings() const { return false; }
    // The pointer the lesson draws over the window as it acts its cues out; none: it draws none.
    virtual const LessonPointer* pointer() const { return nullptr; }

    // Whether the lesson holds the keyboard and the transport.
    bool holdsControls() const { return phase() == Phase::playing || phase() == Phase::paused; }

Q_SIGNALS:
    void phaseChanged();
    void keysChanged();
    void focusChanged();
    void showsRingsChanged();
    // The lesson turns a knob: the window shows the rack if the user hid it.
    void knobsWanted();
};

class AudioHost;
class SynthModel;
class Transport;

// A lesson as the catalogue lists it.
struct LessonEntry {
    std::string id;
    std::string title;     // "Your first bass"
    std::string menuTitle; // the series, its number and the title ("Basics 2 · Your first bass")
    std::string patchName; // the name the lesson's sound gets
    // Some step adds a synth plug-in (not only effects).
    bool needsInstrumentPlugin = false;
    // Some step acts on the song, its tracks or the transport.
    bool usesSong = false;
    // The synth plug-in the lesson was made with and its maker; empty when it names none.
    std::string synthName;
    std::string synthMaker;
    // The sound the lesson starts from.
    Patch startPatch = Patch::defaultPatch();
};

// A built-in tutorial as the catalogue lists it.
struct TutorialEntry {
    std::string id;    // "first-steps"
    std::string title; // "First steps"
    bool finished = false;
};

// What the session gives a lesson runner.
struct LessonSetup {
    SynthModel& model;
    Transport& transport;
    AudioHost& audio;
    bool recording = false;
    // Lowers the synthesizer under the narration by the decibels (the sign does not count) over the
    // seconds; 0 dB brings it back to full level.
    std::function<void(float decibels, double seconds)> duck{};
    // Asks the window to bring the screen forward (a quick cue's screen, the learner's turn on the
    // knobs); none: nothing is brought forward.
    std::function<void(LessonRunner::Screen)> show = nullptr;
};

// What the session gives a tutorial runner.
struct TutorialSetup {
    SynthModel& model;
    // Carries out a link of one of its steps (the session's performLink; nothing once the session
    // is gone).
    std::function<void(const ManualLink&)> perform;
    // Whether the sound's views stand side by side (steps for another layout are skipped).
    std::function<bool()> sideBySide;
    Clock::WallTime shownAt;
    // The clock of the runner's pauses and phrases; none: the current one.
    Clock* clock = nullptr;
    // Made to be offered (the first launch's tour), not to run at once.
    bool offer = false;
};

// The lessons and tutorials the application has, and the runners that play them.
class LessonCatalogue {
public:
    virtual ~LessonCatalogue() = default;
    // Every lesson, in menu order.
    virtual std::vector<LessonEntry> lessons() const = 0;
    // Every built-in tutorial, in menu order, with whether the user finished it.
    virtual std::vector<TutorialEntry> tutorials() const = 0;
    // A runner for a lesson of the list; not started.
    virtual std::shared_ptr<LessonRunner> makeLesson(const LessonEntry& lesson, LessonSetup setup) = 0;
    // A runner for the tutorial with the id, not opened; none when there is no such tutorial.
    virtual std::shared_ptr<TutorialRunner> makeTutorial(std::string_view id, TutorialSetup setup) = 0;
};

// The catalogue of an application that has no lessons or tutorials yet: both lists are empty and
// there is no tutorial to make.
class EmptyLessonCatalogue final : public LessonCatalogue {
public:
    std::vector<LessonEntry> lessons() const override { return {}; }
    std::vector<TutorialEntry> tutorials() const override { return {}; }
    std::shared_ptr<LessonRunner> makeLesson(const LessonEntry&, LessonSetup) override { return nullptr; }
    std::shared_ptr<TutorialRunner> makeTutorial(std::string_view, TutorialSetup) override { return nullptr; }
};

} // namespace vl
