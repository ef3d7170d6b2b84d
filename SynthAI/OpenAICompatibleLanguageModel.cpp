/*
 * Talks to a chat-completions server: respond posts a streaming request and fetchModelIDs reads
 * the server's model list. A generation builds the request body and Authorization header up front;
 * a failure there calls `done` at once and returns an EndedGeneration. Otherwise a
 * ChatCompletionsGeneration starts a StreamedReplyReader, hands each decoded output to a
 * ChatCompletionsChannelEmitter that turns it into channel events, and at the stream's end
 * classifies the result as error, refusal, content filter or success. Every end passes through one
 * finish that calls `done` once, with the API key taken out of any error.
 */
#include "SynthAI/OpenAICompatibleLanguageModel.h"

#include "SynthAI/StreamedReplyReader.h"

#include <QUuid>

#include <algorithm>

namespace vl {

namespace {

// Each entry gets a fresh UUID without braces, so the response, reasoning and tool-calls entries
// of one generation have distinct ids.
std::string freshEntryID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The output side of one generation: turns the decoder's outputs into channel events, sending the
// reply's metadata exactly once, to the tool-calls entry when a tool call comes before any text and
// to the response entry otherwise, and leaving a response entry when nothing else came.
class ChatCompletionsChannelEmitter {
public:
    // Metadata starts pending with the provider and the configured model id; the reply's own
    // metadata may replace the model and add a response id until it is sent.
    ChatCompletionsChannelEmitter(GenerationChannel channel, const std::string& modelID)
        : channel_(std::move(channel)), responseEntryID_(freshEntryID()), reasoningEntryID_(freshEntryID()),
          toolCallsEntryID_(freshEntryID()),
          pendingMetadata_(std::map<std::string, std::string>{{"provider", "openai-compatible"}, {"model", modelID}}) {}

    void take(const ChatCompletionsStreamOutput& output) {
        using Output = ChatCompletionsStreamOutput;
        if (const auto* metadata = std::get_if<Output::Metadata>(&output.value)) {
            // Once sent, metadata is frozen: later metadata outputs are dropped.
            if (!pendingMetadata_) return;
            if (metadata->model) (*pendingMetadata_)["model"] = *metadata->model;
            if (metadata->responseID) (*pendingMetadata_)["responseID"] = *metadata->responseID;
        } else if (const auto* text = std::get_if<Output::Text>(&output.value)) {
            // The first text sends the pending metadata to the response entry before the text
            // itself.
            flushPendingMetadata();
            emittedResponse_ = true;
            send(GenerationEvent::Entry::response, responseEntryID_, GenerationEvent::AppendText{text->text});
        } else if (const auto* reasoning = std::get_if<Output::Reasoning>(&output.value)) {
            // Reasoning neither sends the metadata nor counts as a response, so a reply of only
            // reasoning still gets an empty response entry at finish.
            send(GenerationEvent::Entry::reasoning, reasoningEntryID_, GenerationEvent::AppendText{reasoning->text});
        } else if (const auto* tool = std::get_if<Output::ToolCallArguments>(&output.value)) {
            // When a tool call comes before any text the metadata goes to the tool-calls entry
            // instead; after text it has already gone to the response entry.
            if (pendingMetadata_) {
                auto metadata = std::move(*pendingMetadata_);
                pendingMetadata_.reset();
                send(GenerationEvent::Entry::toolCalls, toolCallsEntryID_, GenerationEvent::UpdateMetadata{std::move(metadata)});
            }
            emittedToolCalls_ = true;
            send(GenerationEvent::Entry::toolCalls, toolCallsEntryID_,
                 GenerationEvent::AppendArguments{tool->callID, tool->name, tool->fragment});
        } else if (const auto* usage = std::get_if<OpenAICompatibleUsage>(&output.value)) {
            // Only the last usage output is kept; it is sent at finish.
            usage_ = *usage;
        }
    }

    void finish() {
        // A reply with neither text nor tool calls still leaves a response entry: the metadata,
        // then an empty append.
        if (!emittedResponse_ && !emittedToolCalls_) {
            flushPendingMetadata();
            emittedResponse_ = true;
            send(GenerationEvent::Entry::response, responseEntryID_, GenerationEvent::AppendText{});
        }
        if (!usage_) return;
        const GenerationEvent::UpdateUsage usage{usage_->promptTokens, usage_->cachedPromptTokens,
                                                 usage_->completionTokens, usage_->reasoningTokens};
        // Usage goes to the tool-calls entry whenever any tool call came, even after text;
        // otherwise to the response entry. No usage output means no usage event.
        if (emittedToolCalls_)
            send(GenerationEvent::Entry::toolCalls, toolCallsEntryID_, usage);
        else
            send(GenerationEvent::Entry::response, responseEntryID_, usage);
    }

private:
    void flushPendingMetadata() {
        if (!pendingMetadata_) return;
        auto metadata = std::move(*pendingMetadata_);
        pendingMetadata_.reset();
        send(GenerationEvent::Entry::response, responseEntryID_, GenerationEvent::UpdateMetadata{std::move(metadata)});
    }
    template <typename Action>
    void send(GenerationEvent::Entry entry, const std::string& entryID, Action action) {
        // With no channel the events are dropped while the emitter's state still advances.
        if (channel_) channel_(GenerationEvent{entry, entryID, std::move(action)});
    }

