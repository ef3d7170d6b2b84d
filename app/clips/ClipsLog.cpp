#include "app/clips/ClipsLog.h"

namespace vl {

Q_LOGGING_CATEGORY(clipsLog, "clips")

} // namespace vl
