/*
 * Builds the streamed chat-completions request body in two forms: a JSONValue tree and the
 * equivalent text. Both use walkTranscriptMessages, which turns transcript entries into system,
 * user, assistant and tool messages for a sink. Both also use chatCompletionsBodyOptions, which
 * adds the model, stream, tool, response-format, sampling and reasoning keys. The text form writes
 * messages straight into a string and writes schemas through SchemaTextWriter, which orders
 * keywords, properties and definitions instead of leaving them in the object's iteration order.
 * The value form strips "x-order" with cleanGenerationSchema, and a request the endpoint cannot
 * serve throws ProviderFailure before any body exists.
 */
#include "SynthAI/ChatCompletionsBody.h"

#include <algorithm>
#include <set>
#include <type_traits>
#include <utility>

namespace vl {

namespace {

// Wraps a LanguageModelError of the given kind in a ProviderFailure and throws it; callers rely on
// it never returning.
[[noreturn]] void refuseBodyRequest(LanguageModelError::Kind kind, std::string text) {
    LanguageModelError error;
    error.kind = kind;
    error.debugDescription = std::move(text);
    throw ProviderFailure{error};
}

JSONValue bodyMessage(const char* role, JSONValue content) {
    return JSONValue::Object{{"role", role}, {"content", std::move(content)}};
}

// The schemas nested under a schema's keys, by how they nest.
constexpr const char* schemaMapKeys[] = {"properties", "$defs", "definitions"};
constexpr const char* schemaListKeys[] = {"anyOf", "oneOf", "allOf", "prefixItems"};
// cleanGenerationSchema recurses through all three lists, while SchemaTextWriter::keyword recurses
// through the list and object keys and handles "properties" and the definition keys itself.
constexpr const char* schemaObjectKeys[] = {"items", "additionalProperties", "not"};

// The keywords a schema's text starts with, in this order; named definitions come last.
constexpr std::string_view leadingSchemaKeys[] = {
    "$ref",  "type",     "description", "enum",    "properties", "required", "additionalProperties",
    "items", "minItems", "maxItems",    "minimum", "maximum"};
// Kept apart from leadingSchemaKeys so the writer can put these after every other keyword, once
// the references that order them have been collected.
constexpr std::string_view definitionKeys[] = {"$defs", "definitions"};

// A linear search; the longest list it is given has twelve entries.
template <typename Keys>
bool isOneOf(std::string_view key, const Keys& keys) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Writes schemas in their declared order (see generationSchemaText).
class SchemaTextWriter {
public:
    // Holds a reference to the output string, which must outlive the writer; the writer only
    // appends to it.
    explicit SchemaTextWriter(std::string& out) : out_(out) {}

