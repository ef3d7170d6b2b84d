/*
 * Turns the data of each server-sent event of a streamed chat-completions reply into ordered
 * outputs: metadata, reasoning and answer text, tool-call argument pieces and usage. handleEvent
 * reads the whole chunk into plain structs first, throwing on any mistyped member, then plans
 * where every tool-call delta goes and checks the argument limit against copies of the state. Only
 * after that does it commit the routing and update the pending calls. Calls are buffered until a
 * name arrives, then announced once with everything gathered so far. finish checks the state left
 * by all events once the body has ended.
 */
#include "SynthAI/ChatCompletionsStream.h"

#include "SynthAI/JSONValue.h"
#include "SynthAI/ProviderErrorRules.h"

#include <QString>
#include <QUuid>

namespace vl {

namespace {

// A chunk member of the wrong JSON type makes the whole event unreadable.
struct UnreadableChunk {};

// The member under its wire key or its lower-camel-case form; null reads as absent.
const JSONValue* chunkMember(const JSONValue& object, std::string_view wireKey, std::string_view camelKey = {}) {
    // The camel-case key is tried only when the wire key is missing; a wire key present with null
    // returns absent without looking at the camel form.
    const JSONValue* found = object.member(wireKey);
    if (found == nullptr && !camelKey.empty()) found = object.member(camelKey);
    if (found == nullptr || found->isNull()) return nullptr;
    return found;
}

std::optional<std::string> chunkText(const JSONValue& object, std::string_view wireKey, std::string_view camelKey = {}) {
    const JSONValue* found = chunkMember(object, wireKey, camelKey);
    if (found == nullptr) return std::nullopt;
    // A present member of another JSON type throws rather than reading as absent, so
    // readStreamChunk refuses the whole event.
    if (found->stringValue() == nullptr) throw UnreadableChunk{};
    return *found->stringValue();
}

std::optional<std::int64_t> chunkInteger(const JSONValue& object, std::string_view wireKey,
                                         std::string_view camelKey = {}) {
    const JSONValue* found = chunkMember(object, wireKey, camelKey);
    if (found == nullptr) return std::nullopt;
    const std::optional<std::int64_t> integer = found->integerValue();
    if (!integer) throw UnreadableChunk{};
    return integer;
}

const JSONValue* chunkObject(const JSONValue& object, std::string_view wireKey, std::string_view camelKey = {}) {
    const JSONValue* found = chunkMember(object, wireKey, camelKey);
    // Absent or null gives nullptr; only a present non-object throws.
    if (found != nullptr && found->objectValue() == nullptr) throw UnreadableChunk{};
    return found;
}

const JSONValue::Array* chunkArray(const JSONValue& object, std::string_view wireKey, std::string_view camelKey = {}) {
    const JSONValue* found = chunkMember(object, wireKey, camelKey);
    if (found == nullptr) return nullptr;
    if (found->arrayValue() == nullptr) throw UnreadableChunk{};
    return found->arrayValue();
}

struct ToolCallDelta {
    std::optional<std::int64_t> index;
    std::optional<std::string> id;
    std::optional<std::string> name;
    const JSONValue* arguments = nullptr;
};

struct ChunkChoice {
    std::optional<std::int64_t> index;
    bool hasDelta = false;
    std::optional<std::string> content, refusal, reasoningContent, reasoning, finishReason;
    std::vector<ToolCallDelta> toolCalls;
};

struct StreamChunk {
    std::optional<std::string> id, model;
    std::vector<ChunkChoice> choices;
    std::optional<OpenAICompatibleUsage> usage;
    bool carriesError = false;
};

// Reads every member the decoder uses, so that a fault anywhere refuses the event before it changes
// anything.
StreamChunk readStreamChunk(const JSONValue& root) {
    // Each chunkText, chunkInteger, chunkObject and chunkArray call below can throw
    // UnreadableChunk, and nothing here touches decoder state, so a throw leaves the decoder as it
    // was.
    if (root.objectValue() == nullptr) throw UnreadableChunk{};
    StreamChunk chunk;
    chunk.id = chunkText(root, "id");
    chunk.model = chunkText(root, "model");
    chunk.carriesError = chunkMember(root, "error") != nullptr;
    if (const JSONValue::Array* choices = chunkArray(root, "choices")) {
        for (const JSONValue& element : *choices) {
            if (element.objectValue() == nullptr) throw UnreadableChunk{};
            ChunkChoice choice;
            choice.index = chunkInteger(element, "index");
            choice.finishReason = chunkText(element, "finish_reason", "finishReason");
            if (const JSONValue* delta = chunkObject(element, "delta")) {
                choice.hasDelta = true;
                choice.content = chunkText(*delta, "content");
                choice.refusal = chunkText(*delta, "refusal");
                choice.reasoningContent = chunkText(*delta, "reasoning_content", "reasoningContent");
                choice.reasoning = chunkText(*delta, "reasoning");
                if (const JSONValue::Array* calls = chunkArray(*delta, "tool_calls", "toolCalls")) {
                    for (const JSONValue& call : *calls) {
                        if (call.objectValue() == nullptr) throw UnreadableChunk{};
                        ToolCallDelta toolCall;
                        toolCall.index = chunkInteger(call, "index");
                        toolCall.id = chunkText(call, "id");
                        if (const JSONValue* function = chunkObject(call, "function")) {
                            toolCall.name = chunkText(*function, "name");
                            // Kept as a pointer into root with any JSON type; argumentsFragment
                            // decides later how it becomes text.
                            toolCall.arguments = chunkMember(*function, "arguments");
                        }
                        choice.toolCalls.push_back(toolCall);
                    }
                }
            }
            chunk.choices.push_back(std::move(choice));
        }
    }
    if (const JSONValue* usage = chunkObject(root, "usage")) {
        OpenAICompatibleUsage counts;
        // Counts the server left out become 0, so a usage object {} yields all four counts as 0.
        counts.promptTokens = chunkInteger(*usage, "prompt_tokens", "promptTokens").value_or(0);
        counts.completionTokens = chunkInteger(*usage, "completion_tokens", "completionTokens").value_or(0);
        if (const JSONValue* details = chunkObject(*usage, "prompt_tokens_details", "promptTokensDetails"))
            counts.cachedPromptTokens = chunkInteger(*details, "cached_tokens", "cachedTokens").value_or(0);
        if (const JSONValue* details = chunkObject(*usage, "completion_tokens_details", "completionTokensDetails"))
            counts.reasoningTokens = chunkInteger(*details, "reasoning_tokens", "reasoningTokens").value_or(0);
        chunk.usage = counts;
    }
    return chunk;
}

bool isStreamSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The data without white space and line breaks at either end (Unicode ones included).
std::string_view trimmedEventData(std::string_view data, std::string& storage) {
    while (!data.empty() && isStreamSpace(data.front())) data.remove_prefix(1);
    while (!data.empty() && isStreamSpace(data.back())) data.remove_suffix(1);
    // Only a non-ASCII byte at either end can belong to Unicode white space, so the costlier
    // QString trimming runs just then; the result is owned by storage, which the returned view
    // points into.
    if (!data.empty() && (static_cast<unsigned char>(data.front()) >= 0x80 || static_cast<unsigned char>(data.back()) >= 0x80)) {
        storage = QString::fromUtf8(data.data(), qsizetype(data.size())).trimmed().toStdString();
        return storage;
    }
    return data;
}

// The fragment a tool-call delta carries: a text as it is, an array or object as its compact JSON.
std::string argumentsFragment(const JSONValue* arguments) {
    if (arguments == nullptr) return {};
    if (const std::string* text = arguments->stringValue()) return *text;
    // Numbers, booleans and other scalars carry no argument text and give an empty fragment.
    if (arguments->arrayValue() == nullptr && arguments->objectValue() == nullptr) return {};
    try {
        return arguments->jsonText();
    } catch (const JSONValueError&) {
        return {};
    }
}

std::string madeUpCallID(std::int64_t key) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The key plus the first 8 characters of a fresh upper-case UUID, so calls keep distinct ids
    // even when made up under the same key.
    return "call_" + std::to_string(key) + "_" + uuid.left(8).toStdString();
}

[[noreturn]] void failMalformed(std::string text) {
    throw ProviderFailure{OpenAICompatibleError::malformedResponse(std::move(text))};
}

} // namespace

