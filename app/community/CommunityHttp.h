// The community's HTTP/1.1 client: requests on connections kept alive (a few per server, more wait
// for one to come free), written in one piece and read on the calling thread as the answer arrives,
// without Nagle's delay. https goes through TLS with the system's certificates. An answer is read by
// its Content-Length, chunk by chunk, or to the end of the connection.
//
// A connection the server closed while it lay idle is noticed before use; a request that failed on a
// reused connection before any answer came is sent again once on a new one when it changes nothing
// (GET). A client that goes ends its pending requests with an error, so no request is left
// suspended. It may go inside one of its sockets' signals (a caller resumed by an answer held its
// last owner): its sockets then go once the signal has returned.
//
// Threads: the thread it lives on.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSslSocket;

namespace vl {

struct HttpAnswer {
    int status = 0;  // 0: no answer (see `error`)
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QString error;   // why there was no answer
    std::optional<QByteArray> header(const QByteArray& name) const;
};

namespace detail {
// Wakes a waiting request whenever its socket has news.
class CommunityHttpWakeup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void woke();
};
} // namespace detail

class CommunityHttp : public QObject {
    Q_OBJECT

public:
    explicit CommunityHttp(QObject* parent = nullptr);
    ~CommunityHttp() override;

    static constexpr int connectionsPerServer = 6;

    // One request; the whole answer, or why there was none. `timeout` bounds the whole exchange.
    QCoro::Task<HttpAnswer> request(QByteArray method, QUrl url, std::vector<std::pair<QByteArray, QByteArray>> headers,
                                    QByteArray body, std::chrono::milliseconds timeout);

    // Ends every pending request at once with the error closedMessage(), its caller resumed inside
    // this call, and every later request the same way. The destructor closes too; an owner whose
    // requests' callers reach back into it closes first, while it is whole.
    void close();
    static QString closedMessage();

private:
    struct Link;
    class PendingWait;
    template <typename Sender, typename Signal>
    class Wait;
    QCoro::Task<std::shared_ptr<Link>> acquire(const QUrl& url, std::chrono::steady_clock::time_point deadline,
                                               QString* problem);
    void release(const std::shared_ptr<Link>& link, bool reusable);
    QCoro::Task<HttpAnswer> exchange(std::shared_ptr<Link> link, const QByteArray& request, bool headOnly,
                                     std::chrono::steady_clock::time_point deadline);

    std::vector<std::shared_ptr<Link>> links_;
    std::vector<PendingWait*> waits_; // the requests waiting, each in its coroutine's frame
    bool closed_ = false;

Q_SIGNALS:
    void linkReleased();
};

} // namespace vl
