// Feeds arbitrary bytes to the live chat's hub as what a client sends on its WebSocket after the
// handshake: frames of any kind, masked or not, fragmented, oversized, cut short. A connection of the
// target's own on loopback carries them; once they are sent the client closes its side, and the hub
// must go on to close the connection (no crash, no hang, nothing left behind: the sanitizers judge).
// Tokens read "person.session"; "ann.one" is valid.
#include "tools/community-server/Realtime.h"

#include "testsupport/FuzzTarget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* target = "realtime_socket_fuzz";

struct Setup {
    bool plainLoop = qputenv("QT_NO_GLIB", "1"); // the server's own event loop, not GLib's
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    community_server::RealtimeHub hub{[](const QByteArray& token) -> std::optional<QJsonObject> {
        if (token != "ann.one") return std::nullopt;
        return QJsonObject{{QStringLiteral("sub"), QStringLiteral("ann")}, {QStringLiteral("session_id"), QStringLiteral("one")},
                           {QStringLiteral("exp"), double(QDateTime::currentSecsSinceEpoch() + 3600)}};
    }};
    QTcpServer listener;
    Setup() {
        if (!listener.listen(QHostAddress::LocalHost, 0)) vlfuzz::fail(target, "cannot listen on loopback");
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // as the server's connections
                hub.accept(socket);
            }
        });
    }
};

Setup& setup() {
    static Setup* once = new Setup; // kept for the whole run
    return *once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& s = setup();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(s.listener.serverPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const QByteArray handshake = "GET /realtime/v1/websocket HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    const QByteArray bytes = handshake + QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype sent = 0;
    bool shut = false, closed = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed) {
        if (std::chrono::steady_clock::now() > giveUp) vlfuzz::fail(target, "the hub did not close a connection its client closed");
        if (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0) sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN && errno != EINPROGRESS) closed = true;
        } else if (!shut) {
            ::shutdown(fd, SHUT_WR);
            shut = true;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) closed = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ::close(fd);
    // What the hub left for later (sockets it deletes, closes it queued) is done before the next input.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), QCoreApplication::processEvents();
    return 0;
}