    GenerationChannel channel_;
    std::string responseEntryID_;
    std::string reasoningEntryID_;
    std::string toolCallsEntryID_;
    std::optional<std::map<std::string, std::string>> pendingMetadata_;
    std::optional<OpenAICompatibleUsage> usage_;
    bool emittedResponse_ = false;
    bool emittedToolCalls_ = false;
};

class ChatCompletionsGeneration final : public GenerationCall {
public:
    ChatCompletionsGeneration(GenerationChannel channel, const std::string& modelID, LanguageModel::Done done)
        : emitter_(std::move(channel), modelID), done_(std::move(done)) {}

    void start(HTTPTransport& transport, HTTPRequest request, std::string baseURL, std::optional<std::string> key) {
        // A copy of the key is kept before the key is moved into the reader, so finish can take it
        // out of error text.
        key_ = key;
        reader_ = std::make_unique<StreamedReplyReader>(
            transport, std::move(request), std::move(baseURL), std::move(key),
            StreamedReplyReader::Handlers{[this](const ChatCompletionsStreamOutput& output) {
                                              // Outputs that arrive after the generation has
                                              // finished, such as after a cancel, are not emitted.
                                              if (!finished_) emitter_.take(output);
                                          },
                                          [this](const std::optional<ProviderError>& error) { onEnd(error); }});
        reader_->start();
    }

    void cancel() override {
        if (finished_) return;
        // If the reader reports its end during this call, that end finishes the generation and the
        // cancellation below does nothing.
        reader_->cancel();
        finish(LanguageModelError::cancellation()); // when the transport has not reported it yet
    }

private:
    void onEnd(const std::optional<ProviderError>& error) {
        // An end after a cancel or an earlier finish is ignored.
        if (finished_) return;
        if (error) {
            finish(*error);
            return;
        }
        const ChatCompletionsStreamDecoder& decoder = reader_->decoder();
        // Checks run in order: a transport or HTTP error first, then a refusal, then the content
        // filter; the last two finish without emitter_.finish, so no usage event and no empty
        // response entry is sent.
        if (!decoder.refusal().empty()) {
            LanguageModelError refusal;
            refusal.kind = LanguageModelError::Kind::refusal;
            refusal.debugDescription = "The model refused: " + decoder.refusal();
            finish(refusal);
            return;
        }
        if (decoder.finishReason() == "content_filter") {
            LanguageModelError guardrail;
            guardrail.kind = LanguageModelError::Kind::guardrailViolation;
            guardrail.debugDescription = "The server's content filter stopped the response.";
            finish(guardrail);
            return;
        }
        emitter_.finish();
        finish(std::nullopt);
    }

    // Every failure leaves through here, the API key taken out of whatever the server wrote.
    void finish(std::optional<ProviderError> error) {
        if (finished_) return;
        // finished_ is set before `done` is called, so a call made from inside `done` cannot
        // finish twice; `done` may be empty.
        finished_ = true;
        if (!done_) return;
        if (error)
            done_(toGenerationError(redactedProviderError(std::move(*error), key())));
        else
            done_(std::nullopt);
    }
    std::optional<std::string_view> key() const { return key_ ? std::optional<std::string_view>(*key_) : std::nullopt; }

