#include "platform/foundation/AppLifecycle.h"

#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace vl {

struct AppLifecycle::Observation::Registry {
    std::uint64_t lastId = 0;
    std::vector<std::tuple<std::uint64_t, Event, std::function<void()>>> observers; // in the order registered
};

namespace {

constexpr int terminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe from the signal handler to the main thread's event loop: [0] is read, [1] written.
int signalPipe[2] = {-1, -1};
// Set when quitting began; a signal that finds it set ends the process.
std::atomic<bool> quitting{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
AppLifecycle* signalHandler = nullptr; // the lifecycle that handles the signals
// What each signal did before the handler took it over; none for a signal left as it was.
std::optional<struct sigaction> previousActions[std::size(terminationSignals)];

extern "C" void onTerminationSignal(int signal) {
    if (quitting.exchange(true)) {
        // A second signal, or one while the application quits: the default action ends the process
        // when the handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Connects the sender's signal of that signature, when it has one, to the receiver's slot.
void connectIfPresent(QObject* sender, const char* signal, QObject* receiver, const char* slot) {
    const int signalIndex = sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal));
    if (signalIndex < 0) return;
    const int slotIndex = receiver->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot));
    QObject::connect(sender, sender->metaObject()->method(signalIndex), receiver,
                     receiver->metaObject()->method(slotIndex));
}

} // namespace

// ---- Observation --------------------------------------------------------------------------------

AppLifecycle::Observation::Observation(Observation&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {}

AppLifecycle::Observation& AppLifecycle::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void AppLifecycle::Observation::reset() {
    if (const auto registry = registry_.lock())
        std::erase_if(registry->observers, [id = id_](const auto& observer) { return std::get<0>(observer) == id; });
    registry_.reset();
    id_ = 0;
}

// ---- AppLifecycle -------------------------------------------------------------------------------

AppLifecycle::AppLifecycle(QObject* application, QObject* parent)
    : QObject(parent),
      registry_(std::make_shared<Observation::Registry>()),
      application_(application != nullptr ? application : QCoreApplication::instance()) {
    if (application_ == nullptr) return;
    connectIfPresent(application_, "aboutToQuit()", this, "applicationQuits()");
    connectIfPresent(application_, "commitDataRequest(QSessionManager&)", this, "sessionEnding()");
}

AppLifecycle::~AppLifecycle() {
    if (!handlesSignals_) return;
    for (std::size_t i = 0; i < std::size(terminationSignals); ++i) {
        if (previousActions[i]) ::sigaction(terminationSignals[i], &*previousActions[i], nullptr);
        previousActions[i].reset();
    }
    signalHandler = nullptr;
}

AppLifecycle& AppLifecycle::shared() {
    Q_ASSERT_X(isMainThread(), "AppLifecycle::shared", "main thread, with a QCoreApplication");
    static QPointer<AppLifecycle> lifecycle;
    if (lifecycle == nullptr) lifecycle = new AppLifecycle(QCoreApplication::instance(), QCoreApplication::instance());
    return *lifecycle;
}

AppLifecycle::Observation AppLifecycle::observe(Event event, std::function<void()> observer) {
    Q_ASSERT_X(mayActAsMainThread(), "AppLifecycle", "main thread only");
    const std::uint64_t id = ++registry_->lastId;
    registry_->observers.emplace_back(id, event, std::move(observer));
    return Observation(registry_, id);
}

void AppLifecycle::resignActive() { tell(Event::willResignActive); }

void AppLifecycle::terminate(int exitCode) {
    tellTerminateOnce();
    QCoreApplication::exit(exitCode);
}

bool AppLifecycle::handleTerminationSignals() {
    Q_ASSERT_X(isMainThread(), "AppLifecycle", "main thread, with a QCoreApplication");
    if (signalHandler != nullptr) return signalHandler == this;
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, &AppLifecycle::readSignals);
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(terminationSignals); ++i) {
        // A signal ignored from the start stays ignored, as nohup and background jobs expect.
        struct sigaction before {};
        if (::sigaction(terminationSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        if (::sigaction(terminationSignals[i], &action, nullptr) == 0) previousActions[i] = before;
    }
    signalHandler = this;
    handlesSignals_ = true;
    return true;
}

void AppLifecycle::tell(Event event) {
    Q_ASSERT_X(mayActAsMainThread(), "AppLifecycle", "main thread only");
    // Observers may register or unregister others (or themselves) while they are told: each is
    // looked up again before it runs, and run from a copy.
    const auto registry = registry_;
    std::vector<std::uint64_t> ids;
    for (const auto& [id, kind, observer] : registry->observers)
        if (kind == event) ids.push_back(id);
    for (const std::uint64_t id : ids) {
        const auto found = std::find_if(registry->observers.begin(), registry->observers.end(),
                                        [id](const auto& observer) { return std::get<0>(observer) == id; });
        if (found == registry->observers.end()) continue;
        const std::function<void()> observer = std::get<2>(*found);
        observer();
    }
}

void AppLifecycle::tellTerminateOnce() {
    if (handlesSignals_) quitting.store(true);
    if (terminated_) return;
    terminated_ = true;
    tell(Event::willTerminate);
}

void AppLifecycle::readSignals() {
    bool received = false;
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) received = true;
    if (received) terminate(0);
}

void AppLifecycle::applicationQuits() { tellTerminateOnce(); }

void AppLifecycle::sessionEnding() { terminate(0); }

} // namespace vl
