// The content of the Settings window: one form, 460 points wide, with the sound assistant's model
// (its server, model, API key and where requests go; without model settings, the assistant's line
// that says why it is off in place of the model rows), the community
// account, the engine runtime switch and the acknowledgements, in that order. The window keeps no
// state: every value belongs to an owner that stores it. Main thread.
#pragma once

#include <QWidget>

class QLabel;
class QSettings;

namespace vl {

class AIModelSection;
class AISettings;
class AccountSection;
class EngineRuntimeSection;
class FormSection;
class PromptAssistant;
class SettingsCommunity;

class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int formWidth = 460;

    // Over the assistant and the community; the runtime switch over the settings given (none: the
    // application's).
    SettingsWindow(PromptAssistant& assistant, SettingsCommunity& community, QSettings* settings = nullptr,
                   QWidget* parent = nullptr);
    // The same, with the model's rows over the assistant's model settings.
    SettingsWindow(PromptAssistant& assistant, AISettings& ai, SettingsCommunity& community,
                   QSettings* settings = nullptr, QWidget* parent = nullptr);

    // The line under the model's rows: why the assistant cannot run, or empty.
    QLabel& assistantLine() const { return *assistantLine_; }
    // The model's rows; none without model settings.
    AIModelSection* aiModel() const { return aiModel_; }
    AccountSection& account() const { return *account_; }
    EngineRuntimeSection& engine() const { return *engine_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(AISettings* ai, SettingsCommunity& community, QSettings* settings);
    void followAssistant();

    PromptAssistant& assistant_;
    AISettings* ai_ = nullptr;
    AIModelSection* aiModel_ = nullptr;
    FormSection* aiSection_;
    QLabel* assistantLine_;
    AccountSection* account_;
    EngineRuntimeSection* engine_;
};

} // namespace vl
