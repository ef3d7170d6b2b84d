// The server under heavy or hostile traffic, on connections of its own: clients that send many
// requests at once and never read, or read while others wait; WebSockets that join many channels,
// echo long fields, never read or fall silent; many connections from one address; and the live
// chat's database connection ended under it. Two servers: one with the usual idle time, one that
// gives up on silent clients after two seconds.
#include "testsupport/CommunityServerProcess.h"
#include "testsupport/WaitFor.h"
#include "tools/community-server/Postgres.h"
#include "tools/community-server/Realtime.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <set>
#include <algorithm>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A connection by plain system calls: what it does not read stays in the kernel, so the server sees a
// client that does not read.
class RawConnection {
public:
    explicit RawConnection(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    // Sends the bytes, waiting while the kernel takes no more, until all are sent or the server ends
    // the connection; how many were sent.
    qsizetype send(QByteArrayView bytes, std::chrono::milliseconds patience = 60s) {
        qsizetype sent = 0;
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (sent < bytes.size() && std::chrono::steady_clock::now() < giveUp) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
            pollfd watch{fd_, short(POLLOUT | POLLRDHUP), 0};
            ::poll(&watch, 1, 200);
            if (watch.revents & (POLLERR | POLLHUP | POLLRDHUP)) break;
        }
        return sent;
    }

    // Closes the sending side: the server sees the end of the requests.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }

    // Waits until the server has closed or cut the connection, reading nothing.
    bool waitUntilClosed(std::chrono::milliseconds patience) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < giveUp) {
            pollfd watch{fd_, short(POLLRDHUP), 0};
            if (::poll(&watch, 1, 100) > 0 && (watch.revents & (POLLERR | POLLHUP | POLLRDHUP))) return true;
        }
        return false;
    }

    // Reads until the received bytes hold `answers` HTTP answers and the last one's body (or the
    // server closes); what was received.
    QByteArray readAnswers(int answers, std::chrono::milliseconds patience = 30s) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < giveUp && !holdsAnswers(received_, answers)) {
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) received_.append(chunk, n);
            else if (n == 0) break;
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
            else {
                pollfd watch{fd_, POLLIN, 0};
                ::poll(&watch, 1, 100);
            }
        }
        return received_;
    }

    // Whether `bytes` hold that many whole answers (each head's Content-Length counted).
    static bool holdsAnswers(const QByteArray& bytes, int answers) {
        qsizetype at = 0;
        for (int i = 0; i < answers; ++i) {
            const qsizetype end = bytes.indexOf("\r\n\r\n", at);
            if (end < 0) return false;
            const QByteArray head = bytes.mid(at, end - at).toLower();
            const qsizetype length = head.indexOf("content-length: ");
            const qsizetype lineEnd = head.indexOf("\r\n", length);
            const qsizetype bodyLength = length < 0 ? 0 : head.mid(length + 16, lineEnd < 0 ? -1 : lineEnd - length - 16).toLongLong();
            at = end + 4 + bodyLength;
            if (at > bytes.size()) return false;
        }
        return true;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    QByteArray received_;
};

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
};

// The first answer of what a connection received.
Answer firstAnswer(const QByteArray& received) {
    Answer answer;
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/1.1 ") || end < 0) return answer;
    answer.status = received.mid(9, 3).toInt();
    answer.head = received.left(end);
    answer.body = received.mid(end + 4);
    if (RawConnection::holdsAnswers(received, 2)) answer.body.clear(); // only the first is meant
    return answer;
}

struct Person {
    QByteArray access;
    QString id;
};

// One server of the tests, started on first use; people sign in by address (the development sign-in).
class Server {
public:
    explicit Server(QStringList arguments) : arguments_(QStringList{QStringLiteral("--dev-sign-in")} + arguments) {}

