// Does not build, on purpose: the count is given a text. The suite compiles it and expects the
// compiler's format error (foundation.log-format-is-checked).
#include "platform/foundation/Log.h"

void logWithAWrongArgument() { qCInfo(vl::libraryLog, "Library: %d sounds", "three"); }
