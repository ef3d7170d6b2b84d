// The live chat's sockets: WebSocket connections that join "realtime:chat-…" channels (public: with a
// valid access token, or with none for a reader who is not signed in) and receive every change of
// chat_messages as its kind and id (the database announces
// them with NOTIFY on a connection of its own). Frames are JSON objects {topic, event, payload, ref};
// events: phx_join (payload.access_token), access_token (a refreshed token), phx_leave, heartbeat (on
// topic "phoenix"); each gets a phx_reply with status ok or error. A frame that is not such an object,
// or whose topic or ref is longer than the reply may echo, closes that socket only. Each change goes
// out once a socket, on one of its channels (the first by name), as {topic, event: "postgres_changes", payload:
// {type, id}} while the socket's token is unexpired (always, for a socket that joined without one:
// the chat's channels are public).
//
// Bounds: a socket joins at most `Limits::topics` channels; one that leaves more than `Limits::output`
// of frames unsent (a client that does not read) or sends nothing for `Limits::idleSeconds` (clients
// send a heartbeat well within that) is closed.
//
// When the database's connection is lost (PostgreSQL restarted, the connection ended), the hub
// connects and listens again, retrying until it can, and then sends every socket in a channel
// {topic, event: "system", payload: {status: "ok", extension: "postgres_changes", message}}: changes
// may have been missed, and the client reads the chat again.
//
// Threads: main thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocketProtocol>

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

    struct Limits {
        int topics = 16;                 // channels one socket may join
        qsizetype output = 256 * 1024;   // unsent frames above which a socket is closed
        int idleSeconds = 120;           // a socket silent this long is closed
    };

    // One frame from a client, read strictly.
    struct Frame {
        QString topic;
        QString event;
        QJsonObject payload;
        QJsonValue ref; // a short text, a number or null
    };
    static constexpr qsizetype maximumTopic = 200;
    static constexpr qsizetype maximumRef = 64;

    explicit RealtimeHub(TokenCheck check, QObject* parent = nullptr);
    ~RealtimeHub() override;

    void setLimits(const Limits& limits) { limits_ = limits; }
    // Listens to the database's announcements; the problem in words, or nothing.
    std::optional<QString> start(const QByteArray& connectionString);
    // Takes a connection whose WebSocket handshake is still unread.
    void accept(QTcpSocket* socket);
    // Closes the sockets signed in with the session (it has ended: signed out, its account deleted
    // or banned), or with any session of the person.
    void closeSession(const QString& sessionId);
    void closeUser(const QString& userId);

    // A client's frame, or none when it is not one this hub reads.
    static std::optional<Frame> readFrame(const QString& text);

private:
    struct Client {
        std::set<QString> topics;
        qint64 expiresAt = 0;
        QString userId;
        QString sessionId;
        QTimer* idle = nullptr;
        bool closing = false;
    };
    void connectionReady();
    void frame(QWebSocket* socket, const QString& text);
    void reply(QWebSocket* socket, const QString& topic, const QJsonValue& ref, bool ok, const QString& reason = {});
    // Sends a frame, unless the socket has too much unsent already: then it is closed.
    void send(QWebSocket* socket, Client& client, const QJsonObject& frame);
    // Closes the socket on the next turn (it may be in the middle of delivering a frame now).
    void drop(QWebSocket* socket, Client& client, QWebSocketProtocol::CloseCode code, const QString& reason);
    void closeWhere(const std::function<bool(const Client&)>& ended);
    std::optional<QString> listen();
    void readNotifications();
    void listenAgain();

    TokenCheck check_;
    Limits limits_;
    QWebSocketServer* server_;
    QByteArray connectionString_;
    pg_conn* listener_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer retry_;
    int retryMilliseconds_ = 0;
    std::map<QWebSocket*, Client> clients_;
};

} // namespace community_server
