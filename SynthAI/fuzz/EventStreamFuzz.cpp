// Feeds arbitrary bytes as a streamed reply: cut into events (in pieces whose sizes the first byte
// chooses) and each event decoded, as a request reads a body. Every failure must be a
// ProviderFailure; the events must not depend on where the body was cut.
#include "SynthAI/ChatCompletionsStream.h"
#include "SynthAI/ServerSentEvents.h"

#include "testsupport/FuzzTarget.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr const char* target = "event_stream_fuzz";

std::vector<vl::ServerSentEvent> eventsFedInPieces(std::string_view body, std::size_t pieceSize) {
    vl::ServerSentEventParser parser(4096);
    std::vector<vl::ServerSentEvent> events;
    for (std::size_t at = 0; at < body.size(); at += pieceSize) parser.feed(body.substr(at, pieceSize), events);
    parser.finish(events);
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body = vlfuzz::textOf(data + 1, size - 1);
    const std::vector<vl::ServerSentEvent> events = eventsFedInPieces(body, std::size_t(data[0] % 17) + 1);
    if (events != eventsFedInPieces(body, body.size() + 1))
        vlfuzz::fail(target, "the events depend on where the body was cut");

    vl::ChatCompletionsStreamDecoder decoder(std::string("sk-fuzz-key-0000"), 4096);
    try {
        for (const vl::ServerSentEvent& event : events) {
            (void)decoder.handleEvent(event.data);
            if (decoder.isDone()) break;
        }
        decoder.finish();
    } catch (const vl::ProviderFailure& failure) {
        if (vl::providerErrorText(failure.error).find("sk-fuzz-key-0000") != std::string::npos)
            vlfuzz::fail(target, "the key shows in an error");
    } catch (const std::exception& error) {
        vlfuzz::fail(target, "the decoder threw something other than its failure", error.what());
    }
    return 0;
}
