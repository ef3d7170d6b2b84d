// How long a session takes from the last byte of a streamed tool call to the tool running, over
// loopback, against the streamed reply reader alone reaching the end of the same reply. Each
// iteration is one request on a fresh connection: the server answers with the call's name and the
// first half of its arguments (untimed), then the timed write carries the rest of the arguments, the
// finish reason and "[DONE]". Each case also times its own share from the turn's last decoded output
// (the same moment in both): the difference of those is what the session adds (the channel events,
// putting the turn together, checking the arguments against the tool's schema and starting the
// tool); wanted under 0.2 ms. The whole times are printed too.
#include "SynthAI/LanguageModelSession.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"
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

namespace {

// Frames the bytes as one HTTP/1.1 chunk: the size in hex, CRLF, the bytes, CRLF. For example, 26
// bytes become "1a\r\n", the bytes, then "\r\n".
std::string toolLoopChunked(const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

// Wraps one JSON payload as a server-sent event ("data: " and a blank line) and puts that event in
// a chunk of its own, so each event can be written separately.
std::string toolLoopEvent(const std::string& json) { return toolLoopChunked("data: " + json + "\n\n"); }

// The reply head for the tool call's request. Being HTTP/1.1 without a Connection header, it
// leaves the connection open for more.
const std::string toolLoopHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
// The same head with "Connection: close", which tells the client not to reuse this connection once
// the body ends.
const std::string toolLoopClosingHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
// The first event: the call's id, the tool name "echo" and only the start of its arguments, the
// text {"value". The JSON is not yet whole, so the tool cannot run on this event alone.
const std::string toolLoopCallStart = toolLoopEvent(
    R"({"id":"r1","model":"local","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"echo","arguments":"{\"value\""}}]}}]})");
// The rest of the arguments, :"hi"}, which completes {"value":"hi"}, then the "tool_calls" finish
// reason and "[DONE]". No zero-size chunk follows, so the body stays open and the reply ends at
// "[DONE]".
const std::string toolLoopCallEnd =
    toolLoopEvent(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":":\"hi\"}"}}]},"finish_reason":"tool_calls"}]})") +
    toolLoopEvent("[DONE]");
// The answer to the second request, the one that carries the tool's output: the text "ok" with a
// "stop" finish, "[DONE]", then the zero-size chunk that ends the chunked body.
const std::string toolLoopAnswer =
    toolLoopEvent(R"({"choices":[{"index":0,"delta":{"content":"ok"},"finish_reason":"stop"}]})") + toolLoopEvent("[DONE]") + "0\r\n\r\n";

// Runs the event loop until `arrived` holds, waiting up to 50 ms at a time for events rather than
// spinning, and checks again after each wait. Returns false once five seconds have passed.
template <typename Predicate>
bool pumpUntilToolLoop(Predicate arrived) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!arrived()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A server on 127.0.0.1 that answers each request on its connection by hand, without Nagle's delay.
class ToolLoopPeer {
public:
    // Port 0 lets the system pick a free port, which baseURL() reads back. A single newConnection
    // signal can cover several pending connections, so the handler takes all of them.
    ToolLoopPeer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                // Bytes build up in one buffer until a head and a body of the announced length are
                // both there. Only then does the request count and its socket become the one that
                // send() and closeCurrent() use.
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    received_ += socket->readAll().toStdString();
                    const std::size_t headEnd = received_.find("\r\n\r\n");
                    if (headEnd == std::string::npos) return;
                    std::string head = received_.substr(0, headEnd);
                    // Lowercased so that the header name is found whatever its case.
                    for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
                    const std::size_t at = head.find("content-length:");
                    // 15 is the length of "content-length:", and stoul skips the spaces after it.
                    // With no such header the body is taken to be empty.
                    const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
                    // The 4 covers the CRLF CRLF. For the body "{}", with Content-Length 2, the
                    // request is whole once headEnd + 6 bytes have come.
                    if (received_.size() < headEnd + 4 + length) return;
                    // Emptied so that the next request is parsed from its own first byte.
                    received_.clear();
                    current_ = socket;
                    ++requests_;
                });
            }
        });
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/v1"; }
    int requests() const { return requests_; }
    void send(const std::string& bytes) {
        current_->write(bytes.data(), qint64(bytes.size()));
        current_->flush();
    }
    // Qt writes out any pending bytes before it closes, so the answer sent just before this still
    // arrives.
    void closeCurrent() { current_->disconnectFromHost(); }