    // A non-object, such as true, is written as encodedData() writes it. An object is written in
    // three passes: leading keys in the leadingSchemaKeys order, then every other key in the
    // object's iteration order, then the definitions. Each pass excludes the other passes' keys,
    // so no key is written twice, and "x-order" is dropped just as cleanGenerationSchema drops it.
    void schema(const JSONValue& value) {
        const JSONValue::Object* object = value.objectValue();
        if (object == nullptr) {
            out_.append(value.encodedData());
            return;
        }
        out_.push_back('{');
        bool first = true;
        // first is shared by all three passes, so a comma goes before every member except the
        // first one written.
        const auto write = [&](const std::string& key, const JSONValue& member) {
            if (!first) out_.push_back(',');
            first = false;
            keyword(*object, key, member);
        };
        for (std::string_view key : leadingSchemaKeys)
            if (const auto found = object->find(key); found != object->end())
                write(found->first, found->second);
        for (const auto& [key, member] : *object)
            if (key != "x-order" && !isOneOf(key, leadingSchemaKeys) && !isOneOf(key, definitionKeys))
                write(key, member);
        // Definitions come last so that every "$ref" met in the keywords above is already in
        // references_ when definitions() orders them.
        for (std::string_view key : definitionKeys)
            if (const auto found = object->find(key); found != object->end())
                write(found->first, found->second);
        out_.push_back('}');
    }

private:
    // Chooses how a member is written from its key: "properties" by x-order, definitions by
    // reference order, single nested schemas and lists of schemas recursively, anything else
    // verbatim. A right key with the wrong type, such as "items" holding an array, falls through
    // to the verbatim branch.
    void keyword(const JSONValue::Object& owner, const std::string& key, const JSONValue& value) {
        appendEncodedJSONString(out_, key);
        out_.push_back(':');
        const JSONValue::Object* members = value.objectValue();
        if (key == "properties" && members != nullptr) {
            const auto order = owner.find("x-order");
            // The order is read from the schema that owns "properties", not from the properties
            // object; if it is not an array, the properties keep their iteration order.
            properties(*members, order == owner.end() ? nullptr : order->second.arrayValue());
        } else if (isOneOf(key, definitionKeys) && members != nullptr) {
            definitions(*members, key == "$defs" ? "#/$defs/" : "#/definitions/");
        } else if (isOneOf(key, schemaObjectKeys) && members != nullptr) {
            schema(value);
        } else if (const JSONValue::Array* list = value.arrayValue();
                   list != nullptr && isOneOf(key, schemaListKeys)) {
            out_.push_back('[');
            for (std::size_t index = 0; index < list->size(); ++index) {
                if (index > 0) out_.push_back(',');
                schema((*list)[index]);
            }
            out_.push_back(']');
        } else {
            // Only string "$ref" values are recorded, wherever they appear, including inside
            // definitions written later, which is how definitions() follows chains of references.
            if (const std::string* reference = value.stringValue(); reference != nullptr && key == "$ref")
                references_.push_back(*reference);
            out_.append(value.encodedData());
        }
    }

    // Writes one named schema as "name":schema, sharing the comma rule through first.
    void member(bool& first, const std::string& name, const JSONValue& value) {
        if (!first) out_.push_back(',');
        first = false;
        appendEncodedJSONString(out_, name);
        out_.push_back(':');
        schema(value);
    }

    // The properties "x-order" names, in its order, then the others.
    void properties(const JSONValue::Object& members, const JSONValue::Array* order) {
        out_.push_back('{');
        bool first = true;
        std::set<std::string, std::less<>> written;
        // Names that are not strings, that repeat an earlier name, or that name no property are
        // skipped: x-order ["b","b","z","a"] over properties a, b and c writes b, then a, then c.
        if (order != nullptr)
            for (const JSONValue& name : *order) {
                const std::string* text = name.stringValue();
                if (text == nullptr || written.contains(*text)) continue;
                if (const auto found = members.find(*text); found != members.end()) {
                    member(first, found->first, found->second);
                    written.insert(found->first);
                }
            }
        for (const auto& [name, value] : members)
            if (!written.contains(name)) member(first, name, value);
        out_.push_back('}');
    }

    // The definitions in the order the schema first refers to them (definitions written here may
    // refer to more), then the others.
    void definitions(const JSONValue::Object& members, std::string_view prefix) {
        out_.push_back('{');
        bool first = true;
        std::set<std::string, std::less<>> written;
        // Loops by index because member() can append to references_, which would invalidate
        // iterators; references added that way are visited later in this same loop.
        for (std::size_t index = 0; index < references_.size(); ++index) {
            const std::string reference = references_[index]; // a copy: writing may add references
            // A reference under the other prefix is ignored here: with prefix "#/$defs/",
            // "#/$defs/Item" looks up Item and "#/definitions/Item" is skipped.
            if (!reference.starts_with(prefix)) continue;
            const auto found = members.find(std::string_view(reference).substr(prefix.size()));
            // A name referred to twice is written once, at its first reference.
            if (found == members.end() || written.contains(found->first)) continue;
            written.insert(found->first);
            member(first, found->first, found->second);
        }
        for (const auto& [name, value] : members)
            if (!written.contains(name)) member(first, name, value);
        out_.push_back('}');
    }

