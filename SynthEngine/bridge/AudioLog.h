// The log of the audio host and engine bridge (category "audio"), and how this layer stops on a
// broken precondition: a programming error is logged there and ends the program. Any thread but the
// audio thread.
#pragma once

#include <QLoggingCategory>

namespace vl {

Q_DECLARE_LOGGING_CATEGORY(audioLog)

// Logs "Programming error: " and the text as a critical line, then aborts.
[[noreturn]] void programmingError(const char* what);

// Stops the program with the text unless the condition holds.
inline void require(bool condition, const char* what) {
    if (!condition) programmingError(what);
}

} // namespace vl
