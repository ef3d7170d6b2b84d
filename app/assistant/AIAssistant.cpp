/*
 * Runs one plain-language request at a time as a coroutine. send and ask ignore a blank prompt or
 * a request already working, and hold the request back until the user agrees to a server. start
 * then resolves the model, clears the prompt and launches runRequest. runRequest opens one undo
 * step, keeps the patch, clip and visual as they were, and either moves notes itself or awaits a
 * language-model session that a clock task cancels at the time limit; afterwards it drops unwired
 * modules, nudges the tone, puts back a sound the edit silenced, and finish closes the undo step.
 * The shared alive_ flag lets a suspended coroutine return without touching a destroyed assistant,
 * and session_ and workshop_ hold the work that stop, the time limit and the destructor cancel.
 */
#include "app/assistant/AIAssistant.h"

#include "SynthAI/LanguageModelSession.h"
#include "SynthAI/OpenAICompatibleLanguageModel.h"
#include "app/assistant/AISettings.h"
#include "app/assistant/AssistantReplies.h"
#include "app/assistant/AssistantSkills.h"
#include "app/assistant/MainThreadAwaiters.h"
#include "app/assistant/PatchToolCall.h"
#include "app/assistant/VisualTools.h"
#include "app/designs/Audition.h"
#include "app/model/SynthModel.h"
#include "app/shader/ShaderCompiler.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <chrono>
#include <coroutine>

