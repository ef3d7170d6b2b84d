// Feeds arbitrary query strings to the reader of a table request's select, filters, order, limit and
// offset. Whatever it accepts becomes SQL made only of checked names in double quotes, the reader's
// own words and numbered parameters, one for each value, in order: nothing of the values ever
// reaches the SQL text.
//
// The reader is file-local to the server's request handling, so that file is compiled in here.
#include "tools/community-server/CommunityServer.cpp"

#include "testsupport/FuzzTarget.h"

#include <QRegularExpression>

#include <cstdint>

namespace {

constexpr const char* fuzzTarget = "rest_query_fuzz";

bool matches(const char* pattern, const QByteArray& sql) {
    const QRegularExpression expression(QString::fromLatin1(pattern));
    return expression.match(QString::fromUtf8(sql)).hasMatch();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace community_server;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl url = QUrl::fromEncoded("/rest/v1/profiles?" + text, QUrl::TolerantMode);
    TableQuery query;
    if (readQuery(QUrlQuery(url), query)) return 0;
    static const char* name = R"("[a-z_][a-z0-9_]{0,62}")";
    const QByteArray columns = query.columns;
    if (columns != "*" && !matches(R"(^"[a-z_][a-z0-9_]{0,62}"(,"[a-z_][a-z0-9_]{0,62}")*$)", columns))
        vlfuzz::fail(fuzzTarget, "a column list with more than names", columns.toStdString());
    const QString condition = QStringLiteral(R"((%1 (=|<>|>|>=|<|<=) \$\d+|%1 is (null|true|false)|%1 in \(\$\d+(,\$\d+)*\)|false))")
                                  .arg(QLatin1String(name));
    if (!matches(qPrintable(QStringLiteral("^( where %1( and %1)*)?$").arg(condition)), query.where))
        vlfuzz::fail(fuzzTarget, "a where clause with more than names and parameters", query.where.toStdString());
    const QString term = QStringLiteral("%1( asc| desc| nulls first| nulls last)*").arg(QLatin1String(name));
    if (!matches(qPrintable(QStringLiteral("^( order by %1(,%1)*)?$").arg(term)), query.order))
        vlfuzz::fail(fuzzTarget, "an order with more than names and directions", query.order.toStdString());
    // The page in SQL: a limit held to the maximum, an offset, numbers alone.
    const QByteArray page = query.page(500, 1000);
    if (!matches(R"(^ limit \d{1,4}( offset \d{1,10})?$)", page) || (query.limit && *query.limit < 0) ||
        (query.offset && *query.offset < 0))
        vlfuzz::fail(fuzzTarget, "a page with more than numbers", page.toStdString());
    // The parameters: $1 … $n, each once, in order.
    const QRegularExpression placeholder(QStringLiteral(R"(\$(\d+))"));
    qsizetype expected = 1;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(QString::fromUtf8(query.where))) {
        if (match.captured(1).toLongLong() != expected)
            vlfuzz::fail(fuzzTarget, "parameters out of order", query.where.toStdString());
        ++expected;
    }
    if (expected - 1 != qsizetype(query.params.size()))
        vlfuzz::fail(fuzzTarget, "values without their parameter", std::to_string(query.params.size()));
    return 0;
}
