// The community server's PostgreSQL: a cluster of its own in a folder, run by the postgres user when
// the server runs as root (PostgreSQL refuses root), reached only through a Unix socket in that folder;
// and one connection to it that runs statements with their parameters passed apart from the text.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <unordered_map>
#include <vector>

struct pg_conn;
class QSocketNotifier;

namespace community_server {

// What PostgreSQL said about a failed statement: its SQLSTATE and its words.
struct DatabaseError {
    QByteArray code;
    QByteArray message;
    std::optional<QByteArray> details;
    std::optional<QByteArray> hint;
};

// One statement's outcome: its rows as text (null fields as none), or its error.
struct DatabaseResult {
    std::optional<DatabaseError> error;
    std::vector<std::vector<std::optional<QByteArray>>> rows;
    bool ok() const { return !error.has_value(); }
    // The first field of the first row, or none.
    std::optional<QByteArray> scalar() const {
        if (rows.empty() || rows.front().empty()) return std::nullopt;
        return rows.front().front();
    }
};

using DatabaseParams = std::vector<std::optional<QByteArray>>;

// A query's rows as one JSON text: an array of objects keyed by the column names, as PostgreSQL's
// json_agg writes them (or the one object, when one was asked for); or the error.
struct JsonRowsResult {
    std::optional<DatabaseError> error;
    QByteArray json;
    qsizetype rows = 0;
    // A column or value without a plain JSON form here (an array, a composite, a date before the
    // common era...): nothing was written, and PostgreSQL must write the JSON itself.
    bool unsupported = false;
    bool ok() const { return !error.has_value() && !unsupported; }
};

class PostgresCluster {
public:
    PostgresCluster() = default;
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Makes the cluster in DIR/pgdata when there is none (whether it did: `created`) and starts it with
    // its socket in DIR. Returns the problem in words, or nothing.
    std::optional<QString> start(const QString& folder, bool& created);
    // A fast shutdown, waited for; then a hard one if it hangs.
    void stop();
    // The libpq connection string of the cluster.
    QByteArray connectionString() const;

private:
    std::optional<QString> startPostgres(const QString& data);
    // Waits until the postmaster that the data folder's lock names has gone (a bounded time).
    static void waitForOldPostmaster(const QString& data, int milliseconds);
    std::optional<QString> runAsOwner(const QString& program, const QStringList& arguments, QProcess& process);

    QString folder_;
    QString binaries_;
    QProcess postgres_;
    bool started_ = false;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::optional<QString> open(const QByteArray& connectionString);
    // One statement, with its parameters as text.
    DatabaseResult run(const char* sql, const DatabaseParams& params = {});
    // Statements without parameters, separated by semicolons (the schema).
    DatabaseResult script(const QByteArray& sql);
    // One transaction in a single round trip: the role and the claims set for the transaction, then the
    // statement; committed when it succeeds, rolled back when anything fails. Statements are prepared
    // on first use and kept (the server's statements are few: their texts are made of checked names).
    DatabaseResult transact(const QByteArray& role, const QByteArray& claims, const QByteArray& sql,
                            const DatabaseParams& params);
    // The same transaction for a query, its rows written as JSON here from their text (PostgreSQL's
    // own JSON functions cost several times the query on lists); `single` writes the one row as an
    // object (with any other count of rows, `rows` says how many and `json` is empty).
    JsonRowsResult transactJson(const QByteArray& role, const QByteArray& claims, const QByteArray& sql,
                                const DatabaseParams& params, bool single);

private:
    // Runs the transaction and hands the statement's result to `consume` (which must not keep it).
    template <typename Consume>
    std::optional<DatabaseError> pipeline(const QByteArray& role, const QByteArray& claims, const QByteArray& sql,
                                          const DatabaseParams& params, Consume&& consume);
    // The name of the prepared statement of the text, prepared now when it is new; or its error.
    std::variant<QByteArray, DatabaseResult> prepared(const QByteArray& sql, int parameters);

    pg_conn* connection_ = nullptr;
    std::unordered_map<QByteArray, QByteArray> prepared_;
    std::uint64_t preparedSerial_ = 0;
};

// A channel of the database's announcements (LISTEN), on a connection of its own: each announcement's
// payload goes to `heard`. A lost connection is made again (every second, for as long as it takes) and
// the channel listened to again. Main thread.
class Announcements final : public QObject {
public:
    using Heard = std::function<void(const QByteArray& payload)>;
    Announcements(QByteArray connectionString, QByteArray channel, Heard heard, QObject* parent = nullptr);
    ~Announcements() override;

    // Connects and listens; the problem in words, or nothing (and then it keeps listening).
    std::optional<QString> start();

private:
    std::optional<QString> listen();
    void read();
    void lost();

    QByteArray connectionString_;
    QByteArray channel_;
    Heard heard_;
    pg_conn* connection_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace community_server
