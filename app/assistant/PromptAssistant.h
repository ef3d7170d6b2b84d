// What the prompt bar and the settings window need of the sound assistant: the prompt being typed,
// the state of the last request, whether a model can run (and why not), and sending. The assistant
// itself implements it; until it exists, UnavailableAssistant stands in and says so. Main thread.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vl {

// The line shown wherever the assistant would be offered, until it exists.
inline constexpr const char* assistantUnavailableText = "The sound assistant is not available yet.";

class PromptAssistant : public QObject {
    Q_OBJECT

public:
    enum class Status { idle, working, replied, failed };

    using QObject::QObject;

    virtual QString prompt() const = 0;
    // Stores the typed text; an equal text tells nothing.
    virtual void setPrompt(const QString& prompt) = 0;
    virtual Status status() const = 0;
    // The reply sentence (replied) or the failure message (failed); empty otherwise.
    virtual QString statusText() const = 0;
    // Why no model can run now; none when one can.
    virtual std::optional<QString> unavailableReason() const = 0;
    // Sends the prompt: ignored while a request runs or for a blank prompt.
    virtual void send() = 0;
    // Stops the request under way (the model's answer, its tools, a shader being compiled); the
    // status then says what changed before it stopped. Ignored when none works.
    virtual void stop() {}
    // Asks the system again whether the chosen model can run (the settings window does each time it
    // shows); readinessChanged follows when the answer changed.
    virtual void refreshReadiness() {}

Q_SIGNALS:
    void promptChanged();
    void statusChanged();
    void readinessChanged();
};

// The assistant while none is built: never ready, sends nothing.
class UnavailableAssistant final : public PromptAssistant {
    Q_OBJECT

public:
    using PromptAssistant::PromptAssistant;
    QString prompt() const override { return prompt_; }
    void setPrompt(const QString& prompt) override {
        if (prompt == prompt_) return;
        prompt_ = prompt;
        Q_EMIT promptChanged();
    }
    Status status() const override { return Status::idle; }
    QString statusText() const override { return {}; }
    std::optional<QString> unavailableReason() const override { return QString(assistantUnavailableText); }
    void send() override {}

private:
    QString prompt_;
};

} // namespace vl
