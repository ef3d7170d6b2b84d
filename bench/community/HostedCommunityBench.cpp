// The hosted community's cost of loading the account against the database alone, on the stand-in
// server (started once for the run):
// - BM_ProfileRead: CommunityBackend::loadAccount of a signed-in person with a profile, through the
//   client, HTTP on 127.0.0.1, the server's role switch and transaction, and the profile's decoding;
// - BM_ProfileReadLibpq: the same profile query by libpq alone on the server's own socket.
// The budget: BM_ProfileRead within 3 times BM_ProfileReadLibpq.
// - BM_LoadQuestions: the newest 100 of 10,000 questions with their authors through the client, against
//   BM_LoadQuestionsLibpq, the same query by libpq alone (budget: 3 times); BM_LoadQuestionsUndecoded,
//   the same request with its rows left unread, parts the round trip from the client's decoding;
// - BM_LoadQuestionsServerRows: the server's own transaction for that request by libpq alone (role,
//   claims, the feed's query with its viewing rules), its rows written as JSON by the server: what the
//   database side of the request costs, apart from HTTP and the client;
// - BM_PostToLive: a chat message posted by one person until another person's live chat gives its
//   `message` event; the counter p95_ms is the 95th percentile (budget: under 200 ms on loopback).
#include "app/community/HostedCommunity.h"
#include "platform/secrets/SecretStore.h"
#include "testsupport/CommunityServerProcess.h"
#include "tools/community-server/Postgres.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

vl::test::CommunityServerProcess* server = nullptr;
std::shared_ptr<vl::HostedCommunity> community;
QUuid personId;

// Signs a person in through the stand-in's sign-in page and gives them a name.
bool prepare() {
    static QNetworkAccessManager network;
    static vl::CommunityClient* client = nullptr;
    vl::CommunityClient::Options options;
    options.url = server->url();
    options.key = server->key();
    options.secrets = std::make_shared<vl::InMemorySecretStore>();
    options.openBrowser = [](QUrl page) {
        QUrlQuery query(page);
        query.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("bench@example.com"));
        page.setQuery(query);
        QNetworkRequest request(page);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
            reply->deleteLater();
            client->handleRedirect(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
        });
        return true;
    };
    community = std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(std::move(options)));
    client = &community->client();
    const auto account = QCoro::waitFor(community->signInOnWeb(vl::WebSignInProvider::google, QStringLiteral("bench@example.com")));
    if (!account.ok()) return false;
    personId = account.value().userId;
    return QCoro::waitFor(community->setHandle(QStringLiteral("bench_person"))).ok();
}

void BM_ProfileRead(benchmark::State& state) {
    for (auto _ : state) {
        const auto account = QCoro::waitFor(community->loadAccount());
        if (!account.ok() || !account.value() || !account.value()->profile) state.SkipWithError("the account did not load");
        benchmark::DoNotOptimize(account);
    }
}
BENCHMARK(BM_ProfileRead)->Unit(benchmark::kMicrosecond);

// The same profile request by raw HTTP (Qt Network, one connection kept alive), without the client:
// what the HTTP layer costs by itself.
void BM_ProfileReadHttp(benchmark::State& state) {
    QNetworkAccessManager network;
    QNetworkRequest request(server->url().resolved(
        QUrl(QStringLiteral("/rest/v1/profiles?select=id,handle,is_developer,rules_version&id=eq.") + vl::uuidText(personId))));
    request.setRawHeader("apikey", server->key());
    for (auto _ : state) {
        QNetworkReply* reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) state.SkipWithError("no profile");
        benchmark::DoNotOptimize(reply->readAll());
        delete reply;
    }
}
BENCHMARK(BM_ProfileReadHttp)->Unit(benchmark::kMicrosecond);

// The server's own transaction for that request (role, claims, the query as JSON) by libpq alone: what
// the database side of the HTTP layer costs.
void BM_ProfileReadServerTransaction(benchmark::State& state) {
    community_server::Connection database;
    if (auto problem = database.open("host='" + server->dataFolder().toUtf8() + "' user=postgres dbname=postgres")) {
        state.SkipWithError(qPrintable(*problem));
        return;
    }
    const QByteArray sql = "select coalesce(json_agg(t), '[]'::json)::text from (select \"id\",\"handle\",\"is_developer\","
                           "\"rules_version\" from public.\"profiles\" where \"id\" = $1) t";
    const QByteArray id = vl::uuidText(personId).toUtf8();
    for (auto _ : state) {
        const community_server::DatabaseResult result =
            database.transact("anon", R"({"role":"anon"})", sql, {id});
        if (!result.ok()) state.SkipWithError("the profile did not load");
        benchmark::DoNotOptimize(result.scalar());
    }
}
BENCHMARK(BM_ProfileReadServerTransaction)->Unit(benchmark::kMicrosecond);

