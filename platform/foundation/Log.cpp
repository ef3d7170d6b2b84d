/*
 * Defines the categories declared in Log.h, each under the short name that logging rules filter
 * by.
 */
#include "platform/foundation/Log.h"

namespace vl {

Q_LOGGING_CATEGORY(libraryLog, "library")
Q_LOGGING_CATEGORY(modelLog, "model")
Q_LOGGING_CATEGORY(clipsLog, "clips")
Q_LOGGING_CATEGORY(tracksLog, "tracks")
Q_LOGGING_CATEGORY(songsLog, "songs")
Q_LOGGING_CATEGORY(midiLog, "midi")
Q_LOGGING_CATEGORY(pluginsLog, "plugins")
Q_LOGGING_CATEGORY(flowLog, "flow")

} // namespace vl
