/*
 * Sends HTTP/1.1 requests from coroutines over a pool of kept-alive QSslSockets, keyed by scheme,
 * host and port. request() builds the request text once. acquire() hands out an idle link or opens
 * a new one, and waits on linkReleased while connectionsPerServer links are busy. exchange()
 * writes the request and parses the answer as it arrives. release() marks a link free or drops it,
 * then signals waiting acquirers. Every suspended request is a Wait registered in waits_, so
 * close() can resume each one with the closed outcome. A thread-local counter tells close() when
 * it runs inside a socket's signal.
 */
#include "app/community/CommunityHttp.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <cerrno>
#include <sys/socket.h>

namespace vl {

namespace {

using Clock = std::chrono::steady_clock;

// How many of our sockets' signals are being delivered to waiting requests on this thread. A request
// resumed from a signal may end its client (its caller held the last owner); the socket must then
// outlive the signal, since Qt goes on using it when the signal returns.
thread_local int deliveringSocketNews = 0;

// Scoped guard that raises deliveringSocketNews for one wakeup emission. Copying is deleted so
// that every increment is paired with exactly one decrement.
class DeliveringSocketNews {
public:
    DeliveringSocketNews() { ++deliveringSocketNews; }
    ~DeliveringSocketNews() { --deliveringSocketNews; }
    DeliveringSocketNews(const DeliveringSocketNews&) = delete;
    DeliveringSocketNews& operator=(const DeliveringSocketNews&) = delete;
};

// Limits on an answer: the blank line ending the head must appear within 64 KiB of buffered data,
// and a declared length, a chunk or a decoded body may not exceed 64 MiB.
constexpr qsizetype maximumHead = 64 * 1024;
constexpr qsizetype maximumBody = 64 * 1024 * 1024;

QString serverKey(const QUrl& url) {
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// Clamped at zero, so a deadline already passed gives the QTimer a timeout of 0 rather than a
// negative one.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// Where a chunked body ends in `data` (decoded into `body`), or -1 while incomplete, -2 when malformed.
qsizetype decodeChunked(const QByteArray& data, qsizetype from, QByteArray& body) {
    // Decodes from scratch on every call: body is cleared and rebuilt from `from`, so an answer
    // that is still arriving is decoded again each time more bytes come.
    qsizetype at = from;
    body.clear();
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", at);
        // A size line still lacking its CRLF is waited for, unless more than 1024 bytes are
        // pending, in which case the answer is treated as malformed.
        if (lineEnd < 0) return data.size() - at > 1024 ? -2 : -1;
        QByteArray sizeText = data.mid(at, lineEnd - at);
        // Chunk extensions after ';' are dropped; "1a;name=x" reads as size 0x1a, which is 26.
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0) sizeText.truncate(semicolon);
        bool ok = false;
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        // A size that is unparseable, negative or above maximumBody makes the answer malformed.
        if (!ok || size < 0 || size > maximumBody) return -2;
        at = lineEnd + 2;
        if (size == 0) {
            // Trailers, then the empty line.
            for (;;) {
                const qsizetype end = data.indexOf("\r\n", at);
                if (end < 0) return -1;
                // An empty line ends the trailers. The returned position lies just past it, and
                // exchange compares it with the buffer size to see whether extra bytes followed.
                if (end == at) return end + 2;
                at = end + 2;
            }
        }
        // Both the chunk data and the two bytes after it must have arrived. Those two bytes are
        // skipped without being checked.
        if (data.size() < at + size + 2) return -1;
        body += data.mid(at, size);
        // The decoded total is bounded as well, since many chunks could each stay under the
        // per-chunk limit.
        if (body.size() > maximumBody) return -2;
        at += size + 2;
    }
}

// Writes the request. Without TLS and with nothing queued, straight to the socket: Qt's own path
// switches the socket's write notifier on and off for every request, which under the GLib event loop
// costs a wake-up and a turn of the loop each time. What the socket does not take goes Qt's way.
void send(QSslSocket* socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    // The direct path is taken only when nothing is already queued in Qt's write buffer, so these
    // bytes cannot overtake bytes Qt still holds.
    if (!socket->isEncrypted() && socket->mode() == QSslSocket::UnencryptedMode && socket->bytesToWrite() == 0) {
        const int descriptor = int(socket->socketDescriptor());
        while (descriptor >= 0 && sent < bytes.size()) {
            // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE. EINTR retries; any
            // other failure, or a zero result, stops the loop and leaves the rest to Qt.
            const ssize_t written = ::send(descriptor, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (written > 0) sent += written;
            else if (written < 0 && errno == EINTR) continue;
            else break;
        }
    }
    // The rest goes through Qt from the offset the kernel reached: if 700 of 1000 bytes were
    // taken, the last 300 are written from offset 700.
    if (sent < bytes.size()) {
        socket->write(bytes.constData() + sent, bytes.size() - sent);
        socket->flush();
    }
}

} // namespace

// Case-insensitive match; only the first header with this name is returned.
std::optional<QByteArray> HttpAnswer::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

// One pooled connection. `busy` is set from acquire until release. The QPointer becomes null once
// the socket is deleted, and acquire then drops the link. The wakeup object is a child of the
// socket, so it is deleted together with the socket.
struct CommunityHttp::Link {
    QString server;
    QPointer<QSslSocket> socket;
    detail::CommunityHttpWakeup* wakeup = nullptr;
    bool busy = false;
    bool used = false; // has carried a request already
    // Deletion is deferred, so a Link can be dropped while its socket is still inside one of its
    // own signals.
    ~Link() {
        if (socket) socket->deleteLater();
    }
};

// A request waiting in its coroutine: close() ends the wait at once, with `closed`.
class CommunityHttp::PendingWait {
public:
    // woke: the signal fired. timedOut: the timer ran out. closed: close() ended the wait or the
    // client was already closed.
    enum class Outcome { woke, timedOut, closed };
    virtual void close() = 0;

protected:
    // Protected and non-virtual: waits live in coroutine frames and are never deleted through this
    // base.
    ~PendingWait() = default;
};

// Waits for a signal of the sender or the timeout, whichever comes first, or for the client to close.
// The waiting request goes on straight from the signal, without a turn of the event loop in between.
template <typename Sender, typename Signal>
class CommunityHttp::Wait final : public PendingWait {
public:
    // Only stores its arguments. The connections and the timer are made in await_suspend, because
    // the lambdas capture `this` and the awaiter may be moved before it suspends.
    Wait(CommunityHttp* client, const Sender* sender, Signal signal, std::chrono::milliseconds timeout)
        : client_(client), sender_(sender), signal_(signal), timeout_(timeout) {}
    // A closed client never suspends; await_resume then reports closed.
    bool await_ready() const noexcept { return client_->closed_; }
    void await_suspend(std::coroutine_handle<> waiting) {
        waiting_ = waiting;
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        // Both connections use the timer as their context object, so they cannot outlive it. On
        // the same thread the wake runs directly inside the sender's emission.
        woke_ = QObject::connect(sender_, signal_, timer_.get(), [this] { finish(Outcome::woke); });
        timedOut_ = QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { finish(Outcome::timedOut); });
        timer_->start(timeout_);
        // Registered so that close() can find this wait and resume it.
        client_->waits_.push_back(this);
    }
    Outcome await_resume() const noexcept { return client_->closed_ ? Outcome::closed : outcome_; }
    void close() override { finish(Outcome::closed); }

private:
    // Disconnects both sources first, so the other one cannot fire into a finished wait. The wait
    // also leaves waits_ before the coroutine resumes, because the resumed code may end the
    // coroutine frame holding this awaiter, or even the client.
    void finish(Outcome outcome) {
        QObject::disconnect(woke_);
        QObject::disconnect(timedOut_);
        timer_->stop();
        std::erase(client_->waits_, this);
        outcome_ = outcome;
        // Must be the last step: once the coroutine is resumed, this awaiter may no longer exist.
        waiting_.resume();
    }

