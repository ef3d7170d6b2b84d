// AIAssistant::runSoundRecipe: a new sound from a description, in at most two attempts.
#include "SynthAI/LanguageModelSession.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/assistant/AIAssistant.h"
#include "app/assistant/AISettings.h"
#include "app/assistant/AssistantReplies.h"
#include "app/assistant/MainThreadAwaiters.h"
#include "app/assistant/SoundRecipe.h"
#include "app/designs/Audition.h"
#include "app/model/PatchValidation.h"

namespace vl {

// A second call returns early. The first sets the flag that runSoundRecipe polls between steps. If
// a request is in flight, it also cancels that session through the weak pointer, which locks to
// nothing once the session is gone.
void SoundRecipeCancel::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (const std::shared_ptr<LanguageModelSession> session = session_.lock()) session->cancel();
}

namespace {

// Owns its own copies of the description, cancel handle and callback, so the caller can return at
// once. done is called only if one was given.
QCoro::Task<> deliverInventedSound(AIAssistant* assistant, std::string description,
                                   std::shared_ptr<SoundRecipeCancel> cancel, std::function<void(InventedSound)> done) {
    InventedSound result = co_await assistant->runSoundRecipe(std::move(description), std::move(cancel));
    if (done) done(std::move(result));
}

} // namespace

// Starts the task without awaiting it and returns a closure that shares the cancel handle. Calling
// it after the run has finished only sets the flag.
std::function<void()> AIAssistant::inventSound(std::string description, std::function<void(InventedSound)> done) {
    auto cancel = std::make_shared<SoundRecipeCancel>();
    deliverInventedSound(this, std::move(description), cancel, std::move(done));
    return [cancel] { cancel->cancel(); };
}

// A missing handle is replaced with a fresh one, so the checks below need no null tests.
QCoro::Task<InventedSound> AIAssistant::runSoundRecipe(std::string description, std::shared_ptr<SoundRecipeCancel> cancel) {
    if (!cancel) cancel = std::make_shared<SoundRecipeCancel>();
    // This copy of the shared flag stays readable even if the assistant is destroyed while
    // suspended, so each resume checks *alive before touching members.
    const std::shared_ptr<bool> alive = alive_;
    std::variant<Provider, AIFailure> resolved = resolveProvider();
    if (auto* failure = std::get_if<AIFailure>(&resolved)) co_return std::move(*failure);
    // Only an ordinary request from the prompt bar asks the user to agree to a server.
    if (!override_ && settings_.endpointAwaitingDisclosure()) co_return AIFailure{AssistantText::agreeFirst};
    Provider provider = std::get<Provider>(std::move(resolved));
    if (!provider.storage) {
        // The server's model, its API key read off the main thread first.
        CallbackAwaiter<std::shared_ptr<LanguageModel>> madeModel(
            [this](std::function<void(std::shared_ptr<LanguageModel>)> done) {
                settings_.languageModel([done](std::unique_ptr<OpenAICompatibleLanguageModel> model) {
                    done(std::shared_ptr<LanguageModel>(std::move(model)));
                });
            });
        std::shared_ptr<LanguageModel> made = co_await madeModel;
        if (!*alive) co_return AIFailure{AssistantText::notReady};
        if (cancel->isCancelled()) co_return AIFailure{AssistantText::stopped};
        if (!made) co_return AIFailure{settings_.problem().value_or(AssistantText::noModel).toStdString()};
        provider.storage = std::move(made);
    }

    std::string failureText;
    // failureText keeps only the latest attempt's reason, which is what the caller gets after two
    // failures.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (cancel->isCancelled()) co_return AIFailure{AssistantText::stopped};
        // Both attempts ask the same question of a new conversation: the first attempt's failure is
        // neither reported nor passed on.
        const std::string prompt = soundRecipePrompt(description);
        auto session = std::make_shared<LanguageModelSession>(provider.storage, std::vector<Tool>{},
                                                              std::string(soundRecipeInstructions));
        // Publishing the session lets cancel() stop the request. It is cleared after the response,
        // so a later cancel cannot reach a finished session.
        cancel->session_ = session;
        std::optional<SoundRecipe> recipe;
        try {
            const SessionResponse response = co_await session->respond(prompt, SoundRecipe::generationSchema());
            recipe = SoundRecipe::fromJSONText(response.text);
        } catch (const GenerationFailure& thrown) {
            // A cancellation ends the run at once instead of trying again.
            if (isCancellation(thrown.error)) co_return AIFailure{failureMessage(thrown.error)};
            failureText = failureMessage(thrown.error);
        } catch (const RecipeDecodeError& thrown) {
            // An answer that does not decode is reported as a malformed response carrying the
            // decoder's reason.
            failureText = failureMessage(OpenAICompatibleError::malformedResponse(thrown.what()));
        }
        cancel->session_.reset();
        if (!*alive) co_return AIFailure{AssistantText::notReady};
        if (cancel->isCancelled()) co_return AIFailure{AssistantText::stopped};
        if (recipe) {
            const SoundDesign design = recipe->makeDesign(newRecipeSlug());
            // The render runs on the shared pool and is not stopped by a cancel; its result is a value.
            auto matching = offMainThread<std::variant<SoundDesign, std::string>>(
                [design]() -> std::variant<SoundDesign, std::string> {
                    try {
                        return normalizeLevel(design);
                    } catch (const PatchError& error) {
                        return std::string(error.what());
                    } catch (const std::exception& error) {
                        return std::string(error.what());
                    }
                });
            std::variant<SoundDesign, std::string> matched = co_await matching;
            if (!*alive) co_return AIFailure{AssistantText::notReady};
            if (auto* normalized = std::get_if<SoundDesign>(&matched)) {
                const Patch patch = normalized->makePatch();
                std::optional<std::string> refusal;
                // When the soundCheck_ hook is set, it replaces catalog validation. A refused
                // patch counts as a failed attempt, and the loop asks again.
                if (soundCheck_) {
                    refusal = soundCheck_(patch);
                } else if (std::optional<PatchOperationError> error = validatePatch(patch, ModuleCatalog::shared())) {
                    refusal = error->message;
                }
                if (!refusal) co_return std::move(*normalized);
                failureText = AssistantText::didNotBuild;
            } else {
                // The render's error text goes through oneLine before it becomes the failure.
                failureText = oneLine(std::get<std::string>(matched));
            }
        }
    }
    co_return AIFailure{failureText};
}

} // namespace vl
