// The content of the Settings window: one form, 460 points wide, with the sound assistant's model
// (until the assistant exists, the line that says so in place of the model rows), the community
// account, the engine runtime switch and the acknowledgements, in that order. The window keeps no
// state: every value belongs to an owner that stores it. Main thread.
#pragma once

#include <QWidget>

class QLabel;
class QSettings;

namespace vl {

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

    QLabel& assistantLine() const { return *assistantLine_; }
    AccountSection& account() const { return *account_; }
    EngineRuntimeSection& engine() const { return *engine_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followAssistant();

    PromptAssistant& assistant_;
    FormSection* aiSection_;
    QLabel* assistantLine_;
    AccountSection* account_;
    EngineRuntimeSection* engine_;
};

} // namespace vl
