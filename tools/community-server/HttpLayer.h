// The server's HTTP/1.1 on 127.0.0.1: connections kept alive, requests read one after another (also
// when a client sends the next before the last answer), each answer written in one piece and sent at
// once (no Nagle delay). Requests are untrusted: a head over 16 KiB gets 431 and a declared body over
// the limit 413 before any of the body is read; chunked bodies are refused (411); malformed heads get
// 400. After such a refusal the connection closes once the client has stopped sending (what it still
// sends is read and dropped, so that the refusal is not lost to a reset).
//
// A request that asks to become a WebSocket is handed over, unread, to the upgrade handler.
//
// Threads: main thread.
#pragma once

#include <QByteArray>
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

class HttpServer final : public QObject {

public:
    using Handler = std::function<Reply(const HttpRequest&)>;
    // Takes the socket of a WebSocket request (its handshake still unread) and owns it from then on.
    using UpgradeHandler = std::function<void(QTcpSocket*)>;

    HttpServer(Handler handler, qsizetype maximumBody, QObject* parent = nullptr);
    ~HttpServer() override;

    void setUpgradeHandler(UpgradeHandler handler) { upgrade_ = std::move(handler); }
    // Listens on the address (port 0: a free one); the port, or 0 when it cannot.
    quint16 listen(const QHostAddress& address, quint16 port);

    static constexpr qsizetype maximumHead = 16 * 1024;

    // The whole answer as it goes on the wire.
    static QByteArray serialize(const Reply& reply, bool close);

private:
    void accept();

    Handler handler_;
    UpgradeHandler upgrade_;
    qsizetype maximumBody_;
    QTcpServer* server_;
};

} // namespace community_server
