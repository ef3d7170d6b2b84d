/*
 * Runs a private PostgreSQL cluster and talks to it through libpq. PostgresCluster::start finds
 * the binaries, prepares the folder, runs initdb once, waits out any leftover postmaster and
 * starts postgres, retrying until PQping answers; stop and the destructor shut it down. Connection
 * wraps one libpq connection: run and script execute statements directly, while transact and
 * transactJson go through pipeline, which sends a prepared setup statement and the caller's
 * prepared statement in one pipelined round trip and hands the second result to a consumer.
 * transactJson turns that result into JSON text with the helpers in the anonymous namespace.
 * Announcements keeps a separate LISTEN connection, reads notifications when its socket is
 * readable and reconnects every second after a loss.
 */
#include "Postgres.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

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

// In a child before it runs PostgreSQL's programs: no signal blocked (the server blocks its stop
// signals to read them from a descriptor, and a program inherits the mask). Async-signal-safe.
void unblockSignals() {
    // SIG_SETMASK with an empty set replaces the whole inherited mask at once instead of
    // unblocking signals one by one.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The folder of initdb and postgres: $VL_POSTGRES_BIN, else the newest Debian cluster version,
// else the search path.
QString postgresBinaries() {
    // A value from the environment is returned unchecked; only the other two sources are tested
    // for an executable initdb.
    const QString fromEnvironment = qEnvironmentVariable("VL_POSTGRES_BIN");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Folder names compare as numbers, highest first, so 16 comes before 15; a name that is not a
    // number reads as 0 and sorts last.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& name : names) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        // A version folder is taken only if its bin/initdb is executable; otherwise the next lower
        // version is tried.
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable()) return bin;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    // Empty when initdb is found nowhere, which start reports as a failure.
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

// Fills the error from the result's diagnostic fields; with a null result every field is absent,
// so the code falls back to a fixed SQLSTATE and the message to the connection's last error.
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
    // A null result counts as a fatal error, so errorOf takes its words from the connection.
    const ExecStatusType status = result == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(result);
    // Only these two statuses count as success; any other, such as an empty query or a copy state,
    // becomes an error with no rows.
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
            // PQgetvalue gives an empty string for a null field, so PQgetisnull is what keeps NULL
            // apart from ''.
            if (PQgetisnull(result, row, column)) fields.emplace_back(std::nullopt);
            else fields.emplace_back(QByteArray(PQgetvalue(result, row, column), PQgetlength(result, row, column)));
        }
        outcome.rows.push_back(std::move(fields));
    }
    return outcome;
}

// Parallel pointer and length arrays for libpq that point into the params' own buffers, so the
// params must outlive every call that uses them. A missing param becomes a null pointer, which
// libpq sends as SQL NULL; with text-format parameters the lengths are ignored and each value is
// read up to its terminating zero.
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

// ---- Rows as JSON ----------------------------------------------------------------------------------

// How a column's text becomes JSON, as PostgreSQL's to_json writes the type.
enum class JsonForm { text, raw, number, truth, timestamp, timestampWithZone, unsupported };

// Maps a column's type OID to its JSON form. Any OID not listed, including arrays, domains and
// user-defined types, is unsupported, which makes writeJsonRows give up so that PostgreSQL writes
// the JSON instead.
JsonForm jsonFormOf(Oid type) {
    switch (type) {
    case 25:   // text
    case 1043: // varchar
    case 1042: // bpchar
    case 19:   // name
    case 18:   // "char"
    case 2950: // uuid
    case 1082: // date
        return JsonForm::text;
    case 114:  // json
    case 3802: // jsonb
        return JsonForm::raw;
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
    case 700: // float4
    case 701: // float8
    case 1700: // numeric
        return JsonForm::number;
    case 16: return JsonForm::truth;
    case 1114: return JsonForm::timestamp;
    case 1184: return JsonForm::timestampWithZone;
    default: return JsonForm::unsupported;
    }
}

// A JSON string of the bytes, escaped as PostgreSQL escapes them (other bytes as they are).
void appendJsonString(QByteArray& out, const char* text, int length) {
    out += '"';
    const char* plain = text;
    const char* const end = text + length;
    for (const char* at = text; at < end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        // Bytes from 0x20 up, other than quote and backslash (including every byte from 0x80),
        // stay in the pending run and are copied later in one append.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // The plain run before this byte is flushed, and a new run starts after it.
        out.append(plain, at - plain);
        plain = at + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char digits[] = "0123456789abcdef";
            const char escaped[6] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
            out.append(escaped, 6);
        }
        }
    }
    // The plain run left after the last escape, or the whole text when nothing needed escaping.
    out.append(plain, end - plain);
    out += '"';
}

