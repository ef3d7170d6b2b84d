#include "Postgres.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <libpq-fe.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace community_server {

namespace {

// The folder of initdb and postgres: $VL_POSTGRES_BIN, else the newest Debian cluster version,
// else the search path.
QString postgresBinaries() {
    const QString fromEnvironment = qEnvironmentVariable("VL_POSTGRES_BIN");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& name : names) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable()) return bin;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

DatabaseError errorOf(const PGresult* result, pg_conn* connection) {
    DatabaseError error;
    const auto field = [&](int code) -> std::optional<QByteArray> {
        if (result == nullptr) return std::nullopt;
        const char* text = PQresultErrorField(result, code);
        return text == nullptr ? std::nullopt : std::optional<QByteArray>(QByteArray(text));
    };
    error.code = field(PG_DIAG_SQLSTATE).value_or(QByteArrayLiteral("08006"));
    error.message = field(PG_DIAG_MESSAGE_PRIMARY)
                        .value_or(QByteArray(PQerrorMessage(connection)).trimmed());
    error.details = field(PG_DIAG_MESSAGE_DETAIL);
    error.hint = field(PG_DIAG_MESSAGE_HINT);
    return error;
}

// The rows of a result, or its error.
DatabaseResult collect(PGresult* result, pg_conn* connection) {
    DatabaseResult outcome;
    const ExecStatusType status = result == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        outcome.error = errorOf(result, connection);
        return outcome;
    }
    const int rows = PQntuples(result), columns = PQnfields(result);
    outcome.rows.reserve(std::size_t(rows));
    for (int row = 0; row < rows; ++row) {
        std::vector<std::optional<QByteArray>> fields;
        fields.reserve(std::size_t(columns));
        for (int column = 0; column < columns; ++column) {
            if (PQgetisnull(result, row, column)) fields.emplace_back(std::nullopt);
            else fields.emplace_back(QByteArray(PQgetvalue(result, row, column), PQgetlength(result, row, column)));
        }
        outcome.rows.push_back(std::move(fields));
    }
    return outcome;
}

struct ParamArrays {
    std::vector<const char*> values;
    std::vector<int> lengths;
    explicit ParamArrays(const DatabaseParams& params) {
        for (const std::optional<QByteArray>& param : params) {
            values.push_back(param ? param->constData() : nullptr);
            lengths.push_back(param ? int(param->size()) : 0);
        }
    }
};

} // namespace

PostgresCluster::~PostgresCluster() { stop(); }

QByteArray PostgresCluster::connectionString() const {
    // The folder is quoted for libpq: backslashes and single quotes escaped.
    QByteArray host = folder_.toUtf8();
    host.replace("\\", "\\\\").replace("'", "\\'");
    return "host='" + host + "' port=5432 user=postgres dbname=postgres connect_timeout=10";
}

std::optional<QString> PostgresCluster::runAsOwner(const QString& program, const QStringList& arguments,
                                                   QProcess& process) {
    if (geteuid() == 0) {
        const passwd* owner = getpwnam("postgres");
        if (owner == nullptr) return QStringLiteral("running as root needs the user postgres, which does not exist");
        const uid_t uid = owner->pw_uid;
        const gid_t gid = owner->pw_gid;
        process.setChildProcessModifier([uid, gid] {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
            prctl(PR_SET_PDEATHSIG, SIGINT);
        });
    } else {
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGINT); });
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("PGDATA"));
    process.setProcessEnvironment(environment);
    process.start(binaries_ + QLatin1Char('/') + program, arguments);
    if (!process.waitForStarted(10000))
        return program + QStringLiteral(" did not start: ") + process.errorString();
    return std::nullopt;
}

