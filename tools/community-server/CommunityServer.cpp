/*
 * Answers HTTP requests for a community backend over one PostgreSQL connection, in the shape of a
 * REST and sign-in service. answer routes each request by path and method to the sign-in handlers,
 * account deletion, a table endpoint or a procedure endpoint. Table and procedure calls become
 * parameterized SQL that transact runs as the caller's role with its token claims, and their rows
 * come back as JSON. A sign-in issues a one-use code that the application trades, with its PKCE
 * verifier, for a signed access token and a refresh token stored only as a hash. Provider sign-ins
 * wait in signIns_, keyed by state, through an asynchronous token exchange and key check, and
 * loadCatalogue must fill tables_ and functions_ before requests arrive, because table and rpc
 * refuse any name it did not find.
 */
#include "CommunityServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>

namespace community_server {

namespace {

// Every code and every refusal goes to this application address, and authorize refuses any other
// redirect_to.
constexpr char redirectAddress[] = "vellora://auth";

// URL-safe base64 without '=' padding, the form of tokens and PKCE challenges: 24 bytes give 32
// characters, 32 give 43 and 48 give 64.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray compactJson(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Error details or hints that are absent become JSON null, not an empty text.
QJsonValue optionalText(const std::optional<QByteArray>& text) {
    return text ? QJsonValue(QString::fromUtf8(*text)) : QJsonValue(QJsonValue::Null);
}

// The REST error body has code, message, details and hint, the last two null unless given;
// databaseReply fills all four from a database error.
Reply errorReply(int status, const QByteArray& code, const QString& message, const QJsonValue& details = QJsonValue::Null,
                 const QJsonValue& hint = QJsonValue::Null) {
    Reply reply;
    reply.status = status;
    reply.body = compactJson(QJsonObject{{QStringLiteral("code"), QString::fromLatin1(code)},
                                         {QStringLiteral("message"), message},
                                         {QStringLiteral("details"), details},
                                         {QStringLiteral("hint"), hint}});
    return reply;
}

// The sign-in service's errors: an error code, its description and a message.
Reply authError(int status, const QString& code, const QString& description) {
    // The code and the description are each written under two keys; verifyAnswer reads "msg" back
    // when issueCode refuses a provider sign-in.
    Reply reply;
    reply.status = status;
    reply.body = compactJson(QJsonObject{{QStringLiteral("error"), code},
                                         {QStringLiteral("error_code"), code},
                                         {QStringLiteral("error_description"), description},
                                         {QStringLiteral("msg"), description}});
    return reply;
}

Reply jsonReply(int status, QByteArray body) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// The answer for a 201, 204 or 302 with no body: the content type is cleared so that none is
// announced.
Reply emptyReply(int status) {
    Reply reply;
    reply.status = status;
    reply.contentType.clear();
    return reply;
}

// A name that may stand in SQL between double quotes: lower case letters, digits and _.
bool isIdentifier(const QString& name) {
    // A letter or underscore, then up to 62 more, so 63 characters at most; \z anchors the very
    // end, so a trailing newline does not pass. Names reach quoted and the SQL text only after
    // passing this.
    static const QRegularExpression pattern(QStringLiteral("^[a-z_][a-z0-9_]{0,62}\\z"));
    return pattern.match(name).hasMatch();
}
// Wraps the name without escaping. Every caller has passed it through isIdentifier first, so it
// holds no double quote.
QByteArray quoted(const QString& name) { return '"' + name.toUtf8() + '"'; }

std::optional<QByteArray> header(const HttpRequest& request, const QByteArray& name) { return request.header(name); }

// The HTTP status of a database error, as the code's class says.
int statusOf(const QByteArray& code, bool signedIn) {
    // Tested before the 42 class below, which would otherwise make it a 400; the signed-in flag
    // splits it into 403 and 401.
    if (code == "42501") return signedIn ? 403 : 401;
    // PT followed by three digits carries its own status, so PT404 gives 404. A PT code that does
    // not read as a number from 400 to 599 falls through to 500, because none of the later
    // prefixes match PT.
    if (code.startsWith("PT") && code.size() == 5) {
        bool ok = false;
        const int status = code.mid(2).toInt(&ok);
        if (ok && status >= 400 && status < 600) return status;
    }
    // These two are tested before the 23 class, so they give 409 rather than 400; in the same way,
    // P0002 is tested before the P0 class.
    if (code == "23505" || code == "23503") return 409;
    if (code == "P0002") return 404;
    // The database unreachable or restarting, or a transaction to try again: the client may retry.
    if (code.startsWith("08") || code.startsWith("57") || code.startsWith("40")) return 503;
    // What the request asked is wrong: data, constraints, names, procedures' refusals, features and
    // limits the request runs into.
    if (code.startsWith("22") || code.startsWith("23") || code.startsWith("42") || code.startsWith("P0") ||
        code.startsWith("0A") || code.startsWith("54"))
        return 400;
    // Any other class gives 500, and so does an empty code, since it matches no prefix.
    return 500;
}

// A failed statement of the sign-in service: a client's mistake (a value the database refuses) is a
// 4xx like the REST answers, anything else a 500.
Reply authFailure(const DatabaseResult& result) {
    // signedIn is false here, so a 42501 gives 401; a 429 can come only from a PT429 code.
    const int status = statusOf(result.error->code, false);
    return authError(status, status == 429 ? QStringLiteral("over_request_rate_limit")
                             : status < 500 ? QStringLiteral("validation_failed")
                                            : QStringLiteral("unexpected_failure"),
                     QString::fromUtf8(result.error->message));
}

// A JSON value as the text of a bound parameter: texts as they are, numbers and truth values as
// PostgreSQL reads them, objects and lists as JSON; null as SQL null.
std::optional<QByteArray> parameterText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return std::nullopt;
    // Lower-case true and false, which PostgreSQL reads as boolean input.
    case QJsonValue::Bool: return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers that a double holds exactly are written with no fraction or exponent, so
        // 3.0 becomes "3". Other numbers keep 17 significant digits so that they read back
        // unchanged: 0.1 becomes "0.10000000000000001".
        if (std::trunc(number) == number && std::abs(number) < 9.007199254740992e15)
            return QByteArray::number(qint64(number));
        return QByteArray::number(number, 'g', 17);
    }
    case QJsonValue::String: return value.toString().toUtf8();
    case QJsonValue::Array: return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    case QJsonValue::Object: return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    // Not reached for any of the six JSON types; it keeps every path returning a value.
    return std::nullopt;
}

// The parts of a request's query: the reserved words and the filters.
struct TableQuery {
    // Every column by default; readQuery puts a quoted list here when select names columns.
    QByteArray columns = "*";
    // Stays empty, or starts with a space as " where ..." does, so that table can join the parts
    // with no separator; order is written the same way.
    QByteArray where;
    QByteArray order;
    // Unset unless the query asked; page puts a fallback in place of a missing limit.
    std::optional<int> limit;
    std::optional<int> offset;
    // The filter values in order: $1 is params[0], and so on, matching the placeholders in where.
    DatabaseParams params;
    // The limit and offset in SQL: a page of at most `maximum` rows, `fallback` when none was asked.
    QByteArray page(int fallback, int maximum) const {
        // The asked limit never exceeds maximum. With fallback 100 and maximum 1000, no limit
        // gives " limit 100" and limit=5000 gives " limit 1000"; the offset is not capped.
        QByteArray sql = " limit " + QByteArray::number(std::min(limit.value_or(fallback), maximum));
        if (offset) sql += " offset " + QByteArray::number(*offset);
        return sql;
    }
};

// A text that reaches the database as a bound parameter: PostgreSQL's texts hold no NUL, and libpq
// would cut the value short at one.
bool holdsNul(const QString& text) { return text.contains(QChar(u'\0')); }

