/*
 * Runs the live chat's WebSocket side. Raw TCP connections pass through accept to a
 * QWebSocketServer, and each finished handshake becomes a Client entry in clients_, keyed by its
 * socket. Text frames are parsed by readFrame and answered by frame through reply and send. A
 * separate libpq connection, opened by start and listen and watched by a QSocketNotifier, turns
 * each NOTIFY into one frame for every eligible socket. If that connection is lost, retry_ drives
 * listenAgain until it succeeds. Every close goes through drop, which marks the client closing,
 * and the socket's disconnected signal then erases the entry.
 */
#include "Realtime.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <libpq-fe.h>

#include <limits>
#include <algorithm>
#include <vector>

namespace community_server {

namespace {

// Used in connectionReady as both the message cap and the single-frame cap, so no text larger than
// 64 KiB is handed to frame.
constexpr qsizetype maximumFrame = 64 * 1024;
// Delays for listenAgain: a failed attempt doubles the delay from here, giving 200, 400, 800,
// 1600, 3200, then 5000 ms from then on.
constexpr int firstRetryMilliseconds = 100;
constexpr int lastRetryMilliseconds = 5000;

// Compact JSON, turned back into a QString because sendTextMessage takes text.
QString text(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

} // namespace

// The server is a child of the hub, so it is deleted with it; NonSecureMode means plain ws, with
// no TLS on these sockets.
RealtimeHub::RealtimeHub(TokenCheck check, QObject* parent)
    : QObject(parent), check_(std::move(check)),
      server_(new QWebSocketServer(QStringLiteral("community"), QWebSocketServer::NonSecureMode, this)) {
    server_->setHandshakeTimeout(std::chrono::seconds(10));
    connect(server_, &QWebSocketServer::newConnection, this, &RealtimeHub::connectionReady);
    // Single-shot, because listenAgain restarts the timer itself only when its attempt fails.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &RealtimeHub::listenAgain);
}

// Only the libpq connection needs freeing by hand; the server, notifier, sockets and timers are
// all QObject children.
RealtimeHub::~RealtimeHub() {
    if (listener_ != nullptr) PQfinish(listener_);
}

// The full string is kept in connectionString_, so that every reconnect in listenAgain uses it
// again.
std::optional<QString> RealtimeHub::start(const QByteArray& connectionString) {
    // Named, so that the database's own views tell this connection from the requests'.
    connectionString_ = connectionString + " application_name=community-realtime";
    return listen();
}

// On any failure the connection is finished, listener_ is left null, no notifier exists and the
// message is returned; on success readNotifications runs whenever the libpq socket becomes
// readable.
std::optional<QString> RealtimeHub::listen() {
    listener_ = PQconnectdb(connectionString_.constData());
    std::optional<QString> problem;
    if (PQstatus(listener_) != CONNECTION_OK) {
        problem = QStringLiteral("cannot connect to PostgreSQL: ") + QString::fromLocal8Bit(PQerrorMessage(listener_)).trimmed();
    } else {
        PGresult* result = PQexec(listener_, "listen chat_messages");
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            problem = QStringLiteral("cannot listen for chat changes: ") + QString::fromLocal8Bit(PQerrorMessage(listener_)).trimmed();
        PQclear(result);
    }
    if (problem) {
        PQfinish(listener_);
        listener_ = nullptr;
        return problem;
    }
    // Set only after the blocking LISTEN has completed.
    PQsetnonblocking(listener_, 1);
    notifier_ = new QSocketNotifier(PQsocket(listener_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &RealtimeHub::readNotifications);
    return std::nullopt;
}

// A returned problem means this attempt failed, so another is scheduled with a longer delay.
void RealtimeHub::listenAgain() {
    if (listen()) {
        retryMilliseconds_ = std::min(retryMilliseconds_ * 2, lastRetryMilliseconds);
        retry_.start(retryMilliseconds_);
        return;
    }
    // Whatever changed meanwhile was not announced: every client reads the chat again.
    const QJsonObject payload{{QStringLiteral("status"), QStringLiteral("ok")},
                              {QStringLiteral("extension"), QStringLiteral("postgres_changes")},
                              {QStringLiteral("message"), QStringLiteral("Changes may have been missed; read the chat again.")}};
    // Sockets without a channel get nothing; the frame goes to the first topic by name, as
    // std::set keeps topics ordered.
    for (auto& [socket, client] : clients_) {
        if (client.closing || client.topics.empty()) continue;
        send(socket, client, QJsonObject{{QStringLiteral("topic"), *client.topics.begin()},
                                         {QStringLiteral("event"), QStringLiteral("system")},
                                         {QStringLiteral("payload"), payload},
                                         {QStringLiteral("ref"), QJsonValue::Null}});
    }
}

void RealtimeHub::accept(QTcpSocket* socket) {
    // The hub holds the connection until its WebSocket takes it over (the WebSocket does not delete
    // it); one whose handshake never completes goes when it closes.
    socket->setParent(this);
    // The socket is the context object, so this slot goes away with it. Once connectionReady has
    // reparented the socket to its QWebSocket, the parent test fails and the hub leaves deletion
    // to the WebSocket.
    connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        if (socket->parent() == this) socket->deleteLater();
    });
    server_->handleConnection(socket);
}

void RealtimeHub::connectionReady() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // Its connection goes with it.
        for (QTcpSocket* connection : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
            if (connection->peerPort() == socket->peerPort() && connection->peerAddress() == socket->peerAddress()) {
                connection->setParent(socket);
                break;
            }
        }
        socket->setMaxAllowedIncomingMessageSize(maximumFrame);
        socket->setMaxAllowedIncomingFrameSize(maximumFrame);
        // operator[] creates a Client with no topics and expiresAt 0, so it gets no notifications
        // until it joins a channel.
        Client& client = clients_[socket];
        // The timer is a child of the socket and dies with it; frame restarts it on every text
        // message.
        client.idle = new QTimer(socket);
        client.idle->setSingleShot(true);
        client.idle->setInterval(std::chrono::seconds(limits_.idleSeconds));
        connect(client.idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        client.idle->start();
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) { frame(socket, message); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
            const auto client = clients_.find(socket);
            if (client != clients_.end())
                drop(socket, client->second, QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("Frames are JSON text."));
        });
        // This is the only place an entry leaves clients_; its idle timer goes with the socket.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            clients_.erase(socket);
            socket->deleteLater();
        });
    }
}

