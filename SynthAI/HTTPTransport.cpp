/*
 * Adapts Qt's network access manager to the HTTPTransport seam and builds collectBody and error
 * mapping on top of it. Each QtHTTPCall listens to its QNetworkReply's signals and turns them into
 * the head, body and end handlers, with flags keeping the head and the end to one report each and
 * cutting everything after abandon. The reply pointer is cleared once the end is reported or the
 * call is abandoned, and its connections are cut before the reply is aborted or deleted.
 * collectBody shares one BodyCollection between its three handlers and the code that receives the
 * call, so the outcome is reported once whichever way the request ends.
 */
#include "SynthAI/HTTPTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <limits>
#include <memory>

namespace vl {

namespace {

TransportFailure::Kind transportFailureKind(QNetworkReply::NetworkError error, bool timedOut) {
    // A time-out Qt reported as a cancelled operation is passed in as timedOut and wins over the
    // error code.
    if (timedOut) return TransportFailure::Kind::timedOut;
    switch (error) {
    case QNetworkReply::OperationCanceledError: return TransportFailure::Kind::cancelled;
    case QNetworkReply::TimeoutError: return TransportFailure::Kind::timedOut;
    case QNetworkReply::ConnectionRefusedError: return TransportFailure::Kind::connectionRefused;
    case QNetworkReply::HostNotFoundError: return TransportFailure::Kind::hostNotFound;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError: return TransportFailure::Kind::notHTTP;
    default: return TransportFailure::Kind::other;
    }
}

class QtHTTPCall final : public HTTPCall {
public:
    QtHTTPCall(QNetworkReply* reply, HTTPReplyHandlers handlers) : reply_(reply), handlers_(std::move(handlers)) {
        // The head may be known before any body byte; readyRead also reports it so the head always
        // precedes the body.
        connections_[0] = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { reportHead(); });
        connections_[1] = QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] {
            reportHead();
            const QByteArray bytes = reply_->readAll();
            // Bytes still arriving after abandon are read and dropped.
            if (!bytes.isEmpty() && handlers_.body && !abandoned_) handlers_.body({bytes.constData(), std::size_t(bytes.size())});
        });
        connections_[2] = QObject::connect(reply, &QNetworkReply::finished, reply, [this] { reportEnd(); });
        // The manager deletes its replies when the transport goes away, without finishing them.
        connections_[3] = QObject::connect(reply, &QObject::destroyed, [this] { reportClosedTransport(); });
    }
    // Destroying a call abandons it, so no handler runs after the owner has gone.
    ~QtHTTPCall() override { abandon(); }

    void cancel() override {
        // Nothing to cancel once the end was reported, the call abandoned, or the reply deleted.
        if (ended_ || abandoned_ || !reply_) return;
        // Set before abort so that reportEnd, whenever the finished signal reaches it, reports a
        // cancellation rather than Qt's error.
        cancelled_ = true;
        reply_->abort();
    }
    void abandon() override {
        if (abandoned_) return;
        abandoned_ = true;
        if (reply_) {
            QNetworkReply* reply = reply_;
            // Cleared and disconnected before abort, so no signal the abort emits reaches this
            // call's handlers.
            reply_ = nullptr;
            disconnectFrom();
            reply->abort();
            reply->deleteLater();
        }
    }

