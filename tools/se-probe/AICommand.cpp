// se-probe ai: the chat-completions wire of the sound assistant, offline.
//   ai json                 standard input read as a JSON value and written back compact with sorted
//                           keys, or "error: " and why it does not read (exit status 1)
//   ai decode FILE | --url URL [--timeout S] [--key KEY]
//                           FILE, or the reply of URL/chat/completions to a POST of "{}", as a streamed reply: a line per output as it is decoded (metadata,
//                           reasoning, text, tool, usage; texts as JSON strings, "-" when absent),
//                           then "refusal", "finish" when present and "done"; or "error: " and the
//                           description (exit status 1)
//   ai error STATUS FILE [--header "Name: value"]… [--key KEY]
//                           the error of a reply with that status and FILE as its body: its case,
//                           its description, then resetIn S, contextSize N, tokenCount N where known
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthAI/ChatCompletionsStream.h"
#include "SynthAI/JSONValue.h"
#include "SynthAI/ProviderError.h"
#include "SynthAI/ProviderErrorRules.h"
#include "SynthAI/ServerSentEvents.h"
#include "SynthAI/StreamedReplyReader.h"
#include "platform/foundation/TextUtilities.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>

namespace probe {

namespace {

// The largest file read, 64 << 20 = 67,108,864 bytes (64 MiB), for both streamed reply bodies and
// error bodies.
constexpr std::size_t aiProbeInputLimit = std::size_t(64) << 20;

// A present text is printed as a JSON string, quotes and escapes included, so text with spaces or
// newlines stays one token on one line. An absent text prints "-".
std::string aiProbeText(const std::optional<std::string>& text) {
    return text ? vl::JSONValue(*text).jsonText() : std::string("-");
}

// Flushed after every line so that, when reading from a server, each output shows as soon as it is
// decoded.
void aiProbeLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One line per output, chosen by which alternative the variant holds; an output of any other kind
// prints nothing.
void printStreamOutput(const vl::ChatCompletionsStreamOutput& output) {
    using Output = vl::ChatCompletionsStreamOutput;
    if (const auto* metadata = std::get_if<Output::Metadata>(&output.value))
        aiProbeLine("metadata " + aiProbeText(metadata->model) + " " + aiProbeText(metadata->responseID));
    else if (const auto* reasoning = std::get_if<Output::Reasoning>(&output.value))
        aiProbeLine("reasoning " + aiProbeText(reasoning->text));
    else if (const auto* text = std::get_if<Output::Text>(&output.value))
        aiProbeLine("text " + aiProbeText(text->text));
    else if (const auto* tool = std::get_if<Output::ToolCallArguments>(&output.value))
        aiProbeLine("tool " + aiProbeText(tool->callID) + " " + aiProbeText(tool->name) + " " +
                    aiProbeText(tool->fragment));
    else if (const auto* usage = std::get_if<vl::OpenAICompatibleUsage>(&output.value))
        aiProbeLine("usage " + std::to_string(usage->promptTokens) + " " + std::to_string(usage->completionTokens) +
                    " " + std::to_string(usage->cachedPromptTokens) + " " + std::to_string(usage->reasoningTokens));
}

// Prints the error line and gives exit status 1 for the caller to return.
int aiFailed(const vl::ProviderError& error) {
    aiProbeLine("error: " + vl::providerErrorText(error));
    return 1;
}

// Decodes a reply body given in pieces, printing as it goes; the exit status.
int decodeReplyBody(std::string_view body, std::optional<std::string> key) {
    vl::ServerSentEventParser parser;
    vl::ChatCompletionsStreamDecoder decoder(std::move(key));
    std::vector<vl::ServerSentEvent> events;
    // Passes each collected event's data to the decoder and prints what it yields. Once the
    // decoder is done, it stops at once and reports true, leaving later events unread.
    const auto handOver = [&] {
        for (const vl::ServerSentEvent& event : events) {
            for (const auto& output : decoder.handleEvent(event.data)) printStreamOutput(output);
            if (decoder.isDone()) return true;
        }
        events.clear();
        return false;
    };
    try {
        bool done = false;
        // The body goes in 4096-byte pieces, as a network might deliver it, so events split across
        // pieces test the parser's joining. A 10,000-byte body is fed as 4096, 4096 and 1808
        // bytes.
        for (std::size_t at = 0; at < body.size() && !done; at += 4096) {
            // feed returning false is reported as a malformed response, with the decoder's
            // oversized-event message.
            if (!parser.feed(body.substr(at, 4096), events))
                throw vl::ProviderFailure{vl::OpenAICompatibleError::malformedResponse(
                    std::string(vl::ChatCompletionsStreamDecoder::oversizedEventMessage))};
            done = handOver();
        }
        // finish hands over any event still held by the parser; it is skipped once the decoder is
        // done.
        if (!done) {
            parser.finish(events);
            handOver();
        }
        // This is inside the try, so a ProviderFailure thrown while finishing the decoder is
        // printed like any other.
        decoder.finish();
    } catch (const vl::ProviderFailure& failure) {
        return aiFailed(failure.error);
    }
    // Refusal and finish reason are printed only after the whole stream is decoded, and before
    // "done".
    if (!decoder.refusal().empty()) aiProbeLine("refusal " + aiProbeText(decoder.refusal()));
    if (decoder.finishReason()) aiProbeLine("finish " + aiProbeText(decoder.finishReason()));
    aiProbeLine("done");
    return 0;
}

// The case name of a framework error kind as the error command prints it; "?" for a value outside
// the listed cases.
std::string frameworkCaseName(vl::LanguageModelError::Kind kind) {
    switch (kind) {
    case vl::LanguageModelError::Kind::rateLimited: return "rateLimited";
    case vl::LanguageModelError::Kind::timeout: return "timeout";
    case vl::LanguageModelError::Kind::contextSizeExceeded: return "contextSizeExceeded";
    case vl::LanguageModelError::Kind::refusal: return "refusal";
    case vl::LanguageModelError::Kind::guardrailViolation: return "guardrailViolation";
    case vl::LanguageModelError::Kind::cancelled: return "cancelled";
    case vl::LanguageModelError::Kind::unsupportedCapability: return "unsupportedCapability";
    case vl::LanguageModelError::Kind::unsupportedTranscriptContent: return "unsupportedTranscriptContent";
    }
    return "?";
}

// The case name of a provider error kind, printed the same way; "?" for an unlisted value.
std::string providerCaseName(vl::OpenAICompatibleError::Kind kind) {
    switch (kind) {
    case vl::OpenAICompatibleError::Kind::connectionFailed: return "connectionFailed";
    case vl::OpenAICompatibleError::Kind::unauthorized: return "unauthorized";
    case vl::OpenAICompatibleError::Kind::httpError: return "httpError";
    case vl::OpenAICompatibleError::Kind::malformedResponse: return "malformedResponse";
    case vl::OpenAICompatibleError::Kind::apiKeyUnavailable: return "apiKeyUnavailable";
    case vl::OpenAICompatibleError::Kind::connectionLost: return "connectionLost";
    }
    return "?";
}

int errorCommand(Args args) {
    int status = 0;
    // The status is the first argument and the body file the second; everything after them comes
    // in option and value pairs.
    if (args.size() < 2 || !parseNumber(args[0], status)) return 2;
    vl::HTTPHeaders headers;
    std::optional<std::string> key;
    for (std::size_t i = 2; i < args.size(); i += 2) {
        // An option without its value is a usage error.
        if (i + 1 >= args.size()) return 2;
        if (args[i] == "--key") {
            key = std::string(args[i + 1]);
        } else if (args[i] == "--header") {
            const std::string_view header = args[i + 1];
            const std::size_t colon = header.find(':');
            if (colon == std::string_view::npos) return 2;
            // Header names are lowercased and spaces after the colon dropped, so "Retry-After:
            // 30" is stored as retry-after with "30". A repeated name keeps its last value.
            const std::string name = vl::toLowerAscii(header.substr(0, colon));
            std::string_view value = header.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            headers[name] = std::string(value);
        } else {
            return 2;
        }
    }
    std::string body;
    if (!readFileBytes(args[1], aiProbeInputLimit, body)) {
        std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
        return 1;
    }
    // One instant serves both the mapping and the resetIn figure, so the printed seconds are
    // measured from the moment the reset date was worked out against.
    const auto now = std::chrono::system_clock::now();
    const vl::ProviderError error =
        vl::mapHTTPFailure(status, headers, body, key ? std::optional<std::string_view>(*key) : std::nullopt, now);
    // The provider's own errors print only their case and description; resetIn and the context
    // figures belong to the framework's errors.
    if (const auto* ours = std::get_if<vl::OpenAICompatibleError>(&error)) {
        aiProbeLine(providerCaseName(ours->kind));
        aiProbeLine(ours->description());
        return 0;
    }
    const auto& framework = std::get<vl::LanguageModelError>(error);
    aiProbeLine(frameworkCaseName(framework.kind));
    aiProbeLine(framework.debugDescription);
    if (framework.resetDate) {
        // Seconds from now to the reset date, printed as a JSON number.
        const double seconds = vl::secondsBetween(now, *framework.resetDate);
        aiProbeLine("resetIn " + vl::JSONValue(seconds).encodedData());
    }
    // Context size and token count are printed only for this kind.
    if (framework.kind == vl::LanguageModelError::Kind::contextSizeExceeded) {
        aiProbeLine("contextSize " + std::to_string(framework.contextSize));
        aiProbeLine("tokenCount " + std::to_string(framework.tokenCount));
    }
    return 0;
}

// POSTs "{}" to the server's chat completions and prints its reply as it is decoded.
int decodeServerReply(Args args) {
    std::string url;
    double timeout = 60;
    std::optional<std::string> key;
    // Options come in pairs; --url is the only one required.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return 2;
        if (args[i] == "--url")
            url = std::string(args[i + 1]);
        else if (args[i] == "--timeout") {
            // The timeout must be a number above zero; NaN fails the comparison too.
            if (!parseNumber(args[i + 1], timeout) || !(timeout > 0)) return 2;
        } else if (args[i] == "--key")
            key = std::string(args[i + 1]);
        else
            return 2;
    }
    if (url.empty()) return 2;
    // QCoreApplication keeps a reference to argc and to the argv array, so both live on this stack
    // frame for as long as it does.
    int argc = 1;
    char name[] = "se-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const auto transport = vl::makeQtHTTPTransport();
    vl::HTTPRequest request;
    request.url = url + "/chat/completions";
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    // The Authorization header is sent only when a key is given.
    if (key) request.headers.emplace_back("Authorization", "Bearer " + *key);
    request.body = "{}";
    request.timeoutSeconds = timeout;
    int status = 0;
    // The finish callback is built before the reader exists, so it reaches the reader's decoder
    // through this pointer, which is set right after construction.
    vl::StreamedReplyReader* readerPointer = nullptr;
    vl::StreamedReplyReader reader(*transport, request, url, key,
                                   {printStreamOutput, [&](const std::optional<vl::ProviderError>& error) {
                                        if (error) {
                                            // status becomes 1 on an error and stays 0 otherwise.
                                            status = aiFailed(*error);
                                        } else {
                                            const auto& decoder = readerPointer->decoder();
                                            if (!decoder.refusal().empty())
                                                aiProbeLine("refusal " + aiProbeText(decoder.refusal()));
                                            if (decoder.finishReason())
                                                aiProbeLine("finish " + aiProbeText(decoder.finishReason()));
                                            aiProbeLine("done");
                                        }
                                        // Either way the event loop ends, so exec below returns
                                        // after one reply.
                                        QCoreApplication::exit(0);
                                    }});
    readerPointer = &reader;
    reader.start();
    QCoreApplication::exec();
    return status;
}

} // namespace