// The values of an in.(...) list: comma-separated, each optionally in double quotes (a backslash keeps
// the next character).
std::optional<QStringList> listValues(const QString& text) {
    // The whole operand must be in parentheses: in.(a,b) reads, in.a,b does not.
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')'))) return std::nullopt;
    const QString inner = text.mid(1, text.size() - 2);
    QStringList values;
    // "()" gives an empty list, which readQuery turns into the condition false.
    if (inner.isEmpty()) return values;
    QString value;
    // inQuotes means inside a quoted value. wasQuoted marks that the current value was quoted, so
    // any character after its closing quote other than a comma refuses the list.
    bool inQuotes = false, wasQuoted = false;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (inQuotes) {
            // Inside quotes a backslash keeps the next character, so a backslash before a quote
            // gives a quote in the value. A backslash as the last inner character is kept as
            // itself, the quote stays open, and the list is refused.
            if (c == QLatin1Char('\\') && i + 1 < inner.size()) value += inner[++i];
            else if (c == QLatin1Char('"')) inQuotes = false;
            else value += c;
        } else if (c == QLatin1Char('"') && value.isEmpty() && !wasQuoted) {
            // A quote opens a value only at its start; in (a"b) the quote is kept as an ordinary
            // character.
            inQuotes = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            // Commas inside quotes never reach this branch, so (a,"b,c") gives a and b,c.
            values << value;
            value.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted) return std::nullopt; // text after a closing quote
            value += c;
        }
    }
    // An unclosed quote refuses the whole list.
    if (inQuotes) return std::nullopt;
    // The last value is added even when empty, so (a,) gives a and an empty text.
    values << value;
    return values;
}

// Reads select, order, limit, offset and the filters; the problem in words, or nothing.
std::optional<QString> readQuery(const QUrlQuery& query, TableQuery& out) {
    // Filters on different keys, and repeated filters on one key, are all joined with and; a
    // repeated select or order replaces the earlier one.
    QByteArrayList conditions;
    bool nul = false;
    // Appends the value to params and returns its placeholder, numbered by the new size, so the
    // first bound value gives $1. A NUL is only noted here and reported after the loop.
    const auto bind = [&](const QString& value) {
        nul = nul || holdsNul(value);
        out.params.emplace_back(value.toUtf8());
        return "$" + QByteArray::number(qsizetype(out.params.size()));
    };
    // Items are read fully decoded, so a %2C in select or order is split like a plain comma.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("select")) {
            if (value == QLatin1String("*")) {
                out.columns = "*";
                continue;
            }
            QByteArrayList columns;
            // Each column is trimmed, so select=a, b reads as "a","b"; an empty item, as in a,,b,
            // fails isIdentifier.
            for (const QString& column : value.split(QLatin1Char(','))) {
                if (!isIdentifier(column.trimmed())) return QStringLiteral("\"%1\" is not a column list").arg(value);
                columns << quoted(column.trimmed());
            }
            out.columns = columns.join(',');
        } else if (key == QLatin1String("order")) {
            QByteArrayList terms;
            for (const QString& term : value.split(QLatin1Char(','))) {
                // A term is a column followed by any of asc, desc, nullsfirst and nullslast:
                // name.desc.nullslast gives "name" desc nulls last.
                const QStringList parts = term.split(QLatin1Char('.'));
                if (!isIdentifier(parts[0])) return QStringLiteral("\"%1\" is not an order").arg(value);
                QByteArray sql = quoted(parts[0]);
                for (qsizetype i = 1; i < parts.size(); ++i) {
                    if (parts[i] == QLatin1String("asc")) sql += " asc";
                    else if (parts[i] == QLatin1String("desc")) sql += " desc";
                    else if (parts[i] == QLatin1String("nullsfirst")) sql += " nulls first";
                    else if (parts[i] == QLatin1String("nullslast")) sql += " nulls last";
                    else return QStringLiteral("\"%1\" is not an order").arg(value);
                }
                terms << sql;
            }
            out.order = " order by " + terms.join(',');
        } else if (key == QLatin1String("limit") || key == QLatin1String("offset")) {
            // The number goes into the SQL text, not a parameter, so it must read as a
            // non-negative int. A leading + is refused even though toInt accepts it, and so is a
            // value past the range of int.
            bool ok = false;
            const int number = value.toInt(&ok);
            if (!ok || number < 0 || value.startsWith(QLatin1Char('+')))
                return QStringLiteral("\"%1\" is not a %2").arg(value, key);
            (key == QLatin1String("limit") ? out.limit : out.offset) = number;
        } else if (key == QLatin1String("columns") || key == QLatin1String("on_conflict")) {
            // Without this branch these keys would be read as filters on columns of those names.
            return QStringLiteral("\"%1\" is not supported here").arg(key);
        } else {
            // Any other key names a column, and its value is OPERATOR.OPERAND split at the first
            // dot, so id=eq.1.5 compares id with the bound text 1.5.
            if (!isIdentifier(key)) return QStringLiteral("\"%1\" is not a column").arg(key);
            const qsizetype dot = value.indexOf(QLatin1Char('.'));
            const QString op = dot < 0 ? value : value.left(dot);
            const QString operand = dot < 0 ? QString() : value.mid(dot + 1);
            static const std::map<QString, const char*> comparisons{
                {QStringLiteral("eq"), "="},  {QStringLiteral("neq"), "<>"}, {QStringLiteral("gt"), ">"},
                {QStringLiteral("gte"), ">="}, {QStringLiteral("lt"), "<"},  {QStringLiteral("lte"), "<="}};
            // A value with no dot has no operator and is refused.
            if (dot < 0) return QStringLiteral("\"%1=%2\" is not a filter").arg(key, value);
            if (const auto comparison = comparisons.find(op); comparison != comparisons.end()) {
                // The operand is always bound and never put in the SQL: name=eq.Ann gives "name" =
                // $1, with Ann as the parameter.
                conditions << quoted(key) + ' ' + comparison->second + ' ' + bind(operand);
            } else if (op == QLatin1String("is")) {
                // is accepts only null, true or false, written as SQL keywords with nothing bound.
                if (operand == QLatin1String("null")) conditions << quoted(key) + " is null";
                else if (operand == QLatin1String("true")) conditions << quoted(key) + " is true";
                else if (operand == QLatin1String("false")) conditions << quoted(key) + " is false";
                else return QStringLiteral("\"%1=%2\" is not a filter").arg(key, value);
            } else if (op == QLatin1String("in")) {
                const std::optional<QStringList> values = listValues(operand);
                if (!values) return QStringLiteral("\"%1=%2\" is not a filter").arg(key, value);
                // in.() matches no row. The condition false keeps the statement valid, where an
                // empty in () would be a syntax error.
                if (values->isEmpty()) {
                    conditions << "false";
                } else {
                    QByteArrayList placeholders;
                    // Each value gets its own placeholder. After one earlier filter,
                    // id=in.(1,"a,b") gives "id" in ($2,$3), bound to 1 and to a,b.
                    for (const QString& item : *values) placeholders << bind(item);
                    conditions << quoted(key) + " in (" + placeholders.join(',') + ')';
                }
            } else {
                return QStringLiteral("\"%1=%2\" is not a filter").arg(key, value);
            }
        }
    }
    // Checked only after every item is read, so another problem found in the loop is reported
    // first.
    if (nul) return QStringLiteral("A filter's value holds a NUL character.");
    // With no filters, where stays empty and the statement has no where clause.
    if (!conditions.isEmpty()) out.where = " where " + conditions.join(" and ");
    return std::nullopt;
}

// Escapes text for HTML bodies and double-quoted attributes: the hidden form fields and the
// refresh address.
QByteArray html(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// Whether a JSON text escapes half a surrogate pair (\ud800 alone, or a low half first): such a
// string has no UTF-8 form, and would be bound as another text.
bool escapesLoneSurrogate(const QByteArray& json) {
    // Scans the raw body bytes, not a parsed document; valid JSON has backslashes only inside
    // strings. highPending means a high half was just read, so the next item must be an escaped
    // low half.
    bool highPending = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        if (json[i] != '\\') {
            if (highPending) return true;
            continue;
        }
        uint unit = 0;
        bool ok = i + 5 < json.size() && json[i + 1] == 'u';
        for (qsizetype k = i + 2; ok && k < i + 6; ++k) {
            const char c = json[k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            ok = digit >= 0;
            unit = unit * 16 + uint(digit);
        }
        if (!ok) {
            if (highPending) return true;
            ++i; // the escaped character
            continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (low != highPending) return true;
        highPending = high;
        // Steps over the five characters after the backslash, and the loop's ++i steps past the
        // last hex digit.
        i += 5;
    }
    // A high half at the very end of the body is unfinished too.
    return highPending;
}

} // namespace

// The count is in bytes before encoding. generate fills bytes/4 32-bit words, and the calls in
// this file ask for 24, 32 or 48 bytes, which give 32, 43 or 64 characters.
QByteArray randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data()) + bytes / 4);
    return base64Url(raw);
}

