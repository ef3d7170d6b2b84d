// The hosted community's cost of loading the account against the database alone, on the stand-in
// server (started once for the run):
// - BM_ProfileRead: CommunityBackend::loadAccount of a signed-in person with a profile, through the
//   client, HTTP on 127.0.0.1, the server's role switch and transaction, and the profile's decoding;
// - BM_ProfileReadLibpq: the same profile query by libpq alone on the server's own socket.
// The budget: BM_ProfileRead within 3 times BM_ProfileReadLibpq.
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

#include <cstdio>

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    vl::test::CommunityServerProcess process;
    if (const auto problem = process.start(QStringLiteral(VL_COMMUNITY_SERVER))) {
        std::fprintf(stderr, "hosted_community_bench: %s\n", qPrintable(*problem));
        return 1;
    }
    server = &process;
    if (!prepare()) {
        std::fprintf(stderr, "hosted_community_bench: the person could not sign in\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    community.reset();
    return 0;
}
