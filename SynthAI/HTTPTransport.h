// The one seam between the language-model providers and the network. A request goes out whole; the
// reply comes back as its status and headers, then its body in pieces as they arrive, then its end
// or why it failed. Main thread: the calls report through Qt's event loop.
#pragma once

#include "SynthAI/ProviderErrorRules.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vl {

struct HTTPRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 60; // the longest silence allowed while waiting for the reply
};

// Why a request failed below HTTP. Kept apart so that cancellation, time-out and an unreachable
// server each become their own error.
// connectionLost: the reply's status had come, then the connection broke.
struct TransportFailure {
    enum class Kind { cancelled, timedOut, connectionRefused, hostNotFound, notHTTP, other, connectionLost };
    Kind kind = Kind::other;
    std::string description; // for people, from the network layer ("Connection refused")

    friend bool operator==(const TransportFailure&, const TransportFailure&) = default;
};

// What a caller is told about one request, in this order: the head once, body pieces, the end once.
// Nothing follows the end, nor anything at all after the call was abandoned.
struct HTTPReplyHandlers {
    std::function<void(int status, const HTTPHeaders& headers)> head; // header names lower-cased
    std::function<void(std::string_view bytes)> body;
    std::function<void(std::optional<TransportFailure> failure)> end; // nothing when the body ended well
};

// One request in flight. Destroying it abandons the request.
class HTTPCall {
public:
    virtual ~HTTPCall() = default;
    // Stops the request; the end is reported as a cancellation.
    virtual void cancel() = 0;
    // Stops the request and reports nothing more: for a reader that has all it wants.
    virtual void abandon() = 0;
};

// Destroying a transport ends the requests it still has in flight as cancelled; their calls stay
// safe to cancel, abandon and destroy.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    virtual std::unique_ptr<HTTPCall> send(const HTTPRequest& request, HTTPReplyHandlers handlers) = 0;
};

// The transport over Qt's network access manager; the request's time-out is Qt's transfer time-out,
// which also measures silence.
std::unique_ptr<HTTPTransport> makeQtHTTPTransport();

// The first bytes of a body given in pieces, up to a limit: what a caller reads of a failed reply
// or of a model list, leaving the rest unread.
class BodyCollector {
public:
    explicit BodyCollector(std::size_t limit) : limit_(limit) {}
    // Keeps what fits under the limit; true once the limit is reached and nothing more is wanted.
    bool take(std::string_view piece);
    bool full() const { return bytes_.size() >= limit_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::size_t limit_;
    std::string bytes_;
};

// A reply read whole, its body cut at the limit it was collected with.
struct CollectedReply {
    int status = 0;
    HTTPHeaders headers; // names lower-cased
    std::string body;

    friend bool operator==(const CollectedReply&, const CollectedReply&) = default;
};

// Sends the request and reads at most `limit` bytes of the reply's body, whatever its status: the
// request is stopped as soon as the limit is reached, so a server that keeps sending or holds the
// connection open is not waited for. `done` is called once, with the reply or why the request
// failed, and never after the returned call has been destroyed or abandoned.
std::unique_ptr<HTTPCall> collectBody(HTTPTransport& transport, const HTTPRequest& request, std::size_t limit,
                                      std::function<void(std::variant<CollectedReply, TransportFailure>)> done);

// A transport failure as the provider reports it: a cancellation stays one, a time-out is the
// framework's with "No response from URL within N s.", a connection lost after the server answered
// says so, anything else cannot reach the server.
ProviderError mapTransportError(const TransportFailure& failure, std::string_view baseURL, double timeoutSeconds);

} // namespace vl
