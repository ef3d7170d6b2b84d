// se-probe library: the sound library over a folder, through the application's PatchStore. The last
// opened id lives in memory for the run: the probe never touches the application's settings.
//   library list DIR                the folder's scan, writing nothing: "id<TAB>name<TAB>kind" per sound
//                                   in the listing order, then "problem<TAB>file<TAB>reason<TAB>value"
//   library factory [ID]            "id<TAB>name<TAB>kind" per factory sound, or that sound's JSON
//   library add DIR FILE            one operation on whole sounds, printing the sound's
//   library untitled DIR            "id<TAB>name", or the refusal and exit status 1
//   library rename DIR ID NAME
//   library duplicate DIR ID
//   library delete DIR ID
//   library copy DIR ID             the editable copy of a sound (a factory sound's stored copy)
//   library save DIR FILE... [--delay S] [--hold S]
//                                   saves each sound, then waits until the autosave has written them,
//                                   --hold seconds have passed or SIGTERM, SIGINT or SIGHUP came, and
//                                   quits the way the application does; prints "written<TAB>N" and the
//                                   last save error, if any ("error<TAB>…", exit status 1)
#include "Commands.h"
#include "FileBytes.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/library/FactoryPatches.h"
#include "app/values/PatchKind.h"
#include "app/library/PatchStore.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/Task.h"

#include <QCoreApplication>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace probe {
namespace {

void printSound(const vl::Patch& patch) {
    std::printf("%s\t%s\n", patch.id.c_str(), patch.name.c_str());
}

void printListed(const vl::Patch& patch) {
    const std::string_view kind = vl::PatchKind::guess(patch).rawValue();
    std::printf("%s\t%s\t%.*s\n", patch.id.c_str(), patch.name.c_str(), int(kind.size()), kind.data());
}

// A sound file as the application reads it; none (the reason printed) when it does not read.
std::optional<vl::Patch> readSound(std::string_view path) {
    std::string bytes;
    if (!readFileBytes(path, vl::Patch::maxFileBytes, bytes)) {
        std::printf("cannot read %.*s\n", int(path.size()), path.data());
        return std::nullopt;
    }
    try {
        return vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        std::printf("%.*s: %s\n", int(path.size()), path.data(), error.what());
        return std::nullopt;
    }
}

// Seconds as a duration; none unless the text is a number from 0 to a day.
std::optional<vl::Clock::Duration> seconds(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 86400))
        return std::nullopt;
    return std::chrono::duration_cast<vl::Clock::Duration>(std::chrono::duration<double>(value));
}

int list(vl::PatchStore& store) {
    for (const vl::LibraryItem& item : store.patches()) printListed(item.patch());
    for (const vl::LibraryProblem& problem : store.problems()) {
        const std::string_view reason = problem.reason.caseName();
        std::printf("problem\t%s\t%.*s\t%s\n", problem.fileName.c_str(), int(reason.size()), reason.data(),
                    problem.reason.valueText().c_str());
    }
    return 0;
}

int factory(Args args) {
    if (args.empty()) {
        for (const vl::Patch& patch : vl::factoryPatches()) printListed(patch);
        return 0;
    }
    for (const vl::Patch& patch : vl::factoryPatches()) {
        if (patch.id != args[0]) continue;
        std::puts(patch.encoded().c_str());
        return 0;
    }
    std::printf("no factory sound has the id %.*s\n", int(args[0].size()), args[0].data());
    return 1;
}

// One operation on whole sounds; the arguments after DIR.
int operation(vl::PatchStore& store, std::string_view name, Args args) {
    const auto lookup = [&](std::string_view id) {
        std::optional<vl::Patch> found = store.patch(id);
        if (!found) throw vl::LibraryError::notFound(std::string(id));
        return *found;
    };
    if (name == "add" && args.size() == 1) {
        const std::optional<vl::Patch> sound = readSound(args[0]);
        if (!sound) return 1;
        printSound(store.add(*sound));
    } else if (name == "untitled" && args.empty()) {
        printSound(store.createUntitled());
    } else if (name == "rename" && args.size() == 2) {
        store.rename(args[0], args[1]);
        printSound(lookup(args[0]));
    } else if (name == "duplicate" && args.size() == 1) {
        printSound(store.duplicate(args[0]));
    } else if (name == "delete" && args.size() == 1) {
        const std::optional<vl::Patch> sound = store.patch(args[0]);
        store.remove(args[0]);
        printSound(*sound); // remove refuses an id that names no sound
    } else if (name == "copy" && args.size() == 1) {
        printSound(store.editableCopy(lookup(args[0])));
    } else {
        return 2;
    }
    return 0;
}