    CommunityHttp* client_;
    const Sender* sender_;
    Signal signal_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<QTimer> timer_; // made when the wait starts (the awaiter is moved before)
    std::coroutine_handle<> waiting_;
    QMetaObject::Connection woke_, timedOut_;
    Outcome outcome_ = Outcome::timedOut;
};

CommunityHttp::CommunityHttp(QObject* parent) : QObject(parent) {}

// Closing here resumes every pending request while the client's members still exist.
CommunityHttp::~CommunityHttp() { close(); }

QString CommunityHttp::closedMessage() { return QStringLiteral("The client closed."); }

void CommunityHttp::close() {
    // Set first so that await_ready, await_resume and any request started from a resumed caller
    // all see the client closed.
    closed_ = true;
    // Each request resumed here ends without touching the links (closed_ tells it so); what its caller
    // does next may start another request, which ends at once.
    while (!waits_.empty()) waits_.back()->close();
    // The links are moved out before the aborts, so nothing reached from an abort's signals works
    // on the vector being walked.
    const std::vector<std::shared_ptr<Link>> links = std::move(links_);
    links_.clear();
    for (const auto& link : links)
        if (link->socket) link->socket->abort();
    // Inside a socket's signal the sockets are deleted once it has returned, not with the client.
    if (deliveringSocketNews > 0)
        for (QSslSocket* socket : findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly)) {
            // Once unparented, a socket is not destroyed with the client's children; deleteLater
            // ends it after the current signal has returned.
            socket->setParent(nullptr);
            socket->deleteLater();
        }
}

