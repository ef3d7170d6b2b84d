// The LV2 worker of one plug-in instance: a thread of its own that does the work the plug-in
// schedules from its audio thread (loading a sample, say), with a lock-free ring of requests to it
// and one of responses back. The audio thread hands the responses to the plug-in after each run.
//
// Threads: schedule() is called by the plug-in on the audio thread (or, while the audio thread
// keeps away from the plug-in, on the thread that restores its state); deliverResponses() on the
// audio thread; everything else on other threads.
#pragma once

#include "platform/plugins/MessageRing.h"

#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <vector>

namespace vl {

class Lv2Worker {
public:
    static constexpr std::size_t ringBytes = 1 << 16; // each way
    static constexpr std::size_t largestMessage = ringBytes / 2;

    Lv2Worker();
    // Only once nothing renders the plug-in: stops the thread and finishes, on the calling thread,
    // the work and responses still on their way (the plug-in must still exist).
    ~Lv2Worker();
    Lv2Worker(const Lv2Worker&) = delete;
    Lv2Worker& operator=(const Lv2Worker&) = delete;

    // The feature data that the plug-in schedules work through. Valid for this object's life.
    LV2_Worker_Schedule* scheduleFeature() { return &schedule_; }

    // Starts the thread for the plug-in's worker interface once the instance exists. Until then
    // (and for a plug-in without the interface) scheduling refuses.
    void start(const LV2_Worker_Interface* interface, LV2_Handle instance);

    // Audio thread, after the plug-in's run: hands it every waiting response, then ends its run.
    void deliverResponses() noexcept;

    // Not on the audio thread: waits until the thread has done every request scheduled so far, at
    // most `timeout`; false when it had not.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle self, std::uint32_t size, const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle self, std::uint32_t size, const void* data);
    void run();

    LV2_Worker_Schedule schedule_{};
    const LV2_Worker_Interface* interface_ = nullptr;
    LV2_Handle instance_ = nullptr;
    MessageRing requests_{ringBytes};
    MessageRing responses_{ringBytes};
    std::vector<std::uint8_t> requestBuffer_;  // the worker thread's
    std::vector<std::uint8_t> responseBuffer_; // the audio thread's
    std::counting_semaphore<> wake_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> scheduled_{0};
    std::atomic<std::uint64_t> done_{0};
    std::thread thread_;
};

} // namespace vl