// What library save is given.
struct SaveOptions {
    std::vector<std::string_view> files;
    std::optional<vl::Clock::Duration> delay;
    std::optional<vl::Clock::Duration> hold;
};

std::optional<SaveOptions> saveOptions(Args args) {
    SaveOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--delay" || args[i] == "--hold") {
            const std::optional<vl::Clock::Duration> value =
                i + 1 < args.size() ? seconds(args[i + 1]) : std::nullopt;
            if (!value) return std::nullopt;
            (args[i] == "--delay" ? options.delay : options.hold) = value;
            ++i;
        } else if (args[i].starts_with("--")) {
            return std::nullopt;
        } else {
            options.files.push_back(args[i]);
        }
    }
    if (options.files.empty()) return std::nullopt;
    return options;
}

int save(vl::PatchStore& store, vl::AppLifecycle& lifecycle, const SaveOptions& options) {
    std::vector<vl::Patch> sounds;
    for (const std::string_view file : options.files) {
        std::optional<vl::Patch> sound = readSound(file);
        if (!sound) return 1;
        sounds.push_back(std::move(*sound));
    }
    for (vl::Patch& sound : sounds) store.save(std::move(sound));

    // The autosave writes the delay after the last save: quit once it has, or when the hold ends.
    const auto quitAfter = [&lifecycle, &store](vl::Clock::Duration wait, bool untilWritten) {
        return vl::Task::start(
            [&lifecycle, &store, wait, untilWritten](vl::TaskContext<> task) -> QCoro::Task<> {
                co_await task.sleep(wait);
                while (untilWritten && store.isAutosaveScheduled())
                    co_await task.sleep(std::chrono::milliseconds(1));
                lifecycle.terminate(0);
            });
    };
    const vl::Task autosaveDone = quitAfter(store.autosaveDelay(), true);
    const vl::Task held = options.hold ? quitAfter(*options.hold, false) : vl::Task();
    std::fprintf(stderr, "se-probe: holding %zu sounds\n", store.pendingIDs().size());
    QCoreApplication::exec();

    std::printf("written\t%llu\n", static_cast<unsigned long long>(store.writeCount()));
    if (!store.lastSaveError()) return 0;
    std::printf("error\t%s\n", store.lastSaveError()->c_str());
    return 1;
}

} // namespace

int libraryCommand(Args args) {
    if (args.empty()) return 2;
    if (args[0] == "factory") return args.size() <= 2 ? factory(args.subspan(1)) : 2;
    if (args.size() < 2) return 2;
    std::optional<SaveOptions> options;
    if (args[0] == "save" && !(options = saveOptions(args.subspan(2)))) return 2;

    int argc = 1;
    char program[] = "se-probe";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    vl::AppLifecycle& lifecycle = vl::AppLifecycle::shared();
    if (options && !lifecycle.handleTerminationSignals()) return 1;

    vl::MemorySettings settings;
    const vl::Clock::Duration delay =
        options && options->delay ? *options->delay : vl::PatchStore::standardAutosaveDelay;
    vl::PatchStore store(std::filesystem::path(std::string(args[1])), settings, delay);
    try {
        if (args[0] == "list") return args.size() == 2 ? list(store) : 2;
        if (options) return save(store, lifecycle, *options);
        return operation(store, args[0], args.subspan(2));
    } catch (const vl::LibraryError& error) {
        std::puts(error.message().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::puts(error.what());
        return 1;
    }
}

} // namespace probe
