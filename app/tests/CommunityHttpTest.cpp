// The hosted community's HTTP client without the stand-in community server: a client or a store
// that goes mid-request, the bounds every list is read with, and a client with no server address.
#include "HostedCommunityFixture.h"
#include "app/community/CommunityHttp.h"
#include "platform/foundation/MemorySettings.h"
#include "testsupport/StandInChatServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace vl {
namespace {

// A server on a port of its own that takes connections and reads requests but never answers.
class SilentServer {
public:
    SilentServer() {
        listening_ = server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) sockets_.push_back(socket);
        });
    }
    bool listening() const { return listening_; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    // Turns the event loop until `count` requests have arrived, for at most a minute.
    bool awaitRequests(std::size_t count) {
        const auto arrived = [&] {
            return std::size_t(std::count_if(sockets_.begin(), sockets_.end(),
                                             [](QTcpSocket* socket) { return socket->bytesAvailable() > 0; })) >= count;
        };
        QElapsedTimer waited;
        waited.start();
        while (!arrived() && waited.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return arrived();
    }

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> sockets_; // the server's children
    bool listening_ = false;
};

// Requests waiting for an answer, a connection or a free connection all end, with the client's
// error, when the client goes; the callers resume inside its destruction, and a request made after
// a close ends at once.
TEST(CommunityHttpTest, AClientThatGoesEndsEveryPendingRequestWithAnError) {
    SilentServer server;
    ASSERT_TRUE(server.listening());
    auto http = std::make_unique<CommunityHttp>();
    std::vector<HttpAnswer> answers;
    const auto ask = [](CommunityHttp& client, QUrl url, std::vector<HttpAnswer>& into) -> QCoro::Task<> {
        into.push_back(co_await client.request("GET", std::move(url), {}, {}, std::chrono::minutes(10)));
    };
    std::vector<QCoro::Task<>> requests;
    const int count = CommunityHttp::connectionsPerServer + 2; // two wait for a free connection
    for (int i = 0; i < count; ++i) requests.push_back(ask(*http, server.url(), answers));
    ASSERT_TRUE(server.awaitRequests(CommunityHttp::connectionsPerServer));
    EXPECT_TRUE(answers.empty());
    http.reset();
    ASSERT_EQ(answers.size(), std::size_t(count));
    for (const HttpAnswer& answer : answers) {
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.error, CommunityHttp::closedMessage());
    }
    for (const QCoro::Task<>& request : requests) EXPECT_TRUE(request.isReady());

    CommunityHttp closed;
    closed.close();
    const QCoro::Task<> late = ask(closed, server.url(), answers);
    ASSERT_TRUE(late.isReady());
    EXPECT_EQ(answers.back().error, CommunityHttp::closedMessage());
}

// The caller resumed by an answer lets the client go (its last owner was waiting for that answer, as
// the live chat's reading of a change is when the chat has ended): the socket whose signal carried
// the answer outlives the signal, and the client's own answer and a second one are whole.
TEST(CommunityHttpTest, ACallerThatLetsTheClientGoAsTheAnswerArrivesEndsCleanly) {
    vltest::StandInChatServer server;
    server.script({vltest::StandInChatServer::plainReply(200, "[1]")});
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/rest/v1/x").arg(server.port()));
    struct Case { const char* what; bool throughTheClient; };
    for (const Case c : {Case{"the HTTP client", false}, Case{"the community client", true}}) {
        std::unique_ptr<CommunityHttp> http;
        std::shared_ptr<CommunityClient> client;
        if (c.throughTheClient) {
            CommunityClient::Options options;
            options.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
            options.key = "key";
            client = std::make_shared<CommunityClient>(std::move(options));
        } else {
            http = std::make_unique<CommunityHttp>();
        }
        std::optional<HttpAnswer> answer;
        std::optional<bool> clientOk;
        const auto ask = [](std::unique_ptr<CommunityHttp> owned, QUrl at, std::optional<HttpAnswer>& into) -> QCoro::Task<> {
            // A local, not the parameter: it goes as the body ends, inside the socket's signal (the
            // parameters stay with the frame until the task goes).
            const std::unique_ptr<CommunityHttp> last = std::move(owned);
            into = co_await last->request("GET", std::move(at), {}, {}, std::chrono::minutes(1));
        };
        const auto askClient = [](std::shared_ptr<CommunityClient> owned, std::optional<bool>& into) -> QCoro::Task<> {
            const std::shared_ptr<CommunityClient> last = std::move(owned);
            const QByteArray get = QByteArrayLiteral("GET");
            const ClientReply reply = co_await last->rest(get, QStringLiteral("x"));
            into = reply.ok();
        };
        QCoro::Task<> asking = c.throughTheClient ? askClient(std::move(client), clientOk) : ask(std::move(http), url, answer);
        QElapsedTimer waited;
        waited.start();
        while (!asking.isReady() && waited.elapsed() < 60'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(asking.isReady()) << c.what;
        // Turns of the loop after the answer, where a socket deleted inside its own signal is read.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        if (c.throughTheClient) {
            EXPECT_EQ(clientOk, true) << c.what;
        } else {
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->status, 200) << c.what;
            EXPECT_EQ(answer->body, "[1]") << c.what;
        }
    }
}