// The HTTP layer calls answer for each request and gets maximumBody as its size limit. The network
// manager, parented to the server, sends the provider's token and key requests.
CommunityServer::CommunityServer(Connection& database, Options options)
    : database_(database), options_(std::move(options)),
      http_([this](const HttpRequest& request) { return answer(request); }, maximumBody),
      network_(new QNetworkAccessManager(this)) {}

// Adds a session check to verifyToken's checks: the token's session must still exist for its
// subject. A token from an ended sign-in fails here even while its signature and expiry pass.
std::optional<QJsonObject> CommunityServer::checkToken(const QByteArray& token) {
    QByteArray payload;
    QString problem;
    std::optional<QJsonObject> claims = verifyToken(token, &payload, &problem);
    if (!claims) return std::nullopt;
    const DatabaseResult session = database_.run(
        "select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid",
        {claims->value(QStringLiteral("session_id")).toString().toUtf8(), claims->value(QStringLiteral("sub")).toString().toUtf8()});
    if (!session.ok() || session.rows.empty()) return std::nullopt;
    return claims;
}

std::optional<QString> CommunityServer::loadCatalogue() {
    // The names of the public schema's tables and views; table answers only these.
    const DatabaseResult tables = database_.run("select tablename from pg_tables where schemaname = 'public' "
                                                   "union select viewname from pg_views where schemaname = 'public'");
    if (!tables.ok()) return QString::fromUtf8(tables.error->message);
    for (const auto& row : tables.rows) tables_.insert(QString::fromUtf8(*row[0]));
    // The public schema's procedures with their return types, trigger functions left out.
    // proretset marks a set-returning function, and typtype c marks a composite row type.
    const DatabaseResult functions = database_.run(
        "select p.proname, p.proretset, t.typname, t.typtype from pg_proc p "
        "join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype "
        "where n.nspname = 'public' and t.typname <> 'trigger'");
    if (!functions.ok()) return QString::fromUtf8(functions.error->message);
    // PostgreSQL writes a boolean's text form as t or f. The three flags decide in rpc whether a
    // call answers 204, a JSON list or one JSON value; a name with several overloads keeps the
    // last row read.
    for (const auto& row : functions.rows)
        functions_[QString::fromUtf8(*row[0])] =
            Function{*row[1] == "t", *row[2] == "void", *row[3] == "c"};
    return std::nullopt;
}

// The order matters. Oversized bodies and lone surrogates are refused before routing, the two
// browser-facing sign-in paths answer without the publishable key, and every later path needs it.
Reply CommunityServer::answer(const HttpRequest& request) {
    // A body over maximumBody gets 413, whatever the path.
    if (request.body.size() > maximumBody)
        return errorReply(413, "PGRST413", QStringLiteral("The request body is larger than 64 KiB."));
    // Checked on every body before any parsing, because such a text cannot become UTF-8 for the
    // database.
    if (escapesLoneSurrogate(request.body))
        return errorReply(400, "PGRST102", QStringLiteral("The body is not valid JSON: a text holds half a surrogate pair."));
    const QString path = request.url.path();
    const QByteArray& method = request.method;
    // A browser visits these two paths, and it sends no apikey header.
    if (path == QLatin1String("/auth/v1/authorize") && method == "GET") return authorize(request);
    if (path == QLatin1String("/auth/v1/callback") && method == "GET") return callback(request);
    // Everything else carries the publishable key.
    if (header(request, "apikey") != options_.apiKey)
        return errorReply(401, "PGRST301", QStringLiteral("No API key found in request, or the key is not valid."));
    if (path == QLatin1String("/auth/v1/token") && method == "POST") return token(request);
    if (path == QLatin1String("/auth/v1/user") && method == "GET") return user(request);
    if (path == QLatin1String("/auth/v1/logout") && method == "POST") return logout(request);
    if (path == QLatin1String("/functions/v1/delete-account")) {
        if (method != "POST") return errorReply(405, "PGRST101", QStringLiteral("Functions are called with POST."));
        return deleteAccount(request);
    }
    // The rpc prefix also starts with the rest prefix, so it must be tested first; otherwise
    // rpc/NAME would go to table, which refuses the slash.
    static const QString rpcPrefix = QStringLiteral("/rest/v1/rpc/");
    static const QString restPrefix = QStringLiteral("/rest/v1/");
    if (path.startsWith(rpcPrefix)) {
        if (method != "POST") return errorReply(405, "PGRST101", QStringLiteral("Procedures are called with POST."));
        return rpc(request, path.mid(rpcPrefix.size()));
    }
    // The rest of the path is the table name, which table checks.
    if (path.startsWith(restPrefix)) return table(request, path.mid(restPrefix.size()));
    return errorReply(404, "PGRST404", QStringLiteral("No such endpoint."));
}

// ---- Tokens -----------------------------------------------------------------------------------------

QByteArray CommunityServer::signToken(const QJsonObject& claims) const {
    // The header is fixed text, so every token this server signs names HS256, which verifyToken
    // requires.
    const QByteArray head = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = base64Url(compactJson(claims));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(head + '.' + body, options_.tokenSecret, QCryptographicHash::Sha256);
    return head + '.' + body + '.' + base64Url(signature);
}

std::optional<QJsonObject> CommunityServer::verifyToken(const QByteArray& token, QByteArray* payload,
                                                        QString* problem) const {
    // The general problem is set first and only the expiry case replaces it, so every other
    // refusal reads the same.
    const QByteArrayList parts = token.split('.');
    *problem = QStringLiteral("The access token is not valid.");
    if (parts.size() != 3) return std::nullopt;
    const auto decode = [](const QByteArray& part) {
        return QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                        QByteArray::AbortOnBase64DecodingErrors);
    };
    // A part that is not URL-safe base64 fails to decode, and the token is refused.
    const auto head = decode(parts[0]);
    const auto body = decode(parts[1]);
    const auto signature = decode(parts[2]);
    if (!head || !body || !signature) return std::nullopt;
    // The header is read only for alg; a header that is not an object gives an empty object, and
    // so a refusal.
    const QJsonObject header = QJsonDocument::fromJson(*head).object();
    if (header.value(QStringLiteral("alg")).toString() != QLatin1String("HS256")) return std::nullopt;
    // The signature covers the two encoded parts as received, not parts encoded again.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], options_.tokenSecret, QCryptographicHash::Sha256);
    // Compared in constant time.
    if (expected.size() != signature.decoded.size()) return std::nullopt;
    // Every byte is compared before deciding, so the time taken does not depend on where the first
    // difference lies.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) difference |= uchar(expected[i] ^ signature.decoded[i]);
    if (difference != 0) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject claims = document.object();
    // A missing or non-numeric exp reads as 0 and so counts as expired; an exp equal to now is
    // expired too.
    if (claims.value(QStringLiteral("exp")).toDouble() <= double(QDateTime::currentSecsSinceEpoch())) {
        *problem = QStringLiteral("JWT expired");
        return std::nullopt;
    }
    // Only claims with role authenticated pass, which is the role sessionReply writes.
    if (claims.value(QStringLiteral("role")).toString() != QLatin1String("authenticated")) return std::nullopt;
    *payload = *body;
    return claims;
}