ChatCompletionsStreamDecoder::ChatCompletionsStreamDecoder(std::optional<std::string> apiKey, std::size_t argumentsLimit)
    : apiKey_(std::move(apiKey)), argumentsLimit_(argumentsLimit) {}

std::vector<ChatCompletionsStreamOutput> ChatCompletionsStreamDecoder::handleEvent(std::string_view rawData) {
    // Must outlive data, which may point into it after trimming.
    std::string trimmedStorage;
    const std::string_view data = trimmedEventData(rawData, trimmedStorage);
    // Checked before parsing because "[DONE]" is no JSON; it only marks the end and produces
    // nothing.
    if (data == "[DONE]") {
        isDone_ = true;
        return {};
    }
    if (data.empty()) return {};
    // A view of the stored key, handed to the redaction of any text quoted from the reply.
    const std::optional<std::string_view> key = apiKey_ ? std::optional<std::string_view>(*apiKey_) : std::nullopt;

    // The chunk points into the value it was read from (tool-call arguments), which lives as long.
    JSONValue root;
    // Declared outside the try so both stay alive after it: tool-call arguments in chunk point
    // into root.
    StreamChunk chunk;
    try {
        root = decodeJSONValue(data);
        chunk = readStreamChunk(root);
    } catch (const JSONValueError&) {
        failMalformed(std::string(unreadableEventPrefix) + firstCharacters(redactedAPIKey(data, key), 200));
    } catch (const UnreadableChunk&) {
        failMalformed(std::string(unreadableEventPrefix) + firstCharacters(redactedAPIKey(data, key), 200));
    }
    // Checked only after the chunk parsed, so an error chunk with a mistyped member is reported as
    // unreadable instead.
    if (chunk.carriesError) throw ProviderFailure{streamErrorFromBody(data, key)};

    // The argument fragments, the call each delta goes to, and the check that no call outgrows the
    // limit come before any state changes, so that a refused event leaves nothing of itself behind.
    std::vector<std::vector<std::string>> fragments(chunk.choices.size());
    std::vector<std::vector<std::size_t>> places(chunk.choices.size());
    CallRouting routing = routing_;
    std::map<std::size_t, std::size_t> addedArgumentBytes;
    for (std::size_t c = 0; c < chunk.choices.size(); ++c) {
        const ChunkChoice& choice = chunk.choices[c];
        // Only the first choice, index 0 or none, is decoded; the same test in the second loop
        // keeps places aligned with fragments.
        if (choice.index.value_or(0) != 0) continue;
        for (std::size_t position = 0; position < choice.toolCalls.size(); ++position) {
            const ToolCallDelta& delta = choice.toolCalls[position];
            std::string fragment = argumentsFragment(delta.arguments);
            // The delta's own index, else its position in this event's list, is the key routing
            // groups deltas by.
            const std::size_t place = routing.route(delta.index.value_or(std::int64_t(position)), delta.id);
            std::size_t& added = addedArgumentBytes[place];
            added += fragment.size();
            // The total is what the call already holds plus everything this event adds to it.
            // Example: limit 10, call at 6 bytes, this event adds 3 then 2: the second delta gives
            // 6 + 5 = 11 > 10 and the event is refused. A place not yet in calls_ is a call
            // started by this event and starts from 0.
            if ((place < calls_.size() ? calls_[place].argumentBytes : 0) + added > argumentsLimit_)
                failMalformed(std::string(oversizedEventMessage));
            fragments[c].push_back(std::move(fragment));
            places[c].push_back(place);
        }
    }
    routing_ = std::move(routing);

    std::vector<ChatCompletionsStreamOutput> outputs;
    if (!sentMetadata_ && (chunk.id || chunk.model)) {
        sentMetadata_ = true;
        outputs.push_back({ChatCompletionsStreamOutput::Metadata{chunk.model, chunk.id}});
    }
    for (std::size_t c = 0; c < chunk.choices.size(); ++c) {
        ChunkChoice& choice = chunk.choices[c];
        if (choice.index.value_or(0) != 0) continue;
        if (choice.hasDelta) {
            // reasoning_content wins whenever present, even if empty; "reasoning" is only read
            // when it is absent.
            std::optional<std::string>& reasoning = choice.reasoningContent ? choice.reasoningContent : choice.reasoning;
            if (reasoning && !reasoning->empty())
                outputs.push_back({ChatCompletionsStreamOutput::Reasoning{std::move(*reasoning)}});
            if (choice.content && !choice.content->empty())
                outputs.push_back({ChatCompletionsStreamOutput::Text{std::move(*choice.content)}});
            // Refusal text is gathered for refusal() rather than produced as output.
            if (choice.refusal) refusal_ += *choice.refusal;
            for (std::size_t position = 0; position < choice.toolCalls.size(); ++position) {
                const ToolCallDelta& delta = choice.toolCalls[position];
                const std::size_t place = places[c][position];
                // Routing hands out new places in the order this loop meets them, so a new place
                // always equals calls_.size() here.
                if (place == calls_.size()) {
                    PendingCall started;
                    started.key = delta.index.value_or(std::int64_t(position));
                    calls_.push_back(std::move(started));
                }
                PendingCall& call = calls_[place];
                // The first non-empty id and name win; later ones are ignored.
                if (delta.id && !delta.id->empty() && !call.id) call.id = delta.id;
                if (delta.name && !delta.name->empty() && !call.name) call.name = delta.name;
                std::string& fragment = fragments[c][position];
                call.argumentBytes += fragment.size();
                // After the announcement, empty fragments produce nothing.
                if (call.isAnnounced) {
                    if (!fragment.empty())
                        outputs.push_back({ChatCompletionsStreamOutput::ToolCallArguments{*call.id, *call.name,
                                                                                         std::move(fragment)}});
                } else if (call.name) {
                    // An id is made up only when the name arrives without one, so id and name are
                    // both set before the first output.
                    if (!call.id) call.id = madeUpCallID(call.key);
                    call.isAnnounced = true;
                    outputs.push_back({ChatCompletionsStreamOutput::ToolCallArguments{
                        *call.id, *call.name, std::move(call.bufferedArguments) + fragment}});
                    call.bufferedArguments.clear();
                } else {
                    call.bufferedArguments += fragment;
                }
            }
        }
        // A later finish reason replaces an earlier one.
        if (choice.finishReason) finishReason_ = std::move(choice.finishReason);
    }
    // Usage comes after the text and tool-call pieces of the same event.
    if (chunk.usage) outputs.push_back({*chunk.usage});
    return outputs;
}