    std::string& out_;
    // Never cleared, so a nested definitions object also sees references made anywhere earlier in
    // the same top-level schema.
    std::vector<std::string> references_; // every "$ref" met so far, in order
};

// Dereferences reasoningLevel, so callers check that it is set first, as
// chatCompletionsBodyOptions does. custom returns null so that the caller sends
// customReasoningLevel instead. The last return is reached only for a value outside the listed
// enumerators.
const char* bodyReasoningEffort(const ContextOptions& options) {
    switch (*options.reasoningLevel) {
    case ContextOptions::ReasoningLevel::light: return "low";
    case ContextOptions::ReasoningLevel::moderate: return "medium";
    case ContextOptions::ReasoningLevel::deep: return "high";
    case ContextOptions::ReasoningLevel::custom: return nullptr;
    }
    return "medium";
}

} // namespace

// Checks every segment before joining any, so one attachment anywhere throws and no partial text
// comes back.
std::string joinSegmentText(const TranscriptSegments& segments) {
    for (const TranscriptSegment& segment : segments)
        if (std::holds_alternative<AttachmentSegment>(segment))
            refuseBodyRequest(LanguageModelError::Kind::unsupportedTranscriptContent,
                          "Image attachments are not supported by the OpenAI-compatible provider yet.");
    return segmentsText(segments);
}

namespace {

// The text of segments, handed to `use` without a copy when there is only one.
template <typename Use>
void withSegmentText(const TranscriptSegments& segments, Use&& use) {
    // Only a lone text or structured segment is passed as a view of the transcript's own storage.
    // Several segments, or a lone attachment, go through joinSegmentText, which throws for the
    // attachment. use must not keep the view, because joined is destroyed when this returns.
    if (segments.size() == 1) {
        if (const auto* text = std::get_if<TextSegment>(&segments[0])) return use(std::string_view(text->content));
        if (const auto* structured = std::get_if<StructuredSegment>(&segments[0]))
            return use(std::string_view(structured->content.jsonString));
    }
    const std::string joined = joinSegmentText(segments);
    use(std::string_view(joined));
}

// Walks the transcript's entries as messages: sink.message(role, content) for instructions (when not
// empty), prompts and responses, sink.toolCalls(calls, content) and sink.toolOutput(callID, content).
// A response followed at once by tool calls is one assistant turn: one message holding the text and
// the calls (content null without a text), as chat templates refuse two assistant turns in a row.
// An open tool call answers a tool output by its id, else by its tool's name.
template <typename Sink>
void walkTranscriptMessages(const Transcript& transcript, Sink& sink) {
    // Views into the transcript's tool-call strings, valid as long as the transcript is; entries
    // are removed as outputs answer them.
    std::vector<std::pair<std::string_view, std::string_view>> openCalls; // (id, tool name) in call order
    const auto& entries = transcript.entries;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Transcript::Entry& entry = entries[index];
        if (const auto* instructions = std::get_if<Transcript::Instructions>(&entry)) {
            withSegmentText(instructions->segments, [&](std::string_view text) {
                // Empty instructions are dropped, but an empty prompt or response still becomes a
                // message.
                if (!text.empty()) sink.message("system", text);
            });
        } else if (const auto* prompt = std::get_if<Transcript::Prompt>(&entry)) {
            withSegmentText(prompt->segments, [&](std::string_view text) { sink.message("user", text); });
        } else if (const auto* response = std::get_if<Transcript::Response>(&entry)) {
            // Only a ToolCalls entry directly after the response merges with it. A Reasoning entry
            // in between keeps them apart, giving a text message and then a calls message with
            // null content.
            const bool callsFollow =
                index + 1 < entries.size() && std::holds_alternative<Transcript::ToolCalls>(entries[index + 1]);
            if (!callsFollow) {
                withSegmentText(response->segments, [&](std::string_view text) { sink.message("assistant", text); });
                continue;
            }
            // ++index consumes the ToolCalls entry, so the loop does not emit it a second time as
            // a bare calls entry.
            const auto& toolCalls = std::get<Transcript::ToolCalls>(entries[++index]);
            withSegmentText(response->segments, [&](std::string_view text) { sink.toolCalls(toolCalls.calls, text); });
            for (const Transcript::ToolCall& call : toolCalls.calls) openCalls.emplace_back(call.id, call.toolName);
        } else if (const auto* toolCalls = std::get_if<Transcript::ToolCalls>(&entry)) {
            // Calls with no response right before them are sent with null content.
            sink.toolCalls(toolCalls->calls, std::nullopt);
            for (const Transcript::ToolCall& call : toolCalls->calls) openCalls.emplace_back(call.id, call.toolName);
        } else if (const auto* output = std::get_if<Transcript::ToolOutput>(&entry)) {
            // Matches by id first, then by tool name, taking the earliest open call. With open
            // calls (c1, search) and (c2, search), an output with id x for tool search answers c1,
            // which is closed, so the next such output answers c2.
            auto match = std::find_if(openCalls.begin(), openCalls.end(),
                                      [&](const auto& call) { return call.first == output->id(); });
            if (match == openCalls.end())
                match = std::find_if(openCalls.begin(), openCalls.end(),
                                     [&](const auto& call) { return call.second == output->toolName(); });
            // With no open call to match, the output keeps its own id.
            std::string_view callID = output->id();
            if (match != openCalls.end()) {
                callID = match->first;
                openCalls.erase(match);
            }
            withSegmentText(output->segments, [&](std::string_view text) { sink.toolOutput(callID, text); });
        }
        // Reasoning is not sent back.
    }
}

// Builds each message as a JSONValue; encodeTranscriptMessages collects them in order.
struct MessageValuesSink {
    JSONValue::Array messages;
    void message(const char* role, std::string_view content) { messages.push_back(bodyMessage(role, content)); }
    void toolCalls(const std::vector<Transcript::ToolCall>& calls, std::optional<std::string_view> content) {
        JSONValue::Array encoded;
        encoded.reserve(calls.size());
        for (const Transcript::ToolCall& call : calls)
            encoded.push_back(JSONValue::Object{
                {"id", call.id},
                {"type", "function"},
                {"function", JSONValue::Object{{"name", call.toolName}, {"arguments", call.arguments.jsonString}}}});
        // content is JSON null when no response text came before the calls; the arguments stay a
        // JSON string holding their JSON text, not a nested object.
        messages.push_back(JSONValue::Object{{"role", "assistant"},
                                             {"content", content ? JSONValue(*content) : JSONValue(nullptr)},
                                             {"tool_calls", std::move(encoded)}});
    }
    void toolOutput(std::string_view callID, std::string_view content) {
        messages.push_back(JSONValue::Object{{"role", "tool"}, {"tool_call_id", callID}, {"content", content}});
    }
};

// Writes the messages as encodedData() would write their values: keys in byte order.
struct MessageTextSink {
    // The caller has already written the opening bracket into out; next() puts a comma between
    // messages only.
    std::string& out;
    bool first = true;
    void next() {
        if (!first) out.push_back(',');
        first = false;
    }
    void message(const char* role, std::string_view content) {
        next();
        out.append("{\"content\":");
        appendEncodedJSONString(out, content);
        // role is appended without escaping; it is always one of the literal role names that
        // walkTranscriptMessages passes.
        out.append(",\"role\":\"").append(role).append("\"}");
    }
    void toolCalls(const std::vector<Transcript::ToolCall>& calls, std::optional<std::string_view> content) {
        next();
        out.append("{\"content\":");
        if (content)
            appendEncodedJSONString(out, *content);
        else
            out.append("null");
        out.append(",\"role\":\"assistant\",\"tool_calls\":[");
        for (std::size_t index = 0; index < calls.size(); ++index) {
            if (index > 0) out.push_back(',');
            out.append("{\"function\":{\"arguments\":");
            // Arguments go out as a JSON string of their JSON text, the same as MessageValuesSink
            // stores them.
            appendEncodedJSONString(out, calls[index].arguments.jsonString);
            out.append(",\"name\":");
            appendEncodedJSONString(out, calls[index].toolName);
            out.append("},\"id\":");
            appendEncodedJSONString(out, calls[index].id);
            out.append(",\"type\":\"function\"}");
        }
        out.append("]}");
    }
    void toolOutput(std::string_view callID, std::string_view content) {
        next();
        out.append("{\"content\":");
        appendEncodedJSONString(out, content);
        out.append(",\"role\":\"tool\",\"tool_call_id\":");
        appendEncodedJSONString(out, callID);
        out.push_back('}');
    }
};

// The bytes the messages will take, near enough to reserve them once.
std::size_t estimatedMessagesSize(const Transcript& transcript) {
    // Starts at 2 for the brackets; each entry then adds a flat 64 for keys and punctuation. The
    // result only sizes the reserve, so an underestimate just lets the string grow.
    std::size_t size = 2;
    const auto segmentsSize = [](const TranscriptSegments& segments) {
        std::size_t bytes = 0;
        for (const TranscriptSegment& segment : segments)
            std::visit([&](const auto& part) {
                using Part = std::decay_t<decltype(part)>;
                // The 1 per segment allows for a joining line feed; attachments add nothing, since
                // they throw before anything is written.
                if constexpr (std::is_same_v<Part, TextSegment>) bytes += part.content.size() + 1;
                else if constexpr (std::is_same_v<Part, StructuredSegment>) bytes += part.content.jsonString.size() + 1;
            }, segment);
        return bytes;
    };
    for (const Transcript::Entry& entry : transcript.entries) {
        size += 64;
        std::visit([&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, Transcript::ToolCalls>) {
                for (const Transcript::ToolCall& call : value.calls)
                    size += 80 + call.id.size() + call.toolName.size() + call.arguments.jsonString.size() * 9 / 8;
            } else if constexpr (!std::is_same_v<Value, Transcript::Reasoning>) {
                size += segmentsSize(value.segments) + 16;
            }
        }, entry);
    }
    return size;
}

