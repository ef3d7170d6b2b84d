// How long one streamed event takes over loopback from the server's write until the stream decoder
// has turned it into text, through the HTTP transport and the reply reader, against the same bytes
// reaching a bare QTcpSocket on the same event loop. The connection is open and warm in both cases:
// an iteration is one write and the wait for its arrival, timed by hand. The difference of the two
// medians is the wire's own delay, which should stay under 1 ms.
#include "SynthAI/HTTPTransport.h"
#include "SynthAI/StreamedReplyReader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace {

const std::string loopbackEventBytes = R"(data: {"choices":[{"index":0,"delta":{"content":"cutoff "}}]})"
                                       "\n\n";

std::string loopbackChunked(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

// Runs the event loop until `arrived` holds, waiting for events rather than spinning, as the
// application's main thread does. False when it took longer than five seconds.
template <typename Predicate>
bool pumpUntilLoopback(Predicate arrived) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!arrived()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A server on 127.0.0.1 that takes one connection and writes to it on demand, without Nagle's delay.
class LoopbackPeer {
public:
    LoopbackPeer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            peer_ = server_.nextPendingConnection();
            peer_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(peer_, &QTcpSocket::readyRead, [this] { received_ += peer_->readAll().toStdString(); });
        });
    }
    quint16 port() const { return server_.serverPort(); }
    bool connected() const { return peer_ != nullptr; }
    // The whole request has come when its head has and its body "{}" after it.
    bool requestReceived() const {
        const std::size_t headEnd = received_.find("\r\n\r\n");
        return headEnd != std::string::npos && received_.size() >= headEnd + 6;
    }
    void send(const std::string& bytes) {
        peer_->write(bytes.data(), qint64(bytes.size()));
        peer_->flush();
    }

private:
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr; // owned by the server
    std::string received_;
};

// The time of one write until `arrived` holds, in seconds.
template <typename Predicate>
bool timeOneLoopbackEvent(benchmark::State& state, LoopbackPeer& peer, const std::string& bytes, Predicate arrived) {
    const auto start = std::chrono::steady_clock::now();
    peer.send(bytes);
    if (!pumpUntilLoopback(arrived)) {
        state.SkipWithError("the event did not arrive");
        return false;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return true;
}

void BM_EventToBareSocket(benchmark::State& state) {
    LoopbackPeer peer;
    QTcpSocket client;
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    std::size_t received = 0;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += std::size_t(client.readAll().size()); });
    client.connectToHost(QHostAddress::LocalHost, peer.port());
    if (!pumpUntilLoopback([&] { return peer.connected(); })) {
        state.SkipWithError("no connection");
        return;
    }
    std::size_t expected = 0;
    for (auto _ : state) {
        expected += loopbackEventBytes.size();
        if (!timeOneLoopbackEvent(state, peer, loopbackEventBytes, [&] { return received >= expected; })) return;
    }
}
BENCHMARK(BM_EventToBareSocket)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_EventToDecoderThroughTheTransport(benchmark::State& state) {
    LoopbackPeer peer;
    auto transport = vl::makeQtHTTPTransport();
    vl::HTTPRequest request;
    const std::string baseURL = "http://127.0.0.1:" + std::to_string(peer.port()) + "/v1";
    request.url = baseURL + "/chat/completions";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    request.body = "{}";
    request.timeoutSeconds = 30;
    std::size_t texts = 0;
    bool ended = false;
    vl::StreamedReplyReader reader(*transport, request, baseURL, std::nullopt,
                                   {[&](const vl::ChatCompletionsStreamOutput& output) {
                                        if (std::holds_alternative<vl::ChatCompletionsStreamOutput::Text>(output.value))
                                            ++texts;
                                    },
                                    [&](const std::optional<vl::ProviderError>&) { ended = true; }});
    reader.start();
    if (!pumpUntilLoopback([&] { return peer.requestReceived(); })) {
        state.SkipWithError("no request");
        return;
    }
    peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    // A first event carries the reply's metadata; after it the reply is as warm as the bare socket.
    peer.send(loopbackChunked(loopbackEventBytes));
    if (!pumpUntilLoopback([&] { return texts == 1 || ended; }) || ended) {
        state.SkipWithError("the reply did not start");
        return;
    }
    const std::string chunk = loopbackChunked(loopbackEventBytes);
    std::size_t expected = 1;
    for (auto _ : state) {
        ++expected;
        if (!timeOneLoopbackEvent(state, peer, chunk, [&] { return texts >= expected || ended; })) return;
        if (ended) {
            state.SkipWithError("the reply ended");
            return;
        }
    }
    reader.cancel();
}
BENCHMARK(BM_EventToDecoderThroughTheTransport)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The console report, keeping each case's median time an iteration.
class LoopbackReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medianMicroseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> medianMicroseconds;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LoopbackReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto bare = reporter.medianMicroseconds.find("BM_EventToBareSocket");
    const auto wire = reporter.medianMicroseconds.find("BM_EventToDecoderThroughTheTransport");
    if (bare != reporter.medianMicroseconds.end() && wire != reporter.medianMicroseconds.end())
        std::printf("\nevent to decoder %.1f us, to a bare socket %.1f us: the wire adds %.1f us (wanted under 1000 us)\n",
                    wire->second, bare->second, wire->second - bare->second);
    return 0;
}
