// One Vellora per user for what is handed to it: a launch given controls files, or the "vellora://"
// address a browser opens at the end of a community sign-in, first offers them to a running Vellora
// over a local socket (in $XDG_RUNTIME_DIR, readable by the user alone); when one answers, the launch
// is done. Otherwise it listens itself, and what later launches hand over comes in through
// `filesReceived` and `addressReceived`. Each item is a line of UTF-8: an absolute path or a
// "vellora://" address, anything else dropped; a connection carries at most 64 KB.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class QLocalServer;

namespace vl {

class LaunchHandoff : public QObject {
    Q_OBJECT

public:
    explicit LaunchHandoff(QObject* parent = nullptr);
    ~LaunchHandoff() override;

    // The socket's path for this user.
    static QString socketPath();
    // Offers the files and addresses to a running Vellora; true when it took them (within a second).
    static bool handOff(const QStringList& items);
    // Starts listening (replacing a socket left by a Vellora that is gone); false when it can't.
    bool listen();

Q_SIGNALS:
    void filesReceived(QStringList files);
    void addressReceived(QUrl address);

private:
    QLocalServer* server_ = nullptr;
};

// The controls files among the command line's arguments (after the program), made absolute: those
// whose extension is "vlcontrols" in any case; the value after "--screenshot" is passed by.
QStringList controlsFilesInArguments(const QStringList& arguments);
// The "vellora://" addresses among the command line's arguments.
QStringList addressesInArguments(const QStringList& arguments);

} // namespace vl