// Every key of the body but "messages", which is left an empty array. Without `schemaValues`,
// "tools" and "response_format" are there with null values, for the caller to write.
JSONValue::Object chatCompletionsBodyOptions(const GenerationRequest& request,
                                             const OpenAICompatibleConfiguration& configuration,
                                             const LanguageModelCapabilities& capabilities,
                                             bool schemaValues);

} // namespace

// Reserves one message per entry, an upper bound: merging a response with its calls and dropping
// reasoning or empty instructions only lower the count.
JSONValue::Array encodeTranscriptMessages(const Transcript& transcript) {
    MessageValuesSink sink;
    sink.messages.reserve(transcript.entries.size());
    walkTranscriptMessages(transcript, sink);
    return std::move(sink.messages);
}

// Copies the object and replaces each nested schema with its cleaned copy: every member under map
// keys, every element under list keys, the single schema under object keys. Non-objects are
// returned unchanged, and a key holding the wrong type, such as "properties" holding an array, is
// left as it is.
JSONValue cleanGenerationSchema(const JSONValue& schema) {
    const JSONValue::Object* object = schema.objectValue();
    if (object == nullptr) return schema;
    JSONValue::Object cleaned = *object;
    cleaned.erase("x-order");
    for (const char* key : schemaMapKeys) {
        auto found = cleaned.find(key);
        if (found == cleaned.end() || found->second.objectValue() == nullptr) continue;
        JSONValue::Object members;
        for (const auto& [name, value] : *found->second.objectValue()) members.emplace(name, cleanGenerationSchema(value));
        found->second = std::move(members);
    }
    for (const char* key : schemaListKeys) {
        auto found = cleaned.find(key);
        if (found == cleaned.end() || found->second.arrayValue() == nullptr) continue;
        JSONValue::Array elements;
        for (const JSONValue& element : *found->second.arrayValue()) elements.push_back(cleanGenerationSchema(element));
        found->second = std::move(elements);
    }
    for (const char* key : schemaObjectKeys) {
        auto found = cleaned.find(key);
        if (found != cleaned.end() && found->second.objectValue() != nullptr)
            found->second = cleanGenerationSchema(found->second);
    }
    return cleaned;
}