// Returns a busy link, or a null link with *problem set. It scans links_ for this server, dropping
// deleted sockets and idle ones that are disconnected or hold unrequested bytes, and hands out the
// first idle survivor. While connectionsPerServer links are busy, it waits for linkReleased until
// the deadline and then scans again.
QCoro::Task<std::shared_ptr<CommunityHttp::Link>> CommunityHttp::acquire(const QUrl& url, Clock::time_point deadline,
                                                                        QString* problem) {
    const QString server = serverKey(url);
    for (;;) {
        int open = 0;
        for (auto it = links_.begin(); it != links_.end();) {
            const std::shared_ptr<Link>& link = *it;
            if (link->server != server) {
                ++it;
                continue;
            }
            // Closed by the server while idle, or sent something nobody asked for: dropped.
            if (!link->socket) {
                it = links_.erase(it);
                continue;
            }
            // Bytes waiting on an idle link would be mixed into the next answer, so such a link is
            // aborted and dropped like a disconnected one.
            if (!link->busy && (link->socket->state() != QAbstractSocket::ConnectedState || link->socket->bytesAvailable() > 0)) {
                link->socket->abort();
                it = links_.erase(it);
                continue;
            }
            if (!link->busy) {
                link->busy = true;
                co_return link;
            }
            ++open;
            ++it;
        }
        // With five busy links a sixth connection is opened below; with six the request waits for
        // a release.
        if (open < connectionsPerServer) break;
        // The client itself is the sender. A release for any server wakes this wait, and the scan
        // then repeats.
        const auto freed = co_await Wait(this, this, &CommunityHttp::linkReleased, remaining(deadline));
        if (freed != PendingWait::Outcome::woke) {
            *problem = freed == PendingWait::Outcome::closed ? closedMessage() : QStringLiteral("The request timed out.");
            co_return std::shared_ptr<Link>();
        }
    }
    // The new link is busy from the start and joins links_ before it connects, so other acquirers
    // count it toward the limit.
    auto link = std::make_shared<Link>();
    link->server = server;
    link->busy = true;
    link->socket = new QSslSocket(this);
    link->wakeup = new detail::CommunityHttpWakeup(link->socket);
    QSslSocket* socket = link->socket;
    detail::CommunityHttpWakeup* wakeup = link->wakeup;
    // Every socket signal funnels into one wakeup signal, and each emission is counted in
    // deliveringSocketNews.
    const auto wake = [wakeup] {
        const DeliveringSocketNews delivering;
        Q_EMIT wakeup->woke();
    };
    connect(socket, &QSslSocket::readyRead, wakeup, wake);
    connect(socket, &QSslSocket::connected, wakeup, wake);
    connect(socket, &QSslSocket::encrypted, wakeup, wake);
    connect(socket, &QSslSocket::disconnected, wakeup, wake);
    connect(socket, &QSslSocket::errorOccurred, wakeup, wake);
    const bool secure = url.scheme() == QLatin1String("https");
    if (secure) socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    else socket->connectToHost(url.host(), quint16(url.port(80)));
    links_.push_back(link);
    // For https the link is ready only once the TLS handshake has finished, not as soon as TCP
    // connects.
    while (socket->state() != QAbstractSocket::ConnectedState || (secure && !socket->isEncrypted())) {
        // Any socket error, or a drop back to unconnected, ends the attempt with Qt's error text
        // and removes the link.
        if (socket->error() != QAbstractSocket::UnknownSocketError || socket->state() == QAbstractSocket::UnconnectedState) {
            *problem = socket->errorString();
            release(link, false);
            co_return std::shared_ptr<Link>();
        }
        const auto connecting = co_await Wait(this, link->wakeup, &detail::CommunityHttpWakeup::woke, remaining(deadline));
        // No release here: close() has already aborted and dropped every link.
        if (connecting == PendingWait::Outcome::closed) {
            *problem = closedMessage();
            co_return std::shared_ptr<Link>();
        }
        if (connecting == PendingWait::Outcome::timedOut) {
            *problem = QStringLiteral("The connection timed out.");
            release(link, false);
            co_return std::shared_ptr<Link>();
        }
    }
    // Turns off Nagle's delay, since each request is written in one piece and then waits for its
    // answer.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    co_return link;
}

