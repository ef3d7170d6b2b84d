// The live chat's sockets: WebSocket connections that join "realtime:chat-…" channels (public: with a
// valid access token, or with none for a reader who is not signed in) and receive every change of
// chat_messages as its kind and id (the database announces
// them with NOTIFY on a connection of its own). Frames are JSON objects {topic, event, payload, ref};
// events: phx_join (payload.access_token), access_token (a refreshed token), phx_leave, heartbeat (on
// topic "phoenix"); each gets a phx_reply with status ok or error. A frame that is not such an object
// closes that socket only. Changes go out as {topic, event: "postgres_changes", payload: {type, id}}
// while the socket's token is unexpired (always, for a socket that joined without one).
//
// Threads: main thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

class QSocketNotifier;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;
struct pg_conn;

namespace community_server {

class RealtimeHub final : public QObject {
public:
    // Checks an access token: its claims, or none.
    using TokenCheck = std::function<std::optional<QJsonObject>(const QByteArray&)>;

    explicit RealtimeHub(TokenCheck check, QObject* parent = nullptr);
    ~RealtimeHub() override;

    // Listens to the database's announcements; the problem in words, or nothing.
    std::optional<QString> start(const QByteArray& connectionString);
    // Takes a connection whose WebSocket handshake is still unread.
    void accept(QTcpSocket* socket);
    // Closes the sockets whose token belongs to the session, which has ended.
    void endSession(const QByteArray& session);

private:
    struct Client {
        std::set<QString> topics;
        qint64 expiresAt = 0;
        QByteArray session;
    };
    void connectionReady();
    void frame(QWebSocket* socket, const QString& text);
    void reply(QWebSocket* socket, const QString& topic, const QJsonValue& ref, bool ok, const QString& reason = {});
    void readNotifications();

    TokenCheck check_;
    QWebSocketServer* server_;
    pg_conn* listener_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::map<QWebSocket*, Client> clients_;
};

} // namespace community_server