// Works on bytes, not code points. A kept ASCII byte stays; any other ASCII byte becomes "_"; a
// byte of 0x80 or more becomes one "_" with its continuation bytes skipped. "a é.b" gives "a___b".
// Every character yields one output character, so only an empty name gives "response", and the 64
// limit counts output characters.
std::string responseFormatName(std::string_view schemaName) {
    std::string name;
    for (std::size_t at = 0; at < schemaName.size() && name.size() < 64;) {
        const unsigned char byte = static_cast<unsigned char>(schemaName[at]);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                          byte == '_' || byte == '-';
        name += kept ? static_cast<char>(byte) : '_';
        // One "_" for a whole character of several bytes: skip its continuation bytes.
        ++at;
        if (byte >= 0x80)
            while (at < schemaName.size() && (static_cast<unsigned char>(schemaName[at]) & 0xC0) == 0x80) ++at;
    }
    return name.empty() ? std::string("response") : name;
}

// A fresh writer for each schema, so the references collected in one schema never order another
// schema's definitions.
std::string generationSchemaText(const JSONValue& schema) {
    std::string text;
    SchemaTextWriter(text).schema(schema);
    return text;
}

// The value form of a tool; its parameters lose "x-order" the same way the response format's
// schema does.
JSONValue encodeToolDefinition(const ToolDefinition& definition) {
    return JSONValue::Object{{"type", "function"},
                             {"function", JSONValue::Object{{"name", definition.name},
                                                            {"description", definition.description},
                                                            {"parameters", cleanGenerationSchema(definition.parameters.document)}}}};
}

