// Reads one chat-completions request's reply through a transport: a 2xx body is cut into events and
// decoded as it arrives, and the read ends at "[DONE]" without waiting for the server to close; any
// other status, a 2xx body without events, an event that cannot be read and a transport failure
// each end it with their provider error. The request's time-out also bounds the silence between
// events that carry data: comment lines (keep-alives) alone do not keep a reply going. Main thread.
#pragma once

#include "SynthAI/ChatCompletionsStream.h"
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/ServerSentEvents.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace vl {

class StreamedReplyReader {
public:
    struct Handlers {
        std::function<void(const ChatCompletionsStreamOutput&)> output;
        // Called once: nothing when the reply was read whole, else why it failed.
        std::function<void(const std::optional<ProviderError>&)> end;
    };

    // The most of a failed reply's body that is read for its message, and of a 2xx body's head kept
    // to explain a reply that is no event stream.
    static constexpr std::size_t failedBodyLimit = 65536;
    static constexpr std::size_t keptHeadLimit = 2048;

    StreamedReplyReader(HTTPTransport& transport, HTTPRequest request, std::string baseURL,
                        std::optional<std::string> apiKey, Handlers handlers);
    ~StreamedReplyReader();

    void start();
    // Stops the request; the end is reported as a cancellation.
    void cancel();

    // The decoder's refusal and finish reason, for the caller once the read has ended.
    const ChatCompletionsStreamDecoder& decoder() const { return decoder_; }

private:
    void onHead(int status, const HTTPHeaders& headers);
    void onBody(std::string_view bytes);
    void onEnd(const std::optional<TransportFailure>& failure);
    void finishWith(const std::optional<ProviderError>& error);
    void handleEvents();
    void heardData();
    void silenceLimitPassed();
    std::optional<std::string_view> key() const;

    HTTPTransport& transport_;
    HTTPRequest request_;
    std::string baseURL_;
    std::optional<std::string> apiKey_;
    Handlers handlers_;
    std::unique_ptr<HTTPCall> call_;
    ServerSentEventParser parser_;
    ChatCompletionsStreamDecoder decoder_;
    std::vector<ServerSentEvent> events_;
    int status_ = 0;
    HTTPHeaders headers_;
    BodyCollector failedBody_{failedBodyLimit}; // the body of a status outside 2xx
    BodyCollector keptHead_{keptHeadLimit};     // the head of a 2xx body
    std::unique_ptr<QTimer> silence_; // restarted by every event with data
    bool sawEvent_ = false;
    bool ended_ = false;
};

} // namespace vl
