// community-server --dir DIR [--address A] [--port N] [--public-url URL] [--sign-in-provider NAME=FILE]...
//                  [--dev-sign-in] [--developer EMAIL]... [--token-seconds N] [--delete-status N]
//                  [--idle-seconds N] [--connections-per-address N]
// community-server --help (or -h): prints the options and quits.
//
// The community's server: its own PostgreSQL in DIR (made and loaded with the schema on first use,
// kept afterwards, run durably), reached only through a Unix socket there, and the HTTP service on the
// address (127.0.0.1 unless given; port 0 or none: a free one). Prints "ready URL KEY" once it serves,
// KEY being the publishable key of this run; SIGTERM or SIGINT stops the HTTP service and then
// PostgreSQL.
//
// People sign in through the OpenID Connect providers given by --sign-in-provider (NAME is google or
// apple, FILE the operator's JSON settings of that provider, with its client secret); the providers
// send browsers back to --public-url (the address browsers reach this server at; by default the
// address it serves). --dev-sign-in instead signs anyone in as the address they type: only for
// development and tests, only on a loopback address, and said so at start.
// The developers are the addresses given by --developer at this start.
#include "CommunityServer.h"
#include "Postgres.h"
#include "Realtime.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>
#include <map>
#include <cstdio>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

const char* const synopsis =
    "usage: community-server --dir DIR [--address A] [--port N] [--public-url URL]\n"
    "                        [--sign-in-provider NAME=FILE]... [--dev-sign-in] [--developer EMAIL]...\n"
    "                        [--token-seconds N] [--delete-status N] [--idle-seconds N]\n"
    "                        [--connections-per-address N]\n";

// What `community-server --help` prints.
const char* const options = R"(
The community's server: its own PostgreSQL in DIR behind an HTTP service. Prints "ready URL KEY"
once it serves; Ctrl-C or SIGTERM stops it and its database.

  --dir DIR                    keep the database in DIR (made and loaded with the schema on first use)
  --address A                  serve on this address (127.0.0.1 unless given)
  --port N                     serve on this port (0 or none: a free one)
  --public-url URL             the address browsers reach this server at (by default the one it serves)
  --sign-in-provider NAME=FILE sign people in through this OpenID Connect provider (NAME google or
                               apple, FILE its settings in JSON); can be given for each
  --dev-sign-in                sign anyone in as the address they type: for development and tests,
                               on a loopback address only
  --developer EMAIL            this address's account is the developer's (can be given more than once)
  --token-seconds N            how long an access token lasts (3600 unless given)
  --delete-status N            answer account deletion with this HTTP status (for tests)
  --idle-seconds N             close a connection silent this long (120 unless given)
  --connections-per-address N  connections one address may hold (512 unless given)
  -h, --help                   print this and quit

docs/community-server.md says how to run one for real people.
)";