std::string toolDefinitionText(const ToolDefinition& definition) {
    // Keys are written in byte order at both levels (description, name, parameters; function,
    // type), so only the parameters differ in order from encodeToolDefinition's encodedData().
    std::string text = R"({"function":{"description":)";
    appendEncodedJSONString(text, definition.description);
    text.append(R"(,"name":)");
    appendEncodedJSONString(text, definition.name);
    text.append(R"(,"parameters":)").append(generationSchemaText(definition.parameters.document));
    text.append(R"(},"type":"function"})");
    return text;
}

namespace {

// Tools are checked before the schema, so a request that needs both, on an endpoint configured
// without either, reports tool calling.
JSONValue::Object chatCompletionsBodyOptions(const GenerationRequest& request,
                                             const OpenAICompatibleConfiguration& configuration,
                                             const LanguageModelCapabilities& capabilities,
                                             bool schemaValues) {
    // "messages" is kept as an empty placeholder so that chatCompletionsBodyText meets the key at
    // its byte-order place while iterating the options.
    JSONValue::Object body{{"model", configuration.modelID}, {"stream", true}, {"messages", JSONValue::Array{}}};
    if (configuration.requestsStreamUsage) body["stream_options"] = JSONValue::Object{{"include_usage", true}};
    const GenerationOptions& options = request.generationOptions;
    if (!request.enabledToolDefinitions.empty()) {
        if (!capabilities.toolCalling)
            refuseBodyRequest(LanguageModelError::Kind::unsupportedCapability,
                          "This endpoint is configured without tool calling.");
        JSONValue::Array tools;
        if (schemaValues)
            for (const ToolDefinition& definition : request.enabledToolDefinitions)
                tools.push_back(encodeToolDefinition(definition));
        body["tools"] = schemaValues ? JSONValue(std::move(tools)) : JSONValue();
        // Any mode other than required or disallowed maps to auto.
        const char* choice = "auto";
        if (options.toolCallingMode == ToolCallingMode::required) choice = "required";
        else if (options.toolCallingMode == ToolCallingMode::disallowed) choice = "none";
        body["tool_choice"] = choice;
    }
    if (request.schema) {
        if (!capabilities.guidedGeneration)
            refuseBodyRequest(LanguageModelError::Kind::unsupportedCapability,
                          "This endpoint is configured without structured output (response_format json_schema).");
        body["response_format"] =
            schemaValues ? JSONValue(JSONValue::Object{
                               {"type", "json_schema"},
                               {"json_schema",
                                JSONValue::Object{{"name", responseFormatName(request.schema->name)},
                                                  {"schema", cleanGenerationSchema(request.schema->document)},
                                                  {"strict", false}}}})
                         : JSONValue();
    }
    if (options.temperature) body["temperature"] = *options.temperature;
    if (options.maximumResponseTokens) body["max_tokens"] = *options.maximumResponseTokens;
    if (options.sampling) {
        const SamplingMode& sampling = *options.sampling;
        switch (sampling.kind) {
        // Greedy overwrites with 0 any temperature set just above from options.temperature.
        case SamplingMode::Kind::greedy: body["temperature"] = 0; break;
        case SamplingMode::Kind::randomTopK: break; // k has no key of its own
        case SamplingMode::Kind::randomProbabilityThreshold: body["top_p"] = sampling.probability; break;
        }
        // A double: above 2^53 the nearest one.
        if (sampling.kind != SamplingMode::Kind::greedy && sampling.seed)
            body["seed"] = static_cast<double>(*sampling.seed);
    }
    if (capabilities.reasoning && request.contextOptions.reasoningLevel) {
        const char* effort = bodyReasoningEffort(request.contextOptions);
        // A custom level sends customReasoningLevel as the value in place of a named effort.
        body["reasoning_effort"] = effort ? JSONValue(effort) : JSONValue(request.contextOptions.customReasoningLevel);
    }
    return body;
}

} // namespace

