/*
 * Finds the resource folder by walking up from the executable's folder, unless an environment
 * variable names it.
 */
#include "platform/foundation/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vl {

namespace {

// The folder of the running executable, with or without a QCoreApplication.
QString executableFolder() {
    if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
    // Without an application, the executable is found through the /proc/self/exe link, which
    // exists on Linux.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.symLinkTarget()).absolutePath() : QString();
}

} // namespace

QString resourceFolderAbove(const QString& folder) {
    if (folder.isEmpty()) return {};
    QDir dir(folder);
    while (true) {
        const QString candidate = dir.absoluteFilePath(QStringLiteral("share/vellora"));
        if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
        // cdUp fails at the root, which ends the search empty. From /opt/x/bin the candidates are
        // /opt/x/bin/share/vellora, /opt/x/share/vellora, /opt/share/vellora, then /share/vellora.
        if (!dir.cdUp()) return {};
    }
}

QString resourceFolder() {
    const QByteArray override = qgetenv("VELLORA_RESOURCES");
    if (!override.isEmpty()) return QDir::cleanPath(QDir(QString::fromLocal8Bit(override)).absolutePath());
    // The upward search runs once, on the first call. The environment variable is read again on
    // every call and wins over what the search found.
    static const QString found = resourceFolderAbove(executableFolder());
    return found;
}

QString resourcePath(const QString& relative) {
    const QString folder = resourceFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + relative;
}

} // namespace vl