void BM_ProfileReadLibpq(benchmark::State& state) {
    QByteArray host = server->dataFolder().toUtf8();
    const QByteArray connection = "host='" + host + "' user=postgres dbname=postgres";
    PGconn* database = PQconnectdb(connection.constData());
    if (PQstatus(database) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(database));
        PQfinish(database);
        return;
    }
    const QByteArray id = vl::uuidText(personId).toUtf8();
    const char* values[1] = {id.constData()};
    for (auto _ : state) {
        PGresult* result = PQexecParams(database,
                                        "select id, handle, is_developer, rules_version from public.profiles where id = $1",
                                        1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) state.SkipWithError("the profile did not load");
        benchmark::DoNotOptimize(PQgetvalue(result, 0, 1));
        PQclear(result);
    }
    PQfinish(database);
}
BENCHMARK(BM_ProfileReadLibpq)->Unit(benchmark::kMicrosecond);

// Makes 10,000 questions of the bench person straight in the database (its rules and triggers are
// for people; this is the fixture).
bool seedQuestions() {
    community_server::Connection database;
    if (database.open("host='" + server->dataFolder().toUtf8() + "' user=postgres dbname=postgres")) return false;
    return database
        .script("set session_replication_role = replica; "
                "insert into public.questions (author_id, title, body, created_at) "
                "select '" + vl::uuidText(personId).toUtf8() + "'::uuid, 'Question ' || n, 'Details of question ' || n, "
                "now() - n * interval '1 second' from generate_series(1, 10000) n; "
                "set session_replication_role = origin")
        .ok();
}

void BM_LoadQuestions(benchmark::State& state) {
    for (auto _ : state) {
        const auto questions = QCoro::waitFor(community->loadQuestions(false));
        if (!questions.ok() || questions.value().size() != 100 || !questions.value().front().author)
            state.SkipWithError("the questions did not load");
        benchmark::DoNotOptimize(questions);
    }
}
BENCHMARK(BM_LoadQuestions)->Unit(benchmark::kMicrosecond);

// The same request through the client, its rows left unread: what the HTTP round trip and the server
// cost without the client's decoding.
void BM_LoadQuestionsUndecoded(benchmark::State& state) {
    const QByteArray get = QByteArrayLiteral("GET");
    const QString path = QStringLiteral("question_feed?order=created_at.desc&limit=100");
    for (auto _ : state) {
        const vl::ClientReply reply = QCoro::waitFor(community->client().rest(get, path));
        if (!reply.ok() || reply.body.size() < 1000) state.SkipWithError("the questions did not load");
        benchmark::DoNotOptimize(reply.body.data());
    }
}
BENCHMARK(BM_LoadQuestionsUndecoded)->Unit(benchmark::kMicrosecond);

void BM_LoadQuestionsLibpq(benchmark::State& state) {
    const QByteArray connection = "host='" + server->dataFolder().toUtf8() + "' user=postgres dbname=postgres";
    PGconn* database = PQconnectdb(connection.constData());
    if (PQstatus(database) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(database));
        PQfinish(database);
        return;
    }
    for (auto _ : state) {
        PGresult* result = PQexec(database,
                                  "select q.id, q.author_id, q.title, q.body, q.answered_at, q.answers_count, "
                                  "q.moderation_state, q.created_at, p.id, p.handle, p.is_developer "
                                  "from public.questions q left join public.profiles p on p.id = q.author_id "
                                  "order by q.created_at desc limit 100");
        if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 100) state.SkipWithError("the questions did not load");
        benchmark::DoNotOptimize(PQgetvalue(result, 99, 2));
        PQclear(result);
    }
    PQfinish(database);
}
BENCHMARK(BM_LoadQuestionsLibpq)->Unit(benchmark::kMicrosecond);

// The server's transaction for the feed's request, without HTTP.
void BM_LoadQuestionsServerRows(benchmark::State& state) {
    community_server::Connection database;
    if (auto problem = database.open("host='" + server->dataFolder().toUtf8() + "' user=postgres dbname=postgres")) {
        state.SkipWithError(qPrintable(*problem));
        return;
    }
    // The claims of the person's own sign-in: the server checks the session named in them.
    const QByteArray person = vl::uuidText(personId).toUtf8();
    const community_server::DatabaseResult session = database.transact(
        "postgres", {}, "select id::text from auth.sessions where user_id = $1::uuid order by created_at desc limit 1",
        {person});
    if (session.error || session.rows.empty() || !session.rows.front().front()) {
        state.SkipWithError("the person has no session");
        return;
    }
    const QByteArray claims = R"({"role":"authenticated","sub":")" + person + R"(","session_id":")" +
                              session.rows.front().front().value_or(QByteArray()) + "\"}";
    const QByteArray select = "select * from public.\"question_feed\" order by \"created_at\" desc limit 100";
    for (auto _ : state) {
        const community_server::JsonRowsResult rows = database.transactJson("authenticated", claims, select, {}, false);
        if (!rows.ok() || rows.rows != 100) state.SkipWithError("the questions did not load");
        benchmark::DoNotOptimize(rows.json.data());
    }
}
BENCHMARK(BM_LoadQuestionsServerRows)->Unit(benchmark::kMicrosecond);

