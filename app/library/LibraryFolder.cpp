/*
 * Reads the sound files of one folder. The directory stream lists entries not starting with a dot
 * whose extension matches, and read() sorts them by their NFC name key. For each entry, read()
 * then stats it without following links, checks its size, calls `listed`, reopens it with openat
 * and reads it with a cap, decodes it, and checks its module types. Each failure after the
 * regular-file test adds one problem and moves on to the next entry, so a file yields either a
 * File or at most one problem.
 */
#include "app/library/LibraryFolder.h"

#include "SynthEngine/patch/PatchError.h"
#include "platform/foundation/OpenFile.h"
#include "platform/foundation/TextUtilities.h"

#include <QFile>
#include <QList>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vl {

namespace {

// A listed entry that passed the name tests.
struct Entry {
    std::string name; // the name's bytes as the folder holds them
    std::u32string key;
};

bool hasSoundExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    // Full Unicode lower-casing turns no other character into these ASCII letters, so comparing
    // ASCII without regard to case is the same test.
    return equalsIgnoringAsciiCase(extension, LibraryFolder::extension);
}

// Combines st_mtim's seconds and nanoseconds into the wall-clock duration, keeping sub-second
// precision.
Clock::WallTime modificationTime(const struct stat& status) {
    return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// The directory stream, closed when it goes.
class Folder {
public:
    // opendir returns null on failure; read() checks isOpen() before it uses fd() or lists
    // entries.
    explicit Folder(const std::filesystem::path& path) : stream_(::opendir(path.c_str())) {}
    ~Folder() {
        if (stream_ != nullptr) ::closedir(stream_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    int fd() const { return ::dirfd(stream_); }

    std::vector<Entry> soundEntries() {
        std::vector<Entry> entries;
        // readdir returns entries in no set order, which is why read() sorts them afterwards.
        while (const dirent* entry = ::readdir(stream_)) {
            const std::string_view name = entry->d_name;
            // The leading-dot test also drops "." and "..".
            if (name.starts_with('.') || !hasSoundExtension(name)) continue;
            entries.push_back({std::string(name), LibraryFolder::fileNameKey(name)});
        }
        return entries;
    }

private:
    DIR* stream_;
};

// What reading one file gave.
struct Read {
    enum class Outcome { bytes, skipped, unreadable, tooLarge } outcome;
    std::string bytes;     // bytes: the file's content
    std::int64_t size = 0; // tooLarge: the size
    int error = 0;         // unreadable: the errno
};

// Reads a file that was a regular file at the listing, never more than the cap and one byte. The file
// may have changed since: one that is no longer a regular file is skipped, and one that grew past
// the cap is too large.
Read readSoundFile(int folder, const std::string& name) {
    // O_NONBLOCK: an entry replaced by a FIFO must not block the open; O_NOFOLLOW: nor by a link.
    OpenFile file(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // With O_NOFOLLOW, ELOOP means the entry has become a symbolic link since the listing. It is
    // skipped silently, just as the listing skips links.
    if (file.fd() < 0) {
        if (errno == ELOOP) return {Read::Outcome::skipped, {}};
        return {Read::Outcome::unreadable, {}, 0, errno};
    }
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) return {Read::Outcome::unreadable, {}, 0, errno};
    if (!S_ISREG(status.st_mode)) return {Read::Outcome::skipped, {}};
    if (status.st_size > LibraryFolder::maxFileBytes) return {Read::Outcome::tooLarge, {}, status.st_size};

    // The buffer starts at the stat size plus one. An unchanged file therefore fills all but one
    // byte and then hits end of file without any growth; for a 10-byte file the buffer is 11, the
    // read returns 10, and the next read returns 0. A file that grew doubles the buffer up to cap,
    // and reading one byte past the limit is enough to detect it.
    constexpr std::size_t cap = LibraryFolder::maxFileBytes + 1;
    std::string bytes(std::min<std::size_t>(std::size_t(status.st_size) + 1, cap), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() == cap) break;
            bytes.resize(std::min(cap, bytes.size() * 2));
        }
        const ssize_t got = ::read(file.fd(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            return {Read::Outcome::unreadable, {}, 0, errno};
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    // More than the limit means the file grew after fstat. The larger of a fresh stat size and the
    // bytes read is reported.
    if (filled > std::size_t(LibraryFolder::maxFileBytes)) {
        const bool sized = ::fstat(file.fd(), &status) == 0;
        return {Read::Outcome::tooLarge,
                {},
                std::max<std::int64_t>(sized ? status.st_size : 0, std::int64_t(filled))};
    }
    bytes.resize(filled);
    return {Read::Outcome::bytes, std::move(bytes)};
}

} // namespace

std::u32string LibraryFolder::fileNameKey(std::string_view fileName) {
    // ASCII text is already in NFC, so its bytes can be used as scalars directly without going
    // through Qt.
    if (std::all_of(fileName.begin(), fileName.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return std::u32string(fileName.begin(), fileName.end());
    const QString normalized = QString::fromUtf8(fileName.data(), qsizetype(fileName.size()))
                                   .normalized(QString::NormalizationForm_C);
    const QList<uint> scalars = normalized.toUcs4();
    return std::u32string(scalars.begin(), scalars.end());
}

LibraryFolder LibraryFolder::read(const std::filesystem::path& directory, const ModuleCatalog& catalog,
                                  const std::function<void(const std::string& fileName)>& listed) {
    LibraryFolder result;
    Folder folder(directory);
    if (!folder.isOpen()) return result;

    std::vector<Entry> entries = folder.soundEntries();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    for (Entry& entry : entries) {
        // The raw bytes are decoded with Qt's file-name encoding to get the UTF-8 name that
        // problems and files carry. entry.name keeps the raw bytes for the system calls.
        const std::string fileName = QFile::decodeName(QByteArray::fromStdString(entry.name)).toStdString();
        const auto problem = [&](LibraryProblem::Reason reason) {
            result.problems.push_back({fileName, std::move(reason)});
        };

        struct stat status {};
        // An entry that has vanished since the listing is skipped with no problem.
        // AT_SYMLINK_NOFOLLOW makes a link stat as a link, so the regular-file test below skips
        // it.
        if (::fstatat(folder.fd(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue;
        // A file already over the limit becomes a problem here and is never opened. `listed` is
        // not called for it either.
        if (status.st_size > maxFileBytes) {
            problem(LibraryProblem::Reason::tooLarge(status.st_size));
            continue;
        }
        if (listed) listed(fileName);

        Read read = readSoundFile(folder.fd(), entry.name);
        switch (read.outcome) {
        case Read::Outcome::skipped:
            continue;
        case Read::Outcome::unreadable:
            problem(LibraryProblem::Reason::unreadable(std::generic_category().message(read.error)));
            continue;
        case Read::Outcome::tooLarge:
            problem(LibraryProblem::Reason::tooLarge(read.size));
            continue;
        case Read::Outcome::bytes:
            break;
        }

        Patch patch;
        try {
            // A future schema version gets its own reason carrying that version; every other
            // decode error is reported as corrupt.
            patch = Patch::decode(read.bytes);
        } catch (const PatchError& error) {
            if (error.errorCase() == PatchError::Case::futureSchemaVersion)
                problem(LibraryProblem::Reason::futureVersion(error.version()));
            else
                problem(LibraryProblem::Reason::corrupt(error.what()));
            continue;
        } catch (const std::bad_alloc&) {
            problem(LibraryProblem::Reason::corrupt("the file needs more memory than there is to read it"));
            continue;
        }
        std::vector<std::string> unknown = patch.unknownTypes(catalog);
        if (!unknown.empty()) {
            problem(LibraryProblem::Reason::newerModules(std::move(unknown)));
            continue;
        }
        // The modification date comes from the fstatat done at listing time, not from the later
        // open.
        result.files.push_back(
            {directory / entry.name, fileName, std::move(patch), modificationTime(status)});
    }
    return result;
}

} // namespace vl
