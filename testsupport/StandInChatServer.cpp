/*
 * Runs a local HTTP server on the Qt event loop. Each accepted socket buffers bytes until a whole
 * request, its head plus a Content-Length body, has arrived. The server then records the request,
 * picks a reply from the responder or the script, and plays that reply's byte steps through
 * timers. streamedReply wraps each event as one chunk of a chunked response; plainReply builds a
 * single step holding a complete response.
 */
#include "testsupport/StandInChatServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace vltest {

namespace {

std::string chunkedPiece(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    // Chunk framing is the length in hex, CRLF, the bytes, then CRLF: 26 bytes give a "1a" length
    // line.
    return size + bytes + "\r\n";
}

// Plays one reply's steps on a socket, one after another.
void playStandInSteps(QPointer<QTcpSocket> socket, std::shared_ptr<StandInChatServer::Reply> reply, std::size_t next) {
    // The QPointer becomes null once the socket is deleted (disconnected leads to deleteLater),
    // which stops any later steps.
    if (!socket) return;
    if (next == reply->steps.size()) {
        // After the last step, a close ending flushes and disconnects; hold leaves the connection
        // open.
        if (reply->ending == StandInChatServer::Ending::close) {
            socket->flush();
            socket->disconnectFromHost();
        }
        return;
    }
    const StandInChatServer::Step& step = reply->steps[next];
    // The socket is the timer's context, so a pending step is dropped if the socket goes away. The
    // next step is scheduled only after this one is written, so the pauses add up.
    QTimer::singleShot(step.pauseMs, socket, [socket, reply, next] {
        if (!socket) return;
        const std::string& bytes = reply->steps[next].bytes;
        // The drop marker aborts the connection at once, sends nothing, and ends the reply.
        if (bytes == "\x01drop") {
            socket->abort();
            return;
        }
        socket->write(bytes.data(), qint64(bytes.size()));
        socket->flush();
        playStandInSteps(socket, reply, next + 1);
    });
}

} // namespace

StandInChatServer::StandInChatServer() {
    // Port 0 lets the system pick a free port, which port() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
}

StandInChatServer::~StandInChatServer() { server_.close(); }

std::string StandInChatServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port()) + "/v1"; }

void StandInChatServer::serve(QTcpSocket* socket) {
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The buffer is shared with the lambda and lives as long as the connection's handler.
    auto received = std::make_shared<std::string>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        received->append(socket->readAll().toStdString());
        const std::size_t headEnd = received->find("\r\n\r\n");
        if (headEnd == std::string::npos) return;
        std::size_t length = 0;
        std::string lower = received->substr(0, headEnd);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Header names are matched in lowercase; without Content-Length the body is taken as
        // empty.
        if (const std::size_t at = lower.find("content-length:"); at != std::string::npos)
            length = std::stoul(lower.substr(at + 15));
        // Waits for more bytes until the whole body has arrived.
        if (received->size() < headEnd + 4 + length) return;
        requests_.push_back({received->substr(0, headEnd), received->substr(headEnd + 4, length)});
        received->clear();
        // Each connection answers one request; once the reply starts, further data is ignored.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        auto reply = std::make_shared<Reply>();
        if (responder_)
            *reply = responder_(requests_.back());
        else if (!replies_.empty())
            *reply = replies_[std::min(served_, replies_.size() - 1)];
        ++served_;
        playStandInSteps(socket, std::move(reply), 0);
    });
}

StandInChatServer::Reply StandInChatServer::streamedReply(const std::vector<Step>& events, Ending ending) {
    Reply reply;
    reply.ending = ending;
    reply.steps.push_back({0, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                              "Cache-Control: no-cache\r\n\r\n"});
    for (const Step& event : events)
        reply.steps.push_back({event.pauseMs, event.bytes == "\x01drop" ? event.bytes : chunkedPiece(event.bytes)});
    // The terminating zero-length chunk goes out only with close; hold leaves the stream
    // unfinished.
    if (ending == Ending::close) reply.steps.push_back({0, "0\r\n\r\n"});
    return reply;
}

StandInChatServer::Reply StandInChatServer::plainReply(int status, const std::string& body,
                                                       const std::vector<std::string>& headers,
                                                       const std::string& contentType) {
    // The head always carries a Content-Length matching the body and Connection: close, then any
    // extra header lines.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + contentType +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    for (const std::string& header : headers) head += header + "\r\n";
    return Reply{{{0, head + "\r\n" + body}}, Ending::close};
}

} // namespace vltest
