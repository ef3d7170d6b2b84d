/*
 * Runs one plug-in's LV2 worker. scheduleWork copies a request into the requests ring and releases
 * the semaphore; run, on the worker thread, drains that ring through the plug-in's work callback,
 * whose respond calls fill the responses ring; deliverResponses hands those back on the audio
 * thread. The scheduled_ and done_ counters let waitUntilIdle tell when every accepted request has
 * been worked.
 */
#include "platform/plugins/Lv2Worker.h"

namespace vl {

// Both buffers hold largestMessage bytes, the most any accepted message can be, so every read
// fits.
Lv2Worker::Lv2Worker() : requestBuffer_(largestMessage), responseBuffer_(largestMessage) {
    schedule_.handle = this;
    schedule_.schedule_work = &Lv2Worker::scheduleWork;
}

Lv2Worker::~Lv2Worker() {
    if (!thread_.joinable()) return;
    // The flag is set before the release so the woken thread, after draining, sees it and leaves
    // its loop.
    stopping_.store(true, std::memory_order_release);
    wake_.release();
    thread_.join();
    // Nothing renders any more: what is still on its way is finished here, so that a plug-in that
    // hands memory to its worker (a sample it replaced, say) gets it freed. A few rounds at most:
    // a response may schedule more work.
    for (int round = 0; round < 8; ++round) {
        bool any = false;
        if (interface_->work_response != nullptr)
            while (const std::optional<std::uint32_t> size =
                       responses_.read(responseBuffer_.data(), responseBuffer_.size())) {
                interface_->work_response(instance_, *size, responseBuffer_.data());
                any = true;
            }
        while (const std::optional<std::uint32_t> size = requests_.read(requestBuffer_.data(), requestBuffer_.size())) {
            // Work done here may call respond, filling the responses the next round delivers.
            interface_->work(instance_, &Lv2Worker::respond, this, *size, requestBuffer_.data());
            any = true;
        }
        if (!any) break;
    }
}

void Lv2Worker::start(const LV2_Worker_Interface* interface, LV2_Handle instance) {
    // A second start, or an interface without work, leaves the worker as it was.
    if (interface == nullptr || interface->work == nullptr || thread_.joinable()) return;
    interface_ = interface;
    instance_ = instance;
    thread_ = std::thread([this] { run(); });
    // Until started_ is set, scheduleWork refuses, so no request waits for a thread that does not
    // exist.
    started_.store(true, std::memory_order_release);
}

LV2_Worker_Status Lv2Worker::scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                          const void* data) {
    auto* const self = static_cast<Lv2Worker*>(handle);
    if (!self->started_.load(std::memory_order_acquire)) return LV2_WORKER_ERR_UNKNOWN;
    // A request larger than half the ring, or one the ring has no room for, is refused; only
    // accepted ones count in scheduled_.
    if (size > largestMessage || !self->requests_.write(data, size)) return LV2_WORKER_ERR_NO_SPACE;
    self->scheduled_.fetch_add(1, std::memory_order_release);
    self->wake_.release();
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2Worker::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
    auto* const self = static_cast<Lv2Worker*>(handle);
    // Runs on the worker thread, or in the destructor; when the ring is full the response is
    // dropped and the plug-in told so.
    if (size > largestMessage || !self->responses_.write(data, size)) return LV2_WORKER_ERR_NO_SPACE;
    return LV2_WORKER_SUCCESS;
}

void Lv2Worker::run() {
    while (!stopping_.load(std::memory_order_acquire)) {
        // Each release wakes one pass and a pass drains every waiting request, so a later wake may
        // find the ring empty.
        wake_.acquire();
        while (const std::optional<std::uint32_t> size = requests_.read(requestBuffer_.data(), requestBuffer_.size())) {
            interface_->work(instance_, &Lv2Worker::respond, this, *size, requestBuffer_.data());
            done_.fetch_add(1, std::memory_order_release);
        }
    }
}

void Lv2Worker::deliverResponses() noexcept {
    if (!started_.load(std::memory_order_acquire)) return;
    if (interface_->work_response != nullptr)
        while (const std::optional<std::uint32_t> size =
                   responses_.read(responseBuffer_.data(), responseBuffer_.size()))
            interface_->work_response(instance_, *size, responseBuffer_.data());
    // end_run is called after every run once started, whether or not a response came.
    if (interface_->end_run != nullptr) interface_->end_run(instance_);
}

bool Lv2Worker::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every millisecond; with 3 scheduled and 2 done it keeps waiting until the third is
    // done or the deadline passes.
    while (done_.load(std::memory_order_acquire) < scheduled_.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vl
