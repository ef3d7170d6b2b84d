// community-server --dir DIR [--port N] [--developer EMAIL]... [--token-seconds N] [--delete-status N]
//                  [--idle-seconds N] [--connections-per-address N]
//
// The community's stand-in server: its own PostgreSQL in DIR (made and loaded with the schema on first
// use, kept afterwards), reached only through a Unix socket there, and the HTTP service on 127.0.0.1
// (port 0 or none: a free one). Prints "ready URL KEY" once it serves, KEY being the publishable key of
// this run; SIGTERM or SIGINT stops the HTTP service and then PostgreSQL.
#include "CommunityServer.h"
#include "Postgres.h"
#include "Realtime.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

int usage(const char* problem) {
    std::fprintf(stderr, "community-server: %s\nusage: community-server --dir DIR [--port N] [--developer EMAIL]... "
                         "[--token-seconds N] [--delete-status N] [--idle-seconds N] [--connections-per-address N]\n", problem);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The plain event loop, not GLib's: GLib wakes itself whenever a socket's notifier is switched,
    // which doubles the system calls of every request.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    QString folder;
    int port = 0;
    int tokenSeconds = 3600;
    int deleteStatus = 0;
    QStringList developers;
    community_server::HttpServer::Limits limits;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (argument == QLatin1String("--dir") && hasValue) folder = arguments[++i];
        else if (argument == QLatin1String("--port") && hasValue) port = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--developer") && hasValue) developers << arguments[++i].trimmed().toLower();
        else if (argument == QLatin1String("--token-seconds") && hasValue) tokenSeconds = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--delete-status") && hasValue) deleteStatus = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--idle-seconds") && hasValue) limits.idleSeconds = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--connections-per-address") && hasValue)
            limits.connectionsPerAddress = arguments[++i].toInt(&ok);
        else return usage(qPrintable(QStringLiteral("unknown argument \"%1\"").arg(argument)));
        if (!ok || port < 0 || port > 65535 || tokenSeconds < 1 || (deleteStatus != 0 && (deleteStatus < 200 || deleteStatus > 599)) ||
            limits.idleSeconds < 1 || limits.connectionsPerAddress < 1)
            return usage("a number is out of range");
    }
    if (folder.isEmpty()) return usage("--dir is required");

    if (::pipe(signalPipe) != 0) return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    community_server::PostgresCluster cluster;
    bool created = false;
    if (auto problem = cluster.start(folder, created)) {
        std::fprintf(stderr, "community-server: %s\n", qPrintable(*problem));
        return 1;
    }
    community_server::Connection database;
    if (auto problem = database.open(cluster.connectionString())) {
        std::fprintf(stderr, "community-server: %s\n", qPrintable(*problem));
        return 1;
    }
    if (created) {
        QFile schema(QStringLiteral(":/community-server/schema.sql"));
        schema.open(QIODevice::ReadOnly);
        const community_server::DatabaseResult loaded = database.script(schema.readAll());
        if (!loaded.ok()) {
            std::fprintf(stderr, "community-server: the schema did not load: %s\n", loaded.error->message.constData());
            return 1;
        }
    }
    database.run("delete from auth.developers");
    for (const QString& developer : developers)
        database.run("insert into auth.developers (email) values ($1) on conflict do nothing", {developer.toUtf8()});

    // The keys of this run: the publishable key (a prefix and 31 characters) and the token secret.
    const QByteArray key = "vl_publishable_" + community_server::randomToken(24).left(31);
    community_server::CommunityServer server(database, {key, community_server::randomToken(32), tokenSeconds, deleteStatus});
    if (auto problem = server.loadCatalogue()) {
        std::fprintf(stderr, "community-server: %s\n", qPrintable(*problem));
        return 1;
    }
    server.setLimits(limits);
    community_server::RealtimeHub realtime([&server](const QByteArray& token) { return server.checkToken(token); });
    realtime.setLimits({.idleSeconds = limits.idleSeconds});
    if (auto problem = realtime.start(cluster.connectionString())) {
        std::fprintf(stderr, "community-server: %s\n", qPrintable(*problem));
        return 1;
    }
    server.setUpgradeHandler([&realtime](QTcpSocket* socket) { realtime.accept(socket); });
    const quint16 bound = server.listen(QHostAddress::LocalHost, quint16(port));
    if (bound == 0) {
        std::fprintf(stderr, "community-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    QSocketNotifier stopper(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, &application, [] { QCoreApplication::quit(); });
    std::printf("ready http://127.0.0.1:%u %s\n", unsigned(bound), key.constData());
    std::fflush(stdout);
    const int status = application.exec();
    cluster.stop();
    return status;
}
