// se-probe edit FILE [--library DIR] [--json] STEP...: the open sound's model made as the application
// makes it, on an audio host started on the null output and the library in DIR (none without it: then
// nothing is saved or named). FILE is opened with SynthModel::open; a refusal ends the command. Each
// step prints one line: the undo step it registered (for undo and redo, the step's name), "no step",
// or "refused: " and the message, with "for people: …" after it when the refusal has words for people.
// Then the sound's patch text (its JSON with --json); the library writes what it holds. Exit status 1
// after a refusal.
#include "Commands.h"
#include "EditSteps.h"
#include "FileBytes.h"
#include "Refusals.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/UndoManager.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace probe {
namespace {

struct Planned {
    const EditStep* step;
    Args arguments;
};

struct EditOptions {
    std::string_view file;
    std::optional<std::string_view> library;
    bool json = false;
    std::vector<Planned> steps;
};

std::optional<EditOptions> parse(Args args) {
    EditOptions options;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--json") {
            options.json = true;
        } else if (args[i] == "--library" && i + 1 < args.size()) {
            options.library = args[++i];
        } else if (options.file.empty() && !args[i].starts_with("--")) {
            options.file = args[i];
        } else {
            break;
        }
    }
    if (options.file.empty()) return std::nullopt;
    while (i < args.size()) {
        const EditStep* found = nullptr;
        for (const EditStep& step : editSteps())
            if (step.name == args[i]) found = &step;
        if (found == nullptr || i + 1 + found->arguments > args.size()) return std::nullopt;
        std::size_t count = found->arguments;
        if (found->takesWord != nullptr)
            while (i + 1 + count < args.size() && found->takesWord(args[i + 1 + count])) ++count;
        options.steps.push_back({found, args.subspan(i + 1, count)});
        i += 1 + count;
    }
    return options;
}

// Runs one step and prints its line; false when it was refused.
bool run(vl::SynthModel& model, const Planned& planned) {
    const int version = model.undoVersion();
    try {
        const std::optional<std::string> named = planned.step->run(model, planned.arguments);
        if (named)
            std::puts(named->empty() ? "no step" : named->c_str());
        else if (model.undoVersion() != version)
            std::puts(model.undoManager().undoActionName().toStdString().c_str());
        else
            std::puts("no step");
        return true;
    } catch (const vl::PatchOperationError& refusal) {
        printRefusal(refusal, "refused: ");
    } catch (const vl::PatchError& error) {
        std::printf("refused: %s\n", error.what());
    } catch (const std::exception& error) {
        std::printf("refused: %s\n", error.what());
    }
    return false;
}

} // namespace

int editCommand(Args args) {
    const std::optional<EditOptions> options = parse(args);
    if (!options) return 2;
    std::string bytes;
    if (!readFileBytes(options->file, vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(options->file.size()), options->file.data());
        return 1;
    }
    vl::Patch sound;
    try {
        sound = vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    }

    int argc = 1;
    char program[] = "se-probe";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Vellora");
    QCoreApplication::setApplicationName("Vellora");

    // The last opened id lives in memory for the run: the probe never touches the application's.
    vl::MemorySettings settings;
    std::unique_ptr<vl::PatchStore> library;
    if (options->library)
        library = std::make_unique<vl::PatchStore>(std::filesystem::path(std::string(*options->library)), settings,
                                                   vl::PatchStore::standardAutosaveDelay);
    vl::AudioHost::Options hostOptions;
    hostOptions.output = std::make_unique<vl::NullAudioOutput>(48000);
    hostOptions.arguments = QStringList();
    vl::AudioHost host(std::move(hostOptions));
    host.start();
    vl::SynthModel model(host, vl::SynthModel::soundToOpen(library.get()), library.get());

    try {
        model.open(sound);
    } catch (const vl::PatchOperationError& refusal) {
        printRefusal(refusal, "refused: ");
        return 1;
    } catch (const vl::PatchError& error) {
        std::printf("refused: %s\n", vl::engineRefusalMessage(error).c_str());
        return 1;
    }

    bool refused = false;
    for (const Planned& planned : options->steps) refused = !run(model, planned) || refused;

    if (options->json)
        std::puts(model.patch().encoded().c_str());
    else
        std::fputs(vl::Vlpl::text(model.patch()).c_str(), stdout);
    if (library) library->flush();
    return refused ? 1 : 0;
}

} // namespace probe
