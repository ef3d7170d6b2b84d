/*
 * Finds manual image files: resourceURL joins a relative image path to a folder, or to the bundled
 * "manual" resource folder when none is given. detail looks for the image's "-detail.jpg"
 * companion through the same lookup.
 */
#include "app/manual/Manual.h"

#include "platform/foundation/Resources.h"

#include <QFileInfo>
#include <QString>

namespace vl {

// Rejects empty, absolute or backslash-led paths, and any path containing "..", even inside a name
// such as "a..b". Trailing slashes come off the base, but a lone "/" stays.
std::optional<std::string> ManualImage::resourceURL(std::string_view path, std::string_view folder) {
    if (path.empty() || path.front() == '/' || path.front() == '\\' || path.find("..") != std::string_view::npos)
        return std::nullopt;
    std::string base;
    if (folder.empty()) {
        const QString manualFolder = resourcePath(QStringLiteral("manual"));
        if (manualFolder.isEmpty()) return std::nullopt;
        base = manualFolder.toStdString();
    } else {
        base = std::string(folder);
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + std::string(path);
}

std::optional<ManualImage> ManualImage::detail(std::string_view folder) const {
    // The extension is the last "." of the last component and what follows it.
    const std::size_t slash = path.rfind('/');
    // For example, "photos/a.png" gives "photos/a-detail.jpg". In "dir.v2/pic" the dot comes
    // before the last slash, so there is no extension and the name becomes
    // "dir.v2/pic-detail.jpg".
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string derived = (hasExtension ? path.substr(0, dot) : path) + "-detail.jpg";
    const std::optional<std::string> file = resourceURL(derived, folder);
    if (!file) return std::nullopt;
    // The companion is returned only when that file exists, and it keeps the original image's
    // caption.
    if (!QFileInfo(QString::fromStdString(*file)).isFile()) return std::nullopt;
    return ManualImage{derived, caption};
}

} // namespace vl
