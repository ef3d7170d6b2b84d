#include "app/community/ChatStream.h"

#include "platform/foundation/MainThread.h"

namespace vl {

void ChatChannel::send(ChatEvent event) {
    if (ended_) return;
    queue_.push_back(std::move(event));
    wakeConsumer();
}

void ChatChannel::finish() {
    if (ended_) return;
    end();
    wakeConsumer();
}

void ChatChannel::terminate() {
    queue_.clear(); // also after a finish: the consumer is no longer listening
    if (ended_) return;
    end();
    wakeConsumer();
}

void ChatChannel::end() {
    ended_ = true;
    if (std::function<void()> handler = std::exchange(onTermination_, nullptr)) handler();
}

namespace {

// The wake of a waiting consumer: resumes it once, from the event loop, or when the wake is dropped
// unrun (the application went before another turn of its loop, or there is none). The consumer then
// finds the stream ended and finishes, rather than leaving its coroutine frames suspended for ever.
class ConsumerWake {
public:
    ConsumerWake(std::coroutine_handle<> waiter, std::shared_ptr<ChatChannel> channel)
        : waiter_(waiter), channel_(std::move(channel)) {}
    ConsumerWake(const ConsumerWake&) = delete;
    ConsumerWake& operator=(const ConsumerWake&) = delete;
    ~ConsumerWake() {
        if (!waiter_) return;
        if (channel_ != nullptr) channel_->terminate();
        run();
    }
    void run() {
        if (std::coroutine_handle<> waiter = std::exchange(waiter_, nullptr)) waiter.resume();
    }

private:
    std::coroutine_handle<> waiter_;
    std::shared_ptr<ChatChannel> channel_;
};

} // namespace

void ChatChannel::wakeConsumer() {
    if (!waiter_) return;
    // The consumer resumes on a later turn, so a producer never runs consumer code inside its own.
    auto wake = std::make_shared<ConsumerWake>(std::exchange(waiter_, nullptr), self_.lock());
    postToMain([wake] { wake->run(); });
}

std::pair<ChatStream, std::shared_ptr<ChatChannel>> ChatStream::make() {
    auto channel = std::make_shared<ChatChannel>();
    channel->self_ = channel;
    ChatStream stream;
    stream.channel_ = channel;
    return {std::move(stream), std::move(channel)};
}

ChatStream& ChatStream::operator=(ChatStream&& other) noexcept {
    if (this != &other) {
        if (channel_ != nullptr) channel_->terminate();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

ChatStream::~ChatStream() {
    if (channel_ != nullptr) channel_->terminate();
}

bool ChatStream::Next::await_ready() {
    if (channel_ == nullptr) return true;
    if (cancellation_.isCancelled()) channel_->terminate();
    return channel_->ended_ || !channel_->queue_.empty();
}

void ChatStream::Next::await_suspend(std::coroutine_handle<> awaiting) {
    channel_->waiter_ = awaiting;
    waker_ = cancellation_.onCancel([channel = channel_] { channel->terminate(); });
}

std::optional<ChatEvent> ChatStream::Next::await_resume() {
    cancellation_.remove(waker_);
    waker_ = 0;
    if (channel_ == nullptr || channel_->queue_.empty()) return std::nullopt;
    ChatEvent event = std::move(channel_->queue_.front());
    channel_->queue_.pop_front();
    return event;
}

} // namespace vl