// For example, {"topic":"phoenix","event":"heartbeat","ref":1} is taken with an empty payload. A
// missing ref becomes null, while an array payload or a boolean ref is refused. Lengths are
// counted in UTF-16 units, as QString::size counts them.
std::optional<RealtimeHub::Frame> RealtimeHub::readFrame(const QString& message) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue topic = object.value(QStringLiteral("topic"));
    const QJsonValue event = object.value(QStringLiteral("event"));
    const QJsonValue payload = object.value(QStringLiteral("payload"));
    const QJsonValue ref = object.value(QStringLiteral("ref"));
    if (!topic.isString() || !event.isString() || !(payload.isObject() || payload.isUndefined())) return std::nullopt;
    // The topic and the ref go back in the reply: they are held short.
    if (topic.toString().size() > maximumTopic) return std::nullopt;
    if (!(ref.isUndefined() || ref.isNull() || ref.isDouble() || (ref.isString() && ref.toString().size() <= maximumRef)))
        return std::nullopt;
    return Frame{topic.toString(), event.toString(), payload.toObject(), ref.isUndefined() ? QJsonValue(QJsonValue::Null) : ref};
}

void RealtimeHub::send(QWebSocket* socket, Client& client, const QJsonObject& frame) {
    if (client.closing) return;
    // Checked before writing: once a client's backlog passes limits_.output, drop marks it
    // closing, and every later send returns at once.
    if (socket->bytesToWrite() > limits_.output) {
        drop(socket, client, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Frames are not being read."));
        return;
    }
    socket->sendTextMessage(text(frame));
}

void RealtimeHub::drop(QWebSocket* socket, Client& client, QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (client.closing) return;
    client.closing = true;
    // Clearing the topics keeps the notification and system loops away from this socket.
    client.topics.clear();
    // A client that does not read never answers a closing handshake: it is cut off.
    const bool reads = socket->bytesToWrite() <= limits_.output;
    // Queued, so the close runs on a later turn and the entry stays in clients_ while callers such
    // as closeWhere are still looping over it.
    QMetaObject::invokeMethod(socket, [socket, code, reason, reads] {
        if (reads) socket->close(code, reason);
        else socket->abort();
    }, Qt::QueuedConnection);
    // If the peer never completes the closing handshake, it is aborted after 10 s.
    if (reads) QTimer::singleShot(std::chrono::seconds(10), socket, [socket] { socket->abort(); });
}

void RealtimeHub::reply(QWebSocket* socket, const QString& topic, const QJsonValue& ref, bool ok, const QString& reason) {
    // The socket is looked up again, because the client may already have disconnected; an empty
    // reason gives an empty response object.
    const auto client = clients_.find(socket);
    if (client == clients_.end()) return;
    QJsonObject payload{{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
                        {QStringLiteral("response"), reason.isEmpty() ? QJsonObject{} : QJsonObject{{QStringLiteral("reason"), reason}}}};
    send(socket, client->second, QJsonObject{{QStringLiteral("topic"), topic},
                                             {QStringLiteral("event"), QStringLiteral("phx_reply")},
                                             {QStringLiteral("payload"), payload},
                                             {QStringLiteral("ref"), ref}});
}

void RealtimeHub::frame(QWebSocket* socket, const QString& message) {
    const auto client = clients_.find(socket);
    if (client == clients_.end() || client->second.closing) return;
    // Restarted before parsing, so any text frame counts as activity.
    client->second.idle->start();
    const std::optional<Frame> frame = readFrame(message);
    if (!frame) {
        // This socket only: the others go on.
        drop(socket, client->second, QWebSocketProtocol::CloseCodeProtocolError,
             QStringLiteral("A frame is a JSON object with a topic and an event, its ref at most 64 characters."));
        return;
    }
    const QString& topic = frame->topic;
    const QString& event = frame->event;
    // Stores the token's claims in the client. A token without "exp" gives 0, which is never later
    // than now, so that socket gets no notifications.
    const auto authorize = [&]() -> bool {
        const std::optional<QJsonObject> claims = check_(frame->payload.value(QStringLiteral("access_token")).toString().toUtf8());
        if (!claims) return false;
        client->second.expiresAt = qint64(claims->value(QStringLiteral("exp")).toDouble());
        client->second.userId = claims->value(QStringLiteral("sub")).toString();
        client->second.sessionId = claims->value(QStringLiteral("session_id")).toString();
        return true;
    };
    // A heartbeat on any topic other than "phoenix" falls through to the final branch and gets
    // "Unknown event."
    if (event == QLatin1String("heartbeat") && topic == QLatin1String("phoenix")) {
        reply(socket, topic, frame->ref, true);
    } else if (event == QLatin1String("phx_join")) {
        // The chat channels are public: a reader who is not signed in joins them without a token.
        const bool anonymous = frame->payload.value(QStringLiteral("access_token")).toString().isEmpty();
        std::set<QString>& topics = client->second.topics;
        // Rejoining a channel already held is allowed even at the limit, since the set would not
        // grow.
        if (!topic.startsWith(QLatin1String("realtime:chat-"))) reply(socket, topic, frame->ref, false, QStringLiteral("Unknown channel."));
        else if (!topics.contains(topic) && qsizetype(topics.size()) >= limits_.topics)
            reply(socket, topic, frame->ref, false, QStringLiteral("This socket has joined as many channels as it may."));
        else if (!anonymous && !authorize()) reply(socket, topic, frame->ref, false, QStringLiteral("The access token is not valid."));
        else {
            // An anonymous join overrides any expiry set earlier by a token, so the socket never
            // expires.
            if (anonymous) client->second.expiresAt = std::numeric_limits<qint64>::max();
            topics.insert(topic);
            reply(socket, topic, frame->ref, true);
        }
    } else if (event == QLatin1String("access_token")) {
        // A refresh that fails leaves the previous claims and expiry in place.
        if (authorize()) reply(socket, topic, frame->ref, true);
        else reply(socket, topic, frame->ref, false, QStringLiteral("The access token is not valid."));
    } else if (event == QLatin1String("phx_leave")) {
        // Leaving a channel that was never joined still gets an ok reply.
        client->second.topics.erase(topic);
        reply(socket, topic, frame->ref, true);
    } else {
        reply(socket, topic, frame->ref, false, QStringLiteral("Unknown event."));
    }
}

void RealtimeHub::closeWhere(const std::function<bool(const Client&)>& ended) {
    for (auto& [socket, client] : clients_)
        if (!client.closing && ended(client))
            drop(socket, client, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("The session has ended."));
}

void RealtimeHub::closeSession(const QString& sessionId) {
    // An empty id matches nothing; otherwise every anonymous socket, whose sessionId is empty,
    // would be closed.
    closeWhere([&](const Client& client) { return !sessionId.isEmpty() && client.sessionId == sessionId; });
}

void RealtimeHub::closeUser(const QString& userId) {
    closeWhere([&](const Client& client) { return !userId.isEmpty() && client.userId == userId; });
}

void RealtimeHub::readNotifications() {
    if (PQconsumeInput(listener_) != 1 || PQstatus(listener_) != CONNECTION_OK) {
        // The connection is gone (the database restarted, or ended it): connect and listen again.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
        PQfinish(listener_);
        listener_ = nullptr;
        // The backoff is reset here, and the first attempt runs on the next turn of the event
        // loop.
        retryMilliseconds_ = firstRetryMilliseconds;
        retry_.start(0);
        return;
    }
    // Read once, so every notification in this batch is judged against the same time.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (PGnotify* notification = PQnotifies(listener_)) {
        // The payload is copied before PQfreemem releases the notification that holds it.
        const QByteArray change(notification->extra);
        PQfreemem(notification);
        // The payload is split at the first colon, so "insert:42" becomes type "insert" with id
        // "42" and "a:b:c" gets id "b:c"; a payload with no colon is skipped.
        const qsizetype colon = change.indexOf(':');
        if (colon < 0) continue;
        const QJsonObject payload{{QStringLiteral("type"), QString::fromLatin1(change.left(colon))},
                                  {QStringLiteral("id"), QString::fromLatin1(change.mid(colon + 1))}};
        // One frame a socket, however many channels it joined.
        for (auto& [socket, client] : clients_) {
            // Skips sockets that are closing, have joined no channel, or hold an expired token;
            // the last case also covers a Client that never joined, whose expiresAt is still 0.
            if (client.closing || client.topics.empty() || client.expiresAt <= now) continue;
            send(socket, client, QJsonObject{{QStringLiteral("topic"), *client.topics.begin()},
                                             {QStringLiteral("event"), QStringLiteral("postgres_changes")},
                                             {QStringLiteral("payload"), payload},
                                             {QStringLiteral("ref"), QJsonValue::Null}});
        }
    }
}

} // namespace community_server
