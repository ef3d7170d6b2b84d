// A file operation that failed. Its text is the system's description of the failure, and only that
// ("No space left on device"), so messages for people can quote it as it stands.
#pragma once

#include <filesystem>
#include <system_error>

namespace vl {

class FileError : public std::system_error {
public:
    // The failure `error` (an errno value) of an operation on `path`.
    FileError(int error, std::filesystem::path path);

    // The file the operation was about.
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace vl