// Returns the caller's database role with its claims both as JSON text and as an object, or the
// refusal to send. needsUser picks the sign-in error shape, used by the auth and function paths,
// over the REST one.
std::variant<CommunityServer::Caller, Reply> CommunityServer::caller(const HttpRequest& request,
                                                                     bool needsUser) {
    const QByteArray authorization = header(request, "authorization").value_or(QByteArray());
    QByteArray bearer;
    // Both spellings of the scheme are accepted; the token is whatever follows the seven
    // characters of "Bearer ", trimmed.
    if (authorization.startsWith("Bearer ") || authorization.startsWith("bearer ")) bearer = authorization.mid(7).trimmed();
    // No token, or the publishable key sent as a bearer, means an anonymous caller where the path
    // allows one.
    if (bearer.isEmpty() || bearer == options_.apiKey) {
        if (needsUser) return authError(401, QStringLiteral("no_authorization"), QStringLiteral("This endpoint requires a Bearer token."));
        // Anonymous callers get fixed claims that name only the anon role.
        return Caller{"anon", R"({"role":"anon"})", QJsonObject{{QStringLiteral("role"), QStringLiteral("anon")}}};
    }
    QByteArray payload;
    QString problem;
    std::optional<QJsonObject> claims = verifyToken(bearer, &payload, &problem);
    if (!claims) {
        if (needsUser) return authError(401, QStringLiteral("bad_jwt"), problem);
        return errorReply(401, "PGRST301", problem);
    }
    // The claims go on as the decoded payload text exactly as it was signed, alongside the parsed
    // object.
    return Caller{"authenticated", payload, *claims};
}

// ---- Sign-in ------------------------------------------------------------------------------------

Reply CommunityServer::authorize(const HttpRequest& request) {
    // Starts a sign-in from the application's browser. Provider, redirect and S256 challenge are
    // checked for both kinds of sign-in; developmentSignIn then chooses between the local address
    // form and the real provider.
    const QUrlQuery query(request.url);
    const auto item = [&](const char* key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    const QString provider = item("provider");
    const QString redirect = item("redirect_to");
    const QString challenge = item("code_challenge");
    // Lower-cased, so S256 and s256 both pass.
    const QString method = item("code_challenge_method").toLower();
    if (provider != QLatin1String("apple") && provider != QLatin1String("google"))
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported provider: %1").arg(provider));
    // Only the application's own address: never an open redirect.
    if (redirect != QLatin1String(redirectAddress))
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("The redirect address is not allowed."));
    // The challenge has the verifier's own form: 43 to 128 URL-safe characters. A SHA-256 in
    // base64url is exactly 43.
    static const QRegularExpression verifierForm(QStringLiteral("^[A-Za-z0-9_-]{43,128}\\z"));
    if (method != QLatin1String("s256") || !verifierForm.match(challenge).hasMatch())
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("A code challenge (S256) is required."));
    // Unused sign-in codes go after five minutes (each code is also used up by its first exchange).
    database_.run("delete from auth.flow_state where created_at < now() - interval '5 minutes'");
    // Stale flow rows are cleared on every authorize, before the count that issueCode checks.
    if (!options_.developmentSignIn) return authorizeWithProvider(request, provider, challenge);
    // Trimmed and lower-cased, so an address maps to one account whatever case it was typed in.
    const QString email = item("login_hint").trimmed().toLower();
    // With no address the form is shown. When submitted, it returns to this path with the same
    // query plus login_hint and full_name.
    if (email.isEmpty()) {
        // The development sign-in's page: an address, sent back here as the login hint.
        Reply page;
        page.contentType = "text/html; charset=utf-8";
        QByteArray hidden;
        // Every item except login_hint, including provider, redirect_to and code_challenge, is
        // carried as an escaped hidden field.
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            if (key != QLatin1String("login_hint"))
                hidden += "<input type=\"hidden\" name=\"" + html(key) + "\" value=\"" + html(value) + "\">";
        page.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
                    "<h1>Sign in to the Vellora community</h1>"
                    "<p>Development sign-in: any address signs in, unchecked.</p>"
                    "<form method=\"get\" action=\"/auth/v1/authorize\">" +
                    hidden +
                    "<label>Email <input type=\"email\" name=\"login_hint\" required></label> "
                    "<label>Name <input type=\"text\" name=\"full_name\"></label> "
                    "<button type=\"submit\">Continue</button></form></body></html>";
        return page;
    }
    // 1 to 64 characters before the @ and 1 to 189 after it, with no blank and only one @.
    static const QRegularExpression emailForm(QStringLiteral("^[^@\\s]{1,64}@[^@\\s]{1,189}\\z"));
    if (!emailForm.match(email).hasMatch() || holdsNul(email))
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("That is not an email address."));
    // The name is cut to 200 characters, and a name holding a NUL is dropped instead of refusing
    // the sign-in.
    const QString fullName = item("full_name").trimmed().left(200);
    // In development the address also serves as the subject, so each address is its own identity.
    auto code = issueCode(email, provider, email, holdsNul(fullName) ? QString() : fullName, challenge.toUtf8());
    if (Reply* refused = std::get_if<Reply>(&code)) return *refused;
    Reply reply = emptyReply(302);
    // The code goes back only to the fixed application address, where the application trades it at
    // /auth/v1/token.
    reply.headers.emplace_back("Location", QByteArray(redirectAddress) + "?code=" + std::get<QByteArray>(code));
    return reply;
}

// Signs the identity in through auth.sign_in_identity, whose scalar answer is the user id, then
// stores a fresh code tied to the application's challenge. Database refusals become sign-in errors
// through authFailure.
std::variant<QByteArray, Reply> CommunityServer::issueCode(const QString& email, const QString& provider,
                                                           const QString& subject, const QString& fullName,
                                                           const QByteArray& challenge) {
    const DatabaseResult signedIn = database_.run(
        "select auth.sign_in_identity($1, $2, $3, $4)",
        {email.toUtf8(), provider.toUtf8(), subject.toUtf8(),
         fullName.isEmpty() ? std::nullopt : std::optional<QByteArray>(fullName.toUtf8())});
    if (!signedIn.ok()) return authFailure(signedIn);
    // At most a thousand codes wait for their exchange at once.
    const QByteArray code = randomToken(24);
    // The count guard sits inside the insert. With a thousand codes waiting, the select yields no
    // row, nothing is inserted and returning gives no row, which becomes the 429 below; each code
    // is 24 random bytes, 32 characters.
    const DatabaseResult flow = database_.run(
        "insert into auth.flow_state (auth_code, user_id, code_challenge) select $1, $2, $3 "
        "where (select count(*) from auth.flow_state) < 1000 returning 1",
        {code, signedIn.scalar(), challenge});
    if (!flow.ok()) return authFailure(flow);
    if (flow.rows.empty())
        return authError(429, QStringLiteral("over_request_rate_limit"), QStringLiteral("Too many sign-ins at once. Try again in a minute."));
    return code;
}

// ---- Sign-in through a provider -----------------------------------------------------------------------

namespace {

// Percent-encodes everything except unreserved characters, for query values and Basic credentials.
QByteArray percent(const QString& text) { return QUrl::toPercentEncoding(text); }

// The page a browser shows while this server asks the provider for the ID token; it asks again.
Reply waitingPage(const QByteArray& state) {
    // Served while the exchange runs; no-store keeps the browser from reusing it.
    Reply page;
    page.contentType = "text/html; charset=utf-8";
    page.headers.emplace_back("Cache-Control", "no-store");
    // The state is percent-encoded into the address, and the whole address is HTML-escaped for the
    // attribute. The page asks again after one second, so callback is polled until the sign-in
    // ends.
    const QByteArray again = "/auth/v1/callback?state=" + percent(QString::fromLatin1(state));
    page.body = "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"1;url=" +
                html(QString::fromLatin1(again)) +
                "\"><title>Signing in</title></head><body><p>Signing you in to the Vellora community…</p></body></html>";
    return page;
}

} // namespace

