#include "platform/foundation/AtomicWrite.h"

#include "platform/foundation/FileError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t nameMax = 255;           // bytes in one name on Linux file systems
constexpr std::string_view temporaryEnd = ".tmp";
constexpr std::size_t randomLength = 6;

std::string randomText() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(randomLength, ' ');
    for (char& c : text) c = alphabet[pick(generator)];
    return text;
}

// ".NAME.XXXXXX.tmp", with NAME shortened where the whole would be longer than a name may be.
std::string temporaryName(const std::string& name) {
    const std::size_t room = nameMax - 2 - randomLength - temporaryEnd.size();
    return "." + name.substr(0, room) + "." + randomText() + std::string(temporaryEnd);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 30));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

// Flushes the folder's entries, so that a rename in it survives a crash. The errno on failure;
// file systems that cannot flush a folder (EINVAL) count as done.
int syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

void writeAtomically(const fs::path& path, std::string_view bytes) {
    fs::path target = path;
    std::error_code ignored;
    if (fs::is_symlink(fs::symlink_status(target, ignored))) {
        // Write the file the link points to and keep the link; a dangling link is replaced.
        fs::path resolved = fs::canonical(target, ignored);
        if (!ignored) target = std::move(resolved);
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat existing {};
    const bool keepMode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / temporaryName(target.filename().string());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileError(errno, path);

    const auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw FileError(error, path);
    };
    if (keepMode) ::fchmod(fd, existing.st_mode & 07777);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail(errno);
    if (const int error = syncFolder(folder)) throw FileError(error, path);
}

} // namespace vl