namespace vl {

namespace {

// Blank checks use the trimmed text, so a prompt of only spaces is never sent.
QString trimmedPrompt(const QString& prompt) { return prompt.trimmed(); }

} // namespace

AIAssistant::AIAssistant(SynthModel& model, AISettings& settings, double timeLimitSeconds, Clock& clock,
                         QObject* parent)
    : PromptAssistant(parent), model_(model), settings_(settings), clock_(clock), timeLimit_(timeLimitSeconds) {
    // Readiness lives in the settings; forwarding their signal lets the prompt bar read
    // unavailableReason again when it changes.
    connect(&settings_, &AISettings::readinessChanged, this, &PromptAssistant::readinessChanged);
}

// alive_ is cleared first, so the coroutine returns at its next check; cancelling the watcher
// keeps the time-limit task from calling timeLimitPassed on a destroyed object.
AIAssistant::~AIAssistant() {
    *alive_ = false;
    watcher_.cancel();
    // A request cut short still closes its undo step, or Undo would stay off for good.
    if (status_ == Status::working) model_.endRequest();
    // The request's coroutine ends at its next step without touching this object.
    cancelRequestWork();
}

void AIAssistant::setPrompt(const QString& prompt) {
    if (prompt == prompt_) return;
    prompt_ = prompt;
    Q_EMIT promptChanged();
}

void AIAssistant::setStatus(Status status, const QString& text) {
    // The text is cut to one line before the comparison, so setting the same status and line again
    // emits nothing.
    const QString line = QString::fromStdString(oneLine(text.toStdString()));
    if (status == status_ && line == statusText_) return;
    status_ = status;
    statusText_ = line;
    Q_EMIT statusChanged();
}

void AIAssistant::setPendingDisclosure(std::optional<OpenAICompatibleEndpoint> endpoint) {
    if (endpoint == pendingDisclosure_) return;
    pendingDisclosure_ = std::move(endpoint);
    Q_EMIT pendingDisclosureChanged();
}

std::optional<QString> AIAssistant::unavailableReason() const {
    // With an override nothing from the settings applies, so no reason is ever given.
    if (override_) return std::nullopt;
    return settings_.readiness().unavailableReason;
}

void AIAssistant::refreshReadiness() { settings_.refreshReadiness(); }

void AIAssistant::ask(const std::string& text, AISkill skill) {
    if (isWorking()) return;
    setPrompt(QString::fromStdString(text));
    // Set before send so that start consumes it; if send stops at the disclosure, the skill stays
    // set for the next request.
    forcedSkill_ = skill;
    send();
}

void AIAssistant::send() {
    if (isWorking()) return;
    if (trimmedPrompt(prompt_).isEmpty()) return;
    if (!override_) {
        // Returning here keeps the prompt, because only start clears it.
        if (std::optional<OpenAICompatibleEndpoint> waiting = settings_.endpointAwaitingDisclosure()) {
            setPendingDisclosure(std::move(waiting));
            return;
        }
    }
    start();
}

std::variant<AIAssistant::Provider, AIFailure> AIAssistant::resolveProvider() const {
    // Checks run in this order: the override, then a settings problem, then a missing endpoint.
    // The provider's storage is left empty, so runRequest asks the settings for the model.
    if (override_) return override_();
    if (const std::optional<QString> problem = settings_.problem()) return AIFailure{problem->toStdString()};
    const std::optional<OpenAICompatibleEndpoint> endpoint = settings_.endpoint();
    if (!endpoint) return AIFailure{AssistantText::noModel};
    const std::optional<ModelOption> option = settings_.selectedOption();
    Provider provider;
    provider.name = option ? option->name : std::string("AI");
    provider.compact = isLocalNetworkEndpoint(*endpoint);
    return provider;
}

void AIAssistant::start() {
    const QString request = trimmedPrompt(prompt_);
    if (request.isEmpty() || isWorking()) return;
    std::variant<Provider, AIFailure> resolved = resolveProvider();
    // On failure the prompt stays for another try, and readiness is refreshed.
    if (const auto* failure = std::get_if<AIFailure>(&resolved)) {
        setStatus(Status::failed, QString::fromStdString(failure->message));
        settings_.refreshReadiness();
        return;
    }
    setPrompt(QString());
    const std::optional<AISkill> skill = forcedSkill_;
    // Consumed here, so a forced skill applies to exactly one request.
    forcedSkill_.reset();
    // The coroutine runs at once up to its first wait, and on by itself after that.
    runRequest(request.toStdString(), std::get<Provider>(std::move(resolved)), skill);
}

ShaderTimer AIAssistant::visualTimer() {
    // A timer set by the caller wins. Otherwise each call builds a callback that makes one
    // compiler on first use and keeps it for later calls.
    if (shaderTimer_) return shaderTimer_;
    QPointer<AIAssistant> self(this);
    return [self](const std::string& source, std::vector<float> values,
                  std::function<void(std::variant<ShaderTiming, ShaderError>)> done) {
        // The QPointer is null once the assistant is destroyed, so a late call does nothing and
        // never calls done.
        if (!self) return;
        if (!self->compiler_) {
            ShaderCompiler::Settings settings;
            settings.budget = mainScreenShaderBudget();
            self->compiler_ = std::make_unique<ShaderCompiler>(settings);
        }
        shaderTimer(*self->compiler_)(source, std::move(values), std::move(done));
    };
}

void AIAssistant::cancelRequestWork() {
    // The workshop first: a write waiting for its compile then answers that it stopped, and the
    // compile's result is never applied.
    if (const std::shared_ptr<ShaderWorkshop> workshop = workshop_) workshop->cancel();
    // The local copy keeps the session owned while cancel runs, even if cancelling leads to
    // session_ being reset.
    if (const std::shared_ptr<LanguageModelSession> session = session_) session->cancel();
}

void AIAssistant::timeLimitPassed() {
    // Set before cancelling, so runRequest's failure branch reports a timeout rather than the
    // model's error.
    timedOut_ = true;
    cancelRequestWork();
}

void AIAssistant::stop() {
    // A second stop during the same request does nothing.
    if (!isWorking() || stopped_) return;
    stopped_ = true;
    cancelRequestWork();
}

QCoro::Task<std::optional<std::string>> AIAssistant::guardAgainstSilence(const Patch& before) {
    // An unchanged patch cannot have been silenced by this request.
    if (model_.patch() == before) co_return std::nullopt;
    const std::shared_ptr<bool> alive = alive_;
    // Copied before the first suspension, so the render and the commit below own their patch.
    const Patch previous = before;
    // Awaiters are named: GCC destroys a lambda temporary inside a co_await expression twice.
    auto beforeRender = offMainThread<bool>([previous] { return isAudible(previous); });
    const bool wasAudible = co_await beforeRender;
    // A sound that was already silent before the edit is left as the edit made it.
    if (!*alive || !wasAudible) co_return std::nullopt;
    const Patch now = model_.patch();
    auto nowRender = offMainThread<bool>([now] { return isAudible(now); });
    const bool isAudibleNow = co_await nowRender;
    if (!*alive || isAudibleNow) co_return std::nullopt;
    model_.commit(previous, "");
    co_return std::string(AssistantText::silenced);
}

QCoro::Task<> AIAssistant::runRequest(std::string request, Provider provider, std::optional<AISkill> forced) {
    // A copy of the flag kept in the coroutine frame, so it can still be read after the assistant
    // is gone.
    const std::shared_ptr<bool> alive = alive_;
    setStatus(Status::working);
    if (answer_) {
        answer_.reset();
        Q_EMIT answerChanged();
    }
    // Opens the request's single undo step. finish closes it, or the destructor does if the
    // assistant goes first.
    model_.beginRequest(requestTitle(request));
    // Taken before any tool runs; the reply, stop, timeout and failure texts compare the model
    // against these.
    const Patch patchBefore = model_.patch();
    const Clip clipBefore = model_.clip();
    const Visual visualBefore = model_.visual();
    const AISkill skill = forced ? *forced : detectSkill(request);

    stopped_ = false;
    // The one way a live request ends: it clears the cancellable work, resets the stop flag and
    // closes the undo step before requestFinished, so listeners see the step registered.
    const auto finish = [this](Status status, const std::string& text) {
        watcher_.cancel();
        session_.reset();
        workshop_.reset();
        stopped_ = false;
        setStatus(status, QString::fromStdString(text));
        model_.endRequest();
        Q_EMIT requestFinished();
    };

    if (skill == AISkill::pattern) {
        // A pattern request that only shifts notes by semitones is done here, with no model at
        // all.
        if (const std::optional<long long> semitones = moveNotesShortcut(request)) {
            finish(Status::replied, moveNotes(model_, *semitones));
            co_return;
        }
    }

    if (!provider.storage) {
        // The server's model, its API key read off the main thread first.
        CallbackAwaiter<std::shared_ptr<LanguageModel>> madeModel(
            [this](std::function<void(std::shared_ptr<LanguageModel>)> done) {
                settings_.languageModel([done](std::unique_ptr<OpenAICompatibleLanguageModel> model) {
                    done(std::shared_ptr<LanguageModel>(std::move(model)));
                });
            });
        std::shared_ptr<LanguageModel> made = co_await madeModel;
        // After each wait the assistant may be gone. A stop during the key read ends the request
        // before any session starts.
        if (!*alive) co_return;
        if (stopped_) {
            finish(Status::failed, stoppedMessage(patchBefore, clipBefore, visualBefore, model_));
            co_return;
        }
        if (!made) {
            finish(Status::failed, settings_.problem().value_or(AssistantText::noModel).toStdString());
            co_return;
        }
        provider.storage = std::move(made);
    }

    AssistantSetup setup = assistantSetup(model_, request, skill, provider.compact, visualTimer());
    auto session = std::make_shared<LanguageModelSession>(provider.storage, std::move(setup.tools),
                                                          std::move(setup.instructions));
    // Kept in members so that stop, the time limit and the destructor can cancel them.
    session_ = session;
    workshop_ = setup.workshop;
    const auto startTime = std::chrono::steady_clock::now();
    timedOut_ = false;
    // The limit in seconds is converted to the clock's duration; the watcher sleeps that long on
    // clock_, then cancels the request's work.
    const auto limit = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(timeLimit_));
    watcher_ = Task::start(this, [limit](TaskContext<AIAssistant> task) -> QCoro::Task<> {
        co_await task.sleep(limit);
        task.owner().timeLimitPassed();
    }, clock_);

