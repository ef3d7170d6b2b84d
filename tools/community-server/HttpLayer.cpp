#include "HttpLayer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <limits>
#include <sys/socket.h>

namespace community_server {

namespace {

constexpr int idleMilliseconds = 120'000;   // a kept-alive connection without a request closes
constexpr int drainMilliseconds = 5'000;    // how long a refused client may go on sending
constexpr qsizetype drainLimit = 8 * 1024 * 1024;

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool equalsIgnoringCase(const QByteArray& a, const char* b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// One client connection: reads requests in order and answers each before reading the next.
class HttpConnection final : public QObject {
public:
    HttpConnection(QTcpSocket* socket, const HttpServer::Handler& handler, const HttpServer::UpgradeHandler& upgrade,
                   qsizetype maximumBody)
        : QObject(socket), socket_(socket), handler_(handler), upgrade_(upgrade), maximumBody_(maximumBody) {
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        idle_.setSingleShot(true);
        idle_.setInterval(idleMilliseconds);
        connect(&idle_, &QTimer::timeout, socket_, [this] { socket_->abort(); socket_->deleteLater(); });
        connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::readSome);
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        idle_.start();
        readSome();
    }

private:
    struct Head {
        QByteArray method;
        QByteArray target;
        bool http10 = false;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        qsizetype length = 0;
        bool close = false;
        bool upgrade = false;
    };

    void readSome() {
        if (draining_) {
            drained_ += socket_->skip(socket_->bytesAvailable());
            if (drained_ > drainLimit) socket_->abort();
            return;
        }
        for (;;) {
            if (!head_) {
                // The head is looked at before it is taken: a WebSocket request goes on unread.
                const QByteArray available = socket_->peek(maximumHead() + 4);
                const qsizetype end = available.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (available.size() > maximumHead()) refuse(431, "The request head is larger than 16 KiB.");
                    return;
                }
                Head head;
                if (!parseHead(available.left(end), head)) {
                    socket_->skip(end + 4);
                    refuse(400, "The request is not valid HTTP/1.1.");
                    return;
                }
                if (head.upgrade && upgrade_) {
                    idle_.stop();
                    disconnect(socket_, nullptr, this, nullptr);
                    disconnect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
                    QTcpSocket* socket = socket_;
                    socket->setParent(nullptr);
                    upgrade_(socket); // this connection goes with its old parent link
                    deleteLater();
                    return;
                }
                socket_->skip(end + 4);
                if (head.length < 0) {
                    refuse(411, "Send the body with a Content-Length.");
                    return;
                }
                if (head.length > maximumBody_) {
                    refuse(413, "The request body is larger than 64 KiB.", "PGRST413");
                    return;
                }
                head_ = std::move(head);
            }
            if (socket_->bytesAvailable() < head_->length) return;
            HttpRequest request;
            request.method = head_->method;
            request.url = QUrl::fromEncoded(head_->target, QUrl::TolerantMode);
            request.headers = std::move(head_->headers);
            request.body = socket_->read(head_->length);
            const bool close = head_->close;
            head_.reset();
            idle_.start();
            const Reply reply = handler_(request);
            write(HttpServer::serialize(reply, close));
            if (close) {
                socket_->disconnectFromHost();
                return;
            }
        }
    }

    qsizetype maximumHead() const { return HttpServer::maximumHead; }

    static bool parseHead(const QByteArray& text, Head& head) {
        const QByteArrayList lines = text.split('\n');
        const QByteArrayList start = lines.first().trimmed().split(' ');
        if (start.size() != 3 || start[0].isEmpty() || !start[1].startsWith('/')) return false;
        if (start[2] == "HTTP/1.0") head.http10 = true;
        else if (start[2] != "HTTP/1.1") return false;
        for (char c : start[0])
            if (c < 'A' || c > 'Z') return false;
        head.method = start[0];
        head.target = start[1];
        bool keepAlive = false, hasLength = false, connectionUpgrade = false, websocket = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || line.front() == ' ' || line.front() == '\t') return false;
            const QByteArray name = line.left(colon);
            if (name.contains(' ') || name.contains('\t')) return false;
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (equalsIgnoringCase(name, "content-length")) {
                bool ok = false;
                const qlonglong length = value.toLongLong(&ok);
                if (!ok || length < 0 || value.startsWith('+') || (hasLength && length != head.length)) return false;
                head.length = qsizetype(std::min<qlonglong>(length, std::numeric_limits<qsizetype>::max() / 2));
                hasLength = true;
            } else if (equalsIgnoringCase(name, "transfer-encoding")) {
                head.length = -1; // only Content-Length bodies are read
                hasLength = true;
            } else if (equalsIgnoringCase(name, "connection")) {
                for (const QByteArray& token : value.split(',')) {
                    const QByteArray option = token.trimmed().toLower();
                    if (option == "close") head.close = true;
                    else if (option == "keep-alive") keepAlive = true;
                    else if (option == "upgrade") connectionUpgrade = true;
                }
            } else if (equalsIgnoringCase(name, "upgrade")) {
                websocket = value.toLower().contains("websocket");
            }
            head.headers.emplace_back(name, value);
        }
        if (head.http10 && !keepAlive) head.close = true;
        head.upgrade = connectionUpgrade && websocket && head.method == "GET" && head.length == 0;
        return true;
    }

    // Answers with a refusal and closes once the client stops sending.
    void refuse(int status, const char* message, const char* code = nullptr) {
        Reply reply;
        reply.status = status;
        reply.body = QByteArrayLiteral("{\"code\":\"") + (code ? QByteArray(code) : "PGRST" + QByteArray::number(status)) +
                     "\",\"message\":\"" + message + "\",\"details\":null,\"hint\":null}";
        write(HttpServer::serialize(reply, true));
        head_.reset();
        draining_ = true;
        idle_.stop();
        // No more is sent; what the client still sends is read and dropped until it closes.
        ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
        QTimer::singleShot(drainMilliseconds, socket_, [socket = QPointer<QTcpSocket>(socket_)] {
            if (socket) socket->abort();
        });
        drained_ += socket_->skip(socket_->bytesAvailable());
    }

    void write(const QByteArray& bytes) {
        socket_->write(bytes);
        socket_->flush(); // now, not on the next turn of the event loop
    }

    QTcpSocket* socket_;
    const HttpServer::Handler& handler_;
    const HttpServer::UpgradeHandler& upgrade_;
    qsizetype maximumBody_;
    std::optional<Head> head_;
    QTimer idle_;
    bool draining_ = false;
    qsizetype drained_ = 0;
};

} // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

HttpServer::HttpServer(Handler handler, qsizetype maximumBody, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), maximumBody_(maximumBody), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer() = default;

quint16 HttpServer::listen(const QHostAddress& address, quint16 port) {
    if (!server_->listen(address, port)) return 0;
    return server_->serverPort();
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        new HttpConnection(socket, handler_, upgrade_, maximumBody_);
    }
}

QByteArray HttpServer::serialize(const Reply& reply, bool close) {
    QByteArray bytes;
    bytes.reserve(reply.body.size() + 256);
    bytes += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) bytes += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (close) bytes += "Connection: close\r\n";
    bytes += "\r\n";
    bytes += reply.body;
    return bytes;
}

} // namespace community_server
