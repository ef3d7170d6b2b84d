// se-probe community --fake | --server URL --key KEY [--session FILE]: a script of community steps,
// one a line, run through the community store over the in-memory community or over a community
// server (the stand-in, tools/community-server), as the community screens would run them. With a
// server, "as EMAIL" signs in through the browser sign-in, the probe playing the browser; the sign-in
// is kept in FILE (a private file) when one is given, so that later runs stay signed in. Each step prints its line,
// then "error: " and the store's message when the step set one; a listing prints a row a record.
// The steps are tools/community-script's.
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include "Commands.h"
#include "CommunityScript.h"
#include "platform/secrets/DesktopSecretStore.h"
#include "platform/secrets/FileSecretStore.h"

namespace probe {

using communityscript::CommunityScript;
using communityscript::communityText;
using communityscript::probeBrowser;

int communityCommand(Args args) {
    if (args.empty() || (args[0] != "--fake" && args[0] != "--server")) return 2;
    const bool fake = args[0] == "--fake";
    std::optional<QString> developer;
    std::vector<QString> words;
    std::optional<std::string_view> scriptPath;
    QString server, key, sessionFile;
    for (std::size_t i = fake ? 1 : 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (fake && args[i] == "--developer" && hasValue) developer = communityText(args[++i]);
        else if (fake && args[i] == "--word" && hasValue) words.push_back(communityText(args[++i]));
        else if (!fake && args[i] == "--server" && hasValue) server = communityText(args[++i]);
        else if (!fake && args[i] == "--key" && hasValue) key = communityText(args[++i]);
        else if (!fake && args[i] == "--session" && hasValue) sessionFile = communityText(args[++i]);
        else if (!scriptPath && !args[i].starts_with("--")) scriptPath = args[i];
        else return 2;
    }
    if (!scriptPath || (!fake && (server.isEmpty() || key.isEmpty()))) return 2;
    if (!std::ifstream{std::string(*scriptPath)}) {
        std::fprintf(stderr, "se-probe: %.*s: can't be read\n", int(scriptPath->size()), scriptPath->data());
        return 1;
    }
    int argc = 1;
    char program[] = "se-probe";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);

    QNetworkAccessManager network;
    vl::CommunityClient* client = nullptr;
    QString pendingEmail;
    std::unique_ptr<CommunityScript> made;
    if (fake) {
        vl::FakeCommunity::State state;
        state.clock = vl::CommunityDate(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1));
        state.blockedWords = std::move(words);
        made = std::make_unique<CommunityScript>(vl::FakeCommunity::make(std::move(state)), developer);
    } else {
        vl::CommunityClient::Options options;
        options.url = QUrl(server);
        options.key = key.toUtf8();
        if (sessionFile.isEmpty()) options.secrets = std::make_shared<vl::InMemorySecretStore>();
        else options.secrets = std::make_shared<vl::FileSecretStore>(sessionFile.toStdString(), vl::communitySecretService);
        options.openBrowser = probeBrowser(network, client, pendingEmail);
        options.signInWait = std::chrono::seconds(30);
        auto hosted = std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(std::move(options)));
        client = &hosted->client();
        made = std::make_unique<CommunityScript>(hosted, &pendingEmail);
    }
    CommunityScript& script = *made;
    // The chat is kept live for the whole run, as while the chat tab is shown.
    if (fake) script.store().startChat();
    CommunityScript::settle();

    if (!script.runFile(std::string(*scriptPath))) {
        script.store().stopChat();
        CommunityScript::settle();
        client = nullptr;
        return 1;
    }
    script.store().stopChat();
    CommunityScript::settle();
    client = nullptr;
    return 0;
}

} // namespace probe
