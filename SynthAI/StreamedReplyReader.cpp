/*
 * Drives one streamed reply from the transport's head, body and end callbacks to a single end
 * report. A 2xx body goes through the event parser and the decoder, whose outputs reach the output
 * handler as they come. Any other status has its body collected for an error message. A
 * single-shot timer measures the silence between events that carry data. finishWith is the one
 * exit: it marks the reader ended, stops the timer and calls the end handler, after which every
 * callback returns early.
 */
#include "SynthAI/StreamedReplyReader.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace vl {

namespace {

bool isSuccessfulReplyStatus(int status) { return status >= 200 && status <= 299; }

} // namespace

// apiKey_ is declared before decoder_, so it copies the key before the decoder's initializer moves
// it away.
StreamedReplyReader::StreamedReplyReader(HTTPTransport& transport, HTTPRequest request, std::string baseURL,
                                         std::optional<std::string> apiKey, Handlers handlers)
    : transport_(transport), request_(std::move(request)), baseURL_(std::move(baseURL)), apiKey_(apiKey),
      handlers_(std::move(handlers)), decoder_(std::move(apiKey)), silence_(std::make_unique<QTimer>()) {
    silence_->setSingleShot(true);
    // A 30-second time-out gives 30000 ms. A time-out that is not finite or not positive falls
    // back to the largest int interval, and so does anything above int's range.
    const double milliseconds = request_.timeoutSeconds * 1000.0;
    silence_->setInterval(std::isfinite(milliseconds) && milliseconds > 0
                              ? int(std::min(milliseconds, double(std::numeric_limits<int>::max())))
                              : std::numeric_limits<int>::max());
    silence_->callOnTimeout([this] { silenceLimitPassed(); });
}

StreamedReplyReader::~StreamedReplyReader() = default;

std::optional<std::string_view> StreamedReplyReader::key() const {
    return apiKey_ ? std::optional<std::string_view>(*apiKey_) : std::nullopt;
}

void StreamedReplyReader::start() {
    call_ = transport_.send(request_, {[this](int status, const HTTPHeaders& headers) { onHead(status, headers); },
                                       [this](std::string_view bytes) { onBody(bytes); },
                                       [this](std::optional<TransportFailure> failure) { onEnd(failure); }});
}

void StreamedReplyReader::cancel() {
    if (call_ && !ended_) call_->cancel();
}

void StreamedReplyReader::onHead(int status, const HTTPHeaders& headers) {
    status_ = status;
    headers_ = headers;
    // The silence timer starts only for a 2xx head, so a failing status's body is not timed.
    if (isSuccessfulReplyStatus(status)) heardData();
}

void StreamedReplyReader::heardData() {
    if (!ended_) silence_->start();
}

void StreamedReplyReader::silenceLimitPassed() {
    if (ended_) return;
    // The call is abandoned, and the end is reported here as a timed-out transport error.
    if (call_) call_->abandon();
    finishWith(mapTransportError({TransportFailure::Kind::timedOut, "no data"}, baseURL_, request_.timeoutSeconds));
}

// Decodes the events the parser completed, in order, up to "[DONE]"; throws ProviderFailure.
void StreamedReplyReader::handleEvents() {
    for (const ServerSentEvent& event : events_) {
        sawEvent_ = true;
        // Events whose data is only whitespace do not restart the timer.
        if (event.data.find_first_not_of(" \t\r\n") != std::string::npos) heardData();
        for (const ChatCompletionsStreamOutput& output : decoder_.handleEvent(event.data))
            if (handlers_.output) handlers_.output(output);
        // Events after the decoder is done are dropped when the list is cleared.
        if (decoder_.isDone()) break;
    }
    events_.clear();
}

void StreamedReplyReader::onBody(std::string_view bytes) {
    if (ended_) return;
    if (!isSuccessfulReplyStatus(status_)) {
        // Once the collector's take returns true, the call is abandoned and the error is built
        // from the bytes collected so far.
        if (failedBody_.take(bytes)) {
            call_->abandon();
            finishWith(mapHTTPFailure(status_, headers_, failedBody_.bytes(), key()));
        }
        return;
    }
    // The head of a 2xx body is kept in case no event ever arrives, to explain the reply.
    keptHead_.take(bytes);
    try {
        if (!parser_.feed(bytes, events_))
            throw ProviderFailure{OpenAICompatibleError::malformedResponse(
                std::string(ChatCompletionsStreamDecoder::oversizedEventMessage))};
        handleEvents();
        if (decoder_.isDone()) {
            call_->abandon();
            decoder_.finish();
            finishWith(std::nullopt);
        }
    } catch (const ProviderFailure& failure) {
        call_->abandon();
        finishWith(failure.error);
    }
}

void StreamedReplyReader::onEnd(const std::optional<TransportFailure>& failure) {
    if (ended_) return;
    // A reply whose status came is read for its message even when its body was cut short.
    if (failure && !(failure->kind == TransportFailure::Kind::connectionLost && !isSuccessfulReplyStatus(status_))) {
        finishWith(mapTransportError(*failure, baseURL_, request_.timeoutSeconds));
        return;
    }
    if (!isSuccessfulReplyStatus(status_)) {
        finishWith(mapHTTPFailure(status_, headers_, failedBody_.bytes(), key()));
        return;
    }
    try {
        parser_.finish(events_);
        handleEvents();
        // A 2xx body that ended without a single event is reported as not an event stream, using
        // the kept head.
        if (!sawEvent_) {
            finishWith(notAnEventStreamError(keptHead_.bytes(), key()));
            return;
        }
        decoder_.finish();
        finishWith(std::nullopt);
    } catch (const ProviderFailure& failure) {
        finishWith(failure.error);
    }
}

void StreamedReplyReader::finishWith(const std::optional<ProviderError>& error) {
    // The guard keeps the end handler to one call even when several paths reach it.
    if (ended_) return;
    ended_ = true;
    silence_->stop();
    if (handlers_.end) handlers_.end(error);
}

} // namespace vl