// Accepts JSON's number grammar: an optional minus, digits, an optional fraction with at least one
// digit, an optional exponent with an optional sign and at least one digit, and nothing after.
// Empty text, "1." and ".5" fail, and so do NaN and Infinity at the first digits() call.
bool isJsonNumber(const char* text, int length) {
    int at = 0;
    const auto digits = [&] {
        const int from = at;
        while (at < length && text[at] >= '0' && text[at] <= '9') ++at;
        return at - from;
    };
    if (at < length && text[at] == '-') ++at;
    if (digits() == 0) return false;
    if (at < length && text[at] == '.') {
        ++at;
        if (digits() == 0) return false;
    }
    if (at < length && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < length && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == length;
}

// A timestamp's ISO text ("2026-03-01 12:00:00.25+00") in the form of JSON ("2026-03-01T12:00:00.25+00:00"):
// the date and time joined by T, a zone of whole hours given its minutes. False for texts of
// another shape (eras, infinities), which are left to PostgreSQL.
bool appendJsonTimestamp(QByteArray& out, const char* text, int length, bool withZone) {
    // The date is everything before the first space and must be at least 10 bytes long.
    const char* const space = static_cast<const char*>(std::memchr(text, ' ', std::size_t(length)));
    if (space == nullptr || space - text < 10) return false;
    const char* const end = text + length;
    const char* at = space + 1;
    // hh:mm:ss, an optional fraction, then the zone (or the end).
    if (end - at < 8 || at[2] != ':' || at[5] != ':') return false;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (at[i] < '0' || at[i] > '9') return false;
    at += 8;
    // A fraction of any length is kept as it is.
    if (at < end && *at == '.') {
        ++at;
        while (at < end && *at >= '0' && *at <= '9') ++at;
    }
    const char* const zone = at;
    const auto digitPair = [&](const char* p) { return end - p >= 2 && p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9'; };
    bool hoursOnly = false;
    // A zone is a sign and two digits, followed by up to two more ":dd" parts. For "2026-03-01
    // 12:00:00.25+00", the zone starts at "+00", at reaches end after three bytes, and hoursOnly
    // later adds ":00". A zone such as "+05:30" is copied unchanged.
    if (withZone) {
        if (at == end || (*at != '+' && *at != '-') || !digitPair(at + 1)) return false;
        at += 3;
        if (at == end) hoursOnly = true;
        for (int part = 0; part < 2 && at < end; ++part) {
            if (*at != ':' || !digitPair(at + 1)) return false;
            at += 3;
        }
    }
    // Anything left over fails here: a trailing " BC" after the zone, or any zone at all on a
    // timestamp without one.
    if (at != end) return false;
    out += '"';
    out.append(text, space - text);
    out += 'T';
    out.append(space + 1, zone - space - 1);
    out.append(zone, end - zone);
    if (hoursOnly) out += ":00";
    out += '"';
    return true;
}

// Writes the rows (or the one row, as an object); false when a column or value has no plain form.
bool writeJsonRows(const PGresult* result, bool single, QByteArray& out) {
    const int rows = PQntuples(result), columns = PQnfields(result);
    // Every column's form and quoted key are worked out before any row; an unsupported type
    // returns false before out is touched.
    std::vector<JsonForm> forms(std::size_t(columns), JsonForm::text);
    std::vector<QByteArray> keys;
    keys.resize(std::size_t(columns));
    // A size estimate for one reservation: 2 for the brackets, per cell the key plus 4 for commas
    // and braces or quotes, plus the length of every value. The extra eighth at the reserve leaves
    // room for escapes.
    qsizetype size = 2;
    for (int column = 0; column < columns; ++column) {
        forms[std::size_t(column)] = jsonFormOf(PQftype(result, column));
        if (forms[std::size_t(column)] == JsonForm::unsupported) return false;
        const char* name = PQfname(result, column);
        appendJsonString(keys[std::size_t(column)], name, int(std::strlen(name)));
        keys[std::size_t(column)] += ':';
        size += rows * (keys[std::size_t(column)].size() + 4);
    }
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) size += PQgetlength(result, row, column);
    out.clear();
    out.reserve(size + size / 8);
    // Without brackets when single; transactJson only asks for that when there is exactly one row.
    if (!single) out += '[';
    for (int row = 0; row < rows; ++row) {
        if (row > 0) out += ',';
        out += '{';
        for (int column = 0; column < columns; ++column) {
            if (column > 0) out += ',';
            out += keys[std::size_t(column)];
            // A NULL is written as JSON null whatever the column's form.
            if (PQgetisnull(result, row, column)) {
                out += "null";
                continue;
            }
            const char* value = PQgetvalue(result, row, column);
            const int length = PQgetlength(result, row, column);
            switch (forms[std::size_t(column)]) {
            case JsonForm::text: appendJsonString(out, value, length); break;
            case JsonForm::raw: out.append(value, length); break;
            case JsonForm::number:
                // NaN and the infinities are strings in JSON.
                if (isJsonNumber(value, length)) out.append(value, length);
                else appendJsonString(out, value, length);
                break;
            // Only the first byte decides: 't' gives true, anything else false.
            case JsonForm::truth: out += value[0] == 't' ? "true" : "false"; break;
            case JsonForm::timestamp:
            case JsonForm::timestampWithZone:
                // A timestamp of any other shape abandons the whole result instead of being
                // written as a plain string.
                if (!appendJsonTimestamp(out, value, length, forms[std::size_t(column)] == JsonForm::timestampWithZone))
                    return false;
                break;
            case JsonForm::unsupported: return false;
            }
        }
        out += '}';
    }
    if (!single) out += ']';
    return true;
}

} // namespace

