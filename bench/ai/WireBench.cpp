// The chat-completions wire against nlohmann-json alone. A recorded 1 MiB reply of small text deltas
// (as servers stream them, one short word a chunk) cut into events and decoded, against parsing the
// same chunks' JSON with nlohmann-json and nothing else; and a request body of 200 messages written
// by encodedData(), against nlohmann-json's dump() of the same body. The event reader is also timed
// alone. Allocations are counted and reported per byte of the reply.
#include "SynthAI/ChatCompletionsStream.h"
#include "SynthAI/JSONValue.h"
#include "SynthAI/ServerSentEvents.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Running count of every global operator new call, never reset. Each benchmark reads it before and
// after an iteration and adds the difference, so only that iteration's allocations are counted.
std::atomic<std::size_t> wireAllocations{0};

} // namespace

// Replaces the global new for the whole program, so allocations by the event parser, the decoder,
// nlohmann-json and the standard containers all land in the counter. A request of zero bytes asks
// malloc for one byte, so a distinct non-null block still comes back.
void* operator new(std::size_t size) {
    wireAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Blocks come from malloc in the replaced new, so both deletes hand them back to free; the sized
// form ignores its size.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

// The words are already JSON string text: the source's "\\n" puts a backslash-n escape into the
// chunk, which a decoder has to undo. There are 14 words, cycled by chunk index.
const char* const wireWords[] = {"The ", "filter ", "opens ", "as ", "the ", "envelope ", "rises, ", "so ",
                                 "turn ", "the ", "cutoff ", "down ", "a ", "little.\\n"}; // as JSON text

// The chunks' JSON, one a word, then a finish chunk.
const std::vector<std::string>& recordedChunks() {
    // Built once, on first use, and shared by all benchmarks, so building it never lands inside a
    // timed loop.
    static const std::vector<std::string> chunks = [] {
        std::vector<std::string> all;
        std::size_t bytes = 0;
        // Stops once the counted bytes reach 1 << 20 = 1,048,576. Each chunk adds 8 bytes beyond
        // its JSON: 6 for "data: " and 2 for the blank line that recordedReply puts around it.
        for (std::size_t i = 0; bytes < (std::size_t(1) << 20); ++i) {
            std::string chunk = R"({"id":"chatcmpl-42","object":"chat.completion.chunk","created":1765850000,)"
                                R"("model":"local-model","choices":[{"index":0,"delta":{"content":")";
            chunk += wireWords[i % std::size(wireWords)];
            chunk += R"("},"finish_reason":null}]})";
            bytes += chunk.size() + 8;
            all.push_back(std::move(chunk));
        }
        // A last chunk with an empty delta and finish_reason "stop", the way a reply ends.
        all.push_back(R"({"id":"chatcmpl-42","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})");
        return all;
    }();
    return chunks;
}

// The reply body as it comes over the wire.
const std::string& recordedReply() {
    static const std::string body = [] {
        std::string all;
        // Each chunk is framed as one event, "data: " then the JSON and a blank line, and the
        // stream ends with the [DONE] event.
        for (const std::string& chunk : recordedChunks()) all += "data: " + chunk + "\n\n";
        return all + "data: [DONE]\n\n";
    }();
    return body;
}

void BM_DecodeRecordedReply(benchmark::State& state) {
    const std::string& body = recordedReply();
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = wireAllocations.load(std::memory_order_relaxed);
        vl::ServerSentEventParser parser;
        vl::ChatCompletionsStreamDecoder decoder;
        std::vector<vl::ServerSentEvent> events;
        std::size_t outputs = 0;
        // Fed in 16 KiB slices, so events straddle slice ends and the parser must carry partial
        // lines between feeds. substr clamps the last, shorter slice.
        for (std::size_t at = 0; at < body.size(); at += 16384) {
            parser.feed(std::string_view(body).substr(at, 16384), events);
            for (const vl::ServerSentEvent& event : events) outputs += decoder.handleEvent(event.data).size();
            // feed appends to the vector, so it is emptied after each slice to keep events from
            // being decoded twice.
            events.clear();
        }
        decoder.finish();
        benchmark::DoNotOptimize(outputs);
        allocations += wireAllocations.load(std::memory_order_relaxed) - before;
    }
    // Throughput counts the whole framed body on every iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations() * body.size()));
    state.counters["allocations/byte"] = double(allocations) / double(state.iterations() * body.size());
}
BENCHMARK(BM_DecodeRecordedReply)->Unit(benchmark::kMillisecond);

