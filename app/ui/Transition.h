// A view's coming and going as one number, its presence: 0 gone, 1 shown. Every change of whether it
// is shown runs the presence from where it stands to the new end along the interface's ease-out curve
// over the transition's time, on a Qt animation; the view reads the presence and sets its opacity
// (and scale) from it. A change midway turns back from where the presence stands.
//
// How transitions are driven is one switch for the process: by Qt's animation timer (the
// application), only by advanceAll() (tests that step them and look at the views midway), or not at
// all, every change landing at once (tools that picture end states).
//
// Threads: main thread.
#pragma once

#include <QObject>

#include <chrono>

class QVariantAnimation;

namespace vl {

class Transition : public QObject {
    Q_OBJECT

public:
    enum class Driving { timer, stepped, instant };
    static Driving driving();
    // Applies to transitions started from now on; ones running on the timer finish there.
    static void setDriving(Driving driving);
    // Stepped: moves every running transition on by the time; one that reaches its end settles there.
    static void advanceAll(std::chrono::milliseconds time);
    // Sets the driving for as long as it lives, then puts back the one before.
    class DrivingScope {
    public:
        explicit DrivingScope(Driving driving) : before_(Transition::driving()) { setDriving(driving); }
        ~DrivingScope() { setDriving(before_); }
        DrivingScope(const DrivingScope&) = delete;
        DrivingScope& operator=(const DrivingScope&) = delete;

    private:
        Driving before_;
    };

    // The ease-out curve's progress at a time from 0 to 1.
    static double easeOut(double time);

    // Gone (presence 0) and not moving; `duration` above zero.
    explicit Transition(std::chrono::milliseconds duration, QObject* parent = nullptr);
    ~Transition() override;

    std::chrono::milliseconds duration() const { return duration_; }
    // Where it is going, or stands: shown or gone.
    bool isShown() const { return shown_; }
    // 0 (gone) … 1 (shown).
    double presence() const { return presence_; }
    bool isRunning() const { return running_; }

    // Starts towards shown or gone; the same end again changes nothing.
    void setShown(bool shown);
    // Lands at the end it is going to now.
    void finish();

Q_SIGNALS:
    void presenceChanged(double presence);
    // The presence reached its end: 1 when shown, 0 when gone.
    void settled(bool shown);

private:
    void advance(std::chrono::milliseconds time);
    void setPresence(double presence);
    void settle();

    std::chrono::milliseconds duration_;
    QVariantAnimation* animation_;
    bool shown_ = false;
    bool running_ = false;
    double presence_ = 0;
};

} // namespace vl