// A store whose backend goes with it mid-request: the backend ends the request as it goes, and the
// store's waiting operation ends without touching the store that is gone.
TEST(CommunityHttpTest, AStoreThatGoesMidRequestEndsItsOperation) {
    SilentServer server;
    ASSERT_TRUE(server.listening());
    CommunityClient::Options options;
    options.url = server.url();
    options.key = "key";
    MemorySettings settings;
    auto store = std::make_unique<CommunityStore>(
        std::make_shared<HostedCommunity>(std::make_shared<CommunityClient>(std::move(options))), settings,
        QStringLiteral("1"));
    QCoro::Task<> refreshing = store->refresh();
    ASSERT_TRUE(server.awaitRequests(1));
    EXPECT_FALSE(refreshing.isReady());
    store.reset();
    EXPECT_TRUE(refreshing.isReady());
}

// Every list is read with its bound: the newest 100 questions and chat messages, a question's first
// 200 answers (a stand-in server that answers each read with no rows and keeps the requests).
TEST(HostedReadsTest, EachListIsReadWithItsBound) {
    vltest::StandInChatServer server;
    server.script({vltest::StandInChatServer::plainReply(200, "[]"), vltest::StandInChatServer::plainReply(200, "[]"),
                   vltest::StandInChatServer::plainReply(200, "[]")});
    CommunityClient::Options options;
    options.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    options.key = "key";
    HostedCommunity community(std::make_shared<CommunityClient>(std::move(options)));
    ASSERT_TRUE(finish(community.loadQuestions(false)).ok());
    ASSERT_TRUE(finish(community.loadAnswers(QUuid::createUuid())).ok());
    ASSERT_TRUE(finish(community.loadChat()).ok());
    ASSERT_EQ(server.requests().size(), 3u);
    const char* const bounds[] = {"/rest/v1/question_feed?order=created_at.desc&limit=100 ", "&order=created_at.asc&limit=200 ",
                                  "/rest/v1/chat_feed?order=created_at.desc&limit=100 "};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string line = server.requests()[i].head.substr(0, server.requests()[i].head.find('\r'));
        EXPECT_NE(line.find(bounds[i]), std::string::npos) << line;
    }
}

// Without a community address nothing is asked of anyone: the store loads nothing and reports
// nothing, the live chat does not start (nor pause), and signing in says that no server is set.
TEST(HostedNoServerTest, WithoutAnAddressTheStoreWaitsQuietlyAndSaysWhy) {
    auto community = std::make_shared<HostedCommunity>(std::make_shared<CommunityClient>(CommunityClient::Options{}));
    EXPECT_FALSE(community->hasServer());
    MemorySettings settings;
    CommunityStore store(community, settings);
    EXPECT_FALSE(store.hasServer());
    finish(store.refresh());
    EXPECT_FALSE(store.error()) << store.error().value_or(QString()).toStdString();
    store.startChat();
    EXPECT_FALSE(store.hasChatTask());
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.chatInterrupted());
    EXPECT_FALSE(finish(store.signInOnWeb(WebSignInProvider::google)));
    EXPECT_EQ(store.error(), communityNoServerMessage());
    const auto asked = finish(community->loadQuestions(false));
    ASSERT_FALSE(asked.ok());
    EXPECT_EQ(asked.error().message, communityNoServerMessage());
}

} // namespace
} // namespace vl
