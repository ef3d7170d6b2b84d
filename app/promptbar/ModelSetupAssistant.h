// The prompt bar's assistant while the language-model conversation is not built: it keeps the
// prompt, and follows the model settings' readiness, so that the bar shows "Set up the AI" until a
// server and model are set and a field that can be typed in once they are. A prompt sent then fails
// with the line that the assistant is not available yet. Main thread.
#pragma once

#include "app/assistant/PromptAssistant.h"

namespace vl {

class AISettings;

class ModelSetupAssistant final : public PromptAssistant {
    Q_OBJECT

public:
    // The settings must outlive the assistant.
    explicit ModelSetupAssistant(AISettings& settings, QObject* parent = nullptr);

    QString prompt() const override { return prompt_; }
    void setPrompt(const QString& prompt) override;
    Status status() const override { return status_; }
    QString statusText() const override;
    // The settings' readiness: the problem while there is one.
    std::optional<QString> unavailableReason() const override;
    void send() override;
    void refreshReadiness() override;

private:
    AISettings& settings_;
    QString prompt_;
    Status status_ = Status::idle;
};

} // namespace vl
