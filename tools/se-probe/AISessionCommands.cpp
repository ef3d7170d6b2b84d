// se-probe ai chat / ai models: a language-model session and a model list against any
// OpenAI-compatible server (a local one such as LM Studio or llama.cpp's server, or a hosted one).
//   ai chat --base URL --model M [--key-env VAR] [--system TEXT] [--echo-tool NAME] [--schema FILE]
//           [--timeout S] PROMPT
//       one respond with stream usage and guided generation on: each channel event on a line as it
//       comes (metadata, text, reasoning, arguments, usage), "ran" and the answer when the echo tool
//       runs, then "final" and the final text; or "error: " and the description (exit status 1)
//   ai models --base URL [--key-env VAR] [--timeout S]
//       the server's model identifiers, one a line; or "error: " and the description (exit status 1)
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "SynthAI/LanguageModelSession.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace probe {

namespace {

// Each line is flushed at once so streamed events show up as they arrive.
void sessionProbeLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Quoting as a JSON string escapes quotes and newlines, so any text stays on one output line.
std::string sessionProbeQuoted(const std::string& text) { return vl::JSONValue(text).jsonText(); }

const char* sessionEntryName(vl::GenerationEvent::Entry entry) {
    switch (entry) {
    case vl::GenerationEvent::Entry::response: return "response";
    case vl::GenerationEvent::Entry::reasoning: return "reasoning";
    case vl::GenerationEvent::Entry::toolCalls: return "toolCalls";
    }
    return "?";
}

// Only four kinds of action print anything, and any other action prints nothing. Appended text is
// labelled "reasoning" for the reasoning entry and "text" for the response and tool-call entries.
void printGenerationEvent(const vl::GenerationEvent& event) {
    const std::string entry = sessionEntryName(event.entry);
    if (const auto* text = std::get_if<vl::GenerationEvent::AppendText>(&event.action)) {
        sessionProbeLine((event.entry == vl::GenerationEvent::Entry::reasoning ? "reasoning " : "text ") +
                         sessionProbeQuoted(text->text));
    } else if (const auto* update = std::get_if<vl::GenerationEvent::UpdateMetadata>(&event.action)) {
        vl::JSONValue::Object metadata;
        for (const auto& [key, value] : update->metadata) metadata[key] = value;
        sessionProbeLine("metadata " + entry + " " + vl::JSONValue(metadata).jsonText());
    } else if (const auto* usage = std::get_if<vl::GenerationEvent::UpdateUsage>(&event.action)) {
        // Prints four token counts in the order input, cached input, output, reasoning.
        sessionProbeLine("usage " + entry + " " + std::to_string(usage->inputTokens) + " " +
                         std::to_string(usage->cachedInputTokens) + " " + std::to_string(usage->outputTokens) + " " +
                         std::to_string(usage->reasoningTokens));
    } else if (const auto* arguments = std::get_if<vl::GenerationEvent::AppendArguments>(&event.action)) {
        sessionProbeLine("arguments " + sessionProbeQuoted(arguments->callID) + " " + sessionProbeQuoted(arguments->name) +
                         " " + sessionProbeQuoted(arguments->fragment));
    }
}

struct SessionProbeOptions {
    vl::OpenAICompatibleConfiguration configuration;
    std::string keyVariable;
    std::string system;
    std::string echoTool;
    std::string schemaFile;
    std::string prompt;
};

// The options after the command's name; false for any that does not read.
bool readSessionProbeOptions(Args args, bool wantsPrompt, SessionProbeOptions& options) {
    // baseURL is cleared and the timeout set to 120 before parsing, so neither keeps a value the
    // configuration may have had; --timeout overrides the 120.
    options.configuration.baseURL.clear();
    options.configuration.timeout = 120;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        const bool hasValue = i + 1 < args.size();
        if (option == "--base" && hasValue) options.configuration.baseURL = std::string(args[++i]);
        else if (option == "--model" && hasValue) options.configuration.modelID = std::string(args[++i]);
        else if (option == "--key-env" && hasValue) options.keyVariable = std::string(args[++i]);
        else if (option == "--system" && hasValue && wantsPrompt) options.system = std::string(args[++i]);
        else if (option == "--echo-tool" && hasValue && wantsPrompt) options.echoTool = std::string(args[++i]);
        else if (option == "--schema" && hasValue && wantsPrompt) options.schemaFile = std::string(args[++i]);
        else if (option == "--timeout" && hasValue) {
            // The timeout must parse and be above zero; the negated comparison also rejects NaN.
            if (!parseNumber(args[++i], options.configuration.timeout) || !(options.configuration.timeout > 0)) return false;
        } else if (wantsPrompt && options.prompt.empty() && !option.starts_with("--")) {
            options.prompt = std::string(option);
        } else {
            return false;
        }
    }
    // A base URL is required for both commands; the model and the prompt are required only for
    // chat.
    if (options.configuration.baseURL.empty()) return false;
    return !wantsPrompt || (!options.configuration.modelID.empty() && !options.prompt.empty());
}

vl::APIKeyProvider sessionProbeKey(const std::string& variable) {
    // An empty provider is returned when no variable is named, so no key is supplied. Otherwise
    // the variable is read each time the provider is called.
    if (variable.empty()) return {};
    return [variable]() -> std::optional<std::string> {
        const char* key = std::getenv(variable.c_str());
        return key ? std::optional<std::string>(key) : std::nullopt;
    };
}

