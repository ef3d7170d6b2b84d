// What a session's transcript costs. A conversation of 400 entries (prompts, tool calls, tool
// outputs and responses with their metadata, texts of the lengths a sound assistant sees) is held in
// memory: the bytes allocated for it are reported against the bytes of its messages as the request
// body encodes them (wanted: at most 1.5 times). Its request body is built (messages, tools, then
// the JSON text) for 40 and for 400 entries: the time per entry should not grow with the length
// (wanted: within 1.3 times).
#include "SynthAI/ChatCompletionsBody.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <map>
#include <string>

namespace {

std::atomic<std::size_t> transcriptBytesAllocated{0}; // live bytes

} // namespace

// The bytes live on the heap, as the allocator hands them out (its rounding included).
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        transcriptBytesAllocated.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    if (block) transcriptBytesAllocated.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

std::string benchSentence(std::size_t length, std::size_t seed) {
    static const char* const words[] = {"filter ", "cutoff ", "resonance ", "envelope ", "attack ", "the ",
                                        "a ",      "slow ",   "bright ",    "pad ",      "lead ",   "chord "};
    std::string text;
    for (std::size_t i = seed; text.size() < length; ++i) text += words[(i * 7) % std::size(words)];
    text.resize(length);
    return text;
}

vl::TranscriptMetadata benchMetadata(std::string responseID) {
    return std::map<std::string, std::string>{
        {"model", "qwen3-8b"}, {"provider", "openai-compatible"}, {"responseID", std::move(responseID)}};
}

// Four entries a round: the user's prompt, the model's tool call, the tool's answer, the model's
// response with the metadata a server sends.
vl::Transcript benchConversation(std::size_t entries) {
    vl::Transcript transcript;
    // Grown one entry at a time, as a session grows it.
    for (std::size_t round = 0; transcript.entries.size() < entries; ++round) {
        const std::string id = "call_" + std::to_string(round) + "_8f3a2c1d";
        transcript.entries.push_back(vl::Transcript::Prompt{{vl::TextSegment{benchSentence(120, round)}}});
        if (transcript.entries.size() == entries) break;
        transcript.entries.push_back(vl::Transcript::ToolCalls{
            {{id, "set_parameter", {R"({"module":"filter","parameter":"cutoff","value":)" + std::to_string(round % 90 + 10) + "}"}}},
            benchMetadata("chatcmpl-" + std::to_string(round))});
        if (transcript.entries.size() == entries) break;
        transcript.entries.push_back(vl::Transcript::ToolOutput{id, "set_parameter", {vl::TextSegment{benchSentence(240, round + 3)}}});
        if (transcript.entries.size() == entries) break;
        transcript.entries.push_back(vl::Transcript::Response{
            {vl::TextSegment{benchSentence(400, round + 5)}},
            benchMetadata("chatcmpl-" + std::to_string(round) + "b")});
    }
    return transcript;
}

vl::GenerationRequest benchRequest(std::size_t entries) {
    vl::GenerationRequest request;
    request.transcript = benchConversation(entries);
    request.enabledToolDefinitions = {
        {"set_parameter", "Sets one parameter of a module.",
         vl::GenerationSchema::object("SetParameter", "",
                                      {{"module", vl::JSONValue::Object{{"type", "string"}}, "The module's id.", false},
                                       {"parameter", vl::JSONValue::Object{{"type", "string"}}, "", false},
                                       {"value", vl::JSONValue::Object{{"type", "number"}}, "", false}})}};
    return request;
}

void BM_HoldTranscript(benchmark::State& state) {
    const std::size_t entries = std::size_t(state.range(0));
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = transcriptBytesAllocated.load(std::memory_order_relaxed);
        vl::Transcript transcript = benchConversation(entries);
        const std::size_t held = transcriptBytesAllocated.load(std::memory_order_relaxed) - before + sizeof transcript;
        const std::size_t encoded = vl::JSONValue(vl::encodeTranscriptMessages(transcript)).encodedData().size();
        ratio = double(held) / double(encoded);
        state.counters["held_bytes"] = double(held);
        state.counters["message_bytes"] = double(encoded);
        benchmark::DoNotOptimize(transcript);
    }
    state.counters["held_per_message_byte"] = ratio;
}
BENCHMARK(BM_HoldTranscript)->Arg(400)->Iterations(3)->Unit(benchmark::kMicrosecond);

void BM_BuildBody(benchmark::State& state) {
    const std::size_t entries = std::size_t(state.range(0));
    const vl::GenerationRequest request = benchRequest(entries);
    vl::OpenAICompatibleConfiguration configuration;
    configuration.modelID = "qwen3-8b";
    configuration.requestsStreamUsage = true;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string body = vl::chatCompletionsBodyText(request, configuration, configuration.capabilities());
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = double(bytes);
    state.counters["per_entry"] = benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}
// The same body built as values and then written, as buildChatCompletionsBody().encodedData() does.
void BM_BuildBodyAsValues(benchmark::State& state) {
    const std::size_t entries = std::size_t(state.range(0));
    const vl::GenerationRequest request = benchRequest(entries);
    vl::OpenAICompatibleConfiguration configuration;
    configuration.modelID = "qwen3-8b";
    configuration.requestsStreamUsage = true;
    for (auto _ : state) {
        const std::string body =
            vl::buildChatCompletionsBody(request, configuration, configuration.capabilities()).encodedData();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["per_entry"] = benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildBodyAsValues)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

BENCHMARK(BM_BuildBody)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

BENCHMARK_MAIN();
