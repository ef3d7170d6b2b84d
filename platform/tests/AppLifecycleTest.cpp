// The application's lifecycle: observers in order while their tokens live, will-terminate once
// whichever way the application quits, and, in child processes, SIGTERM, SIGINT and SIGHUP quitting
// cleanly after a pending write lands, and a second signal ending the process.
#include "platform/foundation/AppLifecycle.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

// The session manager of Qt's GUI module, which the lifecycle knows only by the signal's signature.
class QSessionManager {};

namespace {

using vl::AppLifecycle;
using Event = vl::AppLifecycle::Event;

// Stands in for the application object: the signals the lifecycle follows.
class FakeApplication : public QObject {
    Q_OBJECT

public:
    // Emitting the signal here lets a test quit the application without an event loop; the tests
    // expect the lifecycle to have reacted by the time quit returns.
    void quit() { Q_EMIT aboutToQuit(); }
    // The manager lives only for the emission, so whatever is connected must not keep the
    // reference beyond it.
    void logOut() {
        QSessionManager manager;
        Q_EMIT commitDataRequest(manager);
    }

Q_SIGNALS:
    void aboutToQuit();
    // The reference to the QSessionManager declared above gives the signal the same signature as
    // the one the lifecycle connects to.
    void commitDataRequest(QSessionManager& manager);
};

class AppLifecycleTest : public testing::Test {
protected:
    // The name is captured by value because the observer runs long after this call. The returned
    // token bounds the observation, so a caller that drops it ends the observation at once.
    AppLifecycle::Observation record(Event event, std::string name) {
        return lifecycle.observe(event, [this, name] { told.push_back(name); });
    }

    // Declared before the lifecycle, the application is built first and destroyed last, so the
    // lifecycle never follows an object already gone.
    FakeApplication application;
    AppLifecycle lifecycle{&application};
    // The names in the order the observers ran, across all of a test's events.
    std::vector<std::string> told;
};

// Traced: the first call tells first and second; after second's reset only first; "gone" ends with
// its braces before the third call, so only first again. The willTerminate observer is never told,
// since nothing terminates.
TEST_F(AppLifecycleTest, ObserversRunInTheOrderRegisteredWhileTheirTokensLive) {
    const auto first = record(Event::willResignActive, "first");
    auto second = record(Event::willResignActive, "second");
    const auto other = record(Event::willTerminate, "terminate");
    lifecycle.resignActive();
    // Ends the observation while the token itself still exists.
    second.reset();
    lifecycle.resignActive();
    { const auto gone = record(Event::willResignActive, "gone"); }
    lifecycle.resignActive();
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second", "first", "first"}));
}

// Of the four ways to quit here, only the first tells the observer; each later one, explicit or
// through the application, finds the lifecycle already terminated.
TEST_F(AppLifecycleTest, WillTerminateIsToldOnceHoweverTheApplicationQuits) {
    const auto observation = record(Event::willTerminate, "terminate");
    EXPECT_FALSE(lifecycle.hasTerminated());
    lifecycle.terminate();
    application.quit();
    lifecycle.terminate();
    application.logOut();
    EXPECT_EQ(told, std::vector<std::string>{"terminate"});
    EXPECT_TRUE(lifecycle.hasTerminated());
}

TEST_F(AppLifecycleTest, QuittingThroughTheApplicationTellsWillTerminate) {
    const auto observation = record(Event::willTerminate, "terminate");
    application.quit();
    EXPECT_EQ(told, std::vector<std::string>{"terminate"});
}

TEST_F(AppLifecycleTest, TheSessionManagersCommitRequestAtLogoutTellsWillTerminate) {
    const auto observation = record(Event::willTerminate, "terminate");
    application.logOut();
    EXPECT_EQ(told, std::vector<std::string>{"terminate"});
}

// In the first call, first resets second before second's turn, so second is not told, and "added"
// is registered but not told in that same call. In the second call, second is already empty, added
// is active and not replaced, and added runs after first.
TEST_F(AppLifecycleTest, AnObserverMayEndAnotherOrAddOneWhileTold) {
    AppLifecycle::Observation second;
    AppLifecycle::Observation added;
    const auto first = lifecycle.observe(Event::willResignActive, [&] {
        told.push_back("first");
        second.reset();
        if (!added.isActive()) added = record(Event::willResignActive, "added");
    });
    second = record(Event::willResignActive, "second");
    lifecycle.resignActive();
    EXPECT_EQ(told, std::vector<std::string>{"first"});
    lifecycle.resignActive();
    EXPECT_EQ(told, (std::vector<std::string>{"first", "first", "added"}));
}

// With no application to follow, the lifecycle is destroyed while the token still holds an
// observation; resetting it afterwards must not crash.
TEST(AppLifecycle, ATokenThatOutlivesItsLifecycleIsHarmless) {
    AppLifecycle::Observation observation;
    {
        AppLifecycle lifecycle{nullptr};
        observation = lifecycle.observe(Event::willTerminate, [] {});
    }
    observation.reset();
}

// How the process answers a signal now: the default action, ignoring it, or a handler.
enum class Disposition { byDefault, ignored, handled };

// Passing a null new action to sigaction only reads the current one.
Disposition disposition(int signal) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler == SIG_DFL ? Disposition::byDefault
           : action.sa_handler == SIG_IGN ? Disposition::ignored
                                           : Disposition::handled;
}

