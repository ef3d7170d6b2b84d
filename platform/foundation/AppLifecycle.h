// Word that the application is leaving the foreground or quitting, so that models write what they
// hold. Observers register a function for an event and keep the returned token; the token's end
// unregisters it, so an observer that goes away is never called.
//
// - Will resign active: the shell calls resignActive when the application's last window loses the
//   focus; every observer runs, each time.
// - Will terminate: once a run, before the application quits, however it quits: terminate() (the Quit
//   command), QCoreApplication::quit() or exit() (through aboutToQuit), SIGTERM, SIGINT or SIGHUP
//   (with handleTerminationSignals), or the session manager's commitDataRequest at logout (when the
//   application is a QGuiApplication). Observers run synchronously on the main thread and quitting
//   goes on only after the last has returned; a signal that arrives while they run, or later while
//   the application quits, ends the process at once.
//
// Threads: main thread. The signal handlers only write to a pipe that the main thread's event loop
// reads.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vl {

class AppLifecycle : public QObject {
    Q_OBJECT

public:
    enum class Event { willResignActive, willTerminate };

    // Keeps an observer registered while it lives. Move-only; an empty token holds nothing.
    class Observation {
    public:
        Observation() = default;
        ~Observation() { reset(); }
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        // Unregisters the observer now.
        void reset();
        // Whether the token holds an observer.
        bool isActive() const { return id_ != 0; }

    private:
        friend class AppLifecycle;
        struct Registry;
        Observation(std::weak_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
        std::weak_ptr<Registry> registry_;
        std::uint64_t id_ = 0;
    };

    // Follows the application object (the QCoreApplication by default): its aboutToQuit and, when it
    // has one, its commitDataRequest(QSessionManager&) signal.
    explicit AppLifecycle(QObject* application = nullptr, QObject* parent = nullptr);
    // Gives up the signals it handles: they do again what they did before.
    ~AppLifecycle() override;

    // The application's lifecycle, made on first use as a child of the QCoreApplication.
    static AppLifecycle& shared();

    // Calls the function at every event of the kind, after the observers registered before it,
    // until the token ends.
    [[nodiscard]] Observation observe(Event event, std::function<void()> observer);

    // The application is about to leave the foreground: tells the will-resign-active observers.
    void resignActive();
    // Quits the application: tells the will-terminate observers (the first time only), then makes the
    // event loop return the exit code.
    void terminate(int exitCode = 0);
    // Whether will-terminate has been told.
    bool hasTerminated() const { return terminated_; }

    // From now on SIGTERM, SIGINT and SIGHUP quit the application through terminate() with exit
    // code 0, and a second one while it quits ends the process at once. A signal that the process
    // was started with ignored (nohup, a background job) stays ignored. One lifecycle of the process
    // does this; false when another already does.
    bool handleTerminationSignals();

private:
    void tell(Event event);
    void tellTerminateOnce();
    void readSignals();

private Q_SLOTS:
    void applicationQuits();
    void sessionEnding();

private:

    std::shared_ptr<Observation::Registry> registry_;
    QPointer<QObject> application_;
    bool terminated_ = false;
    bool handlesSignals_ = false;
    QSocketNotifier* signalNotifier_ = nullptr;
};

} // namespace vl