// Marks the link idle and used. A link that must not carry another request is aborted and removed.
// linkReleased fires in both cases, because a removed link also frees a slot under the per-server
// limit.
void CommunityHttp::release(const std::shared_ptr<Link>& link, bool reusable) {
    link->busy = false;
    link->used = true;
    if (!reusable) {
        if (link->socket) link->socket->abort();
        std::erase(links_, link);
    }
    Q_EMIT linkReleased();
}

// Writes the request, then reads until a whole answer is buffered. The head is parsed once; the
// body is read by chunking, then by Content-Length, then to the end of the connection. Every exit
// releases the link, except on close, where close() has already dropped it.
QCoro::Task<HttpAnswer> CommunityHttp::exchange(std::shared_ptr<Link> link, const QByteArray& request, bool headOnly,
                                                Clock::time_point deadline) {
    QSslSocket* socket = link->socket;
    HttpAnswer answer;
    send(socket, request);
    QByteArray data;
    qsizetype headEnd = -1;
    qsizetype length = -1; // -1: to the end of the connection
    bool chunked = false, close = false;
    for (;;) {
        // Read straight into the buffer (readAll would make a block of its own each time).
        if (const qint64 available = socket->bytesAvailable(); available > 0) {
            const qsizetype had = data.size();
            data.resize(had + available);
            // The buffer grows to take all available bytes and shrinks back to what read()
            // returned; a read error of -1 counts as zero bytes.
            data.resize(had + qsizetype(std::max<qint64>(0, socket->read(data.data() + had, available))));
        }
        if (headEnd < 0) {
            headEnd = data.indexOf("\r\n\r\n");
            // No blank line within 64 KiB of data means the head is too long to accept.
            if (headEnd < 0 && data.size() > maximumHead) {
                answer.error = QStringLiteral("The server's answer could not be read.");
                release(link, false);
                co_return answer;
            }
            if (headEnd >= 0) {
                const QByteArrayList lines = data.left(headEnd).split('\n');
                // The status line must look like "HTTP/1.1 200 OK": start[1] "200" gives status
                // 200, and anything outside 100–999 is rejected.
                const QByteArrayList start = lines.first().trimmed().split(' ');
                bool ok = false;
                if (start.size() >= 2 && start[0].startsWith("HTTP/1.")) answer.status = start[1].toInt(&ok);
                if (!ok || answer.status < 100 || answer.status > 999) {
                    answer.status = 0;
                    answer.error = QStringLiteral("The server's answer could not be read.");
                    release(link, false);
                    co_return answer;
                }
                // HTTP/1.0 closes by default. Connection headers may change that, and a later one
                // overrides an earlier one.
                close = start[0] == "HTTP/1.0";
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const qsizetype colon = line.indexOf(':');
                    if (colon <= 0) continue;
                    const QByteArray name = line.left(colon).trimmed();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    // A Content-Length that does not parse gives 0, toLongLong's failure value.
                    if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
                    else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0)
                        chunked = value.toLower().contains("chunked");
                    else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
                        if (value.toLower().contains("close")) close = true;
                        else if (value.toLower().contains("keep-alive")) close = false;
                    }
                    answer.headers.emplace_back(name, value);
                }
                // These answers carry no body whatever their headers say. Length 0 also bypasses
                // chunked decoding, which requires length != 0.
                if (headOnly || answer.status == 204 || answer.status == 304 || answer.status < 200) length = 0;
                if (length > maximumBody) {
                    answer.status = 0;
                    answer.error = QStringLiteral("The server's answer is too large.");
                    release(link, false);
                    co_return answer;
                }
                // headEnd now points at the first body byte. Reserving the declared length avoids
                // repeated growth while the body arrives.
                headEnd += 4;
                if (length > 0) data.reserve(headEnd + length);
            }
        }
        if (headEnd >= 0) {
            if (chunked && length != 0) {
                const qsizetype end = decodeChunked(data, headEnd, answer.body);
                if (end == -2) {
                    answer.status = 0;
                    answer.error = QStringLiteral("The server's answer could not be read.");
                    release(link, false);
                    co_return answer;
                }
                if (end >= 0) {
                    // The link is reused only if nothing follows the final chunk and the server
                    // did not ask to close; bytes past the end would otherwise begin the next
                    // answer.
                    release(link, !close && end == data.size());
                    co_return answer;
                }
            } else if (length >= 0 && data.size() - headEnd >= length) {
                // Surplus bytes, such as 110 bytes for a length of 100, are cut to 100, and the
                // link is then not reused.
                const bool exact = data.size() - headEnd == length;
                // The body is the buffer itself with the head taken off: no copy.
                data.remove(0, headEnd);
                data.truncate(length);
                answer.body = std::move(data);
                release(link, !close && exact);
                co_return answer;
            }
        }
        if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
            // With neither a length nor chunking, the end of the connection ends the body, and the
            // link cannot be reused.
            if (headEnd >= 0 && length < 0 && !chunked) { // read to the end of the connection
                answer.body = data.mid(headEnd);
                release(link, false);
                co_return answer;
            }
            answer.status = 0;
            answer.error = socket->error() == QAbstractSocket::UnknownSocketError
                               ? QStringLiteral("The server closed the connection.")
                               : socket->errorString();
            answer.body.clear();
            answer.headers.clear();
            // The caller may try again when nothing at all came back.
            if (data.isEmpty()) answer.headers.emplace_back(QByteArrayLiteral("x-vl-nothing"), QByteArray());
            release(link, false);
            co_return answer;
        }
        // More bytes arrived while parsing: loop to read them before waiting.
        if (socket->bytesAvailable() > 0) continue;
        // Each wait is bounded by the time left until the shared deadline, so one timeout covers
        // connecting, sending and reading together.
        const auto news = co_await Wait(this, link->wakeup, &detail::CommunityHttpWakeup::woke, remaining(deadline));
        // No release: close() has already dropped this link.
        if (news == PendingWait::Outcome::closed) co_return HttpAnswer{0, {}, {}, closedMessage()};
        if (news == PendingWait::Outcome::timedOut) {
            answer = HttpAnswer{};
            answer.error = QStringLiteral("The request timed out.");
            release(link, false);
            co_return answer;
        }
    }
}