std::optional<QString> PostgresCluster::start(const QString& folder, bool& created) {
    created = false;
    folder_ = QFileInfo(folder).absoluteFilePath();
    binaries_ = postgresBinaries();
    if (binaries_.isEmpty()) return QStringLiteral("PostgreSQL's initdb was not found (install postgresql-15)");
    if (!QDir().mkpath(folder_)) return QStringLiteral("cannot make the folder ") + folder_;
    if (geteuid() == 0) {
        const passwd* owner = getpwnam("postgres");
        if (owner == nullptr) return QStringLiteral("running as root needs the user postgres, which does not exist");
        if (chown(QFile::encodeName(folder_).constData(), owner->pw_uid, owner->pw_gid) != 0)
            return QStringLiteral("cannot give the folder to postgres: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString data = folder_ + QStringLiteral("/pgdata");
    if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
        QProcess initdb;
        initdb.setProcessChannelMode(QProcess::MergedChannels);
        if (auto problem = runAsOwner(QStringLiteral("initdb"),
                                      {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                                       QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                                       QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                                      initdb))
            return problem;
        initdb.waitForFinished(120000);
        if (initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0)
            return QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(initdb.readAll()).trimmed();
        created = true;
    }
    postgres_.setStandardOutputFile(folder_ + QStringLiteral("/postgres.log"), QIODevice::Append);
    postgres_.setStandardErrorFile(folder_ + QStringLiteral("/postgres.log"), QIODevice::Append);
    // Only the socket in the folder: no TCP at all. Durability is not wanted of a stand-in.
    if (auto problem = runAsOwner(QStringLiteral("postgres"),
                                  {QStringLiteral("-D"), data, QStringLiteral("-k"), folder_, QStringLiteral("-c"),
                                   QStringLiteral("listen_addresses="), QStringLiteral("-c"), QStringLiteral("fsync=off"),
                                   QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
                                   QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                                   QStringLiteral("unix_socket_permissions=0700")},
                                  postgres_))
        return problem;
    started_ = true;
    const QByteArray connection = connectionString();
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (PQping(connection.constData()) == PQPING_OK) return std::nullopt;
        if (postgres_.state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    QFile log(folder_ + QStringLiteral("/postgres.log"));
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("PostgreSQL did not start; its log ends: ") + QString::fromLocal8Bit(log.readAll().right(600)).trimmed();
}

void PostgresCluster::stop() {
    if (!started_) return;
    started_ = false;
    if (postgres_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(postgres_.processId()), SIGINT); // fast shutdown
    if (!postgres_.waitForFinished(15000)) {
        ::kill(pid_t(postgres_.processId()), SIGQUIT);
        postgres_.waitForFinished(5000);
    }
}

Connection::~Connection() {
    if (connection_ != nullptr) PQfinish(connection_);
}

std::optional<QString> Connection::open(const QByteArray& connectionString) {
    connection_ = PQconnectdb(connectionString.constData());
    if (PQstatus(connection_) != CONNECTION_OK)
        return QStringLiteral("cannot connect to PostgreSQL: ") + QString::fromLocal8Bit(PQerrorMessage(connection_)).trimmed();
    return std::nullopt;
}

DatabaseResult Connection::run(const char* sql, const DatabaseParams& params) {
    const ParamArrays arrays(params);
    PGresult* result = PQexecParams(connection_, sql, int(params.size()), nullptr, arrays.values.data(),
                                    arrays.lengths.data(), nullptr, 0);
    DatabaseResult outcome = collect(result, connection_);
    PQclear(result);
    return outcome;
}

DatabaseResult Connection::script(const QByteArray& sql) {
    PGresult* result = PQexec(connection_, sql.constData());
    DatabaseResult outcome = collect(result, connection_);
    PQclear(result);
    return outcome;
}

std::variant<QByteArray, DatabaseResult> Connection::prepared(const QByteArray& sql, int parameters) {
    if (const auto found = prepared_.find(sql); found != prepared_.end()) return found->second;
    // Kept within bounds: filters and column lists vary a little from request to request.
    if (prepared_.size() >= 512) {
        PQclear(PQexec(connection_, "deallocate all"));
        prepared_.clear();
    }
    const QByteArray name = "s" + QByteArray::number(qulonglong(++preparedSerial_));
    PGresult* result = PQprepare(connection_, name.constData(), sql.constData(), parameters, nullptr);
    DatabaseResult outcome = collect(result, connection_);
    PQclear(result);
    if (!outcome.ok()) return outcome;
    prepared_.emplace(sql, name);
    return name;
}

DatabaseResult Connection::transact(const QByteArray& role, const QByteArray& claims, const QByteArray& sql,
                                    const DatabaseParams& params) {
    // Without BEGIN, the statements up to the sync are one implicit transaction: committed at the sync
    // when both succeed, rolled back when either fails (the one after a failure does not run).
    if (PQstatus(connection_) != CONNECTION_OK) {
        PQreset(connection_);
        prepared_.clear(); // a new session knows none
    }
    static const QByteArray setupSql = "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)";
    auto setupName = prepared(setupSql, 2);
    if (auto* failed = std::get_if<DatabaseResult>(&setupName)) return std::move(*failed);
    auto statementName = prepared(sql, int(params.size()));
    if (auto* failed = std::get_if<DatabaseResult>(&statementName)) return std::move(*failed);
    if (PQenterPipelineMode(connection_) != 1) return collect(nullptr, connection_);
    const char* setup[2] = {role.constData(), claims.constData()};
    const ParamArrays arrays(params);
    PQsendQueryPrepared(connection_, std::get<QByteArray>(setupName).constData(), 2, setup, nullptr, nullptr, 0);
    PQsendQueryPrepared(connection_, std::get<QByteArray>(statementName).constData(), int(params.size()),
                        arrays.values.data(), arrays.lengths.data(), nullptr, 0);
    PQpipelineSync(connection_);
    DatabaseResult outcome;
    bool synced = false;
    for (int statement = 0; statement < 2 && !synced; ++statement) {
        while (PGresult* result = PQgetResult(connection_)) {
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                synced = true;
                PQclear(result);
                break;
            }
            // A statement skipped after an earlier failure adds nothing: that failure is the outcome.
            if (status != PGRES_PIPELINE_ABORTED && !outcome.error) {
                DatabaseResult one = collect(result, connection_);
                if (!one.ok() || statement == 1) outcome = std::move(one);
            }
            PQclear(result);
        }
    }
    // The sync's own result.
    for (int nulls = 0; !synced && nulls < 8;) {
        PGresult* result = PQgetResult(connection_);
        if (result == nullptr) {
            if (PQstatus(connection_) != CONNECTION_OK) break;
            ++nulls;
            continue;
        }
        synced = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
        PQclear(result);
    }
    if (PQexitPipelineMode(connection_) != 1 && !outcome.error) outcome = collect(nullptr, connection_);
    return outcome;
}

} // namespace community_server
