#include "app/shell/LaunchHandoff.h"

#include "app/controls/OpenControlSets.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <QDeadlineTimer>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace vl {

namespace {

// Size limit for one message, 64 KiB, used by both the sender and the listener.
constexpr qint64 maxMessageBytes = 64 * 1024;
// Each connect, write and answer wait in handOff lasts at most one second.
constexpr int waitMilliseconds = 1000;

} // namespace

LaunchHandoff::LaunchHandoff(QObject* parent) : QObject(parent) {}

LaunchHandoff::~LaunchHandoff() = default;

QString LaunchHandoff::socketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::tempPath();
    // The user ID in the name gives each user their own socket. XDG_RUNTIME_DIR is used when it
    // names a directory, and the temp folder otherwise.
    return folder + QStringLiteral("/vellora-%1.socket").arg(::getuid());
}

bool LaunchHandoff::handOff(const QStringList& items) {
    QLocalSocket socket;
    socket.connectToServer(socketPath(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(waitMilliseconds)) return false;
    QByteArray message;
    for (const QString& item : items) message += item.toUtf8() + '\n';
    // Truncated to the limit, since the listener aborts any connection that sends more than that.
    if (message.size() > maxMessageBytes) message.truncate(maxMessageBytes);
    socket.write(message);
    if (!socket.waitForBytesWritten(waitMilliseconds)) return false;
    // The running Vellora says "ok" once it has the paths.
    const QDeadlineTimer deadline(waitMilliseconds);
    QByteArray answer;
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        // Each wait uses the deadline's remaining time, at least 1 ms. A read with nothing pending
        // that times out ends the loop.
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    return answer.startsWith("ok");
}

bool LaunchHandoff::listen() {
    // A repeated call reports on the first server instead of making another.
    if (server_) return server_->isListening();
    server_ = new QLocalServer(this);
    // UserAccessOption restricts the socket to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    if (!server_->listen(path)) {
        // Another Vellora listens there: it keeps the socket.
        QLocalSocket probe;
        probe.connectToServer(path);
        // A connection within 200 ms means a live server owns the path, so this instance does not
        // listen.
        if (probe.waitForConnected(200)) return false;
        // A socket file with no Vellora behind it is stale.
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            const auto read = [this, socket, buffer] {
                *buffer += socket->read(maxMessageBytes + 1 - buffer->size());
                if (buffer->size() > maxMessageBytes) {
                    socket->abort();
                    return;
                }
                // Data counts as complete only when it ends in a newline. Partial data stays
                // buffered for the next readyRead.
                if (!buffer->endsWith('\n')) return;
                QStringList files;
                QList<QUrl> addresses;
                // The trailing newline gives an empty last line, which is dropped. Relative paths
                // and addresses that fail strict parsing are dropped as well.
                for (const QByteArray& line : buffer->split('\n')) {
                    const QString item = QString::fromUtf8(line);
                    if (item.startsWith(QLatin1String("vellora://"))) {
                        if (const QUrl address(item, QUrl::StrictMode); address.isValid()) addresses << address;
                    } else if (!item.isEmpty() && QDir::isAbsolutePath(item)) {
                        files << item;
                    }
                }
                buffer->clear();
                // The reply goes out before the signals fire, so the sender's wait can end before
                // the items are handled.
                socket->write("ok\n");
                socket->flush();
                if (!files.isEmpty()) Q_EMIT filesReceived(files);
                for (const QUrl& address : addresses) Q_EMIT addressReceived(address);
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            // Data that arrived before readyRead was connected is read at once.
            if (socket->bytesAvailable()) read();
        }
    });
    return true;
}

QStringList controlsFilesInArguments(const QStringList& arguments) {
    QStringList files;
    // Index 0, the program name, is skipped, and so is the value that follows --screenshot.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--screenshot")) {
            ++i;
            continue;
        }
        if (OpenControlSets::isControlsFile(arguments[i].toStdString()))
            files << QFileInfo(arguments[i]).absoluteFilePath();
    }
    return files;
}

QStringList addressesInArguments(const QStringList& arguments) {
    QStringList addresses;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(QLatin1String("vellora://"))) addresses << arguments[i];
    return addresses;
}

} // namespace vl
