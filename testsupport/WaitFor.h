// Waiting in tests of code that reports through Qt's event loop.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace vltest {

// Waits, running the main thread's events, until the condition holds; false after the time given
// (a minute unless told: far above the milliseconds the events take, so that a machine that stands
// still for a while, busy with other work, fails no test).
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds patience = std::chrono::minutes(1)) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vltest
