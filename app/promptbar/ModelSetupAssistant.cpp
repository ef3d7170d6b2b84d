/*
 * Stores the prompt and echoes changes through promptChanged. Readiness comes from the settings,
 * whose readinessChanged is forwarded as the assistant's own signal. A send can only end in the
 * failed status.
 */
#include "app/promptbar/ModelSetupAssistant.h"

#include "app/assistant/AISettings.h"

namespace vl {

ModelSetupAssistant::ModelSetupAssistant(AISettings& settings, QObject* parent)
    : PromptAssistant(parent), settings_(settings) {
    connect(&settings_, &AISettings::readinessChanged, this, &PromptAssistant::readinessChanged);
}

void ModelSetupAssistant::setPrompt(const QString& prompt) {
    // Setting the same text again emits nothing.
    if (prompt == prompt_) return;
    prompt_ = prompt;
    Q_EMIT promptChanged();
}

QString ModelSetupAssistant::statusText() const {
    return status_ == Status::failed ? QString(assistantUnavailableText) : QString();
}

std::optional<QString> ModelSetupAssistant::unavailableReason() const {
    return settings_.readiness().unavailableReason;
}

void ModelSetupAssistant::send() {
    // A blank prompt, or settings that are not ready, leaves the status unchanged.
    if (prompt_.trimmed().isEmpty() || !settings_.readiness().isReady()) return;
    status_ = Status::failed;
    Q_EMIT statusChanged();
}

void ModelSetupAssistant::refreshReadiness() {
    settings_.refreshReadiness();
}

} // namespace vl