    std::optional<QString> start() { return process_.start(QStringLiteral(VL_COMMUNITY_SERVER), arguments_); }
    quint16 port() const { return quint16(process_.url().port()); }
    QUrl url() const { return process_.url(); }
    QByteArray key() const { return process_.key(); }

    // One request on a connection of its own, closed after the answer.
    Answer request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                   const QByteArray& bearer = {}) {
        RawConnection connection(port());
        QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: x\r\napikey: " + key() + "\r\nConnection: close\r\n";
        if (!bearer.isEmpty()) bytes += "Authorization: Bearer " + bearer + "\r\n";
        if (!body.isEmpty()) bytes += "Content-Type: application/json\r\n";
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        connection.send(bytes);
        return firstAnswer(connection.readAnswers(1));
    }
    QByteArray get(const QByteArray& target) { return rawGet(target, key()); }
    static QByteArray rawGet(const QByteArray& target, const QByteArray& key) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\napikey: " + key + "\r\n\r\n";
    }

    // Signs a new person in by the sign-in page and gives them a name and the rules.
    Person person(const char* stem) {
        const QString email = QStringLiteral("%1-%2@example.com").arg(QLatin1String(stem)).arg(++serial_);
        const QByteArray verifier = "traffic-verifier-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
        query.addQueryItem(QStringLiteral("redirect_to"), QStringLiteral("vellora://auth"));
        query.addQueryItem(QStringLiteral("code_challenge"),
                           QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
        query.addQueryItem(QStringLiteral("login_hint"), email);
        const Answer redirect = request("GET", "/auth/v1/authorize?" + query.toString(QUrl::FullyEncoded).toUtf8());
        const qsizetype at = redirect.head.indexOf("code=");
        const QByteArray code = at < 0 ? QByteArray() : redirect.head.mid(at + 5).split('\r').first().split('&').first();
        const Answer token = request("POST", "/auth/v1/token?grant_type=pkce",
                                     QJsonDocument(QJsonObject{{"auth_code", QString::fromUtf8(code)},
                                                               {"code_verifier", QString::fromUtf8(verifier)}}).toJson());
        Person person{token.object().value("access_token").toString().toUtf8(),
                      token.object().value("user").toObject().value("id").toString()};
        EXPECT_FALSE(person.access.isEmpty()) << "signing in: " << redirect.status << " " << token.body.toStdString();
        const QString handle = QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(serial_);
        EXPECT_EQ(request("POST", "/rest/v1/profiles", QJsonDocument(QJsonObject{{"id", person.id}, {"handle", handle}}).toJson(),
                          person.access).status, 201);
        EXPECT_EQ(request("POST", "/rest/v1/rpc/accept_community_rules", R"({"p_version":1})", person.access).status, 204);
        return person;
    }

    // The database as its owner, beside the server.
    std::unique_ptr<community_server::Connection> database() {
        auto connection = std::make_unique<community_server::Connection>();
        const auto problem = connection->open("host='" + process_.dataFolder().toUtf8() + "' user=postgres dbname=postgres");
        EXPECT_FALSE(problem) << problem->toStdString();
        return connection;
    }

    // The most memory the server's process has held at once, in KiB.
    qint64 peakMemory() {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
        return -1;
    }

    // A hundred questions of 2,000 characters each, so that one list is about 200 KiB.
    void fillQuestions() {
        if (filled_) return;
        filled_ = true;
        auto owner = database();
        ASSERT_TRUE(owner->run("set session_replication_role = replica").ok());
        const community_server::DatabaseResult made = owner->run(
            "with author as (insert into auth.users (email) values ('bulk-author@example.com') returning id) "
            "insert into public.questions (author_id, title, body) "
            "select author.id, 'Question ' || n, repeat('x', 2000) from author, generate_series(1, 100) n");
        ASSERT_TRUE(made.ok()) << made.error->message.toStdString();
    }

private:
    vl::test::CommunityServerProcess process_;
    QStringList arguments_;
    bool filled_ = false;
    int serial_ = 0;
};

