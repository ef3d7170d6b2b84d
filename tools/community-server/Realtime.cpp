#include "Realtime.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <libpq-fe.h>

#include <limits>

namespace community_server {

namespace {

constexpr qsizetype maximumFrame = 64 * 1024;

QString text(const QJsonObject& object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

} // namespace

RealtimeHub::RealtimeHub(TokenCheck check, QObject* parent)
    : QObject(parent), check_(std::move(check)),
      server_(new QWebSocketServer(QStringLiteral("community"), QWebSocketServer::NonSecureMode, this)) {
    server_->setHandshakeTimeout(std::chrono::seconds(10));
    connect(server_, &QWebSocketServer::newConnection, this, &RealtimeHub::connectionReady);
}

RealtimeHub::~RealtimeHub() {
    if (listener_ != nullptr) PQfinish(listener_);
}

std::optional<QString> RealtimeHub::start(const QByteArray& connectionString) {
    listener_ = PQconnectdb(connectionString.constData());
    if (PQstatus(listener_) != CONNECTION_OK)
        return QStringLiteral("cannot connect to PostgreSQL: ") + QString::fromLocal8Bit(PQerrorMessage(listener_)).trimmed();
    PGresult* result = PQexec(listener_, "listen chat_messages");
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) return QStringLiteral("cannot listen for chat changes: ") + QString::fromLocal8Bit(PQerrorMessage(listener_)).trimmed();
    PQsetnonblocking(listener_, 1);
    notifier_ = new QSocketNotifier(PQsocket(listener_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &RealtimeHub::readNotifications);
    return std::nullopt;
}

void RealtimeHub::accept(QTcpSocket* socket) { server_->handleConnection(socket); }

void RealtimeHub::endSession(const QByteArray& session) {
    for (auto client = clients_.begin(); client != clients_.end();) {
        QWebSocket* socket = client->first;
        if (client->second.session != session) {
            ++client;
            continue;
        }
        client = clients_.erase(client);
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("The sign-in has ended."));
    }
}

void RealtimeHub::connectionReady() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(maximumFrame);
        socket->setMaxAllowedIncomingFrameSize(maximumFrame);
        clients_[socket] = Client{};
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) { frame(socket, message); });
        connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket] {
            socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("Frames are JSON text."));
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            clients_.erase(socket);
            socket->deleteLater();
        });
    }
}

void RealtimeHub::reply(QWebSocket* socket, const QString& topic, const QJsonValue& ref, bool ok, const QString& reason) {
    QJsonObject payload{{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
                        {QStringLiteral("response"), reason.isEmpty() ? QJsonObject{} : QJsonObject{{QStringLiteral("reason"), reason}}}};
    socket->sendTextMessage(text(QJsonObject{{QStringLiteral("topic"), topic},
                                             {QStringLiteral("event"), QStringLiteral("phx_reply")},
                                             {QStringLiteral("payload"), payload},
                                             {QStringLiteral("ref"), ref}}));
}

void RealtimeHub::frame(QWebSocket* socket, const QString& message) {
    const auto client = clients_.find(socket);
    if (client == clients_.end()) return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    const QJsonObject object = document.object();
    const QJsonValue topicValue = object.value(QStringLiteral("topic"));
    const QJsonValue eventValue = object.value(QStringLiteral("event"));
    const QJsonValue payloadValue = object.value(QStringLiteral("payload"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !topicValue.isString() || !eventValue.isString() ||
        !(payloadValue.isObject() || payloadValue.isUndefined())) {
        // This socket only: the others go on.
        clients_.erase(client);
        socket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("A frame is a JSON object with a topic and an event."));
        return;
    }
    const QString topic = topicValue.toString();
    const QString event = eventValue.toString();
    const QJsonValue ref = object.value(QStringLiteral("ref"));
    const QJsonObject payload = payloadValue.toObject();
    const auto authorize = [&]() -> bool {
        const std::optional<QJsonObject> claims = check_(payload.value(QStringLiteral("access_token")).toString().toUtf8());
        if (!claims) return false;
        client->second.expiresAt = qint64(claims->value(QStringLiteral("exp")).toDouble());
        client->second.session = claims->value(QStringLiteral("session_id")).toString().toUtf8();
        return true;
    };
    if (event == QLatin1String("heartbeat") && topic == QLatin1String("phoenix")) {
        reply(socket, topic, ref, true);
    } else if (event == QLatin1String("phx_join")) {
        // The chat channels are public: a reader who is not signed in joins them without a token.
        const bool anonymous = payload.value(QStringLiteral("access_token")).toString().isEmpty();
        if (!topic.startsWith(QLatin1String("realtime:chat-")) || topic.size() > 200) reply(socket, topic, ref, false, QStringLiteral("Unknown channel."));
        else if (!anonymous && !authorize()) reply(socket, topic, ref, false, QStringLiteral("The access token is not valid."));
        else {
            if (anonymous) client->second.expiresAt = std::numeric_limits<qint64>::max();
            client->second.topics.insert(topic);
            reply(socket, topic, ref, true);
        }
    } else if (event == QLatin1String("access_token")) {
        if (authorize()) reply(socket, topic, ref, true);
        else reply(socket, topic, ref, false, QStringLiteral("The access token is not valid."));
    } else if (event == QLatin1String("phx_leave")) {
        client->second.topics.erase(topic);
        reply(socket, topic, ref, true);
    } else {
        reply(socket, topic, ref, false, QStringLiteral("Unknown event."));
    }
}

void RealtimeHub::readNotifications() {
    if (PQconsumeInput(listener_) != 1) {
        notifier_->setEnabled(false);
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (PGnotify* notification = PQnotifies(listener_)) {
        const QByteArray change(notification->extra);
        PQfreemem(notification);
        const qsizetype colon = change.indexOf(':');
        if (colon < 0) continue;
        const QJsonObject payload{{QStringLiteral("type"), QString::fromLatin1(change.left(colon))},
                                  {QStringLiteral("id"), QString::fromLatin1(change.mid(colon + 1))}};
        for (auto& [socket, client] : clients_) {
            if (client.expiresAt <= now) continue;
            for (const QString& topic : client.topics)
                socket->sendTextMessage(text(QJsonObject{{QStringLiteral("topic"), topic},
                                                         {QStringLiteral("event"), QStringLiteral("postgres_changes")},
                                                         {QStringLiteral("payload"), payload},
                                                         {QStringLiteral("ref"), QJsonValue::Null}}));
        }
    }
}

} // namespace community_server
