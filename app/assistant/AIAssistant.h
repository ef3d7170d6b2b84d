// The sound assistant: one plain-language request at a time, from the prompt bar's text to the
// changed sound, clip or visual and one short reply. It asks for the user's agreement before the first
// request goes to a server (pendingDisclosure), chooses the model from the settings, finds what the
// request is about, moves notes itself when that is all it asks, and otherwise runs one language-model
// session with the skill's tools, instructions and the state of the sound, stopped after the time
// limit. Then it takes out modules the model added but never wired, nudges the tone when a darker or
// brighter request was not met, puts the old sound back when the edit silenced it (offline renders
// off the main thread), and replies from what actually changed. Everything one request changes is one
// undo step.
//
// Main thread. The request is a coroutine on the main thread that waits only for the model, the API
// key and the silence renders; tool calls edit the model between those waits.
#pragma once

#include "SynthAI/ModelCatalog.h"
#include "app/assistant/ShaderWorkshop.h"
#include "app/designs/SoundDesign.h"
#include "app/model/AIFailure.h"
#include "app/model/AISkill.h"
#include "app/assistant/PromptAssistant.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Task.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vl {

class AISettings;
class LanguageModel;
class LanguageModelSession;
class ShaderCompiler;
class SynthModel;
struct Patch;

// Stops a sound being invented: the model's answer under way ends at once with the cancellation
// sentence and no second attempt follows. A level match already running finishes. Main thread.
class SoundRecipeCancel {
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    friend class AIAssistant;
    bool cancelled_ = false;
    std::weak_ptr<LanguageModelSession> session_;
};

class AIAssistant final : public PromptAssistant {
    Q_OBJECT

public:
    // The model a request talks to. A provider over a server may leave `storage` empty: the request
    // then asks the settings for the server's model (its API key read off the main thread first).
    struct Provider {
        std::shared_ptr<LanguageModel> storage;
        std::string name;     // shown when the answer names no model
        bool compact = false; // a model on this computer or network: one skill's tools and texts
    };
    // The model that answered the last request, and how long it took.
    struct Answer {
        std::string modelName;
        double seconds = 0;
        friend bool operator==(const Answer&, const Answer&) = default;
    };
    using Override = std::function<Provider()>;

    // Over the editing model and the settings, which must outlive it; `timeLimitSeconds` is the
    // longest a model may take for one answer. Tasks sleep on the clock.
    AIAssistant(SynthModel& model, AISettings& settings, double timeLimitSeconds = 90,
                Clock& clock = Clock::current(), QObject* parent = nullptr);
    ~AIAssistant() override;

    // ---- What the prompt bar and the settings window read ----------------------------------------
    QString prompt() const override { return prompt_; }
    void setPrompt(const QString& prompt) override;
    Status status() const override { return status_; }
    // The reply or failure sentence, on one line.
    QString statusText() const override { return statusText_; }
    void setStatus(Status status, const QString& text = {});
    // The settings' problem; none with an override.
    std::optional<QString> unavailableReason() const override;
    // Ignored while a request works or for a blank prompt. Before the first request to a server whose
    // address the user has not agreed to, only sets pendingDisclosure and keeps the prompt.
    void send() override;
    // Cancels the session, its tools and the shader workshop; the request ends failed with
    // "Stopped." and what changed so far, which undoes as one step.
    void stop() override;
    void refreshReadiness() override;

    const std::optional<Answer>& answer() const { return answer_; }
    const std::optional<OpenAICompatibleEndpoint>& pendingDisclosure() const { return pendingDisclosure_; }
    void setPendingDisclosure(std::optional<OpenAICompatibleEndpoint> endpoint);

    // ---- What callers may set -------------------------------------------------------------------
    // A fixed or scripted model in place of the settings' choice (no agreement is asked for it).
    void setOverride(Override provider) { override_ = std::move(provider); }
    // The skill the next request must use; consumed by it.
    void setForcedSkill(std::optional<AISkill> skill) { forcedSkill_ = skill; }
    // Asks on the user's behalf: the text becomes the prompt and the skill the forced one, then it is
    // sent; dropped while a request works.
    void ask(const std::string& text, AISkill skill);
    // What times the visual tools' scenes; none: a compiler made on first use, timed against the main
    // screen's budget.
    void setShaderTimer(ShaderTimer timer) { shaderTimer_ = std::move(timer); }
    double timeLimit() const { return timeLimit_; }
    void setTimeLimit(double seconds) { timeLimit_ = seconds; }
    bool timedOut() const { return timedOut_; }
    bool isWorking() const { return status_ == Status::working; }

    // The model the next request would use, or the sentence why there is none.
    std::variant<Provider, AIFailure> resolveProvider() const;

    // Invents a new sound from a description: one structured recipe from the model (a session
    // without tools), turned into a sound design whose level is matched by an offline render on the
    // shared pool, its patch checked as a sound; at most two attempts, each a new conversation with
    // the same question (the first's failure is never passed on). Gives the design (slug "made-" and
    // eight hex digits) or the failure sentence; never throws. Changes none of the assistant's state
    // and nothing of the open sound; several may run at once. A server the user has not agreed to is
    // sent nothing (an override counts as agreed to).
    QCoro::Task<InventedSound> runSoundRecipe(std::string description,
                                              std::shared_ptr<SoundRecipeCancel> cancel = nullptr);
    // runSoundRecipe started from a plain callback (the editing model's inventSound hook): `done` gets
    // the result on the main thread; the function returned cancels. `done` is called once, also when
    // the assistant goes first ("The AI isn't ready yet.").
    std::function<void()> inventSound(std::string description, std::function<void(InventedSound)> done);
    // Why an invented sound's patch would not be accepted, or none: validatePatch against the shared
    // catalogue unless set (tests refuse on purpose).
    using SoundCheck = std::function<std::optional<std::string>(const Patch& patch)>;
    void setSoundCheck(SoundCheck check) { soundCheck_ = std::move(check); }

Q_SIGNALS:
    void answerChanged();
    void pendingDisclosureChanged();
    // A request ended (replied or failed), after its undo step was registered.
    void requestFinished();

private:
    void start();
    QCoro::Task<> runRequest(std::string request, Provider provider, std::optional<AISkill> forced);
    QCoro::Task<std::optional<std::string>> guardAgainstSilence(const Patch& before);
    void timeLimitPassed();
    // Ends whatever the request under way is waiting for: the model's answer and any compile.
    void cancelRequestWork();
    ShaderTimer visualTimer();

    SynthModel& model_;
    AISettings& settings_;
    Clock& clock_;
    QString prompt_;
    Status status_ = Status::idle;
    QString statusText_;
    std::optional<Answer> answer_;
    std::optional<OpenAICompatibleEndpoint> pendingDisclosure_;
    Override override_;
    SoundCheck soundCheck_;
    std::optional<AISkill> forcedSkill_;
    ShaderTimer shaderTimer_;
    std::unique_ptr<ShaderCompiler> compiler_;
    double timeLimit_;
    bool timedOut_ = false;
    bool stopped_ = false; // the user stopped the request under way
    Task watcher_;
    std::shared_ptr<LanguageModelSession> session_; // the session of the request waiting for its answer
    std::shared_ptr<ShaderWorkshop> workshop_;      // its visual tools' workshop, when it has one
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vl