// A WebSocket of the test that keeps every frame it hears.
struct Listener {
    QWebSocket socket;
    std::vector<QJsonObject> heard;
    bool closed = false;

    explicit Listener(const QUrl& server) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            heard.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QUrl address = server;
        address.setScheme(QStringLiteral("ws"));
        address.setPath(QStringLiteral("/realtime/v1/websocket"));
        socket.open(address);
    }
    bool open() { return vltest::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    void send(const QString& topic, const QString& event, const QJsonObject& payload, const QJsonValue& ref) {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{{"topic", topic}, {"event", event},
                                                                           {"payload", payload}, {"ref", ref}})
                                                     .toJson(QJsonDocument::Compact)));
    }
    // Waits for the reply with the ref; its payload, or none.
    std::optional<QJsonObject> replyTo(const QString& ref) {
        std::optional<QJsonObject> found;
        vltest::waitFor([&] {
            for (const QJsonObject& frame : heard)
                if (frame.value("event") == "phx_reply" && frame.value("ref") == ref) found = frame.value("payload").toObject();
            return found.has_value() || closed;
        });
        return found;
    }
    qsizetype count(const QString& event, const QString& id = {}) const {
        return std::count_if(heard.begin(), heard.end(), [&](const QJsonObject& frame) {
            return frame.value("event") == event && (id.isEmpty() || frame.value("payload").toObject().value("id") == id);
        });
    }
};

class TrafficTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new Server({QStringLiteral("--connections-per-address"), QString::number(connectionsPerAddress)});
        const auto problem = server_->start();
        ASSERT_FALSE(problem) << problem->toStdString();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static constexpr int connectionsPerAddress = 40;
    static Server* server_;
};
Server* TrafficTest::server_ = nullptr;

class SilentClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new Server({QStringLiteral("--idle-seconds"), QStringLiteral("2")});
        const auto problem = server_->start();
        ASSERT_FALSE(problem) << problem->toStdString();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static Server* server_;
};
Server* SilentClientTest::server_ = nullptr;

// Another client is answered after at most a few of a pipelining client's requests, not after all of
// them: connections are served in turns.
TEST_F(TrafficTest, ASecondClientIsAnsweredWhileOnePipelines) {
    server_->fillQuestions();
    constexpr int pipelined = 400;
    QTcpSocket pipeliner, bystander;
    QByteArray pipelinerReceived;
    QObject::connect(&pipeliner, &QTcpSocket::readyRead, [&] { pipelinerReceived += pipeliner.readAll(); });
    pipeliner.connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(pipeliner.waitForConnected(10000));
    bystander.connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(bystander.waitForConnected(10000));
    pipeliner.write(server_->get("/rest/v1/questions?select=id,title,body&limit=20").repeated(pipelined));
    ASSERT_TRUE(vltest::waitFor([&] { return pipelinerReceived.contains("HTTP/1.1 200"); }, 30s));
    bystander.write(server_->get("/rest/v1/profiles?select=id&limit=1"));
    QByteArray bystanderReceived;
    ASSERT_TRUE(vltest::waitFor([&] {
        bystanderReceived += bystander.readAll();
        return RawConnection::holdsAnswers(bystanderReceived, 1);
    }, 60s));
    const qsizetype before = pipelinerReceived.count("HTTP/1.1 200");
    EXPECT_LT(before, pipelined / 4) << "the bystander waited for most of the pipeline";
    EXPECT_TRUE(bystanderReceived.startsWith("HTTP/1.1 200")) << bystanderReceived.left(200).toStdString();
    // The pipelining client is served in full all the same.
    EXPECT_TRUE(vltest::waitFor([&] { return RawConnection::holdsAnswers(pipelinerReceived, pipelined); }, 120s));
}