// stop does nothing unless a start left postgres running, so destroying a cluster that never
// started is harmless.
PostgresCluster::~PostgresCluster() { stop(); }

QByteArray PostgresCluster::connectionString() const {
    // The folder is quoted for libpq: backslashes and single quotes escaped.
    QByteArray host = folder_.toUtf8();
    // Backslashes are escaped before quotes, so the backslash added in front of a quote is not
    // doubled: a'b becomes a\'b.
    host.replace("\\", "\\\\").replace("'", "\\'");
    // folder_ is absolute, so libpq reads the host as a socket directory; the port picks the
    // socket file's name in that folder.
    return "host='" + host + "' port=5432 user=postgres dbname=postgres connect_timeout=10";
}

std::optional<QString> PostgresCluster::runAsOwner(const QString& program, const QStringList& arguments,
                                                   QProcess& process) {
    // As root, the child drops its supplementary groups, then its gid, then its uid; once setuid
    // has run it could no longer change the first two. If any step fails, the child ends with 126
    // before exec.
    if (geteuid() == 0) {
        const passwd* owner = getpwnam("postgres");
        if (owner == nullptr) return QStringLiteral("running as root needs the user postgres, which does not exist");
        const uid_t uid = owner->pw_uid;
        const gid_t gid = owner->pw_gid;
        process.setChildProcessModifier([uid, gid] {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
            // The child receives SIGINT, a fast shutdown for postgres, if its parent dies first.
            prctl(PR_SET_PDEATHSIG, SIGINT);
            unblockSignals();
        });
    } else {
        process.setChildProcessModifier([] {
            prctl(PR_SET_PDEATHSIG, SIGINT);
            unblockSignals();
        });
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL=C keeps the programs' messages and locale defaults independent of the server's
    // environment.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // With PGDATA removed, only the -D argument picks the data folder.
    environment.remove(QStringLiteral("PGDATA"));
    process.setProcessEnvironment(environment);
    process.start(binaries_ + QLatin1Char('/') + program, arguments);
    // Only the start is awaited here; callers wait for the exit or poll the server themselves.
    if (!process.waitForStarted(10000))
        return program + QStringLiteral(" did not start: ") + process.errorString();
    return std::nullopt;
}

std::optional<QString> PostgresCluster::start(const QString& folder, bool& created) {
    created = false;
    // Stored absolute, because connectionString passes it to libpq as the socket directory.
    folder_ = QFileInfo(folder).absoluteFilePath();
    binaries_ = postgresBinaries();
    if (binaries_.isEmpty()) return QStringLiteral("PostgreSQL's initdb was not found (install postgresql-15)");
    if (!QDir().mkpath(folder_)) return QStringLiteral("cannot make the folder ") + folder_;
    if (geteuid() == 0) {
        const passwd* owner = getpwnam("postgres");
        if (owner == nullptr) return QStringLiteral("running as root needs the user postgres, which does not exist");
        // As root, the folder is handed to the postgres user, who runs initdb and postgres in it
        // and writes the socket and log there.
        if (chown(QFile::encodeName(folder_).constData(), owner->pw_uid, owner->pw_gid) != 0)
            return QStringLiteral("cannot give the folder to postgres: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    // Only the owner may enter the folder that holds the socket, the log and the data.
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString data = folder_ + QStringLiteral("/pgdata");
    // PG_VERSION marks an initialized data folder; without it, initdb runs.
    if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
        QProcess initdb;
        // Merged channels, so readAll below includes initdb's error output.
        initdb.setProcessChannelMode(QProcess::MergedChannels);
        if (auto problem = runAsOwner(QStringLiteral("initdb"),
                                      {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                                       QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                                       QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
                                      initdb))
            return problem;
        initdb.waitForFinished(120000);
        if (initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0)
            return QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(initdb.readAll()).trimmed();
        created = true;
    }
    // After a crash the old postmaster (or its last backends) may still be going: it is waited for,
    // and a start that fails while they hold the data is tried again.
    waitForOldPostmaster(data, 60000);
    // At most 21 attempts, each failure followed by 500 ms and up to 30 s of waiting for the old
    // postmaster; after the last one its problem is returned.
    for (int attempt = 0;; ++attempt) {
        if (auto problem = startPostgres(data)) {
            if (attempt >= 20) return problem;
            QThread::msleep(500);
            waitForOldPostmaster(data, 30000);
            continue;
        }
        return std::nullopt;
    }
}

void PostgresCluster::waitForOldPostmaster(const QString& data, int milliseconds) {
    QFile lock(data + QStringLiteral("/postmaster.pid"));
    if (!lock.open(QIODevice::ReadOnly)) return;
    bool ok = false;
    // The first line of postmaster.pid holds the process id; an unreadable or non-positive value
    // means there is nothing to wait for.
    const pid_t pid = pid_t(lock.readLine().trimmed().toLongLong(&ok));
    lock.close();
    if (!ok || pid <= 0) return;
    // Only a PostgreSQL process: the number may since belong to another program.
    const auto alive = [pid] {
        QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
        return command.open(QIODevice::ReadOnly) && command.readAll().startsWith("postgres");
    };
    // Checks every 50 ms, so 60000 ms allows at most 1200 checks; it returns at once when no
    // postgres process has that id.
    for (int waited = 0; waited < milliseconds && alive(); waited += 50) QThread::msleep(50);
}

std::optional<QString> PostgresCluster::startPostgres(const QString& data) {
    // The log is opened for appending, so it keeps the output of every attempt and every run.
    postgres_.setStandardOutputFile(folder_ + QStringLiteral("/postgres.log"), QIODevice::Append);
    postgres_.setStandardErrorFile(folder_ + QStringLiteral("/postgres.log"), QIODevice::Append);
    // Only the socket in the folder: no TCP at all. Durable: a commit is acknowledged once its WAL is
    // on disk, and pages are written whole after a checkpoint, so that a crash loses nothing acknowledged.
    if (auto problem = runAsOwner(QStringLiteral("postgres"),
                                  {QStringLiteral("-D"), data, QStringLiteral("-k"), folder_, QStringLiteral("-c"),
                                   QStringLiteral("listen_addresses="), QStringLiteral("-c"), QStringLiteral("fsync=on"),
                                   QStringLiteral("-c"), QStringLiteral("synchronous_commit=on"), QStringLiteral("-c"),
                                   QStringLiteral("full_page_writes=on"), QStringLiteral("-c"),
                                   QStringLiteral("unix_socket_permissions=0700")},
                                  postgres_))
        return problem;
    // Set before polling, so the stop call below can shut down a server that started but never
    // answered.
    started_ = true;
    const QByteArray connection = connectionString();
    // 1200 pings 50 ms apart give the server about a minute to accept connections; the loop ends
    // early if the process exits.
    for (int attempt = 0; attempt < 1200; ++attempt) {
        if (PQping(connection.constData()) == PQPING_OK) return std::nullopt;
        if (postgres_.state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    // A process that is still running but not answering is shut down, so the next attempt does not
    // find it holding the data.
    started_ = postgres_.state() != QProcess::NotRunning;
    if (started_) stop();
    QFile log(folder_ + QStringLiteral("/postgres.log"));
    log.open(QIODevice::ReadOnly);
    // The last 600 bytes of the log carry PostgreSQL's own reason.
    return QStringLiteral("PostgreSQL did not start; its log ends: ") + QString::fromLocal8Bit(log.readAll().right(600)).trimmed();
}

void PostgresCluster::stop() {
    if (!started_) return;
    // Cleared first, so a second call, for example from the destructor, does nothing.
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
    // The connection object is kept even when connecting fails, so the destructor still frees it.
    connection_ = PQconnectdb(connectionString.constData());
    if (PQstatus(connection_) != CONNECTION_OK)
        return QStringLiteral("cannot connect to PostgreSQL: ") + QString::fromLocal8Bit(PQerrorMessage(connection_)).trimmed();
    // Dates as ISO text: the rows written as JSON here read them so.
    PQclear(PQexec(connection_, "set datestyle to iso"));
    return std::nullopt;
}

// The server infers parameter types (null types array); parameters and results are in text format.
DatabaseResult Connection::run(const char* sql, const DatabaseParams& params) {
    const ParamArrays arrays(params);
    PGresult* result = PQexecParams(connection_, sql, int(params.size()), nullptr, arrays.values.data(),
                                    arrays.lengths.data(), nullptr, 0);
    DatabaseResult outcome = collect(result, connection_);
    PQclear(result);
    return outcome;
}

DatabaseResult Connection::script(const QByteArray& sql) {
    // Given several statements, PQexec stops at the first failure and returns only the last
    // result, so an earlier error is what gets reported.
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
    // Names run s1, s2, and so on over the connection's life.
    const QByteArray name = "s" + QByteArray::number(qulonglong(++preparedSerial_));
    PGresult* result = PQprepare(connection_, name.constData(), sql.constData(), parameters, nullptr);
    DatabaseResult outcome = collect(result, connection_);
    PQclear(result);
    // A failed preparation is not cached, so the same text is prepared again on its next use.
    if (!outcome.ok()) return outcome;
    prepared_.emplace(sql, name);
    return name;
}

template <typename Consume>
std::optional<DatabaseError> Connection::pipeline(const QByteArray& role, const QByteArray& claims, const QByteArray& sql,
                                                  const DatabaseParams& params, Consume&& consume) {
    // Without BEGIN, the statements up to the sync are one implicit transaction: committed at the sync
    // when both succeed, rolled back when either fails (the one after a failure does not run).
    if (PQstatus(connection_) != CONNECTION_OK) {
        // PQreset reconnects with the same settings; the new session needs datestyle again and has
        // no prepared statements.
        PQreset(connection_);
        PQclear(PQexec(connection_, "set datestyle to iso"));
        prepared_.clear(); // a new session knows none
    }
    // A signed-in caller's session is looked up in the same round trip: an ended one fails the whole.
    static const QByteArray setupSql = "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                                       "auth.require_session($2)";
    // Both statements are prepared before pipeline mode begins, because synchronous calls such as
    // PQprepare are not allowed inside it.
    auto setupName = prepared(setupSql, 2);
    if (auto* failed = std::get_if<DatabaseResult>(&setupName)) return std::move(failed->error);
    auto statementName = prepared(sql, int(params.size()));
    if (auto* failed = std::get_if<DatabaseResult>(&statementName)) return std::move(failed->error);
    // errorOf with no result takes the fixed SQLSTATE and the connection's message.
    if (PQenterPipelineMode(connection_) != 1) return errorOf(nullptr, connection_);
    // These pointers point into role and claims, which stay alive until the results have been
    // read.
    const char* setup[2] = {role.constData(), claims.constData()};
    const ParamArrays arrays(params);
    PQsendQueryPrepared(connection_, std::get<QByteArray>(setupName).constData(), 2, setup, nullptr, nullptr, 0);
    PQsendQueryPrepared(connection_, std::get<QByteArray>(statementName).constData(), int(params.size()),
                        arrays.values.data(), arrays.lengths.data(), nullptr, 0);
    PQpipelineSync(connection_);
    std::optional<DatabaseError> error;
    bool synced = false;
    // PQgetResult returns a null after each statement's results; the outer loop reads the two
    // statements in order and stops early if the sync's result shows up.
    for (int statement = 0; statement < 2 && !synced; ++statement) {
        while (PGresult* result = PQgetResult(connection_)) {
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                synced = true;
                PQclear(result);
                break;
            }
            // A statement skipped after an earlier failure adds nothing: that failure is the outcome.
            if (status != PGRES_PIPELINE_ABORTED && !error) {
                if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) error = errorOf(result, connection_);
                else if (statement == 1) consume(result);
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
    // Leaving pipeline mode fails while results remain unread; that failure counts only when
    // nothing failed earlier.
    if (PQexitPipelineMode(connection_) != 1 && !error) error = errorOf(nullptr, connection_);
    return error;
}

DatabaseResult Connection::transact(const QByteArray& role, const QByteArray& claims, const QByteArray& sql,
                                    const DatabaseParams& params) {
    DatabaseResult outcome;
    // consume replaces the whole outcome with the collected rows, and the pipeline's error is
    // stored afterwards.
    outcome.error = pipeline(role, claims, sql, params, [&](PGresult* result) { outcome = collect(result, connection_); });
    // Rows that consume collected are dropped if anything failed afterwards, such as the exit from
    // pipeline mode.
    if (outcome.error) outcome.rows.clear();
    return outcome;
}

JsonRowsResult Connection::transactJson(const QByteArray& role, const QByteArray& claims, const QByteArray& sql,
                                        const DatabaseParams& params, bool single) {
    JsonRowsResult outcome;
    outcome.error = pipeline(role, claims, sql, params, [&](PGresult* result) {
        outcome.rows = PQntuples(result);
        // With single and any row count other than one, only rows is set: json stays empty and
        // ok() is still true.
        if (single && outcome.rows != 1) return;
        outcome.unsupported = !writeJsonRows(result, single, outcome.json);
    });
    if (outcome.error || outcome.unsupported) outcome.json.clear();
    return outcome;
}

Announcements::Announcements(QByteArray connectionString, QByteArray channel, Heard heard, QObject* parent)
    : QObject(parent), connectionString_(std::move(connectionString)), channel_(std::move(channel)), heard_(std::move(heard)) {}

Announcements::~Announcements() {
    // The notifier goes before the connection whose socket it watches.
    delete notifier_;
    if (connection_ != nullptr) PQfinish(connection_);
}

std::optional<QString> Announcements::start() { return listen(); }

std::optional<QString> Announcements::listen() {
    // Any earlier notifier and connection are dropped, so listen also serves for reconnecting.
    delete notifier_;
    notifier_ = nullptr;
    if (connection_ != nullptr) PQfinish(connection_);
    connection_ = PQconnectdb(connectionString_.constData());
    if (PQstatus(connection_) != CONNECTION_OK)
        return QStringLiteral("cannot connect to PostgreSQL: ") + QString::fromLocal8Bit(PQerrorMessage(connection_)).trimmed();
    // The channel is one of the server's own names, quoted as an identifier all the same.
    char* identifier = PQescapeIdentifier(connection_, channel_.constData(), std::size_t(channel_.size()));
    // A failed escape leaves a bare "listen", which fails and is reported below.
    const QByteArray sql = "listen " + QByteArray(identifier == nullptr ? "" : identifier);
    PQfreemem(identifier);
    PGresult* result = PQexec(connection_, sql.constData());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) return QStringLiteral("cannot listen to the database: ") + QString::fromLocal8Bit(PQerrorMessage(connection_)).trimmed();
    // Non-blocking, so reading input never stalls the event loop.
    PQsetnonblocking(connection_, 1);
    notifier_ = new QSocketNotifier(PQsocket(connection_), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &Announcements::read);
    return std::nullopt;
}

void Announcements::read() {
    // PQconsumeInput returns 0 when the connection is broken, which starts reconnecting.
    if (PQconsumeInput(connection_) != 1) {
        lost();
        return;
    }
    // Drains every queued notification; the payload is copied before libpq frees it.
    while (PGnotify* notification = PQnotifies(connection_)) {
        const QByteArray payload(notification->extra);
        PQfreemem(notification);
        heard_(payload);
    }
}

void Announcements::lost() {
    if (notifier_ != nullptr) {
        // Called from the notifier's own signal: it goes once the signal is over.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    // Each failed listen calls lost again, which schedules the next attempt a second later; the
    // notifier is already null by then.
    QTimer::singleShot(1000, this, [this] {
        if (listen()) lost();
    });
}

} // namespace community_server
