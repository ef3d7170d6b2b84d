#include "app/clips/StoreFiles.h"
#include "platform/foundation/OpenFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vl::storeFiles {

namespace {

// Renames without replacing: false with EEXIST when the target is there.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

std::optional<std::string> readBytes(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK: a pipe put in the file's place must not hold the store up.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string bytes;
    bytes.resize(std::min<std::size_t>(std::size_t(std::max<off_t>(status.st_size, 0)), limit) + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.fd(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += std::size_t(got);
        // A file that grew since fstat: read on, up to one byte past the limit.
        if (filled == bytes.size() && bytes.size() <= limit) bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<Clock::WallTime> birthTime(const std::filesystem::path& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0) return std::nullopt;
    if ((status.stx_mask & STATX_BTIME) == 0) return std::nullopt;
    const auto since = std::chrono::seconds(status.stx_btime.tv_sec) + std::chrono::nanoseconds(status.stx_btime.tv_nsec);
    return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(since));
}

bool moveAside(const std::filesystem::path& file, std::string_view stem, std::string_view extension,
               std::int64_t seconds) {
    const std::string base = std::string(stem) + "-unreadable-" + std::to_string(seconds);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string suffix = attempt == 1 ? "" : "-" + std::to_string(attempt);
        const std::filesystem::path target = file.parent_path() / (base + suffix + "." + std::string(extension));
        if (renameNoReplace(file, target)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

std::string failureText(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const std::system_error*>(&failure)) return error->code().message();
    return failure.what();
}

} // namespace vl::storeFiles
