/*
 * Keeps one service's secrets as a member of a JSON object file that other services share. Every
 * call holds the store's lock and reads the whole file. A write or delete rebuilds this service's
 * member and replaces the file through a temporary file and a rename. Each failure surfaces as a
 * KeyringError named after the operation.
 */
#include "platform/secrets/FileSecretStore.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {
namespace fs = std::filesystem;
namespace {

std::string systemText(int error) {
    return std::strerror(error);
}

// The whole file, or nothing when there is none; throws KeyringError for any other failure.
std::optional<QJsonObject> readSecretFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as empty. A permission or I/O error throws instead of reading
        // as no secret, so a write never replaces a file it could not read.
        if (errno == ENOENT) return std::nullopt;
        throw KeyringError("read", systemText(errno));
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried; errno is copied before close can
            // overwrite it.
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw KeyringError("read", systemText(error));
        }
        bytes.append(buffer, std::size_t(n));
    }
    ::close(fd);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    // A JSON array or malformed text throws, so a damaged file is reported rather than silently
    // overwritten by the next write.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw KeyringError("read", "The secrets file " + path.string() + " is not a JSON object.");
    return document.object();
}

// Writes a private file whole: a 0600 temporary file beside it, flushed and renamed over it, then
// the folder flushed. The folder is made (and kept) 0700.
void writeSecretFile(const fs::path& path, const QJsonObject& content, const std::string& operation) {
    const fs::path folder = path.parent_path();
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) throw KeyringError(operation, made.message());
    // chmod also runs when the folder already existed, tightening a looser mode.
    if (::chmod(folder.c_str(), 0700) != 0) throw KeyringError(operation, systemText(errno));
    const QByteArray bytes = QJsonDocument(content).toJson(QJsonDocument::Indented);
    // The hidden temporary file sits in the same folder, so the rename stays within one filesystem
    // and swaps the file atomically; mkstemp fills in the six Xs.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data()); // created 0600
    if (fd < 0) throw KeyringError(operation, systemText(errno));
    // Closes and removes the temporary file before throwing, leaving the old file as it was.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw KeyringError(operation, systemText(error));
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may write fewer bytes than asked; the loop resumes at the first unwritten byte.
        const ssize_t step = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (step < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += step;
    }
    // fsync before the rename puts the new contents on disk before the name points at them.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        ::unlink(pattern.c_str());
        throw KeyringError(operation, systemText(errno));
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        throw KeyringError(operation, systemText(error));
    }
    // Flushing the folder makes the rename durable; a failure here is ignored because the new file
    // is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

FileSecretStore::FileSecretStore(fs::path path, std::string service)
    : path_(std::move(path)), service_(std::move(service)) {}

fs::path FileSecretStore::defaultPath() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return fs::path(data.toStdString()) / "Vellora" / "secrets.json";
}

std::optional<std::string> FileSecretStore::readSecret(const std::string& account) {
    const std::lock_guard hold(lock_);
    const std::optional<QJsonObject> file = readSecretFile(path_);
    if (!file) return std::nullopt;
    const QJsonValue secret =
        file->value(QString::fromStdString(service_)).toObject().value(QString::fromStdString(account));
    if (!secret.isString()) return std::nullopt;
    return secret.toString().toStdString();
}

void FileSecretStore::writeSecret(const std::string& secret, const std::string& account) {
    const std::lock_guard hold(lock_);
    // A missing file starts as an empty object. The service's object is copied out, changed and
    // inserted back; the secret goes through repairedSecretText first, so invalid UTF-8 is stored
    // as U+FFFD.
    QJsonObject file = readSecretFile(path_).value_or(QJsonObject());
    const QString service = QString::fromStdString(service_);
    QJsonObject accounts = file.value(service).toObject();
    accounts.insert(QString::fromStdString(account), QString::fromStdString(repairedSecretText(secret)));
    file.insert(service, accounts);
    writeSecretFile(path_, file, "write");
}

void FileSecretStore::deleteSecret(const std::string& account) {
    const std::lock_guard hold(lock_);
    std::optional<QJsonObject> file = readSecretFile(path_);
    const QString service = QString::fromStdString(service_);
    // Nothing is written when the file or the account is absent, so deleting a missing secret
    // creates no file.
    if (!file || !file->value(service).toObject().contains(QString::fromStdString(account))) return;
    QJsonObject accounts = file->value(service).toObject();
    accounts.remove(QString::fromStdString(account));
    // A service left with no accounts is removed instead of being kept as an empty object.
    if (accounts.isEmpty())
        file->remove(service);
    else
        file->insert(service, accounts);
    writeSecretFile(path_, *file, "delete");
}

} // namespace vl