// A client that reads its answers only late gets every one of them: reading stops while its answers
// wait, and starts again when it takes them.
TEST_F(TrafficTest, AClientThatReadsLateGetsEveryAnswer) {
    server_->fillQuestions();
    constexpr int pipelined = 200; // about 40 MiB of answers
    RawConnection client(server_->port());
    ASSERT_TRUE(client.connected());
    const QByteArray requests = server_->get("/rest/v1/questions?select=id,title,body&limit=100").repeated(pipelined);
    ASSERT_EQ(client.send(requests), requests.size());
    const QByteArray received = client.readAnswers(pipelined, 120s);
    EXPECT_TRUE(RawConnection::holdsAnswers(received, pipelined)) << received.count("HTTP/1.1 200") << " answers";
    EXPECT_EQ(received.count("HTTP/1.1 200 OK"), pipelined);
}

// A client that sends its requests and closes its sending side (as a script piping into a socket
// does) gets every answer, though it is served in turns.
TEST_F(TrafficTest, AClientThatStopsSendingGetsEveryAnswer) {
    constexpr int pipelined = 50;
    RawConnection client(server_->port());
    ASSERT_TRUE(client.connected());
    const QByteArray requests = server_->get("/rest/v1/profiles?select=id&limit=1").repeated(pipelined);
    ASSERT_EQ(client.send(requests), requests.size());
    client.finishSending();
    const QByteArray received = client.readAnswers(pipelined);
    EXPECT_EQ(received.count("HTTP/1.1 200 OK"), pipelined);
}

// A client that sends requests and never reads their answers is not read further once a bounded
// amount of its answers waits, and is closed once it has taken nothing for the idle time; the
// server's memory stays bounded meanwhile (without the bound it would hold every answer, about
// 200 MiB) and it goes on serving others.
TEST_F(SilentClientTest, AClientThatPipelinesAndNeverReadsIsClosedWithTheServersMemoryBounded) {
    server_->fillQuestions();
    ASSERT_EQ(server_->request("GET", "/rest/v1/questions?select=id&limit=1").status, 200);
    const qint64 peakBefore = server_->peakMemory();
    ASSERT_GT(peakBefore, 0);
    RawConnection greedy(server_->port());
    ASSERT_TRUE(greedy.connected());
    greedy.send(server_->get("/rest/v1/questions?select=id,title,body&limit=100").repeated(1000), 30s);
    EXPECT_TRUE(greedy.waitUntilClosed(60s)) << "a client that takes none of its answers is closed";
    const qint64 growth = server_->peakMemory() - peakBefore;
    EXPECT_LT(growth, 48 * 1024) << "KiB held for a client that never reads";
    EXPECT_EQ(server_->request("GET", "/rest/v1/questions?select=id&limit=1").status, 200) << "still serving";
}

// A kept-alive connection and a WebSocket that send nothing are closed after the idle time; a socket
// that sends its heartbeats stays open meanwhile.
TEST_F(SilentClientTest, SilentConnectionsAndSocketsAreClosed) {
    RawConnection quiet(server_->port());
    ASSERT_TRUE(quiet.connected());
    Listener silent(server_->url()), beating(server_->url());
    ASSERT_TRUE(silent.open() && beating.open());
    int beats = 0;
    EXPECT_TRUE(vltest::waitFor([&] {
        const qsizetype replies = beating.count(QStringLiteral("phx_reply"));
        if (replies == beats) beating.send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, QString::number(++beats));
        return silent.closed;
    }, 60s)) << "the silent socket is closed";
    EXPECT_FALSE(beating.closed) << "a socket that sends heartbeats stays";
    EXPECT_TRUE(quiet.waitUntilClosed(60s)) << "a silent HTTP connection is closed";
}