// The event-stream reader alone, to tell its share of the decode's time and allocations.
void BM_CutRecordedReplyIntoEvents(benchmark::State& state) {
    const std::string& body = recordedReply();
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = wireAllocations.load(std::memory_order_relaxed);
        vl::ServerSentEventParser parser;
        std::vector<vl::ServerSentEvent> events;
        std::size_t dataBytes = 0;
        // Same slicing as the decode benchmark, so the difference between the two is the decoder's
        // share.
        for (std::size_t at = 0; at < body.size(); at += 16384) {
            parser.feed(std::string_view(body).substr(at, 16384), events);
            for (const vl::ServerSentEvent& event : events) dataBytes += event.data.size();
            events.clear();
        }
        parser.finish(events);
        benchmark::DoNotOptimize(dataBytes);
        allocations += wireAllocations.load(std::memory_order_relaxed) - before;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * body.size()));
    state.counters["allocations/byte"] = double(allocations) / double(state.iterations() * body.size());
}
BENCHMARK(BM_CutRecordedReplyIntoEvents)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseOfTheChunks(benchmark::State& state) {
    const std::vector<std::string>& chunks = recordedChunks();
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = wireAllocations.load(std::memory_order_relaxed);
        std::size_t members = 0;
        // Only the bare chunk JSON, with no event framing; size() of each parsed object is summed
        // so the parse cannot be optimized away.
        for (const std::string& chunk : chunks) members += nlohmann::json::parse(chunk).size();
        benchmark::DoNotOptimize(members);
        allocations += wireAllocations.load(std::memory_order_relaxed) - before;
    }
    // Divided by the whole framed reply, not the chunk bytes, so bytes/s and allocations/byte line
    // up with the two decode benchmarks.
    state.SetBytesProcessed(std::int64_t(state.iterations() * recordedReply().size()));
    state.counters["allocations/byte"] = double(allocations) / double(state.iterations() * recordedReply().size());
}
BENCHMARK(BM_NlohmannParseOfTheChunks)->Unit(benchmark::kMillisecond);

// A request body of 200 messages of a conversation, with a tool in it.
vl::JSONValue requestBody() {
    vl::JSONValue::Array messages;
    for (int i = 0; i < 200; ++i) {
        // Even indices are user turns and odd ones assistant turns, 100 of each. The appended
        // index makes every content string different.
        const bool user = i % 2 == 0;
        vl::JSONValue::Object message;
        message.emplace("role", vl::JSONValue(user ? "user" : "assistant"));
        message.emplace("content", vl::JSONValue(std::string(user ? "Make the pad darker and slower, around 0.7 of the cutoff: "
                                                                  : "I lowered the cutoff to 800 Hz and set the attack to 1.2 s. ") +
                                                 std::to_string(i)));
        messages.emplace_back(std::move(message));
    }
    vl::JSONValue::Object streamOptions;
    streamOptions.emplace("include_usage", vl::JSONValue(true));
    vl::JSONValue::Object body;
    body.emplace("model", vl::JSONValue("local-model"));
    body.emplace("stream", vl::JSONValue(true));
    body.emplace("max_tokens", vl::JSONValue(512));
    body.emplace("temperature", vl::JSONValue(0.7));
    body.emplace("stream_options", vl::JSONValue(std::move(streamOptions)));
    body.emplace("messages", vl::JSONValue(std::move(messages)));
    return vl::JSONValue(std::move(body));
}

void BM_EncodeRequestBody(benchmark::State& state) {
    // Built once, outside the loop, so only encodedData() is timed.
    const vl::JSONValue body = requestBody();
    for (auto _ : state) benchmark::DoNotOptimize(body.encodedData());
}
BENCHMARK(BM_EncodeRequestBody)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDumpOfTheRequestBody(benchmark::State& state) {
    // The nlohmann tree is parsed from encodedData()'s own output, so both encoders write the same
    // content.
    const nlohmann::json body = nlohmann::json::parse(requestBody().encodedData());
    for (auto _ : state) benchmark::DoNotOptimize(body.dump());
}
BENCHMARK(BM_NlohmannDumpOfTheRequestBody)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
