// A script of community steps, one a line, run through the community store over the in-memory
// community or over a community server (the stand-in, tools/community-server), as the community
// screens would run them: "as EMAIL", "handle NAME", "rules", "ask TITLE [DETAILS]", "reply TITLE
// TEXT", "say TEXT", "report KIND TEXT REASON [DETAILS]", "block|unblock|ban|unban @HANDLE",
// "moderate KIND TEXT STATE", "questions [waiting]", "chat", "reports", ... Each step prints its line,
// then "error: " and the store's message when the step set one; a listing prints a row a record.
// se-probe and ui-probe share it.
//
// Threads: main thread, under a Qt application.
#pragma once

#include "app/community/CommunityStore.h"
#include "app/community/FakeCommunity.h"
#include "app/community/HostedCommunity.h"
#include "platform/foundation/MemorySettings.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QNetworkAccessManager;
class QUrl;

namespace communityscript {

QString communityText(std::string_view view);
// The words of a line as a shell splits them: blanks between words, 'single' and "double" quotes,
// a backslash keeping the next character. None when a quote is left open.
std::optional<std::vector<QString>> communityWords(const std::string& line);

// The script's run: the community, the store over it, and the steps.
class CommunityScript {
public:
    // Over the in-memory community; "as EMAIL" signs that person in (the developer when the address
    // is `developer`, named and with the rules accepted).
    CommunityScript(std::shared_ptr<vl::FakeCommunity> community, std::optional<QString> developer);
    // Over a server: "as EMAIL" signs in through the browser with that address.
    CommunityScript(std::shared_ptr<vl::HostedCommunity> hosted, QString* pendingEmail);

    // Runs one step; false with a problem when the line does not read.
    bool run(const std::vector<QString>& w, QString& problem);
    // Runs the file's steps, printing each line and the error it set; false (after saying where on
    // standard error) when a line does not read or the file cannot be read.
    bool runFile(const std::string& path);

    vl::CommunityStore& store() { return store_; }
    const std::shared_ptr<vl::FakeCommunity>& community() const { return community_; }
    // Signs the person in on the in-memory community, making them on first use.
    void signIn(const QString& email);

    // Lets the live chat's events arrive.
    static void settle();

private:
    std::optional<QUuid> findUser(const QString& handle, QString& problem) const;
    std::optional<vl::PostRef> findPost(const QString& kind, const QString& text, QString& problem) const;
    std::optional<vl::PostRef> findPost(vl::PostRef::Kind kind, const QString& text, QString& problem) const;
    std::optional<vl::PostRef> findServerPost(vl::PostRef::Kind kind, const QString& text, QString& problem) const;

    std::shared_ptr<vl::FakeCommunity> community_;
    std::optional<QString> developer_;
    std::shared_ptr<vl::HostedCommunity> hosted_;
    QString* pendingEmail_ = nullptr;
    vl::MemorySettings settings_;
    vl::CommunityStore store_;
};

// The probe's browser: asks the sign-in page for the address of "as EMAIL" and hands the address it
// redirects to back to the client, as the desktop would.
std::function<bool(const QUrl&)> probeBrowser(QNetworkAccessManager& network, vl::CommunityClient*& client,
                                               const QString& email);

} // namespace communityscript
