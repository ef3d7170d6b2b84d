// The sound assistant's one request on a sound of 60 modules, against a chat-completions server on
// 127.0.0.1 that streams a nudgeParam call ("make it darker": the cutoff of one filter down): from the
// server's write of the call's last bytes (the rest of its arguments, the finish reason and "[DONE]")
// to the sound changed and playing, against SynthModel::setParamChecked of the same change alone.
// - "changed_us": to the model's patchChanged, told inside the commit that loads the sound (the
//   change made; the engine load follows in the same call).
// - "playing_us" (the iteration time): to the library being handed the changed sound, which the
//   commit does right after the engine load: the sound changed and playing.
// - "next_request_us": to the session's next request reaching the server (its body written with the
//   tool's answer, the instructions and the sound's summary), for comparison.
// - "direct_us": setParamChecked putting the cutoff back, the same edit's road alone.
// - "added_ms": playing_us − direct_us in milliseconds; wanted at most 2.
// Untimed: the first half of the call, the answer after the tool, the silence guard's offline
// renders, and one engine buffer after each edit so that the engine takes every sound.
#include "SynthAI/OpenAICompatibleLanguageModel.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "bench/support/CoreBenchMain.h"
#include "bench/support/ModelFixture.h"
#include "platform/secrets/SecretStore.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using BenchClock = std::chrono::steady_clock;

std::string requestBenchChunk(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}
std::string requestBenchEvent(const std::string& json) { return requestBenchChunk("data: " + json + "\n\n"); }

const std::string requestBenchHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string requestBenchClosingHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string requestBenchCallStart = requestBenchEvent(
    R"({"id":"r1","model":"local","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"nudgeParam","arguments":"{\"module\":\"filter7\",\"param\":\"cutoff\","}}]}}]})");
const std::string requestBenchCallEnd =
    requestBenchEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"direction\":\"down\",\"amount\":\"some\"}"}}]},"finish_reason":"tool_calls"}]})") +
    requestBenchEvent("[DONE]");
const std::string requestBenchAnswer =
    requestBenchEvent(R"({"choices":[{"index":0,"delta":{"content":"I lowered the cutoff."},"finish_reason":"stop"}]})") +
    requestBenchEvent("[DONE]") + "0\r\n\r\n";

template <typename Predicate>
bool pumpUntilRequestBench(Predicate arrived, std::chrono::seconds patience = std::chrono::seconds(20)) {
    const auto giveUp = BenchClock::now() + patience;
    while (!arrived()) {
        if (BenchClock::now() > giveUp) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A server on 127.0.0.1 that answers each request by hand, without Nagle's delay; it notes when each
// request's body has come in whole.
class RequestBenchPeer {
public:
    RequestBenchPeer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    received_ += socket->readAll().toStdString();
                    const std::size_t headEnd = received_.find("\r\n\r\n");
                    if (headEnd == std::string::npos) return;
                    std::string head = received_.substr(0, headEnd);
                    for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
                    const std::size_t at = head.find("content-length:");
                    const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
                    if (received_.size() < headEnd + 4 + length) return;
                    received_.clear();
                    current_ = socket;
                    arrived_ = BenchClock::now();
                    ++requests_;
                });
            }
        });
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/v1"; }
    int requests() const { return requests_; }
    BenchClock::time_point arrived() const { return arrived_; }
    void send(const std::string& bytes) {
        current_->write(bytes.data(), qint64(bytes.size()));
        current_->flush();
    }
    void closeCurrent() { current_->disconnectFromHost(); }

private:
    QTcpServer server_;
    QTcpSocket* current_ = nullptr; // owned by the server
    std::string received_;
    BenchClock::time_point arrived_;
    int requests_ = 0;
};

vl::Patch::Node requestBenchNode(std::string id, std::string type, std::int64_t order) {
    vl::Patch::Node node;
    node.id = id;
    node.type = type;
    node.rack.order = order;
    return node;
}

void requestBenchLink(vl::Patch& patch, const std::string& from, const std::string& fromPort, const std::string& to,
                      const std::string& toPort) {
    patch.links.push_back(vl::Patch::Link{"l" + std::to_string(patch.links.size()), {from, fromPort}, {to, toPort}});
}

