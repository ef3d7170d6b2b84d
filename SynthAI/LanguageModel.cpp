/*
 * Converts provider failures into generation errors, gives the sentence shown for any generation
 * error, and recognizes cancellation.
 */
#include "SynthAI/LanguageModel.h"

namespace vl {

GenerationError toGenerationError(const ProviderError& error) {
    // A ProviderError that is not a LanguageModelError is read as an OpenAICompatibleError.
    if (const auto* framework = std::get_if<LanguageModelError>(&error)) return *framework;
    return std::get<OpenAICompatibleError>(error);
}

std::string generationErrorText(const GenerationError& error) {
    if (const auto* framework = std::get_if<LanguageModelError>(&error)) return providerErrorText(*framework);
    if (const auto* provider = std::get_if<OpenAICompatibleError>(&error)) return provider->description();
    if (const auto* tool = std::get_if<ToolCallError>(&error)) return tool->description();
    return std::get<ScriptExhausted>(error).description();
}

bool isCancellation(const GenerationError& error) {
    const auto* framework = std::get_if<LanguageModelError>(&error);
    // Only a LanguageModelError of kind cancelled counts.
    return framework != nullptr && framework->kind == LanguageModelError::Kind::cancelled;
}

} // namespace vl