// Records the sign-in under a random state and sends the browser to the provider. The server uses
// its own PKCE pair with the provider, and the application's challenge waits in the SignIn until
// issueCode.
Reply CommunityServer::authorizeWithProvider(const HttpRequest&, const QString& provider, const QString& challenge) {
    const auto settings = options_.providers.find(provider);
    if (settings == options_.providers.end())
        return authError(400, QStringLiteral("provider_disabled"),
                         QStringLiteral("Signing in with %1 is not set up on this community server.").arg(provider));
    // Sign-ins that never came back are forgotten after ten minutes.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Expired entries are removed before counting, so the limit counts only sign-ins from the last
    // ten minutes.
    std::erase_if(signIns_, [now](const auto& entry) { return entry.second.started < now - 600; });
    if (signIns_.size() >= maximumSignIns)
        return authError(429, QStringLiteral("over_request_rate_limit"), QStringLiteral("Too many sign-ins at once. Try again in a minute."));
    // 32 random bytes, 43 characters: the key into signIns_ and the state the provider sends back.
    const QByteArray state = randomToken(32);
    SignIn& signIn = signIns_[state];
    signIn.provider = provider;
    signIn.appChallenge = challenge.toUtf8();
    // The nonce goes to the provider and must come back inside the ID token, which verifyIdToken
    // is given to check.
    signIn.nonce = randomToken(32);
    // 48 bytes, 64 characters; it stays on the server and is sent only in the token exchange.
    signIn.verifier = randomToken(48);
    signIn.started = now;
    const IdentityProvider& identity = settings->second;
    QUrl address = identity.authorizationEndpoint;
    // The parameters are appended to any query the configured endpoint already carries.
    QByteArray query = address.query(QUrl::FullyEncoded).toLatin1();
    const auto add = [&](const char* key, const QString& value) {
        if (!query.isEmpty()) query += '&';
        query += QByteArray(key) + '=' + percent(value);
    };
    add("response_type", QStringLiteral("code"));
    add("client_id", identity.clientId);
    // exchange sends the same callback address again, and OAuth requires the two to match.
    add("redirect_uri", options_.publicUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/auth/v1/callback"));
    add("scope", QStringLiteral("openid email profile"));
    add("state", QString::fromLatin1(state));
    add("nonce", QString::fromLatin1(signIn.nonce));
    // The S256 challenge: the verifier's SHA-256 in base64url.
    add("code_challenge", QString::fromLatin1(base64Url(QCryptographicHash::hash(signIn.verifier, QCryptographicHash::Sha256))));
    add("code_challenge_method", QStringLiteral("S256"));
    // StrictMode keeps the query, already percent-encoded, exactly as written.
    address.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    Reply reply = emptyReply(302);
    reply.headers.emplace_back("Location", address.toEncoded());
    return reply;
}

// The provider sends the browser back here with a code (or an error); the code is exchanged for the
// ID token while the browser waits on a page that asks again, and the browser then goes on to the
// application's address with our own code, or with the reason the sign-in was refused.
Reply CommunityServer::callback(const HttpRequest& request) {
    const QUrlQuery query(request.url);
    const QByteArray state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8();
    // An unknown state gets an error page rather than a redirect. That includes a state already
    // ended and erased, or one forgotten after ten minutes.
    const auto found = signIns_.find(state);
    if (state.isEmpty() || found == signIns_.end()) {
        Reply page;
        page.status = 400;
        page.contentType = "text/html; charset=utf-8";
        page.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
                    "<p>This sign-in is unknown or has expired. Start again from Vellora.</p></body></html>";
        return page;
    }
    SignIn& signIn = found->second;
    // Only the first arrival from the provider reads code or error; later visits from the waiting
    // page go straight to the stage check.
    if (signIn.stage == SignIn::Stage::atProvider) {
        const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        const QByteArray code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).toUtf8();
        // A missing code counts as a refusal even without an error parameter; the provider's
        // description is cut to 300 characters.
        if (!error.isEmpty() || code.isEmpty()) {
            QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded).left(300);
            if (description.isEmpty()) description = QStringLiteral("The sign-in was refused.");
            refuseSignIn(state, description);
        } else {
            // exchange sets the stage to exchanging before it returns, so the check below serves
            // the waiting page.
            exchange(state, code);
        }
    }
    // While exchanging, the waiting page asks again; once ended, the redirect carries either this
    // server's code or the error.
    if (signIn.stage == SignIn::Stage::exchanging) return waitingPage(state);
    Reply reply = emptyReply(302);
    // signIn is read before the erase. The entry is removed after its one redirect, so the same
    // state cannot lead to a second redirect.
    reply.headers.emplace_back("Location", signIn.redirect);
    signIns_.erase(found);
    return reply;
}

