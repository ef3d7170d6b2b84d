// Waiting in tests of code that reports through Qt's event loop.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace vltest {

// Waits, running the main thread's events, until the condition holds; false after the time given
// (ten seconds unless told).
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vltest
