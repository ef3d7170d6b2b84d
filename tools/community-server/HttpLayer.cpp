#include "HttpLayer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <limits>
#include <sys/resource.h>
#include <sys/socket.h>

namespace community_server {

namespace {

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

// A refusal's JSON body, in the database's error form.
QByteArray errorBody(int status, const char* message, const char* code) {
    return QByteArrayLiteral("{\"code\":\"") + (code ? QByteArray(code) : "PGRST" + QByteArray::number(status)) +
           "\",\"message\":\"" + message + "\",\"details\":null,\"hint\":null}";
}

// Reads the head's lines; false when they are not HTTP/1.x.
bool parseHead(const QByteArray& text, RequestHead& head) {
    const QByteArrayList lines = text.split('\n');
    const QByteArrayList start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || start[0].isEmpty() || !start[1].startsWith('/')) return false;
    bool http10 = false;
    if (start[2] == "HTTP/1.0") http10 = true;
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
    if (http10 && !keepAlive) head.close = true;
    head.upgrade = connectionUpgrade && websocket && head.method == "GET" && head.length == 0;
    return true;
}

// Lives as long as its socket, and says so when it goes.
class ConnectionTicket final : public QObject {
public:
    ConnectionTicket(QTcpSocket* socket, std::function<void()> gone) : QObject(socket), gone_(std::move(gone)) {}
    ~ConnectionTicket() override { gone_(); }

private:
    std::function<void()> gone_;
};

// One client connection: reads requests in order and answers each before reading the next, one
// request a turn of the event loop.
class HttpConnection final : public QObject {
public:
    HttpConnection(QTcpSocket* socket, const HttpServer::Handler& handler, const HttpServer::UpgradeHandler& upgrade,
                   qsizetype maximumBody, const HttpServer::Limits& limits)
        : QObject(socket), socket_(socket), handler_(handler), upgrade_(upgrade), maximumBody_(maximumBody), limits_(limits) {
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // At most one whole request waits here; what the client sends beyond it waits in the kernel.
        socket_->setReadBufferSize(HttpServer::maximumHead + 4 + maximumBody_ + 4096);
        idle_.setSingleShot(true);
        idle_.setInterval(std::chrono::seconds(limits_.idleSeconds));
        connect(&idle_, &QTimer::timeout, socket_, [this] { socket_->abort(); socket_->deleteLater(); });
        connect(socket_, &QTcpSocket::readyRead, this, [this] {
            if (!scheduled_) turn();
        });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            idle_.start(); // the client takes its answers
            if (paused_ && socket_->bytesToWrite() <= limits_.output) {
                paused_ = false;
                schedule();
            }
        });
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        idle_.start();
        turn();
    }

private:
    // Answers at most one request, and comes back on the next turn while more are waiting.
    // `finishing`: the client has stopped sending, and what it sent is answered at once.
    void turn(bool finishing = false) {
        if (!finishing) scheduled_ = false;
        if (draining_) {
            drained_ += socket_->skip(socket_->bytesAvailable());
            if (drained_ > drainLimit) socket_->abort();
            return;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) return;
        if (socket_->bytesToWrite() > limits_.output) {
            paused_ = true; // until the client takes some of its answers
            return;
        }
        if (!head_) {
            // The head is looked at before it is taken: a WebSocket request goes on unread.
            RequestHead head = HttpServer::readHead(socket_->peek(HttpServer::maximumHead + 4), maximumBody_);
            if (head.outcome == RequestHead::Outcome::incomplete) return;
            if (head.outcome == RequestHead::Outcome::refused) {
                refuse(head.status, head.message, head.code);
                return;
            }
            if (head.upgrade && upgrade_) {
                idle_.stop();
                disconnect(socket_, nullptr, this, nullptr);
                disconnect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
                socket_->setReadBufferSize(0);
                QTcpSocket* socket = socket_;
                socket->setParent(nullptr);
                upgrade_(socket); // this connection goes with its old parent link
                deleteLater();
                return;
            }
            socket_->skip(head.size);
            head_ = std::move(head);
        }
        if (socket_->bytesAvailable() < head_->length) return;
        HttpRequest request;
        request.method = std::move(head_->method);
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
        if (finishing || socket_->bytesAvailable() == 0) return;
        // A client that has closed its sending side sends nothing more, and the socket closes as
        // soon as it notices: what it left is answered now (up to the bound of unsent answers).
        if (peerFinished()) {
            for (qint64 left = socket_->bytesAvailable(); left > 0;) {
                turn(true);
                const qint64 now = socket_->bytesAvailable();
                if (now == left || socket_->state() != QAbstractSocket::ConnectedState) break;
                left = now;
            }
            if (socket_->bytesAvailable() == 0 || socket_->state() != QAbstractSocket::ConnectedState) return;
        }
        schedule();
    }

    bool peerFinished() const {
        char byte = 0;
        return ::recv(int(socket_->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    void schedule() {
        if (scheduled_) return;
        scheduled_ = true;
        QMetaObject::invokeMethod(this, [this] { turn(); }, Qt::QueuedConnection);
    }

    // Answers with a refusal and closes once the client stops sending.
    void refuse(int status, const char* message, const char* code) {
        Reply reply;
        reply.status = status;
        reply.body = errorBody(status, message, code);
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
    HttpServer::Limits limits_;
    std::optional<RequestHead> head_;
    QTimer idle_;
    bool draining_ = false;
    bool scheduled_ = false;
    bool paused_ = false;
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

HttpServer::~HttpServer() {
    // The connections go first, while what counts them is still here.
    qDeleteAll(findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (!server_->listen(address, port)) return 0;
    return server_->serverPort();
}

void HttpServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const QHostAddress address = socket->peerAddress();
        int& open = open_[address];
        if (open >= limits_.connectionsPerAddress) {
            // Told why, then closed; a client that does not close is cut off soon after.
            Reply reply;
            reply.status = 503;
            reply.body = errorBody(503, "Too many connections from this address.", nullptr);
            socket->write(serialize(reply, true));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(drainMilliseconds, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            continue;
        }
        ++open;
        // Counted until the socket goes, also when it lives on as a WebSocket (whose handling drops
        // every signal connection of the socket, so a child object does the counting).
        new ConnectionTicket(socket, [server = QPointer<HttpServer>(this), address] {
            if (!server) return;
            const auto found = server->open_.find(address);
            if (found != server->open_.end() && --*found <= 0) server->open_.erase(found);
        });
        new HttpConnection(socket, handler_, upgrade_, maximumBody_, limits_);
    }
}

RequestHead HttpServer::readHead(QByteArrayView received, qsizetype maximumBody) {
    RequestHead head;
    const qsizetype end = received.indexOf(QByteArrayView("\r\n\r\n"));
    const auto refused = [&head](int status, const char* message, const char* code = nullptr) {
        head = RequestHead{};
        head.outcome = RequestHead::Outcome::refused;
        head.status = status;
        head.message = message;
        head.code = code;
        return head;
    };
    if (end < 0 || end > maximumHead) {
        if (received.size() > maximumHead) return refused(431, "The request head is larger than 16 KiB.");
        return head;
    }
    if (!parseHead(received.first(end).toByteArray(), head)) return refused(400, "The request is not valid HTTP/1.1.");
    if (head.length < 0) return refused(411, "Send the body with a Content-Length.");
    if (head.length > maximumBody) return refused(413, "The request body is larger than 64 KiB.", "PGRST413");
    head.size = end + 4;
    head.outcome = RequestHead::Outcome::request;
    return head;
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
