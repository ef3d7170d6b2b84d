// se-probe ai settings|check|key: the sound assistant's model settings as the application keeps them
// (the settings file, the desktop keyring or the private file where no keyring answers).
//   ai settings [-KEY VALUE]…   kind, address, model, key none|keyring|file, readiness, problem,
//                               endpoint name, privacy label and awaiting disclosure yes|no; a
//                               "-ai.endpoint.url URL" (or any key) reads as that value for the run
//   ai check [-KEY VALUE]…      asks the server for its models: "available", or the sentence
//                               (exit status 1)
//   ai agree [-KEY VALUE]…      agrees to send requests to the configured server, as its consent
//                               question's Send does, and prints every address agreed to
//                               ("disclosed: URL"); exit status 1 without a server address
//   ai key set | remove | where the API key: set reads it from standard input; where prints
//                               none, keyring or file
#include "Commands.h"
#include "SynthAI/HTTPTransport.h"
#include "app/assistant/AISettings.h"
#include "platform/foundation/StoredSettings.h"
#include "platform/secrets/DesktopSecretStore.h"
#include "platform/secrets/FileSecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <string>

namespace probe {
namespace {

void aiSettingsLine(const std::string& name, const std::string& value) {
    std::printf("%s: %s\n", name.c_str(), value.c_str());
}

std::string aiSettingsText(const std::optional<QString>& text) {
    return text ? text->toStdString() : std::string("none");
}

// Runs the event loop until the condition holds (the background key calls, a server's answer).
void aiSettingsWait(const std::function<bool()>& done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

std::string aiKeyWhere(const vl::AISettings& settings) {
    if (!settings.hasAPIKey()) return "none";
    return settings.keyInKeyring().value_or(true) ? "keyring" : "file";
}

struct AIProbeSettings {
    explicit AIProbeSettings(Args overrides)
        : settings(launchArguments(overrides)), secrets(std::make_shared<vl::DesktopSecretStore>(
                                                    vl::aiSecretService, vl::FileSecretStore::defaultPath())),
          transport(vl::makeQtHTTPTransport()), ai(settings, secrets, transport.get()) {
        aiSettingsWait([this] { return !ai.keyBusy(); });
    }
    static vl::LaunchArguments launchArguments(Args overrides) {
        QStringList list{QStringLiteral("se-probe")};
        for (std::string_view each : overrides)
            list << QString::fromUtf8(each.data(), qsizetype(each.size()));
        return vl::LaunchArguments(list);
    }

    vl::StoredSettings settings;
    std::shared_ptr<vl::SecretStore> secrets;
    std::unique_ptr<vl::HTTPTransport> transport;
    vl::AISettings ai;
};

bool aiSettingsOverridesRead(Args args) {
    // Pairs of "-KEY VALUE" only.
    if (args.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < args.size(); i += 2)
        if (args[i].size() < 2 || args[i][0] != '-') return false;
    return true;
}

int aiSettingsShow(Args overrides) {
    AIProbeSettings probe(overrides);
    const vl::AISettings& ai = probe.ai;
    aiSettingsLine("kind", vl::AISettings::kindText(ai.kind()).toStdString());
    aiSettingsLine("address", ai.endpointURL().toStdString());
    aiSettingsLine("model",
                   ai.endpointModel().isEmpty() ? std::string("none") : ai.endpointModel().toStdString());
    aiSettingsLine("key", aiKeyWhere(ai));
    aiSettingsLine("readiness", ai.readiness().isReady()
                                    ? std::string("ready")
                                    : "unavailable: " + ai.readiness().unavailableReason->toStdString());
    aiSettingsLine("problem", aiSettingsText(ai.problem()));
    const auto endpoint = ai.endpoint();
    aiSettingsLine("endpoint", endpoint ? endpoint->name : std::string("none"));
    aiSettingsLine("privacy",
                   ai.privacy() ? std::string(vl::privacyLabel(*ai.privacy())) : std::string("none"));
    aiSettingsLine("awaiting disclosure", ai.endpointAwaitingDisclosure() ? "yes" : "no");
    if (!ai.keyError().isEmpty()) aiSettingsLine("key error", ai.keyError().toStdString());
    return 0;
}

int aiSettingsCheck(Args overrides) {
    AIProbeSettings probe(overrides);
    probe.ai.checkEndpoint();
    aiSettingsWait([&] { return !probe.ai.isChecking(); });
    const auto& check = probe.ai.lastCheck();
    if (check && check->isAvailable()) {
        std::printf("available\n");
        return 0;
    }
    std::printf("%s\n",
                check && check->unavailableReason ? check->unavailableReason->c_str() : "unavailable");
    return 1;
}

int aiSettingsAgree(Args overrides) {
    AIProbeSettings probe(overrides);
    const auto endpoint = probe.ai.endpoint();
    if (!endpoint) {
        std::printf("no server address\n");
        return 1;
    }
    probe.ai.agreeToSend(*endpoint);
    for (const QString& each : probe.ai.disclosedURLs()) aiSettingsLine("disclosed", each.toStdString());
    return 0;
}

int aiSettingsKey(Args args) {
    AIProbeSettings probe({});
    vl::AISettings& ai = probe.ai;
    if (args.size() == 1 && args[0] == "where") {
        std::printf("%s\n", aiKeyWhere(ai).c_str());
        return 0;
    }
    if (args.size() == 1 && args[0] == "set") {
        std::string key;
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
            key.append(buffer, read);
        if (QString::fromStdString(key).trimmed().isEmpty()) {
            std::fprintf(stderr, "se-probe: no key on standard input\n");
            return 1;
        }
        ai.saveAPIKey(QString::fromStdString(key));
    } else if (args.size() == 1 && args[0] == "remove") {
        ai.removeAPIKey();
    } else {
        return 2;
    }
    aiSettingsWait([&] { return !ai.keyBusy(); });
    if (!ai.keyError().isEmpty()) {
        std::printf("error: %s\n", qPrintable(ai.keyError()));
        return 1;
    }
    std::printf("%s\n", aiKeyWhere(ai).c_str());
    return 0;
}

} // namespace

int aiSettingsCommand(Args args) {
    int argc = 1;
    char name[] = "se-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    if (args.empty()) return 2;
    if (args[0] == "settings" && aiSettingsOverridesRead(args.subspan(1)))
        return aiSettingsShow(args.subspan(1));
    if (args[0] == "check" && aiSettingsOverridesRead(args.subspan(1)))
        return aiSettingsCheck(args.subspan(1));
    if (args[0] == "agree" && aiSettingsOverridesRead(args.subspan(1)))
        return aiSettingsAgree(args.subspan(1));
    if (args[0] == "key") return aiSettingsKey(args.subspan(1));
    return 2;
}

} // namespace probe