// People who post in turn (each may post 10 chat messages a minute).
std::vector<std::shared_ptr<vl::HostedCommunity>> posters;
std::shared_ptr<vl::HostedCommunity> listener;

std::shared_ptr<vl::HostedCommunity> signedInPerson(const QString& handle) {
    static QNetworkAccessManager network;
    auto client = std::make_shared<vl::CommunityClient*>(nullptr);
    vl::CommunityClient::Options options;
    options.url = server->url();
    options.key = server->key();
    options.secrets = std::make_shared<vl::InMemorySecretStore>();
    const QString email = handle + QStringLiteral("@example.com");
    options.openBrowser = [client, email](QUrl page) {
        QUrlQuery query(page);
        query.addQueryItem(QStringLiteral("login_hint"), email);
        page.setQuery(query);
        QNetworkRequest request(page);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, client] {
            reply->deleteLater();
            (*client)->handleRedirect(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
        });
        return true;
    };
    auto person = std::make_shared<vl::HostedCommunity>(std::make_shared<vl::CommunityClient>(std::move(options)));
    *client = &person->client();
    if (!QCoro::waitFor(person->signInOnWeb(vl::WebSignInProvider::google, email)).ok()) return nullptr;
    if (!QCoro::waitFor(person->setHandle(handle)).ok() || !QCoro::waitFor(person->acceptRules(1)).ok()) return nullptr;
    return person;
}

void BM_PostToLive(benchmark::State& state) {
    // Signed in here, not for the whole program: their kept-alive connections are no part of the
    // other benchmarks. Each run has 20 posters of its own, so repeated runs stay within the rate.
    const std::size_t first = posters.size();
    for (std::size_t i = first; i < first + 20; ++i) {
        auto poster = signedInPerson(QStringLiteral("bench_poster_%1").arg(i));
        if (!poster) {
            state.SkipWithError("a poster could not sign in");
            return;
        }
        posters.push_back(poster);
    }
    if (!listener) listener = signedInPerson(QStringLiteral("bench_listener"));
    if (!listener) {
        state.SkipWithError("the listener did not sign in");
        return;
    }
    struct Heard {
        std::vector<vl::ChatEvent> events;
        vl::Cancellation stop;
        bool ended = false;
    };
    auto heard = std::make_shared<Heard>();
    auto gather = [](vl::ChatStream stream, std::shared_ptr<Heard> into) -> QCoro::Task<> {
        while (auto event = co_await stream.next(into->stop)) into->events.push_back(std::move(*event));
        into->ended = true;
    };
    auto running = gather(listener->liveChat(), heard);
    const auto spinUntil = [](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return done();
    };
    if (!spinUntil([&] { return !heard->events.empty(); })) {
        state.SkipWithError("the live chat did not connect");
        return;
    }
    std::vector<double> milliseconds;
    std::size_t turn = 0;
    for (auto _ : state) {
        const QUuid id = QUuid::createUuid();
        const auto start = std::chrono::steady_clock::now();
        const auto posted = QCoro::waitFor(posters[first + turn++ % 20]->postMessage(QStringLiteral("bench"), id));
        if (!posted.ok()) {
            state.SkipWithError(qPrintable(posted.error().message));
            break;
        }
        const bool arrived = spinUntil([&] {
            return std::any_of(heard->events.rbegin(), heard->events.rend(), [&](const vl::ChatEvent& event) {
                return event.kind == vl::ChatEvent::Kind::message && event.message.id == id;
            });
        });
        if (!arrived) {
            state.SkipWithError("the message did not arrive");
            break;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (!milliseconds.empty()) {
        std::sort(milliseconds.begin(), milliseconds.end());
        state.counters["p95_ms"] = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 95 / 100)];
    }
    heard->stop.cancel();
    spinUntil([&] { return heard->ended; });
}
// Each poster sends at most 10 a minute: 20 posters carry 200 messages.
BENCHMARK(BM_PostToLive)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    vl::test::CommunityServerProcess process;
    if (const auto problem = process.start(QStringLiteral(VL_COMMUNITY_SERVER), {QStringLiteral("--dev-sign-in")})) {
        std::fprintf(stderr, "hosted_community_bench: %s\n", qPrintable(*problem));
        return 1;
    }
    server = &process;
    if (!prepare()) {
        std::fprintf(stderr, "hosted_community_bench: the person could not sign in\n");
        return 1;
    }
    if (!seedQuestions()) {
        std::fprintf(stderr, "hosted_community_bench: the questions could not be made\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    posters.clear();
    listener.reset();
    benchmark::Shutdown();
    community.reset();
    return 0;
}
