// The server's HTTP/1.1 on 127.0.0.1: connections kept alive, requests read one after another (also
// when a client sends the next before the last answer), each answer written in one piece and sent at
// once (no Nagle delay). Requests are untrusted: a head over 16 KiB gets 431 and a declared body over
// the limit 413 before any of the body is read; chunked bodies are refused (411); malformed heads get
// 400. After such a refusal the connection closes once the client has stopped sending (what it still
// sends is read and dropped, so that the refusal is not lost to a reset).
//
// Every client is served in turns and held to bounds: a connection has at most one request answered
// per turn of the event loop, so that one sending many at once cannot keep others waiting; it is not
// read further while more than `Limits::output` of its answers wait to be sent (what it sends waits in
// the kernel and then at its end); one that neither sends a request nor takes any of its answers for
// `Limits::idleSeconds` is closed; an address holds at most `Limits::connectionsPerAddress` connections
// (WebSockets included) and is answered 503 beyond that.
//
// A request that asks to become a WebSocket is handed over, unread, to the upgrade handler.
//
// Threads: main thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace community_server {

struct HttpRequest {
    QByteArray method; // as sent: GET, POST, …
    QUrl url;          // the path and query
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The value of a header (names compared without case), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

// What the front of a connection's received bytes holds: not yet a whole head, a head to refuse, or
// the head of a request (its body, `length` bytes, follows the head's `size` bytes).
struct RequestHead {
    enum class Outcome { incomplete, refused, request };
    Outcome outcome = Outcome::incomplete;
    int status = 0;                // refused: the answer's status, message and error code
    const char* message = nullptr;
    const char* code = nullptr;
    QByteArray method;
    QByteArray target;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    qsizetype size = 0;            // the head's bytes with its blank line
    qsizetype length = 0;          // the body's
    bool close = false;            // the connection closes after the answer
    bool upgrade = false;          // a WebSocket handshake
};

class HttpServer final : public QObject {

public:
    using Handler = std::function<Reply(const HttpRequest&)>;
    // Takes the socket of a WebSocket request (its handshake still unread) and owns it from then on.
    using UpgradeHandler = std::function<void(QTcpSocket*)>;

    struct Limits {
        qsizetype output = 256 * 1024;    // unsent answers above which a connection is not read
        int idleSeconds = 120;            // without a request or any answer taken, a connection closes
        int connectionsPerAddress = 512;
    };

    HttpServer(Handler handler, qsizetype maximumBody, QObject* parent = nullptr);
    ~HttpServer() override;

    void setUpgradeHandler(UpgradeHandler handler) { upgrade_ = std::move(handler); }
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }
    // Listens on the address (port 0: a free one); the port, or 0 when it cannot. Raises the process's
    // limit of open files as far as the system allows, so that the cap per address decides.
    quint16 listen(const QHostAddress& address, quint16 port);

    static constexpr qsizetype maximumHead = 16 * 1024;

    // Reads the head at the front of `received` (a body is allowed up to `maximumBody` bytes).
    static RequestHead readHead(QByteArrayView received, qsizetype maximumBody);
    // The whole answer as it goes on the wire.
    static QByteArray serialize(const Reply& reply, bool close);

private:
    void accept();

    Handler handler_;
    UpgradeHandler upgrade_;
    qsizetype maximumBody_;
    Limits limits_;
    QTcpServer* server_;
    QHash<QHostAddress, int> open_; // connections by address
};

} // namespace community_server