// A WebSocket that sends frames and never reads the replies is closed, its unsent replies bounded.
TEST_F(SilentClientTest, AWebSocketThatNeverReadsIsClosed) {
    const qint64 peakBefore = server_->peakMemory();
    RawConnection socket(server_->port());
    ASSERT_TRUE(socket.connected());
    ASSERT_GT(socket.send("GET /realtime/v1/websocket HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"), 0);
    // Client frames are masked; a zero mask leaves the text as it is.
    const QByteArray text = R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":")" + QByteArray(64, 'r') + "\"}";
    ASSERT_LT(text.size(), 126);
    const QByteArray frame = QByteArray("\x81", 1) + char(0x80 | text.size()) + QByteArray(4, '\0') + text;
    const QByteArray frames = frame.repeated(250'000); // about 26 MB of frames, 38 MB of replies
    EXPECT_LT(socket.send(frames, 120s), frames.size()) << "the server went on reading a client that does not read";
    EXPECT_TRUE(socket.waitUntilClosed(60s));
    EXPECT_LT(server_->peakMemory() - peakBefore, 48 * 1024) << "KiB held for a socket that never reads";
}

// A socket joins a bounded number of channels, and hears each change once however many it joined.
TEST_F(TrafficTest, AWebSocketJoinsBoundedChannelsAndHearsEachChangeOnce) {
    const Person person = server_->person("channels");
    Listener listener(server_->url());
    ASSERT_TRUE(listener.open());
    const QJsonObject token{{"access_token", QString::fromUtf8(person.access)}};
    for (int i = 0; i < 16; ++i) {
        listener.send(QStringLiteral("realtime:chat-%1").arg(i), QStringLiteral("phx_join"), token, QString::number(i));
        const std::optional<QJsonObject> reply = listener.replyTo(QString::number(i));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->value("status"), "ok") << i;
    }
    listener.send(QStringLiteral("realtime:chat-one-too-many"), QStringLiteral("phx_join"), token, QStringLiteral("extra"));
    const std::optional<QJsonObject> refused = listener.replyTo(QStringLiteral("extra"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("status"), "error");
    // Two posts: once the second's change is heard, every frame of the first has come.
    for (const char* body : {"first", "second"}) {
        const Answer posted = server_->request("POST", "/rest/v1/chat_messages",
                                               QJsonDocument(QJsonObject{{"body", body}}).toJson(), person.access);
        ASSERT_EQ(posted.status, 201) << posted.body.toStdString();
    }
    ASSERT_TRUE(vltest::waitFor([&] {
        std::set<QString> changed;
        for (const QJsonObject& frame : listener.heard)
            if (frame.value("event") == "postgres_changes") changed.insert(frame.value("payload").toObject().value("id").toString());
        return changed.size() >= 2;
    }, 30s));
    EXPECT_EQ(listener.count(QStringLiteral("postgres_changes")), 2) << "one frame a change, not one a channel";
}

// What a reply echoes is held short: a frame with a long ref or topic, or a ref that is not a text or
// a number, closes its socket; a ref of 64 characters comes back as it was.
TEST_F(TrafficTest, AFrameWithLongEchoedFieldsClosesItsSocket) {
    struct Case { const char* what; QString topic; QJsonValue ref; bool closes; };
    const Case cases[] = {
        {"a ref of 64 characters", QStringLiteral("phoenix"), QString(64, QLatin1Char('r')), false},
        {"a numeric ref", QStringLiteral("phoenix"), 7, false},
        {"a ref of 65 characters", QStringLiteral("phoenix"), QString(65, QLatin1Char('r')), true},
        {"a ref of 60,000 characters", QStringLiteral("phoenix"), QString(60000, QLatin1Char('r')), true},
        {"an object as ref", QStringLiteral("phoenix"), QJsonObject{{"a", QString(100, QLatin1Char('x'))}}, true},
        {"a topic of 50,000 characters", QString(50000, QLatin1Char('t')), QStringLiteral("1"), true},
    };
    for (const Case& c : cases) {
        Listener listener(server_->url());
        ASSERT_TRUE(listener.open()) << c.what;
        listener.send(c.topic, QStringLiteral("heartbeat"), {}, c.ref);
        if (c.closes) {
            EXPECT_TRUE(vltest::waitFor([&] { return listener.closed; })) << c.what;
            EXPECT_EQ(listener.heard.size(), 0u) << c.what;
        } else {
            ASSERT_TRUE(vltest::waitFor([&] { return !listener.heard.empty() || listener.closed; })) << c.what;
            ASSERT_FALSE(listener.heard.empty()) << c.what;
            EXPECT_EQ(listener.heard[0].value("ref"), c.ref) << c.what;
        }
    }
}