std::size_t ChatCompletionsStreamDecoder::CallRouting::route(std::int64_t key, const std::optional<std::string>& deltaID) {
    const bool carriesID = deltaID && !deltaID->empty();
    const auto current = currentByKey.find(key);
    if (current != currentByKey.end()) {
        std::optional<std::string>& known = ids[current->second];
        // The current call under this key continues when the delta has no id, the call has none
        // yet, or they match; the first id a call gets is kept. Example: under key 0, ids "a" then
        // "b" start places 0 and 1, and a later delta under key 0 without id goes to place 1.
        if (!carriesID || !known || *known == *deltaID) {
            if (carriesID && !known) known = deltaID;
            return current->second;
        }
    }
    const std::size_t place = ids.size();
    ids.push_back(carriesID ? deltaID : std::nullopt);
    currentByKey[key] = place;
    return place;
}

void ChatCompletionsStreamDecoder::finish() const {
    // A call still unannounced never got a name, so none of its arguments was ever produced.
    for (const PendingCall& call : calls_)
        if (!call.isAnnounced)
            failMalformed("Tool call at index " + std::to_string(call.key) + " never received a function name.");
    // Either "[DONE]" or a finish reason counts as a complete stream.
    if (!isDone_ && !finishReason_) failMalformed(std::string(incompleteStreamMessage));
}

} // namespace vl
