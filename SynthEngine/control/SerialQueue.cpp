#include "SynthEngine/control/SerialQueue.h"

#include "SynthEngine/bridge/AudioLog.h"

#include <pthread.h>

namespace vl {

SerialQueue::SerialQueue(const std::string& label) : label_(label) {
    worker_ = std::thread([this] { run(); });
    // Blocks reach the worker through the mutex, after this: they all see the id.
    workerId_ = worker_.get_id();
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    if (isCurrent()) programmingError("a serial queue cannot be destroyed by one of its own blocks");
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void SerialQueue::async(std::function<void()> block) {
    {
        const std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void SerialQueue::requireNotCurrent() const {
    if (isCurrent())
        programmingError("a synchronous call on a serial queue from a block of that queue waits forever");
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            if (blocks_.empty()) return; // stopping, and nothing left to run
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        try {
            block();
        } catch (const std::exception& error) {
            qCWarning(audioLog, "%s: a block failed: %s", label_.c_str(), error.what());
        } catch (...) {
            qCWarning(audioLog, "%s: a block failed", label_.c_str());
        }
    }
}

} // namespace vl
