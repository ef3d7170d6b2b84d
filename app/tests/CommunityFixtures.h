// Test fixtures of the community: a community in memory with named people, and a backend in front of
// it that records each call with its arguments and fails the operations it is told to.
#pragma once

#include "app/community/CommunityStore.h"
#include "app/community/FakeCommunity.h"
#include "platform/foundation/MemorySettings.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>

// Texts in failure messages as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vl::community_test {

// Runs a task to its end on a nested event loop.
template <typename T>
T finish(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
inline void finish(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

// Lets the event loop run what is queued (live events, registrations), a few turns over.
inline void settle() {
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline CommunityDate communityTime(int minutes) {
    return CommunityDate(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)) + std::chrono::minutes(minutes);
}

// A person of the community.
struct Person {
    QUuid id = QUuid::createUuid();
    QString handle;
    bool developer = false;
    std::int64_t rulesVersion = 1;
    CommunityProfile profile() const { return {id, handle, developer, rulesVersion}; }
    CommunityAccount account(bool usesApple = false) const {
        return {id, handle + QStringLiteral("@example.com"), usesApple, std::nullopt, std::nullopt};
    }
};

// A community with the developer "dev" and the members "ann", "bob", "cat", "dan" and "eve", all with
// the rules accepted; nobody signed in.
struct CommunityWorld {
    Person dev{QUuid::createUuid(), QStringLiteral("dev"), true};
    Person ann{QUuid::createUuid(), QStringLiteral("ann")};
    Person bob{QUuid::createUuid(), QStringLiteral("bob")};
    Person cat{QUuid::createUuid(), QStringLiteral("cat")};
    Person dan{QUuid::createUuid(), QStringLiteral("dan")};
    Person eve{QUuid::createUuid(), QStringLiteral("eve")};
    std::shared_ptr<FakeCommunity> community;

    explicit CommunityWorld(std::vector<QString> blockedWords = {}) {
        FakeCommunity::State state;
        for (const Person* person : {&dev, &ann, &bob, &cat, &dan, &eve}) state.profiles.insert({person->id, person->profile()});
        state.developerId = dev.id;
        state.clock = communityTime(0);
        state.blockedWords = std::move(blockedWords);
        community = FakeCommunity::make(std::move(state));
    }
    void signIn(const Person& person, bool usesApple = false) {
        community->edit([&](FakeCommunity::State& state) { state.signedIn = person.account(usesApple); });
    }
    void signOut() {
        community->edit([](FakeCommunity::State& state) { state.signedIn.reset(); });
    }
    const FakeCommunity::Post& post(std::size_t index) const { return community->state().posts.at(index); }
    const FakeCommunity::Post& lastPost() const { return community->state().posts.back(); }
};

// The backend in front of a community: every call is recorded as "name arguments"; the operations
// named in `failing` fail with `failure` instead of reaching the community.
class RecordingBackend final : public CommunityBackend {
public:
    explicit RecordingBackend(std::shared_ptr<CommunityBackend> inner) : inner_(std::move(inner)) {}

    QStringList calls;
    std::set<QString> failing;
    CommunityError failure{QStringLiteral("The server said no.")};
    // When set, liveChat hands out streams whose channels the test drives (kept in `chatChannels`).
    bool manualChat = false;
    std::vector<std::shared_ptr<ChatChannel>> chatChannels;
    // When set, each launch record waits (in `launchGates`) until releaseLaunches().
    bool holdLaunches = false;
    std::vector<std::shared_ptr<ChatChannel>> launchGates;

    int count(const QString& name) const {
        return int(std::count_if(calls.begin(), calls.end(), [&](const QString& call) {
            return call == name || call.startsWith(name + QLatin1Char(' '));
        }));
    }

    bool hasServer() const override { return inner_->hasServer(); }
    CommunityTask<std::optional<CommunityAccount>> loadAccount() override { return pass("loadAccount", {}, [=, this] { return inner_->loadAccount(); }); }
    CommunityTask<CommunityAccount> signInOnWeb(WebSignInProvider provider) override {
        return pass("signInOnWeb", webSignInProviderText(provider), [=, this] { return inner_->signInOnWeb(provider); });
    }
    QCoro::Task<> recordLaunch(QUuid installId, QString platform, std::int64_t build) override {
        calls << QStringLiteral("recordLaunch %1 %2 %3").arg(uuidText(installId), platform).arg(build);
        if (!holdLaunches) co_return;
        // As over the network: the record waits until the test lets it through.
        std::pair<ChatStream, std::shared_ptr<ChatChannel>> gate = ChatStream::make();
        launchGates.push_back(gate.second);
        co_await gate.first.next();
    }
    // Lets every launch record that waits finish.
    void releaseLaunches() {
        for (const std::shared_ptr<ChatChannel>& gate : launchGates) gate->finish();
        launchGates.clear();
    }
    CommunityTask<CommunityDone> signOut() override { return pass("signOut", {}, [=, this] { return inner_->signOut(); }); }
    CommunityTask<CommunityProfile> setHandle(QString handle) override { return pass("setHandle", handle, [=, this] { return inner_->setHandle(handle); }); }
    CommunityTask<CommunityDone> acceptRules(std::int64_t version) override {
        return pass("acceptRules", QString::number(version), [=, this] { return inner_->acceptRules(version); });
    }
    CommunityTask<std::vector<CommunityQuestion>> loadQuestions(bool waitingOnly) override {
        return pass("loadQuestions", waitingOnly ? QStringLiteral("waiting") : QStringLiteral("all"), [=, this] { return inner_->loadQuestions(waitingOnly); });
    }
    CommunityTask<std::vector<CommunityAnswer>> loadAnswers(QUuid questionId) override {
        return pass("loadAnswers", uuidText(questionId), [=, this] { return inner_->loadAnswers(questionId); });
    }
    CommunityTask<CommunityDone> postQuestion(QString title, QString details) override {
        return pass("postQuestion", QStringLiteral("[%1] [%2]").arg(title, details), [=, this] { return inner_->postQuestion(title, details); });
    }
    CommunityTask<CommunityDone> postAnswer(QUuid questionId, QString body) override {
        return pass("postAnswer", QStringLiteral("[%1]").arg(body), [=, this] { return inner_->postAnswer(questionId, body); });
    }
    CommunityTask<std::vector<ChatMessage>> loadChat() override { return pass("loadChat", {}, [=, this] { return inner_->loadChat(); }); }
    CommunityTask<CommunityDone> postMessage(QString body, QUuid id) override {
        return pass("postMessage", QStringLiteral("[%1]").arg(body), [=, this] { return inner_->postMessage(body, id); });
    }
    ChatStream liveChat() override {
        calls << QStringLiteral("liveChat");
        if (!manualChat) return inner_->liveChat();
        auto [stream, channel] = ChatStream::make();
        chatChannels.push_back(channel);
        return std::move(stream);
    }
    CommunityTask<CommunityDone> deletePost(PostRef post) override { return pass("deletePost", {}, [=, this] { return inner_->deletePost(post); }); }
    CommunityTask<CommunityDone> report(PostRef post, ReportReason reason, QString details) override {
        return pass("report", QStringLiteral("%1 [%2]").arg(reportReasonText(reason), details), [=, this] { return inner_->report(post, reason, details); });
    }
    CommunityTask<CommunityDone> block(QUuid userId) override { return pass("block", {}, [=, this] { return inner_->block(userId); }); }
    CommunityTask<CommunityDone> unblock(QUuid userId) override { return pass("unblock", {}, [=, this] { return inner_->unblock(userId); }); }
    CommunityTask<std::vector<CommunityAuthor>> loadBlocked() override { return pass("loadBlocked", {}, [=, this] { return inner_->loadBlocked(); }); }
    CommunityTask<std::vector<CommunityReport>> loadOpenReports() override {
        return pass("loadOpenReports", {}, [=, this] { return inner_->loadOpenReports(); });
    }
    CommunityTask<CommunityDone> moderatePost(PostRef post, ModerationState state) override {
        return pass("moderatePost", moderationStateText(state), [=, this] { return inner_->moderatePost(post, state); });
    }
    CommunityTask<CommunityDone> closeReport(QUuid reportId, bool actioned) override {
        return pass("closeReport", actioned ? QStringLiteral("actioned") : QStringLiteral("dismissed"),
                    [=, this] { return inner_->closeReport(reportId, actioned); });
    }
    CommunityTask<CommunityDone> ban(QUuid userId, QString reason) override {
        return pass("ban", QStringLiteral("[%1]").arg(reason), [=, this] { return inner_->ban(userId, reason); });
    }
    CommunityTask<CommunityDone> unban(QUuid userId) override { return pass("unban", {}, [=, this] { return inner_->unban(userId); }); }
    CommunityTask<std::vector<BannedAccount>> loadBanned() override { return pass("loadBanned", {}, [=, this] { return inner_->loadBanned(); }); }
    CommunityTask<bool> deleteAccount(std::optional<QString> code) override {
        return pass("deleteAccount", {}, [=, this] { return inner_->deleteAccount(code); });
    }

private:
    // Records the call; then the failure, without reaching the community, or the community's answer.
    template <typename Call>
    auto pass(const char* name, QString arguments, Call call) -> decltype(call()) {
        calls << (arguments.isEmpty() ? QString::fromLatin1(name) : QString::fromLatin1(name) + QLatin1Char(' ') + arguments);
        // A copy: a task's co_return of a value of another type moves from it.
        if (failing.count(QString::fromLatin1(name)) != 0) co_return CommunityError(failure);
        co_return co_await call();
    }

    std::shared_ptr<CommunityBackend> inner_;
};

// A store over a recording backend over the world's community, with its own settings.
struct StoreFixture {
    CommunityWorld world;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(world.community);
    MemorySettings settings;
    CommunityStore store{backend, settings, QStringLiteral("42")};

    explicit StoreFixture(std::vector<QString> blockedWords = {}) : world(std::move(blockedWords)) {}
};

} // namespace vl::community_test
