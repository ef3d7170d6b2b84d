// The processes that the foundation's tests kill, limit or send signals:
//
//   foundation_child write-loop PATH BYTES      writes the two child versions to PATH in turn, 1 first,
//                                                for ever, after printing "writing"
//   foundation_child write-limited PATH LIMIT BYTES
//                                                writes BYTES bytes to PATH under a file-size limit of
//                                                LIMIT bytes; prints "error: " and the failure's text
//   foundation_child lifecycle PATH             runs an event loop with a write pending for an hour;
//                                                will-terminate writes it to PATH at once
//   foundation_child lifecycle-stuck PATH       the same, but will-terminate then hangs for a minute
//
// The lifecycle children print "ready" once they handle signals, and "will-terminate" each time
// will-terminate is told, once the pending write is done.
#include "ChildVersions.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/FileError.h"
#include "platform/foundation/Task.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int writeLoop(const char* path, std::size_t size) {
    const std::string versions[] = {vltest::childVersion(0, size), vltest::childVersion(1, size)};
    say("writing");
    for (int turn = 1;; turn ^= 1) vl::writeAtomically(path, versions[turn]);
}

int writeLimited(const char* path, rlim_t limit, std::size_t size) {
    std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 2;
    try {
        vl::writeAtomically(path, std::string(size, 'n'));
    } catch (const vl::FileError& error) {
        std::printf("error: %s\n", error.what());
        return 0;
    }
    say("written");
    return 3;
}

int lifecycle(int argc, char** argv, const char* path, bool hangs) {
    QCoreApplication application(argc, argv);
    vl::AppLifecycle& lifecycle = vl::AppLifecycle::shared();
    if (!lifecycle.handleTerminationSignals()) return 2;

    // A write that waits, as an autosave does, and that quitting must not lose.
    const std::string pending = "saved when quitting\n";
    vl::Task autosave = vl::Task::start([path](vl::TaskContext<> task) -> QCoro::Task<> {
        co_await task.sleep(1h);
        vl::writeAtomically(path, "written by the autosave\n");
    });
    const auto observation = lifecycle.observe(vl::AppLifecycle::Event::willTerminate, [&] {
        autosave.cancel();
        vl::writeAtomically(path, pending);
        say("will-terminate");
        if (hangs) std::this_thread::sleep_for(60s);
    });
    say("ready");
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write-loop" && argc == 4) return writeLoop(argv[2], std::stoul(argv[3]));
    if (mode == "write-limited" && argc == 5) return writeLimited(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
    if (mode == "lifecycle" && argc == 3) return lifecycle(argc, argv, argv[2], false);
    if (mode == "lifecycle-stuck" && argc == 3) return lifecycle(argc, argv, argv[2], true);
    std::fputs("usage: foundation_child write-loop|write-limited|lifecycle|lifecycle-stuck ...\n", stderr);
    return 2;
}
