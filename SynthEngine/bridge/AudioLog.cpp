/*
 * Defines the "audio" log category and the programming-error path, which logs a critical line and
 * then aborts.
 */
#include "SynthEngine/bridge/AudioLog.h"

#include <cstdlib>

namespace vl {

Q_LOGGING_CATEGORY(audioLog, "audio")

void programmingError(const char* what) {
    qCCritical(audioLog, "Programming error: %s", what);
    std::abort();
}

} // namespace vl
