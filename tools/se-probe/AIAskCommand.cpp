// se-probe ai ask: one request of the sound assistant on a sound, as the prompt bar sends it.
//   ai ask FILE [--base URL --model M] [--key-env VAR] [--clip FILE.vlclip] [--skill sound|pattern|visual]
//          [--time-limit S] [-o OUT.vlpatch] REQUEST
//       the sound in FILE (and the clip, when given) on an editing model over an audio host on the null
//       output; the request runs against the server given (which counts as agreed to), else against
//       the application's AI settings. Prints "status: " and replied|failed|pending|idle, "text: " and
//       the sentence, "model: " and the answer's model name ("-" without one), then "undo: " and each
//       undo step's name, newest first; -o writes the sound as the request left it. Exit status 1 when
//       the request failed or did not run.
#include "Arguments.h"
#include "ClipSource.h"
#include "Commands.h"
#include "FileBytes.h"
#include "ProbeHost.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/StoredSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/secrets/DesktopSecretStore.h"
#include "platform/secrets/FileSecretStore.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace probe {

namespace {

struct AskOptions {
    std::string file;
    std::string base;
    std::string model;
    std::string keyVariable;
    std::string clip;
    std::optional<vl::AISkill> skill;
    std::optional<double> timeLimit;
    std::string out;
    std::string request;
};

bool readAskOptions(Args args, AskOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        const bool hasValue = i + 1 < args.size();
        if (option == "--base" && hasValue) options.base = std::string(args[++i]);
        else if (option == "--model" && hasValue) options.model = std::string(args[++i]);
        else if (option == "--key-env" && hasValue) options.keyVariable = std::string(args[++i]);
        else if (option == "--clip" && hasValue) options.clip = std::string(args[++i]);
        else if (option == "-o" && hasValue) options.out = std::string(args[++i]);
        else if (option == "--time-limit" && hasValue) {
            const std::string text(args[++i]);
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 3600) return false;
            options.timeLimit = seconds;
        } else if (option == "--skill" && hasValue) {
            const std::string_view name = args[++i];
            if (name == "sound") options.skill = vl::AISkill::sound;
            else if (name == "pattern") options.skill = vl::AISkill::pattern;
            else if (name == "visual") options.skill = vl::AISkill::visual;
            else return false;
        } else if (option.starts_with("-")) {
            return false;
        } else if (options.file.empty()) {
            options.file = std::string(option);
        } else if (options.request.empty()) {
            options.request = std::string(option);
        } else {
            return false;
        }
    }
    if (options.base.empty() != options.model.empty()) return false;
    return !options.file.empty() && !options.request.empty();
}

const char* askStatusName(vl::PromptAssistant::Status status, bool pending) {
    if (pending) return "pending";
    switch (status) {
    case vl::PromptAssistant::Status::idle: return "idle";
    case vl::PromptAssistant::Status::working: return "working";
    case vl::PromptAssistant::Status::replied: return "replied";
    case vl::PromptAssistant::Status::failed: return "failed";
    }
    return "?";
}

} // namespace

int aiAskCommand(Args args) {
    AskOptions options;
    if (!readAskOptions(args, options)) return 2;
    ProbeApplication application;
    std::string bytes;
    if (!readFileBytes(options.file, vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %s\n", options.file.c_str());
        return 1;
    }
    vl::Patch sound;
    try {
        sound = vl::Patch::decode(bytes);
    } catch (const vl::PatchError& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    vl::Clip clip;
    if (!options.clip.empty()) {
        try {
            if (!loadClip(options.clip, clip)) return 1;
        } catch (const vl::ClipError& error) {
            std::printf("%s\n", error.message().c_str());
            return 1;
        }
    }
    const std::unique_ptr<vl::AudioHost> host = nullOutputHost();
    if (!host) return 1;
    vl::SynthModel model(*host, sound, nullptr);
    if (!options.clip.empty()) model.setClip(clip);

    vl::StoredSettings settings;
    auto secrets = std::make_shared<vl::DesktopSecretStore>(vl::aiSecretService, vl::FileSecretStore::defaultPath());
    const auto transport = vl::makeQtHTTPTransport();
    vl::AISettings ai(settings, secrets, transport.get());
    vl::AIAssistant assistant(model, ai, options.timeLimit.value_or(90));
    if (!options.base.empty()) {
        vl::OpenAICompatibleConfiguration configuration;
        configuration.baseURL = options.base;
        configuration.modelID = options.model;
        configuration.timeout = std::max(120.0, options.timeLimit.value_or(90) + 30);
        vl::APIKeyProvider key;
        if (!options.keyVariable.empty())
            key = [variable = options.keyVariable]() -> std::optional<std::string> {
                const char* value = std::getenv(variable.c_str());
                return value ? std::optional<std::string>(value) : std::nullopt;
            };
        auto language = std::make_shared<vl::OpenAICompatibleLanguageModel>(configuration, *transport, key);
        vl::OpenAICompatibleEndpoint endpoint;
        endpoint.baseURL = options.base;
        endpoint.modelID = options.model;
        const bool compact = vl::isLocalNetworkEndpoint(endpoint);
        assistant.setOverride([language, compact, name = options.model] {
            return vl::AIAssistant::Provider{language, name, compact};
        });
    } else {
        // The settings' own key state is read off the main thread first.
        while (ai.keyBusy()) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    assistant.setForcedSkill(options.skill);
    assistant.setPrompt(QString::fromStdString(options.request));
    assistant.send();
    while (assistant.isWorking()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const bool pending = assistant.pendingDisclosure().has_value();
    std::printf("status: %s\n", askStatusName(assistant.status(), pending));
    std::printf("text: %s\n", pending ? vl::AISettings::consentText(*assistant.pendingDisclosure()).toStdString().c_str()
                                      : assistant.statusText().toStdString().c_str());
    std::printf("model: %s\n", assistant.answer() ? assistant.answer()->modelName.c_str() : "-");
    // Undo steps, newest first, taken back one by one on a copy of the history's names only.
    std::vector<std::string> steps;
    {
        vl::UndoManager& undo = model.undoManager();
        int taken = 0;
        while (undo.canUndo() && taken < 100) {
            steps.push_back(undo.undoActionName().toStdString());
            model.undo();
            ++taken;
        }
        for (int i = 0; i < taken; ++i) model.redo();
    }
    for (const std::string& step : steps) std::printf("undo: %s\n", step.c_str());
    if (!options.out.empty()) {
        try {
            vl::writeAtomically(options.out, model.patch().encoded());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "se-probe: cannot write %s: %s\n", options.out.c_str(), error.what());
            return 1;
        }
    }
    std::fflush(stdout);
    return assistant.status() == vl::PromptAssistant::Status::replied ? 0 : 1;
}

} // namespace probe