int usage(const char* problem) {
    std::fprintf(stderr, "community-server: %s\n%s", problem, synopsis);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The plain event loop, not GLib's: GLib wakes itself whenever a socket's notifier is switched,
    // which doubles the system calls of every request.
    qputenv("QT_NO_GLIB", "1");
    // SIGTERM and SIGINT are read from a descriptor rather than handled: blocked here, before any
    // thread starts (every thread inherits the mask, so none takes them), and waited for by the event
    // loop. No code runs inside a signal, and a loop asleep in poll wakes for them under the thread
    // sanitizer too, which holds a handled signal back until the thread leaves a library call.
    // PostgreSQL's processes are started with nothing blocked.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &stopping, nullptr) != 0) return 1;
    const int stopSignals = signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopSignals < 0) return 1;
    QCoreApplication application(argc, argv);
    QString folder;
    int port = 0;
    int tokenSeconds = 3600;
    int deleteStatus = 0;
    QStringList developers;
    QHostAddress address(QHostAddress::LocalHost);
    QUrl publicUrl;
    bool developmentSignIn = false;
    std::map<QString, community_server::IdentityProvider> providers;
    community_server::HttpServer::Limits limits;
    const QStringList arguments = application.arguments();
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
        std::printf("%s%s", synopsis, options);
        return 0;
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (argument == QLatin1String("--dir") && hasValue) folder = arguments[++i];
        else if (argument == QLatin1String("--port") && hasValue) port = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--developer") && hasValue) developers << arguments[++i].trimmed().toLower();
        else if (argument == QLatin1String("--token-seconds") && hasValue) tokenSeconds = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--delete-status") && hasValue) deleteStatus = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--address") && hasValue) ok = address.setAddress(arguments[++i]);
        else if (argument == QLatin1String("--dev-sign-in")) developmentSignIn = true;
        else if (argument == QLatin1String("--public-url") && hasValue) {
            publicUrl = QUrl(arguments[++i], QUrl::StrictMode);
            while (publicUrl.path().endsWith(QLatin1Char('/'))) publicUrl.setPath(publicUrl.path().chopped(1));
            if (!publicUrl.isValid() || (publicUrl.scheme() != QLatin1String("https") && publicUrl.scheme() != QLatin1String("http")) ||
                publicUrl.hasQuery() || publicUrl.hasFragment())
                return usage("--public-url is not an http or https address");
        } else if (argument == QLatin1String("--sign-in-provider") && hasValue) {
            const QString value = arguments[++i];
            const QString name = value.section(QLatin1Char('='), 0, 0);
            if (name != QLatin1String("google") && name != QLatin1String("apple"))
                return usage("--sign-in-provider takes google=FILE or apple=FILE");
            auto provider = community_server::readIdentityProvider(name, value.section(QLatin1Char('='), 1));
            if (const QString* problem = std::get_if<QString>(&provider)) return usage(qPrintable(*problem));
            providers[name] = std::get<community_server::IdentityProvider>(provider);
        } else if (argument == QLatin1String("--idle-seconds") && hasValue) limits.idleSeconds = arguments[++i].toInt(&ok);
        else if (argument == QLatin1String("--connections-per-address") && hasValue)
            limits.connectionsPerAddress = arguments[++i].toInt(&ok);
        else return usage(qPrintable(QStringLiteral("unknown argument \"%1\"").arg(argument)));
        if (!ok || port < 0 || port > 65535 || tokenSeconds < 1 || (deleteStatus != 0 && (deleteStatus < 200 || deleteStatus > 599)) ||
            limits.idleSeconds < 1 || limits.connectionsPerAddress < 1)
            return usage("a number is out of range");
    }
    if (folder.isEmpty()) return usage("--dir is required");
    if (developmentSignIn && !address.isLoopback()) return usage("--dev-sign-in serves a loopback address only");
    if (developmentSignIn && !providers.empty()) return usage("--dev-sign-in and --sign-in-provider exclude each other");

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
        // One transaction: loaded whole or not at all, with one wait for the disk rather than one a statement.
        const community_server::DatabaseResult loaded = database.script("begin;\n" + schema.readAll() + "\n;commit;");
        if (!loaded.ok()) {
            std::fprintf(stderr, "community-server: the schema did not load: %s\n", loaded.error->message.constData());
            return 1;
        }
    }
    // The developers are this start's list: added addresses become developers, removed ones stop being.
    QByteArrayList developerList;
    for (const QString& developer : developers) developerList << developer.toUtf8();
    database.run("select set_config('vl.developers', $1, false)", {developerList.join('\n')});
    const community_server::DatabaseResult roles = database.script(
        "begin; delete from auth.developers; "
        "insert into auth.developers (email) select distinct e from unnest(string_to_array(current_setting('vl.developers'), chr(10))) e "
        "where e <> ''; "
        "update public.profiles p set is_developer = d.listed from (select p2.id, exists (select 1 from auth.users u "
        "join auth.developers l on l.email = u.email where u.id = p2.id) as listed from public.profiles p2) d "
        "where d.id = p.id and p.is_developer <> d.listed; commit");
    if (!roles.ok()) {
        std::fprintf(stderr, "community-server: the developers were not set: %s\n", roles.error->message.constData());
        return 1;
    }

    // The keys of this run: the publishable key (a prefix and 31 characters) and the token secret.
    const QByteArray key = "vl_publishable_" + community_server::randomToken(24).left(31);
    community_server::CommunityServer::Options options;
    options.apiKey = key;
    options.tokenSecret = community_server::randomToken(32);
    options.tokenSeconds = tokenSeconds;
    options.deleteStatus = deleteStatus;
    options.developmentSignIn = developmentSignIn;
    options.providers = std::move(providers);
    community_server::CommunityServer server(database, std::move(options));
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
    // Ended sessions close their live-chat sockets.
    community_server::Announcements endedSessions(cluster.connectionString(), "sessions_ended",
                                                  [&realtime](const QByteArray& session) { realtime.closeSession(QString::fromUtf8(session)); });
    if (auto problem = endedSessions.start()) {
        std::fprintf(stderr, "community-server: %s\n", qPrintable(*problem));
        return 1;
    }
    const quint16 bound = server.listen(address, quint16(port));
    if (bound == 0) {
        std::fprintf(stderr, "community-server: cannot listen on %s:%d\n", qPrintable(address.toString()), port);
        return 1;
    }
    QUrl served(QStringLiteral("http://127.0.0.1"));
    served.setHost(address.toString());
    served.setPort(bound);
    server.setPublicUrl(publicUrl.isEmpty() ? served : publicUrl);
    if (developmentSignIn)
        std::fprintf(stderr, "community-server: development sign-in: anyone who reaches %s signs in as any address they "
                             "type; serving the loopback address only\n", qPrintable(served.toString()));
    else if (server.providerCount() == 0)
        std::fprintf(stderr, "community-server: no sign-in provider is set up: nobody can sign in\n");
    QSocketNotifier stopper(stopSignals, QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, &application, [] { QCoreApplication::quit(); });
    std::printf("ready %s %s\n", served.toEncoded().constData(), key.constData());
    std::fflush(stdout);
    const int status = application.exec();
    cluster.stop();
    return status;
}