JSONValue buildChatCompletionsBody(const GenerationRequest& request, const OpenAICompatibleConfiguration& configuration,
                                   const LanguageModelCapabilities& capabilities) {
    JSONValue::Array messages = encodeTranscriptMessages(request.transcript); // its failures come first
    JSONValue::Object body = chatCompletionsBodyOptions(request, configuration, capabilities, true);
    body["messages"] = std::move(messages);
    return body;
}

std::string chatCompletionsBodyText(const GenerationRequest& request, const OpenAICompatibleConfiguration& configuration,
                                    const LanguageModelCapabilities& capabilities) {
    // The messages are written before the options are built, so transcript errors such as an
    // attachment are thrown before capability errors, the same order that buildChatCompletionsBody
    // keeps.
    std::string messages;
    messages.reserve(estimatedMessagesSize(request.transcript));
    messages.push_back('[');
    MessageTextSink sink{messages};
    walkTranscriptMessages(request.transcript, sink);
    messages.push_back(']');
    // The keys in byte order, as encodedData() writes them; the messages and the schemas go in as
    // written here.
    const JSONValue::Object options = chatCompletionsBodyOptions(request, configuration, capabilities, false);
    std::string body;
    body.reserve(messages.size() + 256);
    body.push_back('{');
    for (const auto& [key, value] : options) {
        // body.size() > 1 means something already follows the opening brace, so a comma goes
        // before every key but the first.
        if (body.size() > 1) body.push_back(',');
        appendEncodedJSONString(body, key);
        body.push_back(':');
        if (key == "messages") {
            body.append(messages);
        } else if (key == "tools") {
            // Reached only when there are enabled tools, since the options hold "tools" only then.
            const std::vector<ToolDefinition>& tools = request.enabledToolDefinitions;
            body.push_back('[');
            for (std::size_t index = 0; index < tools.size(); ++index) {
                if (index > 0) body.push_back(',');
                body.append(toolDefinitionText(tools[index]));
            }
            body.push_back(']');
        } else if (key == "response_format") {
            // request.schema is set here, because the options carry "response_format" only when it
            // is.
            body.append(R"({"json_schema":{"name":)");
            appendEncodedJSONString(body, responseFormatName(request.schema->name));
            body.append(R"(,"schema":)").append(generationSchemaText(request.schema->document));
            body.append(R"(,"strict":false},"type":"json_schema"})");
        } else {
            body.append(value.encodedData());
        }
    }
    body.push_back('}');
    return body;
}

} // namespace vl
