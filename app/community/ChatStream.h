// The live chat's stream of events: a producer end that a backend sends into and a consumer end that
// the store awaits. Events are buffered without bound and arrive in the order sent. The stream ends
// when the producer finishes it, or when the consumer cancels its wait or drops the stream; then the
// producer's termination handler runs once, so the backend can release its subscription.
//
// Threads: main thread. A waiting consumer is resumed at a later turn of the event loop, never inside
// the call that sent the event or cancelled the wait. When that turn never comes (the application
// goes first, or there is none), the stream is terminated and the consumer resumed as its wake is
// dropped, so that it finishes.
#pragma once

#include "app/community/CommunityRecords.h"
#include "platform/foundation/Cancellation.h"

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vl {

// What the two ends share.
class ChatChannel {
public:
    // Queues the event for the consumer; ignored once the stream ended.
    void send(ChatEvent event);
    // Ends the stream: the consumer gets the events queued so far, then the end.
    void finish();
    // Ends the stream at once, dropping what is queued, also when it had finished (the consumer
    // stopped listening).
    void terminate();
    bool hasEnded() const { return ended_; }
    // Run once when the stream ends, whichever end ended it.
    void setTerminationHandler(std::function<void()> handler) { onTermination_ = std::move(handler); }

private:
    friend class ChatStream;
    void end();
    void wakeConsumer();

    std::deque<ChatEvent> queue_;
    bool ended_ = false;
    std::coroutine_handle<> waiter_;
    std::function<void()> onTermination_;
    std::weak_ptr<ChatChannel> self_;
};

// The consumer end. Dropping it ends the stream.
class ChatStream {
public:
    // A new stream with its channel, the producer end.
    static std::pair<ChatStream, std::shared_ptr<ChatChannel>> make();

    ChatStream() = default;
    ChatStream(ChatStream&& other) noexcept = default;
    ChatStream& operator=(ChatStream&& other) noexcept;
    ~ChatStream();

    // Awaitable: the next event, or none when the stream has ended. A cancellation set before or
    // during the wait ends the stream and gives none.
    class Next {
    public:
        Next(std::shared_ptr<ChatChannel> channel, Cancellation cancellation)
            : channel_(std::move(channel)), cancellation_(std::move(cancellation)) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> awaiting);
        std::optional<ChatEvent> await_resume();

    private:
        std::shared_ptr<ChatChannel> channel_;
        Cancellation cancellation_;
        Cancellation::Waker waker_ = 0;
    };
    [[nodiscard]] Next next(Cancellation cancellation = Cancellation()) { return Next(channel_, std::move(cancellation)); }

private:
    std::shared_ptr<ChatChannel> channel_;
};

} // namespace vl