TEST(AppLifecycle, HandlesTheSignalsOnceLeavesIgnoredOnesAloneAndGivesThemBack) {
    // Set before the lifecycle handles signals, so the test sees that an ignored signal is left
    // ignored.
    std::signal(SIGHUP, SIG_IGN); // as nohup starts a program
    {
        AppLifecycle lifecycle{nullptr};
        ASSERT_TRUE(lifecycle.handleTerminationSignals());
        EXPECT_EQ(disposition(SIGTERM), Disposition::handled);
        EXPECT_EQ(disposition(SIGINT), Disposition::handled);
        EXPECT_EQ(disposition(SIGHUP), Disposition::ignored);
        AppLifecycle another{nullptr};
        // Only one lifecycle at a time may hold the signals.
        EXPECT_FALSE(another.handleTerminationSignals());
        EXPECT_TRUE(lifecycle.handleTerminationSignals()); // already its own
    }
    EXPECT_EQ(disposition(SIGTERM), Disposition::byDefault);
    EXPECT_EQ(disposition(SIGINT), Disposition::byDefault);
    EXPECT_EQ(disposition(SIGHUP), Disposition::ignored);
    // Put back because ignored signals stay ignored in child processes started later, which would
    // keep the SIGHUP case from reaching its handler.
    std::signal(SIGHUP, SIG_DFL);
}

// ---- Signals, in child processes ---------------------------------------------------------------

std::string readFile(const QString& path) {
    // Read in binary so the bytes compare exactly with what was written.
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Starts the child program in the mode and waits until it says it is ready.
void startChild(QProcess& child, const char* mode, const QString& path) {
    // FOUNDATION_CHILD names the child program; the mode and path are its arguments.
    child.start(FOUNDATION_CHILD, {mode, path});
    ASSERT_TRUE(child.waitForStarted(30000));
    while (!child.canReadLine()) ASSERT_TRUE(child.waitForReadyRead(30000)) << "the child never got ready";
    // readLine keeps the newline, hence "ready\n"; the child says it only once it handles the
    // signals, so nothing is sent before that.
    ASSERT_EQ(child.readLine(), "ready\n");
}

struct SignalCase {
    const char* name;
    int signal;
};

// Makes Google Test print the case by its name in failure messages.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class TerminationSignals : public testing::TestWithParam<SignalCase> {};

// The autosave waits an hour, so the file can only hold the observer's text, and only if the
// observer ran before the child exited with 0.
TEST_P(TerminationSignals, LandThePendingWriteTellWillTerminateOnceAndExitWithZero) {
    QTemporaryDir folder;
    const QString path = folder.filePath("lead.vlpatch");
    QProcess child;
    startChild(child, "lifecycle", path);

    ::kill(pid_t(child.processId()), GetParam().signal);
    // Sent after "ready", so the child's handler, not the default action, takes the signal.
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAllStandardOutput(), "will-terminate\n");
    EXPECT_EQ(readFile(path), "saved when quitting\n");
}

// The name generator gives each case its signal's name as a test suffix.
INSTANTIATE_TEST_SUITE_P(Cases, TerminationSignals,
                         testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                         SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first SIGTERM starts quitting, and the observer writes, prints and then sleeps; the second
// ends the process while it sleeps.
TEST(TerminationSignals, ASecondSignalWhileQuittingEndsTheProcessAtOnce) {
    QTemporaryDir folder;
    const QString path = folder.filePath("lead.vlpatch");
    QProcess child;
    startChild(child, "lifecycle-stuck", path);

    ::kill(pid_t(child.processId()), SIGTERM);
    // The observer has written and now hangs for a minute.
    while (!child.canReadLine()) ASSERT_TRUE(child.waitForReadyRead(30000));
    ASSERT_EQ(child.readLine(), "will-terminate\n");
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(30000));
    // QProcess reports a process ended by a signal as a crash, with the signal's number as the
    // exit code.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), SIGTERM); // the signal that ended it
    EXPECT_EQ(readFile(path), "saved when quitting\n");
}

} // namespace

#include "AppLifecycleTest.moc"