    std::optional<SessionResponse> response;
    std::optional<GenerationError> failure;
    // A GenerationFailure keeps its own error; another std::exception becomes a malformed-response
    // error carrying its text.
    try {
        response = co_await session->respond(setup.prompt);
    } catch (const GenerationFailure& thrown) {
        failure = thrown.error;
    } catch (const std::exception& thrown) {
        failure = OpenAICompatibleError::malformedResponse(thrown.what());
    }
    if (!*alive) co_return;
    // Cleared at once, so a late stop or time limit has nothing left to cancel.
    watcher_.cancel();
    session_.reset();
    workshop_.reset();

    if (response) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
        const std::string answerText = oneLine(response->text);
        const std::vector<std::string> unwired = dropUnwiredModules(patchBefore, model_);
        nudgeToneIfMissed(request, patchBefore, model_);
        const std::optional<std::string> silenced = co_await guardAgainstSilence(patchBefore);
        if (!*alive) co_return;
        const std::string reply =
            silenced ? *silenced : replyText(answerText, request, patchBefore, clipBefore, visualBefore, unwired, model_);
        // A model name taken from the transcript wins over the provider's name.
        const std::optional<std::string> named = responseModelName(session->transcript());
        answer_ = Answer{named ? oneLine(*named) : provider.name, seconds};
        Q_EMIT answerChanged();
        finish(Status::replied, reply);
        co_return;
    }
    // Unwired modules are dropped on failure too, because what the tools changed stays. For the
    // message, a timeout wins over a stop, and a stop wins over the model's error.
    dropUnwiredModules(patchBefore, model_);
    const std::optional<std::string> silenced = co_await guardAgainstSilence(patchBefore);
    if (!*alive) co_return;
    // What the tools changed before the end stays, as the request's one undo step, and is named.
    std::string message = timedOut_  ? timeoutMessage(timeLimit_, patchBefore, clipBefore, visualBefore, model_)
                          : stopped_ ? stoppedMessage(patchBefore, clipBefore, visualBefore, model_)
                                     : failedMessage(*failure, patchBefore, clipBefore, visualBefore, model_);
    if (silenced) message += " " + *silenced;
    finish(Status::failed, message);
}

} // namespace vl
