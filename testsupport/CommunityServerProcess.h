// The community's stand-in server for a test program: one community-server over a fresh folder,
// started once, its address and key read from its "ready URL KEY" line, stopped by SIGTERM at the end.
// Main thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>
#include <optional>

namespace vl::test {

class CommunityServerProcess {
public:
    // Starts the server in a folder of its own and waits for its ready line (up to a minute); the
    // problem in words, or nothing.
    std::optional<QString> start(const QString& program, const QStringList& extraArguments = {}) {
        if (!folder_.isValid()) return QStringLiteral("no temporary folder");
        // PostgreSQL may run as another user (the server runs it as postgres under root): it must be
        // able to pass through the temporary folder.
        QFile::setPermissions(folder_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ExeGroup | QFileDevice::ExeOther);
        return startIn(program, folder_.path() + QStringLiteral("/community"), extraArguments);
    }
    // Starts it again over the same folder (after stop()): the data stays, the keys are new.
    std::optional<QString> restart() { return startIn(program_, dataFolder_, arguments_); }
    // The same with other arguments.
    std::optional<QString> restart(const QStringList& extraArguments) { return startIn(program_, dataFolder_, extraArguments); }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(30000)) process_.kill();
        process_.waitForFinished(5000);
    }
    ~CommunityServerProcess() { stop(); }

    const QUrl& url() const { return url_; }
    const QByteArray& key() const { return key_; }
    // The folder of its PostgreSQL socket (for libpq beside the HTTP layer).
    const QString& dataFolder() const { return dataFolder_; }
    QString output() { return QString::fromUtf8(process_.readAllStandardError()); }
    qint64 processId() const { return process_.processId(); }

private:
    std::optional<QString> startIn(const QString& program, const QString& folder, const QStringList& extra) {
        program_ = program;
        dataFolder_ = folder;
        arguments_ = extra;
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        // A test that dies (a crash, a time-out) takes its server along.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, QStringList{QStringLiteral("--dir"), folder} + extra);
        if (!process_.waitForStarted(10000)) return QStringLiteral("community-server did not start");
        QByteArray line;
        while (!line.endsWith('\n')) {
            if (!process_.waitForReadyRead(60000))
                return QStringLiteral("no ready line: ") + QString::fromUtf8(process_.readAllStandardError());
            line += process_.readAllStandardOutput();
        }
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() != 3 || words[0] != "ready") return QStringLiteral("unexpected line: ") + QString::fromUtf8(line);
        url_ = QUrl(QString::fromUtf8(words[1]));
        key_ = words[2];
        return std::nullopt;
    }

    QTemporaryDir folder_;
    QProcess process_;
    QString program_;
    QString dataFolder_;
    QStringList arguments_;
    QUrl url_;
    QByteArray key_;
};

} // namespace vl::test
