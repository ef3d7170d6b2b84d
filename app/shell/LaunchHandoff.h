// One Vellora per user for files handed to it: a launch given controls files first offers them to a
// running Vellora over a local socket (in $XDG_RUNTIME_DIR, readable by the user alone); when one
// answers, the launch is done. Otherwise it listens itself, and files later launches hand over come
// in through `filesReceived`. Only paths travel: each is a line of UTF-8, absolute, and a connection
// carries at most 64 KB.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace vl {

class LaunchHandoff : public QObject {
    Q_OBJECT

public:
    explicit LaunchHandoff(QObject* parent = nullptr);
    ~LaunchHandoff() override;

    // The socket's path for this user.
    static QString socketPath();
    // Offers the files to a running Vellora; true when it took them (within a second).
    static bool handOff(const QStringList& files);
    // Starts listening (replacing a socket left by a Vellora that is gone); false when it can't.
    bool listen();

Q_SIGNALS:
    void filesReceived(QStringList files);

private:
    QLocalServer* server_ = nullptr;
};

// The controls files among the command line's arguments (after the program), made absolute: those
// whose extension is "vlcontrols" in any case; the value after "--screenshot" is passed by.
QStringList controlsFilesInArguments(const QStringList& arguments);

} // namespace vl
