// Turns the data of each event of a streamed chat-completions reply into what the request produces:
// the reply's model and id, answer text, reasoning text, fragments of tool-call arguments, and token
// usage. Tool calls whose name, id and arguments arrive in separate pieces are put together, the
// finish reason and any refusal are kept, and the end of the stream is checked for completeness.
// A decoder belongs to the one request that reads one reply; no locks.
#pragma once

#include "SynthAI/ProviderError.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

// Token counts of a reply; 0 where the server left a count out.
struct OpenAICompatibleUsage {
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    std::int64_t cachedPromptTokens = 0;
    std::int64_t reasoningTokens = 0;

    friend bool operator==(const OpenAICompatibleUsage&, const OpenAICompatibleUsage&) = default;
};

struct ChatCompletionsStreamOutput {
    struct Metadata { // the reply's model and id, produced at most once
        std::optional<std::string> model;
        std::optional<std::string> responseID;
        friend bool operator==(const Metadata&, const Metadata&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Reasoning {
        std::string text;
        friend bool operator==(const Reasoning&, const Reasoning&) = default;
    };
    // The next piece of a tool call's argument text; a call's first output announces it.
    struct ToolCallArguments {
        std::string callID;
        std::string name;
        std::string fragment;
        friend bool operator==(const ToolCallArguments&, const ToolCallArguments&) = default;
    };

    std::variant<Metadata, Text, Reasoning, ToolCallArguments, OpenAICompatibleUsage> value;

    friend bool operator==(const ChatCompletionsStreamOutput&, const ChatCompletionsStreamOutput&) = default;
};

class ChatCompletionsStreamDecoder {
public:
    // The most argument text one tool call may gather before the reply is refused.
    static constexpr std::size_t defaultArgumentsLimit = std::size_t(8) << 20;

    // The API key sent with the request, when there is one: it is redacted in every text taken from
    // the reply.
    explicit ChatCompletionsStreamDecoder(std::optional<std::string> apiKey = std::nullopt,
                                          std::size_t argumentsLimit = defaultArgumentsLimit);

    // The outputs of one event's data, in order (metadata, then reasoning, text and tool-call pieces,
    // then usage). Throws ProviderFailure for data that is no chunk, a chunk carrying an error, or a
    // tool call whose arguments pass the limit; nothing of that event is produced then.
    std::vector<ChatCompletionsStreamOutput> handleEvent(std::string_view data);

    // The body has ended, or "[DONE]" came: throws ProviderFailure when a tool call never got a name,
    // or when neither "[DONE]" nor a finish reason was seen.
    void finish() const;

    bool isDone() const { return isDone_; }
    const std::optional<std::string>& finishReason() const { return finishReason_; }
    const std::string& refusal() const { return refusal_; }

    // Messages of malformed replies that users read.
    static constexpr std::string_view unreadableEventPrefix = "Unreadable stream event: ";
    static constexpr std::string_view incompleteStreamMessage = "The stream ended before the response was complete.";
    static constexpr std::string_view oversizedEventMessage = "An event of the stream is larger than 8 MiB.";

private:
    struct PendingCall {
        std::int64_t key = 0; // the delta's "index", or its place in the event's list
        std::optional<std::string> id;
        std::optional<std::string> name;
        std::string bufferedArguments;
        std::size_t argumentBytes = 0; // all argument text received, to bound what a server can send
        bool isAnnounced = false;
    };

    std::optional<std::string> apiKey_;
    std::size_t argumentsLimit_;
    bool isDone_ = false;
    bool sentMetadata_ = false;
    std::optional<std::string> finishReason_;
    std::string refusal_;
    // Which call each delta continues. A delta goes to the call last started under its key, unless
    // it carries an id other than that call's: then it starts a new one (servers that send parallel
    // calls whole, each under index 0 or without any index).
    struct CallRouting {
        std::map<std::int64_t, std::size_t> currentByKey; // key -> place in calls_
        std::vector<std::optional<std::string>> ids;      // the id of each call, by place
        std::size_t route(std::int64_t key, const std::optional<std::string>& deltaID);
    };

    CallRouting routing_;
    std::vector<PendingCall> calls_; // in the order they were started
};

} // namespace vl
