// A chat-completions server for tests, on 127.0.0.1 only. Each request is answered by the next
// scripted reply (the last one repeats), or by what a responder makes of the request: bytes sent as
// written, pauses between them, and an ending (close, drop, or hold the connection open). Every
// request is recorded. Main thread; it serves while the test runs the event loop.
#pragma once

#include <QObject>
#include <QTcpServer>

#include <functional>
#include <string>
#include <vector>

namespace vltest {

class StandInChatServer : public QObject {
public:
    struct Step {
        int pauseMs = 0;   // waited before the bytes go out
        std::string bytes; // sent as they are
    };
    enum class Ending { close, hold };
    struct Reply {
        std::vector<Step> steps;
        Ending ending = Ending::close;
    };
    struct Request {
        std::string head; // request line and headers
        std::string body;
    };

    StandInChatServer();
    ~StandInChatServer() override;

    void script(std::vector<Reply> replies) { replies_ = std::move(replies); }
    // From now on each request is answered by the responder's reply to it, in place of the script
    // (a server that checks what it receives); an empty responder goes back to the script.
    void respondWith(std::function<Reply(const Request&)> responder) { responder_ = std::move(responder); }
    quint16 port() const { return server_.serverPort(); }
    std::string baseURL() const; // "http://127.0.0.1:PORT/v1"
    const std::vector<Request>& requests() const { return requests_; }

    // A streamed 200 reply with a chunked body: one chunk a step, then the last chunk.
    static Reply streamedReply(const std::vector<Step>& events, Ending ending = Ending::close);
    // A whole reply with the status, extra header lines ("Retry-After: 7") and body.
    static Reply plainReply(int status, const std::string& body, const std::vector<std::string>& headers = {},
                            const std::string& contentType = "application/json");

private:
    void serve(class QTcpSocket* socket);

    QTcpServer server_;
    std::vector<Reply> replies_;
    std::function<Reply(const Request&)> responder_;
    std::vector<Request> requests_;
    std::size_t served_ = 0;
};

} // namespace vltest