// One address holds a bounded number of connections, WebSockets among them; beyond that it is told
// 503, and a connection that ends frees its place.
TEST_F(TrafficTest, AnAddressHoldsABoundedNumberOfConnections) {
    auto socket = std::make_unique<Listener>(server_->url());
    ASSERT_TRUE(socket->open());
    std::vector<std::unique_ptr<RawConnection>> held;
    Answer refused;
    for (int i = 0; i < connectionsPerAddress + 8 && refused.status == 0; ++i) {
        held.push_back(std::make_unique<RawConnection>(server_->port()));
        held.back()->send(server_->get("/rest/v1/profiles?select=id&limit=1"));
        const Answer answer = firstAnswer(held.back()->readAnswers(1));
        if (answer.status == 503) refused = answer;
        else ASSERT_EQ(answer.status, 200) << "connection " << i;
    }
    ASSERT_EQ(refused.status, 503);
    EXPECT_LE(qsizetype(held.size()), connectionsPerAddress) << "connections held before the refusal, the socket besides";
    EXPECT_FALSE(refused.object().value("code").toString().isEmpty());
    // The WebSocket's place comes free when it closes.
    socket->socket.close();
    ASSERT_TRUE(vltest::waitFor([&] { return socket->closed; }));
    EXPECT_TRUE(vltest::waitFor([&] {
        RawConnection again(server_->port());
        again.send(server_->get("/rest/v1/profiles?select=id&limit=1"));
        return firstAnswer(again.readAnswers(1)).status == 200;
    }));
    // The other places come free as the held connections end: the tests after this one sign people
    // in on the same server, so each is seen closed by the server before the test ends.
    for (const auto& connection : held) connection->finishSending();
    for (const auto& connection : held) EXPECT_TRUE(connection->waitUntilClosed(60s));
    held.clear();
    EXPECT_TRUE(vltest::waitFor([&] {
        RawConnection again(server_->port());
        again.send(server_->get("/rest/v1/profiles?select=id&limit=1"));
        return firstAnswer(again.readAnswers(1)).status == 200;
    }));
}

// The live chat's own database connection ended (as when PostgreSQL restarts): the server listens
// again, tells joined sockets to read the chat again, and the next post reaches them.
TEST_F(TrafficTest, TheLiveChatListensAgainAfterItsDatabaseConnectionEnds) {
    const Person person = server_->person("relisten");
    Listener listener(server_->url());
    ASSERT_TRUE(listener.open());
    listener.send(QStringLiteral("realtime:chat-relisten"), QStringLiteral("phx_join"),
                  {{"access_token", QString::fromUtf8(person.access)}}, QStringLiteral("join"));
    const std::optional<QJsonObject> joined = listener.replyTo(QStringLiteral("join"));
    ASSERT_TRUE(joined && joined->value("status") == "ok");
    auto owner = server_->database();
    const community_server::DatabaseResult ended = owner->run(
        "select count(*) from (select pg_terminate_backend(pid) from pg_stat_activity "
        "where application_name = 'community-realtime') ended");
    ASSERT_TRUE(ended.ok());
    ASSERT_EQ(ended.scalar().value_or(""), "1");
    ASSERT_TRUE(vltest::waitFor([&] { return listener.count(QStringLiteral("system")) == 1; }, 30s))
        << "joined sockets are told to read the chat again";
    const Answer posted = server_->request("POST", "/rest/v1/chat_messages", R"({"body":"after the restart"})",
                                           person.access);
    ASSERT_EQ(posted.status, 201) << posted.body.toStdString();
    EXPECT_TRUE(vltest::waitFor([&] { return listener.count(QStringLiteral("postgres_changes")) == 1; }, 30s));
    EXPECT_FALSE(listener.closed);
}