private:
    void reportClosedTransport() {
        if (ended_ || abandoned_) return;
        ended_ = true;
        if (handlers_.end) handlers_.end(TransportFailure{TransportFailure::Kind::cancelled, "the transport was closed"});
    }
    // Qt turns a reply's status into an error of its own (400 and 418 into "invalid operation", 407
    // into "proxy authentication required", 5xx into server errors); such a reply is still a reply,
    // body and all, not a failure of the transport.
    bool isStatusOnly(QNetworkReply::NetworkError error) const {
        // Without a status, or with one below 300, an error is a real transport failure.
        if (!sentHead_ || status_ < 300) return false;
        if (error == QNetworkReply::ProxyAuthenticationRequiredError) return status_ == 407;
        // Error codes from ContentAccessDenied upward count as status-only once a status of 300 or
        // more has come.
        return error >= QNetworkReply::ContentAccessDenied;
    }
    void reportHead() {
        if (sentHead_ || abandoned_ || !reply_) return;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is not known yet; a later signal tries again.
        if (!status.isValid()) return;
        sentHead_ = true;
        status_ = status.toInt();
        HTTPHeaders headers;
        for (const auto& [name, value] : reply_->rawHeaderPairs())
            headers[name.toLower().toStdString()] = value.toStdString();
        if (handlers_.head) handlers_.head(status_, headers);
    }
    void reportEnd() {
        if (ended_ || abandoned_ || !reply_) return;
        // Whatever is still buffered is read before the end is reported, since an aborted reply
        // can no longer be read.
        const QByteArray rest = reply_->isOpen() ? reply_->readAll() : QByteArray(); // closed once aborted
        reportHead();
        if (!rest.isEmpty() && handlers_.body) handlers_.body({rest.constData(), std::size_t(rest.size())});
        // The body handler may have abandoned the call, for example a full collectBody; then no
        // end is reported.
        if (abandoned_) return;
        ended_ = true;
        std::optional<TransportFailure> failure;
        const QNetworkReply::NetworkError error = reply_->error();
        if (cancelled_) {
            failure = TransportFailure{TransportFailure::Kind::cancelled, "cancelled"};
        } else if (error != QNetworkReply::NoError && !isStatusOnly(error)) {
            // Qt reports its transfer time-out as an aborted operation.
            const bool timedOut = error == QNetworkReply::OperationCanceledError;
            TransportFailure::Kind kind = transportFailureKind(error, timedOut);
            // Once the server has answered it was reached: a connection broken now cut the reply short.
            if (sentHead_ && kind != TransportFailure::Kind::timedOut) kind = TransportFailure::Kind::connectionLost;
            failure = TransportFailure{kind, reply_->errorString().toStdString()};
        } else if (!sentHead_) {
            // A reply that ended without error yet never gave a status was not HTTP.
            failure = TransportFailure{TransportFailure::Kind::notHTTP, "not an HTTP response"};
        }
        QNetworkReply* reply = reply_;
        // Cleared and disconnected before the end handler runs, so a cancel or abandon called from
        // it finds nothing to abort, and the later deletion reports no closed transport.
        reply_ = nullptr;
        disconnectFrom();
        reply->deleteLater();
        if (handlers_.end) handlers_.end(failure);
    }

    // Only this call's own connections are cut: the reply's signals also drive Qt's HTTP thread,
    // which must still hear the abort to let the connection go (a server that holds it open would
    // otherwise keep one of the six a host gets, and the seventh request would wait for ever).
    void disconnectFrom() {
        for (QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
    }

    QMetaObject::Connection connections_[4];
    QPointer<QNetworkReply> reply_; // null once finished, abandoned, or deleted with the transport
    HTTPReplyHandlers handlers_;
    int status_ = 0;
    bool sentHead_ = false, ended_ = false, abandoned_ = false, cancelled_ = false;
};

class QtHTTPTransport final : public HTTPTransport {
public:
    std::unique_ptr<HTTPCall> send(const HTTPRequest& request, HTTPReplyHandlers handlers) override {
        QNetworkRequest qtRequest(QUrl(QString::fromStdString(request.url)));
        for (const auto& [name, value] : request.headers)
            qtRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        // Seconds become milliseconds, clamped to the largest int: 60 gives 60000, an infinite
        // time-out gives the int maximum.
        qtRequest.setTransferTimeout(int(std::min(request.timeoutSeconds * 1000.0, double(std::numeric_limits<int>::max()))));
        // Redirects are not followed, so a 3xx comes back as the reply itself.
        qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager_.sendCustomRequest(qtRequest, QByteArray::fromStdString(request.method),
                                                          QByteArray::fromStdString(request.body));
        return std::make_unique<QtHTTPCall>(reply, std::move(handlers));
    }

private:
    QNetworkAccessManager manager_;
};

} // namespace