QCoro::Task<> runProbeSession(vl::LanguageModelSession* session, std::string prompt,
                              std::optional<vl::GenerationSchema> schema, int* status) {
    try {
        vl::SessionResponse response;
        // With a schema, the response is guided by it; without one, the plain respond is used.
        if (schema)
            response = co_await session->respond(std::move(prompt), std::move(*schema));
        else
            response = co_await session->respond(std::move(prompt));
        sessionProbeLine("final " + sessionProbeQuoted(response.text));
        *status = 0;
    } catch (const vl::GenerationFailure& failure) {
        sessionProbeLine("error: " + vl::generationErrorText(failure.error));
        *status = 1;
    }
    // exit(0) ends the exec in chatCommand whatever happened; the exit status travels through
    // status, not through exec's return.
    QCoreApplication::exit(0);
}

int chatCommand(Args args) {
    SessionProbeOptions options;
    if (!readSessionProbeOptions(args, true, options)) return 2;
    // Stream usage and guided generation are switched on for every chat, whatever the
    // configuration held.
    options.configuration.requestsStreamUsage = true;
    options.configuration.supportsGuidedGeneration = true;
    std::optional<vl::GenerationSchema> schema;
    if (!options.schemaFile.empty()) {
        std::string text;
        if (!readFileBytes(options.schemaFile, std::size_t(1) << 20, text)) {
            std::fprintf(stderr, "se-probe: cannot read %s\n", options.schemaFile.c_str());
            return 1;
        }
        try {
            // The schema is named after the file's stem; for example "schemas/recipe.json" gives
            // "recipe".
            schema = vl::GenerationSchema{std::filesystem::path(options.schemaFile).stem().string(), vl::decodeJSONValue(text)};
        } catch (const vl::JSONValueError& error) {
            sessionProbeLine(std::string("error: ") + error.what());
            return 1;
        }
    }
    // QCoreApplication keeps a reference to argc and argv, so they stay alive until the function
    // returns.
    int argc = 1;
    char name[] = "se-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const auto transport = vl::makeQtHTTPTransport();
    std::vector<vl::Tool> tools;
    if (!options.echoTool.empty()) {
        const std::string toolName = options.echoTool;
        // The echo tool takes one string property "value". When it runs, it prints "ran" with its
        // name and answer, then returns "echo: " followed by the value.
        tools.push_back({toolName, "Repeats the value it is given.",
                         vl::GenerationSchema::object(toolName + "_arguments", "",
                                                      {{"value", vl::JSONValue::Object{{"type", "string"}}, "The value to repeat.", false}}),
                         [toolName](vl::JSONValue arguments) -> QCoro::Task<std::string> {
                             std::string answer = "echo: " + *arguments.member("value")->stringValue();
                             sessionProbeLine("ran " + sessionProbeQuoted(toolName) + " " + sessionProbeQuoted(answer));
                             co_return answer;
                         }});
    }
    vl::LanguageModelSession session(std::make_shared<vl::OpenAICompatibleLanguageModel>(
                                         options.configuration, *transport, sessionProbeKey(options.keyVariable)),
                                     std::move(tools), options.system);
    // The observer prints every channel event as it comes, before the final text.
    session.setEventObserver(printGenerationEvent);
    // status starts at 1 and only runProbeSession sets it, to 0 on success.
    int status = 1;
    // The task is held in running for as long as exec runs.
    QCoro::Task<> running = runProbeSession(&session, options.prompt, std::move(schema), &status);
    // Returns once runProbeSession calls exit(0).
    QCoreApplication::exec();
    return status;
}

int modelsCommand(Args args) {
    SessionProbeOptions options;
    if (!readSessionProbeOptions(args, false, options)) return 2;
    int argc = 1;
    char name[] = "se-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const auto transport = vl::makeQtHTTPTransport();
    const vl::OpenAICompatibleLanguageModel model(options.configuration, *transport, sessionProbeKey(options.keyVariable));
    int status = 1;
    bool ended = false;
    // The callback prints the identifiers or the error, marks the fetch ended and asks the loop to
    // exit. The handle is kept in call until the function returns.
    auto call = model.fetchModelIDs([&](vl::OpenAICompatibleLanguageModel::ModelIDsResult result) {
        if (const auto* ids = std::get_if<std::vector<std::string>>(&result)) {
            for (const std::string& id : *ids) sessionProbeLine(id);
            status = 0;
        } else {
            sessionProbeLine("error: " + vl::providerErrorText(std::get<vl::ProviderError>(result)));
        }
        ended = true;
        QCoreApplication::exit(0);
    });
    // When the callback has already run before this point, its exit came before any loop was
    // running, so exec is skipped rather than left waiting.
    if (!ended) QCoreApplication::exec();
    return status;
}

} // namespace

// Returns 2 for anything other than "chat" or "models".
int aiSessionCommand(Args args) {
    if (!args.empty() && args[0] == "chat") return chatCommand(args.subspan(1));
    if (!args.empty() && args[0] == "models") return modelsCommand(args.subspan(1));
    return 2;
}

} // namespace probe