// Builds the whole request text once and then sends it. There are at most two attempts; the second
// is made only when a reused connection gave nothing back for a GET or HEAD.
QCoro::Task<HttpAnswer> CommunityHttp::request(QByteArray method, QUrl url,
                                               std::vector<std::pair<QByteArray, QByteArray>> headers, QByteArray body,
                                               std::chrono::milliseconds timeout) {
    // Fixed before anything else and shared by every attempt, every wait for a link and every
    // read.
    const Clock::time_point deadline = Clock::now() + timeout;
    if (closed_) co_return HttpAnswer{0, {}, {}, closedMessage()};
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return HttpAnswer{0, {}, {}, QStringLiteral("The address is not an http or https address.")};
    if (url.scheme() == QLatin1String("https") && !QSslSocket::supportsSsl())
        co_return HttpAnswer{0, {}, {}, QStringLiteral("TLS is not available on this system.")};
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toUtf8();
    // QUrl::port() is -1 when the URL names no port, so Host carries a port only when one was
    // written.
    if (url.port() > 0) text += ':' + QByteArray::number(url.port());
    text += "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) hasLength = true;
    }
    // An empty POST thus sends "Content-Length: 0", while an empty GET sends no length at all.
    if (!hasLength && (!body.isEmpty() || (method != "GET" && method != "HEAD")))
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    text += "\r\n";
    text += body;
    for (int attempt = 0;; ++attempt) {
        QString problem;
        std::shared_ptr<Link> link = co_await acquire(url, deadline, &problem);
        if (!link) co_return HttpAnswer{0, {}, {}, problem};
        // Read before exchange, because release() marks every link it gets as used.
        const bool reused = link->used;
        HttpAnswer answer = co_await exchange(link, text, method == "HEAD", deadline);
        const bool nothingCame = answer.status == 0 && answer.header("x-vl-nothing").has_value();
        // The marker header is internal and is removed before the answer reaches the caller.
        if (nothingCame) answer.headers.clear();
        // The retry goes through acquire again, which drops the dead link and opens or picks
        // another.
        if (nothingCame && reused && attempt == 0 && (method == "GET" || method == "HEAD")) continue;
        co_return answer;
    }
}

} // namespace vl
