/*
 * Finds the application's resource folder: a set, non-empty VELLORA_RESOURCES wins outright,
 * otherwise share/vellora is sought one and then two levels above the executable's folder;
 * builtInControlsFolder appends Controls to whatever that finds.
 */
#include "app/controls/ControlResources.h"

#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <system_error>

namespace vl {

namespace {

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::filesystem::path executableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath().toStdString();
    std::error_code error;
    // Before a QCoreApplication exists, the binary's path comes from the Linux /proc link; if that
    // fails, the empty path makes the caller give up.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

} // namespace

std::optional<std::filesystem::path> controlResourceFolder() {
    // A variable that is set and non-empty is final: if it names no folder the result is none,
    // with no fallback to the executable's neighbourhood.
    if (const char* named = std::getenv("VELLORA_RESOURCES"); named && *named) {
        if (isFolder(named)) return std::filesystem::path(named);
        return std::nullopt;
    }
    const std::filesystem::path here = executableFolder();
    if (here.empty()) return std::nullopt;
    for (const auto& up : {here.parent_path(), here.parent_path().parent_path()}) {
        const auto candidate = up / "share" / "vellora";
        if (isFolder(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> builtInControlsFolder() {
    const auto resources = controlResourceFolder();
    if (!resources) return std::nullopt;
    return *resources / "Controls";
}

} // namespace vl
