/*
 * A system_error in the generic category that also remembers the path.
 */
#include "platform/foundation/FileError.h"

namespace vl {

FileError::FileError(int error, std::filesystem::path path)
    : std::system_error(error, std::generic_category()), path_(std::move(path)) {}

} // namespace vl
