// Writing a file whole and atomically: a reader, a crash or a power cut finds the old file or the
// new one, byte for byte, never a mixture or a truncated file.
#pragma once

#include <filesystem>
#include <string_view>

namespace vl {

// Replaces the file at `path` by `bytes`. The bytes go to a hidden temporary file in the same folder
// (".NAME.XXXXXX.tmp", which never ends in the target's extension, so folder scans pass it by), are
// flushed to the disk with fsync, and the temporary file is renamed over the target; then the folder
// is flushed so that the new name survives a crash. A target that is a symbolic link to a file is
// written where the link points; the permissions of an existing target are kept. Throws FileError,
// whose text is the system's ("No space left on device"), when the file cannot be written; the old
// file is then left whole and the temporary file removed. Should the final flush of the folder fail,
// the new file is in place but may not survive a crash, and that failure is thrown too.
// Any thread; two writes of one path at once leave one of the two.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace vl
