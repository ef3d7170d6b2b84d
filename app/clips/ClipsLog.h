// The log of clips and their playback: category "clips". Any thread but the audio thread.
#pragma once

#include <QLoggingCategory>

namespace vl {

Q_DECLARE_LOGGING_CATEGORY(clipsLog)

} // namespace vl