// Trades the provider's code for an ID token. The stage changes first so that polls wait, and the
// answer arrives later through finished; verifyAnswer and endSignIn look the entry up by state
// again, so a sign-in removed meanwhile is ignored.
void CommunityServer::exchange(const QByteArray& state, const QByteArray& code) {
    SignIn& signIn = signIns_.at(state);
    signIn.stage = SignIn::Stage::exchanging;
    const IdentityProvider& identity = options_.providers.at(signIn.provider);
    QNetworkRequest request(identity.tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // The client id and secret go in Basic authentication: each is percent-encoded, joined with a
    // colon, then base64-encoded.
    request.setRawHeader("Authorization",
                         "Basic " + (percent(identity.clientId) + ':' + percent(QString::fromUtf8(identity.clientSecret))).toBase64());
    request.setTransferTimeout(15000);
    // Redirects are not followed, so a redirecting token endpoint gives no ID token and the
    // sign-in is refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The form repeats the callback address and adds the verifier whose challenge went to the
    // provider.
    const QByteArray form = "grant_type=authorization_code&code=" + percent(QString::fromUtf8(code)) +
                            "&redirect_uri=" + percent(options_.publicUrl.toString(QUrl::FullyEncoded) + QStringLiteral("/auth/v1/callback")) +
                            "&code_verifier=" + percent(QString::fromLatin1(signIn.verifier));
    QNetworkReply* reply = network_->post(request, form);
    connect(reply, &QNetworkReply::finished, this, [this, reply, state] {
        reply->deleteLater();
        // At most 256 KiB of the answer is read.
        const QByteArray body = reply->read(256 * 1024);
        // A failure that still has a body goes on to parsing, so the provider's error_description
        // reaches the refusal.
        if (reply->error() != QNetworkReply::NoError && body.isEmpty()) {
            refuseSignIn(state, QStringLiteral("The sign-in service could not be reached: %1").arg(reply->errorString()));
            return;
        }
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        const QByteArray idToken = answer.value(QStringLiteral("id_token")).toString().toLatin1();
        if (idToken.isEmpty()) {
            QString reason = answer.value(QStringLiteral("error_description")).toString().left(300);
            if (reason.isEmpty()) reason = QStringLiteral("The sign-in service gave no ID token.");
            refuseSignIn(state, reason);
            return;
        }
        // keysFetched is false, so verifyAnswer may fetch the keys once if the token's key id is
        // unknown.
        verifyAnswer(state, idToken, false);
    });
}

// Checks the ID token; a key id not yet known has the provider's keys read again (at most every half
// minute), then the token is checked once more.
void CommunityServer::verifyAnswer(const QByteArray& state, const QByteArray& idToken, bool keysFetched) {
    // The sign-in may have ended or been forgotten while a request was out, and then nothing is
    // done.
    const auto found = signIns_.find(state);
    if (found == signIns_.end()) return;
    const SignIn& signIn = found->second;
    const IdentityProvider& identity = options_.providers.at(signIn.provider);
    // Keys are kept per provider and shared across sign-ins; the entry is made empty on first use.
    ProviderKeys& keys = providerKeys_[signIn.provider];
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Keys are fetched only when the key id is unknown and the last fetch is more than 30 seconds
    // old. Otherwise the token is checked at once against the keys already held.
    if (!keysFetched && !keys.keys.has(idTokenKeyId(idToken)) && keys.fetched < now - 30) {
        keys.fetched = now;
        QNetworkRequest request(identity.jwksUri);
        request.setTransferTimeout(15000);
        QNetworkReply* reply = network_->get(request);
        const QString provider = signIn.provider;
        // The lambda copies state, token and provider because signIn may be gone when the answer
        // arrives.
        connect(reply, &QNetworkReply::finished, this, [this, reply, state, idToken, provider] {
            reply->deleteLater();
            // Up to 1 MiB is read, and a key set that does not read leaves the old keys in place.
            if (std::optional<PublishedKeys> read = PublishedKeys::read(reply->read(1024 * 1024)))
                providerKeys_[provider].keys = std::move(*read);
            // Passing true prevents a second fetch, so the token is checked once more and then
            // decided.
            verifyAnswer(state, idToken, true);
        });
        return;
    }
    // verifyIdToken gives the claims or a problem. The issuer and client id come from the
    // provider's settings, and the nonce from this sign-in.
    const auto verified = verifyIdToken(idToken, keys.keys, {identity.issuer, identity.clientId, signIn.nonce, now});
    if (const QString* problem = std::get_if<QString>(&verified)) {
        refuseSignIn(state, *problem);
        return;
    }
    const QJsonObject& claims = std::get<QJsonObject>(verified);
    // The address names the account, its developer role and its bans: only one the provider checked.
    const QString email = claims.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QJsonValue verifiedEmail = claims.value(QStringLiteral("email_verified"));
    // email_verified is accepted as JSON true or as the text "true".
    if (email.isEmpty() || holdsNul(email) || !(verifiedEmail.toBool() || verifiedEmail.toString() == QLatin1String("true"))) {
        refuseSignIn(state, QStringLiteral("The sign-in service did not confirm an email address."));
        return;
    }
    const QString subject = claims.value(QStringLiteral("sub")).toString();
    QString name = claims.value(QStringLiteral("name")).toString().trimmed().left(200);
    // A NUL in the name only drops the name; a NUL in the subject refuses the sign-in just below.
    if (holdsNul(name) || holdsNul(subject)) name.clear();
    if (holdsNul(subject)) {
        refuseSignIn(state, QStringLiteral("The ID token names nobody."));
        return;
    }
    // The account is found or made from the address, provider and subject, and the code is tied to
    // the application's challenge from authorize.
    auto code = issueCode(email, signIn.provider, subject, name, signIn.appChallenge);
    if (const Reply* refused = std::get_if<Reply>(&code)) {
        // A refusal from issueCode carries its message under msg, written by authError.
        refuseSignIn(state, QJsonDocument::fromJson(refused->body).object().value(QStringLiteral("msg")).toString());
        return;
    }
    // The browser picks this up on its next poll of callback.
    endSignIn(state, QByteArray(redirectAddress) + "?code=" + std::get<QByteArray>(code));
}

// Records the outcome for the next poll of callback, and leaves alone an entry that is already
// gone.
void CommunityServer::endSignIn(const QByteArray& state, const QByteArray& redirect) {
    const auto found = signIns_.find(state);
    if (found == signIns_.end()) return;
    found->second.stage = SignIn::Stage::ended;
    found->second.redirect = redirect;
}

// Logs the reason, then ends the sign-in with an access_denied redirect carrying the reason
// percent-encoded.
void CommunityServer::refuseSignIn(const QByteArray& state, const QString& reason) {
    std::fprintf(stderr, "community-server: a sign-in was refused: %s\n", qPrintable(reason));
    endSignIn(state, QByteArray(redirectAddress) + "?error=access_denied&error_description=" + percent(reason));
}

// Builds the token answer for a session: a fresh refresh token, stored only as its SHA-256 hex,
// and an access token whose claims copy the user's id, email and metadata from auth.user_json.
// Both grants in token end here.
Reply CommunityServer::sessionReply(const QByteArray& userId, const QByteArray& sessionId) {
    const DatabaseResult user = database_.run("select auth.user_json($1)::text", {userId});
    if (!user.ok() || !user.scalar()) return authError(500, QStringLiteral("unexpected_failure"), QStringLiteral("The user is gone."));
    const QJsonObject userObject = QJsonDocument::fromJson(*user.scalar()).object();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // 32 random bytes; the plain token leaves the server only in this answer.
    const QByteArray refresh = randomToken(32);
    const DatabaseResult stored = database_.run(
        "insert into auth.refresh_tokens (token_hash, session_id) values ($1, $2)",
        {QCryptographicHash::hash(refresh, QCryptographicHash::Sha256).toHex(), sessionId});
    if (!stored.ok()) return authFailure(stored);
    // exp is now plus tokenSeconds: with tokenSeconds 3600 and now 1000, exp is 4600, which
    // verifyToken compares with the clock.
    const QJsonObject claims{
        {QStringLiteral("sub"), userObject.value(QStringLiteral("id"))},
        {QStringLiteral("email"), userObject.value(QStringLiteral("email"))},
        {QStringLiteral("role"), QStringLiteral("authenticated")},
        {QStringLiteral("aud"), QStringLiteral("authenticated")},
        {QStringLiteral("session_id"), QString::fromUtf8(sessionId)},
        {QStringLiteral("iat"), double(now)},
        {QStringLiteral("exp"), double(now + options_.tokenSeconds)},
        {QStringLiteral("app_metadata"), userObject.value(QStringLiteral("app_metadata"))},
        {QStringLiteral("user_metadata"), userObject.value(QStringLiteral("user_metadata"))}};
    return jsonReply(200, compactJson(QJsonObject{{QStringLiteral("access_token"), QString::fromLatin1(signToken(claims))},
                                                  {QStringLiteral("token_type"), QStringLiteral("bearer")},
                                                  {QStringLiteral("expires_in"), options_.tokenSeconds},
                                                  {QStringLiteral("expires_at"), double(now + options_.tokenSeconds)},
                                                  {QStringLiteral("refresh_token"), QString::fromLatin1(refresh)},
                                                  {QStringLiteral("user"), userObject}}));
}

// grant_type is read from the URL query and everything else from a JSON body; a body that is not
// an object is refused before the grant is looked at.
Reply CommunityServer::token(const HttpRequest& request) {
    const QString grant = QUrlQuery(request.url).queryItemValue(QStringLiteral("grant_type"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return authError(400, QStringLiteral("bad_json"), QStringLiteral("The body is not a JSON object."));
    const QJsonObject body = document.object();
    if (grant == QLatin1String("pkce")) {
        const QByteArray code = body.value(QStringLiteral("auth_code")).toString().toUtf8();
        const QByteArray verifier = body.value(QStringLiteral("code_verifier")).toString().toUtf8();
        if (code.isEmpty() || verifier.isEmpty())
            return authError(400, QStringLiteral("validation_failed"), QStringLiteral("auth_code and code_verifier are required."));
        // The code is used up whatever follows.
        const DatabaseResult flow = database_.run(
            "delete from auth.flow_state where auth_code = $1 "
            "returning user_id, code_challenge, created_at > now() - interval '5 minutes'",
            {code});
        // A database error becomes a sign-in error shape through authFailure.
        if (!flow.ok()) return authFailure(flow);
        // No row means the code is unknown or already used. A row whose third column is not t is
        // older than five minutes, and it has been deleted all the same.
        if (flow.rows.empty() || flow.rows[0][2] != QByteArray("t"))
            return authError(400, QStringLiteral("flow_state_not_found"), QStringLiteral("The sign-in code is not valid or has expired."));
        // The verifier must hash to the challenge given at authorize: the base64url SHA-256, 43
        // characters, compared with the stored text.
        const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
        if (challenge != flow.rows[0][1])
            return authError(400, QStringLiteral("bad_code_verifier"),
                             QStringLiteral("The code verifier does not match the sign-in's challenge."));
        // Each successful exchange opens a new session, whose id becomes the token's session_id
        // claim.
        const DatabaseResult session =
            database_.run("insert into auth.sessions (user_id) values ($1) returning id", {flow.rows[0][0]});
        if (!session.ok()) return authFailure(session);
        return sessionReply(*flow.rows[0][0], *session.scalar());
    }
    if (grant == QLatin1String("refresh_token")) {
        const QByteArray refresh = body.value(QStringLiteral("refresh_token")).toString().toUtf8();
        if (refresh.isEmpty())
            return authError(400, QStringLiteral("validation_failed"), QStringLiteral("refresh_token is required."));
        // Used once: the token is revoked in the same statement that finds its session.
        const DatabaseResult used = database_.run(
            "update auth.refresh_tokens t set revoked = true from auth.sessions s "
            "where t.token_hash = $1 and not t.revoked and s.id = t.session_id returning s.user_id, s.id",
            {QCryptographicHash::hash(refresh, QCryptographicHash::Sha256).toHex()});
        // No row means the token is unknown, already revoked, or belongs to a session that has
        // ended.
        if (!used.ok()) return authFailure(used);
        if (used.rows.empty())
            return authError(400, QStringLiteral("refresh_token_not_found"), QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        // The new refresh token belongs to the same session, so a refresh keeps the session and
        // replaces only the token.
        return sessionReply(*used.rows[0][0], *used.rows[0][1]);
    }
    return authError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Unsupported grant type."));
}

// Needs a token and a live session for its subject; an ended session answers 403 even while the
// token has not expired.
Reply CommunityServer::user(const HttpRequest& request) {
    auto who = caller(request, true);
    if (Reply* refused = std::get_if<Reply>(&who)) return *refused;
    const Caller& signedIn = std::get<Caller>(who);
    const DatabaseResult user = database_.run(
        "select auth.user_json(s.user_id)::text from auth.sessions s where s.id = $1::uuid and s.user_id = $2::uuid",
        {signedIn.claimsObject.value(QStringLiteral("session_id")).toString().toUtf8(),
         signedIn.claimsObject.value(QStringLiteral("sub")).toString().toUtf8()});
    if (!user.ok() || !user.scalar())
        return authError(403, QStringLiteral("session_not_found"), QStringLiteral("Session from session_id claim in JWT does not exist"));
    return jsonReply(200, *user.scalar());
}

Reply CommunityServer::logout(const HttpRequest& request) {
    auto who = caller(request, true);
    if (Reply* refused = std::get_if<Reply>(&who)) return *refused;
    const Caller& signedIn = std::get<Caller>(who);
    const QString scope = QUrlQuery(request.url).queryItemValue(QStringLiteral("scope"));
    const QByteArray session = signedIn.claimsObject.value(QStringLiteral("session_id")).toString().toUtf8();
    const QByteArray userId = signedIn.claimsObject.value(QStringLiteral("sub")).toString().toUtf8();
    // The session must still exist; otherwise the sign-in has already ended and the answer is 401.
    const DatabaseResult lasts = database_.run("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid",
                                               {session, userId});
    if (!lasts.ok()) return authFailure(lasts);
    if (lasts.rows.empty())
        return authError(401, QStringLiteral("session_not_found"), QStringLiteral("The sign-in has ended."));
    // No scope, or global, ends every session of the user; local ends only this one; others ends
    // every session except this one.
    DatabaseResult ended;
    if (scope.isEmpty() || scope == QLatin1String("global"))
        ended = database_.run("delete from auth.sessions where user_id = $1::uuid", {userId});
    else if (scope == QLatin1String("local"))
        ended = database_.run("delete from auth.sessions where id = $1::uuid", {session});
    else if (scope == QLatin1String("others"))
        ended = database_.run("delete from auth.sessions where user_id = $1::uuid and id <> $2::uuid", {userId, session});
    else
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("Unknown scope."));
    // Deleting no rows still counts as success; the 204 carries no body.
    if (!ended.ok()) return authFailure(ended);
    return emptyReply(204);
}

// Deletes the caller's account with everything it posted, its profile and its sign-ins; the ban of
// its identity stays. Only for a sign-in of the last ten minutes.
Reply CommunityServer::deleteAccount(const HttpRequest& request) {
    auto who = caller(request, true);
    if (Reply* refused = std::get_if<Reply>(&who)) return *refused;
    const Caller& signedIn = std::get<Caller>(who);
    const QByteArray session = signedIn.claimsObject.value(QStringLiteral("session_id")).toString().toUtf8();
    const QByteArray userId = signedIn.claimsObject.value(QStringLiteral("sub")).toString().toUtf8();
    // Gives t or f for a live session, or no row once the session is gone.
    const DatabaseResult recent = database_.run(
        "select created_at > now() - interval '10 minutes' from auth.sessions where id = $1::uuid and user_id = $2::uuid",
        {session, userId});
    if (!recent.ok()) return authFailure(recent);
    if (!recent.scalar())
        return authError(401, QStringLiteral("session_not_found"), QStringLiteral("The sign-in has ended."));
    // A session more than ten minutes old must sign in again before deleting.
    if (*recent.scalar() != "t")
        return authError(403, QStringLiteral("reauthentication_needed"), QStringLiteral("Sign in again to delete the account."));
    // A non-zero deleteStatus answers with that status and deletes nothing.
    if (options_.deleteStatus != 0)
        return authError(options_.deleteStatus, QStringLiteral("test_status"), QStringLiteral("The deletion failed as asked."));
    // The user's rows go with it: posts, blocks, reports, profile, identities and sessions.
    const DatabaseResult deleted = database_.run("delete from auth.users where id = $1::uuid", {userId});
    if (!deleted.ok()) return authFailure(deleted);
    // Fixed text: the flag is always false here.
    return jsonReply(200, QByteArrayLiteral("{\"apple_revoked\":false}"));
}

// ---- Database -----------------------------------------------------------------------------------

Reply CommunityServer::databaseReply(const DatabaseResult& result, const Caller& caller, int okStatus, bool single) {
    // Errors keep the database's code, message, details and hint. statusOf sets the status, and a
    // permission error gives 403 to an authenticated caller but 401 to an anonymous one.
    if (!result.ok()) {
        const DatabaseError& error = *result.error;
        return errorReply(statusOf(error.code, caller.role == "authenticated"), error.code,
                          QString::fromUtf8(error.message), optionalText(error.details), optionalText(error.hint));
    }
    // The statements build their JSON in one text column; no row or a null scalar gives an empty
    // list.
    const QByteArray rows = result.scalar().value_or(QByteArrayLiteral("[]"));
    // Without the single-object Accept header, the list is sent as it is.
    if (!single) return jsonReply(okStatus, rows);
    const QJsonArray array = QJsonDocument::fromJson(rows).array();
    // single needs exactly one row: zero or several give 406 with the count, so [] gives "The
    // result contains 0 rows".
    if (array.size() != 1)
        return errorReply(406, "PGRST116", QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                          QStringLiteral("The result contains %1 rows").arg(array.size()));
    return jsonReply(okStatus, compactJson(array.first().toObject()));
}

// Turns GET, POST and DELETE on /rest/v1/NAME into one statement that transact runs as the
// caller's role with its claims. Filters, order and page come from readQuery; the select uses them
// all and the delete its filters.
Reply CommunityServer::table(const HttpRequest& request, const QString& name) {
    // Only names that loadCatalogue found are answered, and the name is cut to 64 characters in
    // the message.
    if (!isIdentifier(name) || !tables_.contains(name))
        return errorReply(400, "PGRST205", QStringLiteral("Could not find the table 'public.%1'").arg(name.left(64)));
    auto who = caller(request, false);
    if (Reply* refused = std::get_if<Reply>(&who)) return *refused;
    const Caller& signedIn = std::get<Caller>(who);
    TableQuery query;
    if (auto problem = readQuery(QUrlQuery(request.url), query)) return errorReply(400, "PGRST100", *problem);
    // The single-object Accept header makes every method answer with one JSON object instead of a
    // list.
    const bool single = header(request, "accept").value_or(QByteArray()).contains("application/vnd.pgrst.object+json");
    const QByteArray prefer = header(request, "prefer").value_or(QByteArray());
    // With return=representation, writes answer with the rows written; without it they answer with
    // an empty 201 or 204.
    const bool representation = prefer.contains("return=representation");
    const QByteArray target = "public." + quoted(name);
    if (request.method == "GET") {
        // The limit is always present: defaultRows when none is asked, and never above
        // maximumRows.
        const QByteArray select = "select " + query.columns + " from " + target + query.where + query.order +
                                  query.page(defaultRows, maximumRows);
        // The rows are written as JSON here from their text; PostgreSQL writes what has no plain form.
        if (!pgJson_.contains(select)) {
            // pgJson_ holds selects already found unsupported, so they skip this first attempt; it
            // stops growing at 512 entries.
            JsonRowsResult rows = database_.transactJson(signedIn.role, signedIn.claims, select, query.params, single);
            // An error goes out in the REST error shape; single is false because no rows were
            // counted.
            if (rows.error) return databaseReply(DatabaseResult{std::move(rows.error), {}}, signedIn, 200, false);
            if (!rows.unsupported) {
                // The single-object check uses the row count that transactJson reports.
                if (single && rows.rows != 1)
                    return errorReply(406, "PGRST116", QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                      QStringLiteral("The result contains %1 rows").arg(rows.rows));
                return jsonReply(200, std::move(rows.json));
            }
            if (pgJson_.size() < 512) pgJson_.insert(select);
        }
        // json_agg over no rows is null, and coalesce turns that into an empty list.
        const QByteArray sql = "select coalesce(json_agg(t), '[]'::json)::text from (" + select + ") t";
        return databaseReply(database_.transact(signedIn.role, signedIn.claims, sql, query.params), signedIn, 200, single);
    }
    if (request.method == "POST") {
        // An insert may carry select for the returned columns, but no filter, order, limit or
        // offset.
        if (!query.where.isEmpty() || !query.order.isEmpty() || query.limit || query.offset)
            return errorReply(400, "PGRST100", QStringLiteral("An insert takes no filters."));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
            return errorReply(400, "PGRST102", QStringLiteral("The body is not valid JSON: %1").arg(error.errorString()));
        // One object is one row; a list is several rows.
        const QJsonArray rows = document.isObject() ? QJsonArray{document.object()} : document.array();
        if (rows.isEmpty()) return errorReply(400, "PGRST102", QStringLiteral("There is no row to insert."));
        // maximumInsertRows caps a single request, and more rows answer 413.
        if (rows.size() > maximumInsertRows)
            return errorReply(413, "PGRST102", QStringLiteral("One request inserts at most %1 rows.").arg(maximumInsertRows));
        // QJsonObject keeps its keys sorted, so rows with the same keys in another order match:
        // {"b":1,"a":2} and {"a":3,"b":4} both give a,b.
        QStringList keys;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!rows[i].isObject()) return errorReply(400, "PGRST102", QStringLiteral("Every row is a JSON object."));
            QStringList rowKeys = rows[i].toObject().keys();
            if (i == 0) keys = rowKeys;
            else if (rowKeys != keys) return errorReply(400, "PGRST102", QStringLiteral("All object keys must match."));
        }
        // A first row of {} (and therefore every row) has no column to insert.
        if (keys.isEmpty()) return errorReply(400, "PGRST102", QStringLiteral("A row needs at least one column."));
        QByteArrayList columns;
        for (const QString& key : keys) {
            if (!isIdentifier(key)) return errorReply(400, "PGRST204", QStringLiteral("\"%1\" is not a column.").arg(key.left(64)));
            columns << quoted(key);
        }
        const QByteArray list = columns.join(',');
        // Without a representation nothing is returned, so that rows the writer may not read back
        // (a report) can be written.
        const QByteArray insert = "insert into " + target + " (" + list + ") select " + list +
                                  " from json_populate_recordset(null::" + target + ", $1::json)";
        // Only with a representation does the insert return rows, as the asked columns aggregated
        // into one JSON text. Columns missing from the keys are not listed in the insert, so they
        // take their defaults.
        const QByteArray sql = representation ? "with inserted as (" + insert + " returning " + query.columns +
                                                    ") select coalesce(json_agg(inserted), '[]'::json)::text from inserted"
                                              : insert;
        // The whole row list is bound as one JSON parameter, which json_populate_recordset reads
        // against the table's row type.
        const DatabaseResult result = database_.transact(signedIn.role, signedIn.claims, sql,
                                                         {QJsonDocument(rows).toJson(QJsonDocument::Compact)});
        // Without a representation, success is an empty 201; errors and representations go through
        // databaseReply.
        if (result.ok() && !representation) return emptyReply(201);
        return databaseReply(result, signedIn, 201, single);
    }
    if (request.method == "DELETE") {
        // A delete with no filter is refused rather than deleting every row.
        if (query.where.isEmpty()) return errorReply(400, "PGRST100", QStringLiteral("A delete needs a filter."));
        // The delete always returns through json_agg; without a representation each row returns
        // only 1 as done, and a success answers 204 anyway.
        const QByteArray sql = "with deleted as (delete from " + target + query.where + " returning " +
                               (representation ? query.columns : QByteArray("1 as done")) +
                               ") select coalesce(json_agg(deleted), '[]'::json)::text from deleted";
        const DatabaseResult result = database_.transact(signedIn.role, signedIn.claims, sql, query.params);
        if (result.ok() && !representation) return emptyReply(204);
        return databaseReply(result, signedIn, 200, single);
    }
    return errorReply(405, "PGRST101", QStringLiteral("That method is not supported on tables."));
}

// Calls public.NAME with the body's keys as named arguments, as the caller's role. The shape of
// the answer follows the return flags that loadCatalogue recorded.
Reply CommunityServer::rpc(const HttpRequest& request, const QString& name) {
    const auto function = functions_.find(name);
    // The name must pass as an identifier and be in the catalogue before it is quoted into SQL.
    if (!isIdentifier(name) || function == functions_.end())
        return errorReply(400, "PGRST202", QStringLiteral("Could not find the function public.%1").arg(name.left(64)));
    auto who = caller(request, false);
    if (Reply* refused = std::get_if<Reply>(&who)) return *refused;
    const Caller& signedIn = std::get<Caller>(who);
    QJsonObject parameters;
    // An empty or blank body calls the function with no arguments.
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return errorReply(400, "PGRST102", QStringLiteral("The parameters are not a JSON object."));
        parameters = document.object();
    }
    QByteArrayList arguments;
    DatabaseParams params;
    // QJsonObject iterates in sorted key order, so {"b":1,"a":2} binds a to $1 and b to $2 and
    // calls f("a" => $1,"b" => $2).
    for (auto parameter = parameters.begin(); parameter != parameters.end(); ++parameter) {
        if (!isIdentifier(parameter.key()))
            return errorReply(400, "PGRST202", QStringLiteral("\"%1\" is not a parameter.").arg(parameter.key().left(64)));
        // Only string values are checked for NUL; objects and arrays become JSON text in
        // parameterText.
        if (parameter.value().isString() && holdsNul(parameter.value().toString()))
            return errorReply(400, "PGRST102", QStringLiteral("\"%1\" holds a NUL character.").arg(parameter.key()));
        params.push_back(parameterText(parameter.value()));
        arguments << quoted(parameter.key()) + " => $" + QByteArray::number(qsizetype(params.size()));
    }
    const QByteArray call = "public." + quoted(name) + '(' + arguments.join(',') + ')';
    QByteArray sql;
    // Void: select the call and answer 204. A set or a row: each row as JSON in a list, at most
    // maximumRows. Any other type: the single value through to_json.
    if (function->second.returnsVoid) sql = "select " + call;
    else if (function->second.returnsSet || function->second.returnsRow)
        sql = "select coalesce(json_agg(r), '[]'::json)::text from (select * from " + call + " r limit " +
              QByteArray::number(maximumRows) + ") r";
    else sql = "select to_json(" + call + ")::text";
    const DatabaseResult result = database_.transact(signedIn.role, signedIn.claims, sql, params);
    if (result.ok() && function->second.returnsVoid) return emptyReply(204);
    if (!result.ok()) return databaseReply(result, signedIn, 200, false);
    // A null scalar, as from a function that returns SQL null, is sent as JSON null.
    return jsonReply(200, result.scalar().value_or(QByteArrayLiteral("null")));
}

} // namespace community_server