// The voice, an envelope, the output and 19 chains of oscillator, filter and amplifier into the output.
vl::Patch requestBenchSound() {
    vl::Patch patch;
    patch.id = "bench";
    patch.name = "Bench";
    patch.nodes = {requestBenchNode("voice", "voice@1", 0), requestBenchNode("env", "env.adsr@1", 1)};
    requestBenchLink(patch, "voice", "gate", "env", "gate");
    for (int i = 1; i <= 19; ++i) {
        const std::string n = std::to_string(i);
        patch.nodes.push_back(requestBenchNode("osc" + n, "osc.basic@1", 3 * i));
        patch.nodes.push_back(requestBenchNode("filter" + n, "filter.svf@1", 3 * i + 1));
        patch.nodes.push_back(requestBenchNode("vca" + n, "vca@1", 3 * i + 2));
        requestBenchLink(patch, "voice", "freq", "osc" + n, "freq");
        requestBenchLink(patch, "osc" + n, "out", "filter" + n, "in");
        requestBenchLink(patch, "filter" + n, "out", "vca" + n, "in");
        requestBenchLink(patch, "env", "out", "vca" + n, "gain");
        requestBenchLink(patch, "vca" + n, "out", "out", "in");
    }
    patch.nodes.push_back(requestBenchNode("out", "out@1", 100));
    return patch;
}

void BM_NudgeCallToSoundPlaying(benchmark::State& state) {
    vlbench::ModelFixture fixture(requestBenchSound());
    // A sound of the library, as an open sound of the user's is: each commit hands it over.
    fixture.model.open(fixture.library.add(requestBenchSound()));
    fixture.render();
    RequestBenchPeer peer;
    auto transport = vl::makeQtHTTPTransport();
    vl::MemorySettings settings;
    vl::AISettings ai(settings, std::make_shared<vl::InMemorySecretStore>());
    vl::AIAssistant assistant(fixture.model, ai, 60);
    vl::OpenAICompatibleConfiguration configuration;
    configuration.baseURL = peer.baseURL();
    configuration.modelID = "local";
    auto language = std::make_shared<vl::OpenAICompatibleLanguageModel>(configuration, *transport);
    assistant.setOverride([language] { return vl::AIAssistant::Provider{language, "local", true}; });
    BenchClock::time_point changed, playing;
    QObject::connect(&fixture.model, &vl::SynthModel::patchChanged, [&] { changed = BenchClock::now(); });
    // The commit hands the sound to the library right after the engine load.
    QObject::connect(&fixture.library, &vl::PatchStore::patchesChanged, [&] {
        if (changed != BenchClock::time_point{} && playing == BenchClock::time_point{}) playing = BenchClock::now();
    });

    std::chrono::nanoseconds toChange{}, toPlaying{}, toNext{}, direct{};
    for (auto _ : state) {
        const float before = *fixture.model.patch().paramValue("filter7", "cutoff");
        const int asked = peer.requests();
        assistant.setPrompt("make it darker");
        assistant.send();
        if (!pumpUntilRequestBench([&] { return peer.requests() == asked + 1; })) return state.SkipWithError("no request");
        peer.send(requestBenchHead + requestBenchCallStart);
        // Let the first half be read before the timed write.
        const auto settle = BenchClock::now() + std::chrono::milliseconds(5);
        pumpUntilRequestBench([&] { return BenchClock::now() > settle; });
        changed = {};
        playing = {};
        const auto start = BenchClock::now();
        peer.send(requestBenchCallEnd);
        if (!pumpUntilRequestBench([&] { return peer.requests() == asked + 2; }))
            return state.SkipWithError("the tool's answer never went back");
        if (changed == BenchClock::time_point{}) return state.SkipWithError("the sound did not change");
        if (playing == BenchClock::time_point{}) return state.SkipWithError("the library was not handed the sound");
        toChange += changed - start;
        toPlaying += playing - start;
        toNext += peer.arrived() - start;
        state.SetIterationTime(std::chrono::duration<double>(playing - start).count());
        peer.send(requestBenchClosingHead + requestBenchAnswer);
        peer.closeCurrent();
        if (!pumpUntilRequestBench([&] { return !assistant.isWorking(); }, std::chrono::seconds(60)))
            return state.SkipWithError("the request did not end");
        if (assistant.status() != vl::PromptAssistant::Status::replied) return state.SkipWithError("no reply");
        fixture.render();
        const auto put = BenchClock::now();
        fixture.model.setParamChecked("filter7", "cutoff", before);
        direct += BenchClock::now() - put;
        fixture.render();
    }
    const double n = double(state.iterations());
    state.counters["changed_us"] = std::chrono::duration<double, std::micro>(toChange).count() / n;
    state.counters["playing_us"] = std::chrono::duration<double, std::micro>(toPlaying).count() / n;
    state.counters["next_request_us"] = std::chrono::duration<double, std::micro>(toNext).count() / n;
    state.counters["direct_us"] = std::chrono::duration<double, std::micro>(direct).count() / n;
    state.counters["added_ms"] = std::chrono::duration<double, std::milli>(toPlaying - direct).count() / n;
}
BENCHMARK(BM_NudgeCallToSoundPlaying)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return vlbench::runCoreBenchmarks(argc, argv);
}
