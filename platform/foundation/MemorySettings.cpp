/*
 * Only forwards the overrides to Settings; the values live in a hash.
 */
#include "platform/foundation/MemorySettings.h"

namespace vl {

MemorySettings::MemorySettings(LaunchArguments overrides, QObject* parent) : Settings(std::move(overrides), parent) {}

} // namespace vl