    ChatCompletionsChannelEmitter emitter_;
    std::optional<std::string> key_;
    LanguageModel::Done done_;
    std::unique_ptr<StreamedReplyReader> reader_;
    bool finished_ = false;
};

// A generation that ended before anything was sent.
class EndedGeneration final : public GenerationCall {
public:
    // Nothing is under way: `done` was already called before this was returned.
    void cancel() override {}
};

} // namespace

OpenAICompatibleLanguageModel::OpenAICompatibleLanguageModel(OpenAICompatibleConfiguration configuration,
                                                             HTTPTransport& transport, APIKeyProvider apiKeyProvider)
    : configuration_(std::move(configuration)), transport_(&transport), apiKeyProvider_(std::move(apiKeyProvider)) {}

std::string OpenAICompatibleLanguageModel::endpointURL(std::string_view baseURL, std::string_view path) {
    std::string url(baseURL);
    if (url.empty() || url.back() != '/') url += '/';
    url += path;
    return url;
}

std::optional<std::string> OpenAICompatibleLanguageModel::authorize(HTTPRequest& request) const {
    // No provider means no header; a provider that returns nothing or an empty key adds none
    // either. The returned key is what error text is later redacted with.
    if (!apiKeyProvider_) return std::nullopt;
    std::optional<std::string> key;
    try {
        key = apiKeyProvider_();
    } catch (const APIKeyLoadFailure& failure) {
        // A failure to load the key becomes a ProviderFailure carrying the failure's type name,
        // which both callers catch.
        throw ProviderFailure{OpenAICompatibleError::apiKeyUnavailable(failure.typeName)};
    }
    if (!key || key->empty()) return std::nullopt;
    request.headers.emplace_back("Authorization", "Bearer " + *key);
    return key;
}

std::unique_ptr<GenerationCall> OpenAICompatibleLanguageModel::respond(const GenerationRequest& request,
                                                                       GenerationChannel channel, Done done) {
    HTTPRequest post;
    std::optional<std::string> key;
    try {
        // Body, URL, headers and key are all prepared before any request, so a body the encoder
        // rejects with JSONValueError, or a key that cannot load, ends the generation here.
        post.body = chatCompletionsBodyText(request, configuration_, capabilities());
        post.method = "POST";
        post.url = endpointURL(configuration_.baseURL, "chat/completions");
        post.timeoutSeconds = configuration_.timeout;
        post.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
        key = authorize(post);
    } catch (const ProviderFailure& failure) {
        // `done` is called before respond returns, and the caller gets an EndedGeneration.
        if (done) done(toGenerationError(failure.error));
        return std::make_unique<EndedGeneration>();
    } catch (const JSONValueError& error) {
        if (done) done(OpenAICompatibleError::malformedResponse(error.what()));
        return std::make_unique<EndedGeneration>();
    }
    auto generation = std::make_unique<ChatCompletionsGeneration>(std::move(channel), configuration_.modelID, std::move(done));
    generation->start(*transport_, std::move(post), configuration_.baseURL, std::move(key));
    return generation;
}

std::vector<std::string> OpenAICompatibleLanguageModel::readModelIDs(std::string_view body) {
    const auto malformed = [] {
        return ProviderFailure{OpenAICompatibleError::malformedResponse("Expected {\"data\": [...]} from /models.")};
    };
    JSONValue list;
    try {
        list = decodeJSONValue(body);
    } catch (const JSONValueError&) {
        throw malformed();
    }
    // The body must be JSON with a "data" array, else one malformed-response failure; entries
    // without a text "id" are skipped, and the ids keep the server's order.
    const JSONValue* data = list.member("data");
    if (data == nullptr || data->arrayValue() == nullptr) throw malformed();
    std::vector<std::string> ids;
    for (const JSONValue& model : *data->arrayValue()) {
        const JSONValue* id = model.member("id");
        if (id != nullptr && id->stringValue() != nullptr) ids.push_back(*id->stringValue());
    }
    return ids;
}

std::unique_ptr<HTTPCall> OpenAICompatibleLanguageModel::fetchModelIDs(std::function<void(ModelIDsResult)> done) const {
    HTTPRequest get;
    get.method = "GET";
    get.url = endpointURL(configuration_.baseURL, "models");
    // The model list uses the shorter of its own limit and the configured timeout.
    get.timeoutSeconds = std::min(modelListTimeoutSeconds, configuration_.timeout);
    get.headers = {{"Accept", "application/json"}};
    std::optional<std::string> key;
    try {
        key = authorize(get);
    } catch (const ProviderFailure& failure) {
        // A key failure calls `done` at once and returns no call.
        done(failure.error);
        return nullptr;
    }
    return collectBody(*transport_, get, modelListLimit,
                       [done = std::move(done), baseURL = configuration_.baseURL, timeout = get.timeoutSeconds,
                        key = std::move(key)](std::variant<CollectedReply, TransportFailure> outcome) {
                           const std::optional<std::string_view> sent =
                               key ? std::optional<std::string_view>(*key) : std::nullopt;
                           // Every failure leaves through here, the API key taken out of what the server wrote.
                           const auto fail = [&](ProviderError error) { done(redactedProviderError(std::move(error), sent)); };
                           if (const auto* failure = std::get_if<TransportFailure>(&outcome)) {
                               fail(mapTransportError(*failure, baseURL, timeout));
                               return;
                           }
                           const auto& reply = std::get<CollectedReply>(outcome);
                           // Any status outside 200–299 is a failure built from the reply's
                           // status, headers and body.
                           if (reply.status < 200 || reply.status > 299) {
                               fail(mapHTTPFailure(reply.status, reply.headers, reply.body, sent));
                               return;
                           }
                           std::vector<std::string> ids;
                           try {
                               // A successful reply whose body is not a model list fails as a
                               // malformed response.
                               ids = readModelIDs(reply.body);
                           } catch (const ProviderFailure& failure) {
                               fail(failure.error);
                               return;
                           }
                           done(std::move(ids));
                       });
}

} // namespace vl