// A JSON body that escapes half a surrogate pair has no UTF-8 form: it is refused, not bound as
// another text; whole pairs pass.
TEST_F(TrafficTest, HalfASurrogatePairIsRefused) {
    const Person person = server_->person("surrogates");
    struct Case { const char* what; QByteArray body; int status; };
    const Case cases[] = {
        {"a high half alone", R"({"body":"a\ud83c b"})", 400},
        {"a low half alone", R"({"body":"\udfb9"})", 400},
        {"a low half first", R"({"body":"\udfb9\ud83c"})", 400},
        {"a high half at the end", R"({"body":"x\ud83c"})", 400},
        {"a whole pair", R"({"body":"\ud83c\udfb9 keys"})", 201},
        {"an escaped backslash before u", R"({"body":"\\ud800 is text"})", 201},
    };
    for (const Case& c : cases) {
        const Answer answer = server_->request("POST", "/rest/v1/chat_messages", c.body, person.access);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
        if (c.status == 400) {
            EXPECT_EQ(answer.object().value("code").toString(), "PGRST102") << c.what;
        }
    }
}

// The hub alone, on a listener of the test (tokens read "person.session"): ending a session closes
// the sockets signed in with it, ending a person closes all of theirs, and the others stay.
TEST(RealtimeHubTest, EndingASessionOrAPersonClosesTheirSocketsOnly) {
    community_server::RealtimeHub hub([](const QByteArray& token) -> std::optional<QJsonObject> {
        const QList<QByteArray> parts = token.split('.');
        if (parts.size() != 2) return std::nullopt;
        return QJsonObject{{"sub", QString::fromUtf8(parts[0])}, {"session_id", QString::fromUtf8(parts[1])},
                           {"exp", double(QDateTime::currentSecsSinceEpoch() + 3600)}};
    });
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) hub.accept(socket);
    });
    const QUrl address(QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort()));
    const char* tokens[] = {"ann.first", "ann.second", "bob.third"};
    std::vector<std::unique_ptr<Listener>> sockets;
    for (const char* token : tokens) {
        sockets.push_back(std::make_unique<Listener>(address));
        ASSERT_TRUE(sockets.back()->open()) << token;
        sockets.back()->send(QStringLiteral("realtime:chat-hub"), QStringLiteral("phx_join"), {{"access_token", token}},
                             QString::fromLatin1(token));
        const std::optional<QJsonObject> joined = sockets.back()->replyTo(QString::fromLatin1(token));
        ASSERT_TRUE(joined && joined->value("status") == "ok") << token;
    }
    // Whether each socket is still served: a heartbeat answered (a close sent before it comes first).
    int beat = 0;
    const auto served = [&](Listener& socket) {
        const QString ref = QStringLiteral("beat-%1").arg(++beat);
        socket.send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, ref);
        return socket.replyTo(ref).has_value() && !socket.closed;
    };
    hub.closeSession(QStringLiteral("first"));
    EXPECT_TRUE(vltest::waitFor([&] { return sockets[0]->closed; })) << "the ended session's socket";
    EXPECT_TRUE(served(*sockets[1])) << "another session of the same person";
    EXPECT_TRUE(served(*sockets[2])) << "another person";
    hub.closeUser(QStringLiteral("ann"));
    EXPECT_TRUE(vltest::waitFor([&] { return sockets[1]->closed; })) << "every socket of the person";
    EXPECT_TRUE(served(*sockets[2])) << "another person";
}

} // namespace