std::unique_ptr<HTTPTransport> makeQtHTTPTransport() { return std::make_unique<QtHTTPTransport>(); }

bool BodyCollector::take(std::string_view piece) {
    // Only what fits is kept. Example: limit 10, 7 bytes held, a 5-byte piece adds 3 and reports
    // full.
    if (!full()) bytes_.append(piece.substr(0, limit_ - bytes_.size()));
    return full();
}

namespace {

// What one collecting request shares with its handlers.
struct BodyCollection {
    explicit BodyCollection(std::size_t limit) : collector(limit) {}
    BodyCollector collector;
    CollectedReply reply;
    std::function<void(std::variant<CollectedReply, TransportFailure>)> done;
    HTTPCall* call = nullptr; // set once the transport has returned it
    bool finished = false;

    void finish(std::variant<CollectedReply, TransportFailure> outcome) {
        if (finished) return;
        finished = true;
        // finished makes every path below report at most once, whether the body filled up or the
        // end came.
        if (done) done(std::move(outcome));
    }
    void finishWithBody() {
        reply.body = collector.bytes();
        finish(std::move(reply));
    }
};

} // namespace

std::unique_ptr<HTTPCall> collectBody(HTTPTransport& transport, const HTTPRequest& request, std::size_t limit,
                                      std::function<void(std::variant<CollectedReply, TransportFailure>)> done) {
    auto collection = std::make_shared<BodyCollection>(limit);
    collection->done = std::move(done);
    auto call = transport.send(
        request, {[collection](int status, const HTTPHeaders& headers) {
                      collection->reply.status = status;
                      collection->reply.headers = headers;
                  },
                  [collection](std::string_view bytes) {
                      // Pieces after the outcome are ignored; take returning false means the limit
                      // is not reached yet.
                      if (collection->finished || !collection->collector.take(bytes)) return;
                      // Full: nothing more is read. A transport that answers before it has returned
                      // the call is stopped below, once it has.
                      if (collection->call) collection->call->abandon();
                      collection->finishWithBody();
                  },
                  [collection](std::optional<TransportFailure> failure) {
                      if (failure)
                          collection->finish(*failure);
                      else
                          collection->finishWithBody();
                  }});
    // The body filled during send, before the call existed to abandon; it is stopped now.
    // Otherwise the handler can stop it later.
    if (collection->finished)
        call->abandon();
    else
        collection->call = call.get();
    return call;
}

ProviderError mapTransportError(const TransportFailure& failure, std::string_view baseURL, double timeoutSeconds) {
    switch (failure.kind) {
    case TransportFailure::Kind::cancelled: return LanguageModelError::cancellation();
    case TransportFailure::Kind::timedOut: {
        LanguageModelError timeout;
        timeout.kind = LanguageModelError::Kind::timeout;
        // Only finite values below 9e18 are written as whole seconds, so the int64 conversion
        // cannot overflow: 60 gives "within 60 s.", 2.5 gives "within 2 s.", infinity gives
        // "unlimited".
        const bool showable = std::isfinite(timeoutSeconds) && std::fabs(timeoutSeconds) < 9e18;
        timeout.debugDescription = "No response from " + std::string(baseURL) + " within " +
                                   (showable ? std::to_string(std::int64_t(timeoutSeconds)) : std::string("unlimited")) +
                                   " s.";
        timeout.metadata.timeoutSeconds = timeoutSeconds;
        return timeout;
    }
    case TransportFailure::Kind::connectionLost:
        return OpenAICompatibleError::connectionLost(std::string(baseURL), failure.description);
    // Refused connections, unknown hosts, non-HTTP replies and other failures all map to one
    // connection failure.
    default: return OpenAICompatibleError::connectionFailed(std::string(baseURL), failure.description);
    }
}

} // namespace vl
