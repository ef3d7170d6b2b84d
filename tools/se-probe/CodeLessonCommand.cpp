// se-probe code-lesson FILE ACTIONS.json: the code actions of a lesson (a JSON array of cues whose
// verb is "code") performed one after the other in instant timing on the sound in FILE, as a lesson
// does in the code pane. Then "sound: " and the open sound's name, "message: " and the pane's message
// with "link: " and its link when it has one, "applied" when the draft is the text last applied (else
// "not applied"), and the draft. An action that does not read ends the command with exit status 1.
#include "Commands.h"
#include "FileBytes.h"
#include "Refusals.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/model/CodeEditorState.h"
#include "app/model/CodeLesson.h"
#include "app/model/RefusalMessages.h"
#include "app/model/SynthModel.h"
#include "platform/audio/NullAudioOutput.h"

#include <QCoreApplication>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace probe {
namespace {

// A lesson that never waits and is never stopped.
class InstantRunner final : public vl::CodeLessonRunner {
public:
    Timing timing() const override { return Timing::instant; }
    QCoro::Task<> wait(double) override { co_return; }
    bool isCancelled() const override { return false; }
    std::optional<vl::Patch>& codeHome() override { return home_; }

private:
    std::optional<vl::Patch> home_;
};

bool readActions(std::string_view path, std::vector<vl::CodeAction>& actions) {
    std::string bytes;
    if (!readFileBytes(path, 1 << 20, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(path.size()), path.data());
        return false;
    }
    const nlohmann::json cues = nlohmann::json::parse(bytes, nullptr, false);
    if (!cues.is_array()) {
        std::fprintf(stderr, "se-probe: %.*s: not a JSON array of code actions\n", int(path.size()), path.data());
        return false;
    }
    for (std::size_t i = 0; i < cues.size(); ++i) {
        try {
            actions.push_back(vl::CodeAction::fromJson(cues[i]));
        } catch (const vl::CodeActionError& error) {
            std::fprintf(stderr, "se-probe: %.*s: action %zu: %s\n", int(path.size()), path.data(), i + 1, error.what());
            return false;
        }
    }
    return true;
}

} // namespace

int codeLessonCommand(Args args) {
    if (args.size() != 2) return 2;
    std::string bytes;
    if (!readFileBytes(args[0], vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[0].size()), args[0].data());
        return 1;
    }
    vl::Patch sound;
    try {
        sound = vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        std::puts(error.what());
        return 1;
    }
    std::vector<vl::CodeAction> actions;
    if (!readActions(args[1], actions)) return 1;

    int argc = 1;
    char program[] = "se-probe";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);

    vl::AudioHost::Options hostOptions;
    hostOptions.output = std::make_unique<vl::NullAudioOutput>(48000);
    hostOptions.arguments = QStringList();
    vl::AudioHost host(std::move(hostOptions));
    host.start();
    // No library: nothing is saved, and whether the pane shows is kept for the run only.
    vl::SynthModel model(host, sound, nullptr);

    InstantRunner runner;
    for (const vl::CodeAction& action : actions) {
        QCoro::Task<> performed = vl::CodeLesson::perform(action, model, runner);
        while (!performed.isReady()) QCoreApplication::processEvents();
    }

    const vl::CodeEditorState& code = model.code();
    std::printf("sound: %s\n", model.patch().name.c_str());
    if (code.message()) {
        std::printf("message: %s\n", code.message()->text.toStdString().c_str());
        if (code.message()->link) std::printf("link: %s\n", code.message()->link->toStdString().c_str());
    }
    std::puts(code.applied() == code.draft() ? "applied" : "not applied");
    const std::string draft = code.draft().toStdString();
    std::fputs(draft.c_str(), stdout);
    if (!draft.empty() && draft.back() != '\n') std::putchar('\n');
    return 0;
}

} // namespace probe