int aiCommand(Args args) {
    // The whole standard input is read in 64 KiB pieces, with no size limit, and decoded as one
    // JSON value.
    if (args.size() == 1 && args[0] == "json") {
        std::string input;
        char buffer[65536];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, read);
        try {
            aiProbeLine(vl::decodeJSONValue(input).jsonText());
        } catch (const vl::JSONValueError& error) {
            aiProbeLine(std::string("error: ") + error.what());
            return 1;
        }
        return 0;
    }
    // Exactly "decode FILE"; the server form needs at least three arguments and is handed them
    // without "decode".
    if (args.size() == 2 && args[0] == "decode") {
        std::string body;
        if (!readFileBytes(args[1], aiProbeInputLimit, body)) {
            std::fprintf(stderr, "se-probe: cannot read %.*s\n", int(args[1].size()), args[1].data());
            return 1;
        }
        return decodeReplyBody(body, std::nullopt);
    }
    if (args.size() >= 3 && args[0] == "decode" && args[1] == "--url") return decodeServerReply(args.subspan(1));
    if (!args.empty() && args[0] == "error") return errorCommand(args.subspan(1));
    // These subcommands are passed on with their own name still first, while "ask" and "error" get
    // only the arguments after it.
    if (!args.empty() && (args[0] == "chat" || args[0] == "models")) return aiSessionCommand(args);
    if (!args.empty() && args[0] == "ask") return aiAskCommand(args.subspan(1));
    if (!args.empty() && (args[0] == "recipe-schema" || args[0] == "recipe" || args[0] == "invent"))
        return aiRecipeCommand(args);
    if (!args.empty() && (args[0] == "settings" || args[0] == "check" || args[0] == "key" || args[0] == "agree"))
        return aiSettingsCommand(args);
    if (!args.empty() && (args[0] == "catalog-text" || args[0] == "describe" || args[0] == "tools" || args[0] == "apply"))
        return aiPatchCommand(args);
    // Any other command line is a usage error, status 2.
    return 2;
}

} // namespace probe