private:
    QTcpServer server_;
    QTcpSocket* current_ = nullptr; // owned by the server
    std::string received_;
    int requests_ = 0;
};

// Runs one respond. A GenerationFailure is caught so that `ended` is set on failure as well as on
// success. The benchmark's waits use `ended` to see that the respond has finished.
QCoro::Task<> respondToolLoop(vl::LanguageModelSession* session, bool* ended) {
    try {
        co_await session->respond("Call echo with value hi");
    } catch (const vl::GenerationFailure&) {
    }
    *ended = true;
}

void BM_LastByteToToolThroughTheSession(benchmark::State& state) {
    ToolLoopPeer peer;
    auto transport = vl::makeQtHTTPTransport();
    vl::OpenAICompatibleConfiguration configuration;
    configuration.baseURL = peer.baseURL();
    configuration.modelID = "local";
    // Set by the tool as it runs. The default value means the tool has not run yet in this
    // iteration.
    std::chrono::steady_clock::time_point ran;
    vl::Tool echo{"echo", "Repeats a value.",
                  vl::GenerationSchema::object("Echo", "", {{"value", vl::JSONValue::Object{{"type", "string"}}, "", false}}),
                  [&ran](vl::JSONValue arguments) -> QCoro::Task<std::string> {
                      ran = std::chrono::steady_clock::now();
                      // With the arguments {"value":"hi"} this returns "echo: hi".
                      co_return "echo: " + *arguments.member("value")->stringValue();
                  }};
    vl::LanguageModelSession session(std::make_shared<vl::OpenAICompatibleLanguageModel>(configuration, *transport), {echo});
    int fragments = 0;
    std::chrono::steady_clock::time_point lastFragment;
    // Counts only AppendArguments events but stamps the time of every event. So lastFragment holds
    // the time of the latest event of any kind.
    session.setEventObserver([&](const vl::GenerationEvent& event) {
        fragments += std::holds_alternative<vl::GenerationEvent::AppendArguments>(event.action);
        lastFragment = std::chrono::steady_clock::now();
    });
    double afterLastFragment = 0;
    for (auto _ : state) {
        bool ended = false;
        ran = {};
        fragments = 0;
        // Each respond makes two requests: the call's, then the one that returns the tool's
        // output. The waits below count both from this baseline.
        const int before = peer.requests();
        QCoro::Task<> respond = respondToolLoop(&session, &ended);
        if (!pumpUntilToolLoop([&] { return peer.requests() == before + 1; })) return state.SkipWithError("no request");
        peer.send(toolLoopHead + toolLoopCallStart);
        // The timed part starts only after the first fragment has been decoded. That way the timed
        // write carries nothing but the call's end.
        if (!pumpUntilToolLoop([&] { return fragments == 1 || ended; }) || ended) return state.SkipWithError("no call");
        const auto start = std::chrono::steady_clock::now();
        peer.send(toolLoopCallEnd);
        if (!pumpUntilToolLoop([&] { return ran != std::chrono::steady_clock::time_point{} || ended; }) || ended)
            return state.SkipWithError("the tool did not run");
        // The iteration's time runs from writing the last bytes until the tool starts.
        state.SetIterationTime(std::chrono::duration<double>(ran - start).count());
        afterLastFragment += std::chrono::duration<double, std::micro>(ran - lastFragment).count();
        // After the tool runs, the session sends its output back as a second request. That request
        // must be answered before the respond can end.
        if (!pumpUntilToolLoop([&] { return peer.requests() == before + 2 || ended; }) || ended)
            return state.SkipWithError("no second request");
        // Closed after the answer, so that every iteration starts on a fresh connection as the
        // reader's do.
        peer.send(toolLoopClosingHead + toolLoopAnswer);
        peer.closeCurrent();
        if (!pumpUntilToolLoop([&] { return ended; })) return state.SkipWithError("the respond did not end");
    }
    // From the channel's last event of the turn to the tool: the session's own share, without the
    // wire.
    state.counters["after_last_event_us"] = afterLastFragment / double(state.iterations());
}
// Iterations are fixed at 200 because each one is a full exchange of two requests. Manual time
// means the reported time is the one set by SetIterationTime.
BENCHMARK(BM_LastByteToToolThroughTheSession)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// A new reader is made in each iteration and writes the same head and first half, untimed. The
// timed span runs until the reader's end callback.
void BM_LastByteToReaderEnd(benchmark::State& state) {
    ToolLoopPeer peer;
    auto transport = vl::makeQtHTTPTransport();
    vl::HTTPRequest request;
    request.url = peer.baseURL() + "/chat/completions";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    request.body = "{}";
    request.timeoutSeconds = 30;
    double afterLastFragment = 0;
    for (auto _ : state) {
        int fragments = 0;
        bool ended = false;
        std::chrono::steady_clock::time_point end;
        std::chrono::steady_clock::time_point lastFragment;
        const int before = peer.requests();
        // The second callback takes no account of the error, so an end with an error also counts
        // as the reply's end.
        vl::StreamedReplyReader reader(*transport, request, peer.baseURL(), std::nullopt,
                                       {[&](const vl::ChatCompletionsStreamOutput& output) {
                                            fragments += std::holds_alternative<vl::ChatCompletionsStreamOutput::ToolCallArguments>(output.value);
                                            lastFragment = std::chrono::steady_clock::now();
                                        },
                                        [&](const std::optional<vl::ProviderError>&) {
                                            end = std::chrono::steady_clock::now();
                                            ended = true;
                                        }});
        reader.start();
        if (!pumpUntilToolLoop([&] { return peer.requests() == before + 1; })) return state.SkipWithError("no request");
        peer.send(toolLoopHead + toolLoopCallStart);
        if (!pumpUntilToolLoop([&] { return fragments >= 1 || ended; }) || ended) return state.SkipWithError("no call");
        const auto start = std::chrono::steady_clock::now();
        peer.send(toolLoopCallEnd);
        if (!pumpUntilToolLoop([&] { return ended; })) return state.SkipWithError("the reply did not end");
        // The span from writing the call's end until the reader reports its end. It matches the
        // session case, which stops at the tool instead.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        afterLastFragment += std::chrono::duration<double, std::micro>(end - lastFragment).count();
    }
    // From the reader's last output to its end: closing the reply at "[DONE]".
    state.counters["after_last_event_us"] = afterLastFragment / double(state.iterations());
}
BENCHMARK(BM_LastByteToReaderEnd)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Keeps, per benchmark function, the median aggregate's time and its "after_last_event_us"
// counter. That counter is the median of the repetitions' averages.
class ToolLoopReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // Given in microseconds, the unit both benchmarks set.
                medianMicroseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (const auto counter = run.counters.find("after_last_event_us"); counter != run.counters.end())
                    afterLastEventMicroseconds[run.run_name.function_name] = counter->second;
            }
    }
    std::map<std::string, double> medianMicroseconds;
    std::map<std::string, double> afterLastEventMicroseconds;
};

} // namespace

// The application object must exist before any benchmark runs, because the sockets and
// processEvents need it.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ToolLoopReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Either one is missing when it was filtered out or stopped with an error. In that case
    // nothing is printed.
    const auto session = reporter.medianMicroseconds.find("BM_LastByteToToolThroughTheSession");
    const auto reader = reporter.medianMicroseconds.find("BM_LastByteToReaderEnd");
    if (session != reporter.medianMicroseconds.end() && reader != reporter.medianMicroseconds.end()) {
        std::printf("\nlast byte to the tool %.1f us, to the reader's end %.1f us\n", session->second, reader->second);
        // Both from the turn's last decoded output, so the difference leaves out how the bytes came.
        const double sessionShare = reporter.afterLastEventMicroseconds["BM_LastByteToToolThroughTheSession"];
        const double readerShare = reporter.afterLastEventMicroseconds["BM_LastByteToReaderEnd"];
        std::printf("last output to the tool %.1f us, to the reader's end %.1f us: the session adds %.1f us (wanted under 200 us)\n",
                    sessionShare, readerShare, sessionShare - readerShare);
    }
    return 0;
}
