/*
 * Builds the Settings window as one centred, scrolling column of sections, and keeps the
 * assistant's status line in step with the assistant. Both constructors share build(). Given
 * AISettings, the model's section comes first and its problem label serves as the status line;
 * otherwise a plain section holding its own label takes that place. followAssistant() runs once
 * during build, again on readinessChanged, and changes only the plain section.
 */
#include "app/settings/SettingsWindow.h"

#include "app/assistant/AISettings.h"
#include "app/assistant/PromptAssistant.h"
#include "app/settings/AIModelSection.h"
#include "app/settings/AccountSection.h"
#include "app/settings/AcknowledgementsSection.h"
#include "app/settings/EngineRuntimeSection.h"
#include "app/settings/FormSection.h"
#include "app/ui/ScreenFit.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl {

SettingsWindow::SettingsWindow(PromptAssistant& assistant, SettingsCommunity& community, QSettings* settings,
                               QWidget* parent)
    : QWidget(parent), assistant_(assistant) {
    // With no AISettings, ai_ stays null, so build() takes the plain-section branch and showEvent
    // refreshes only the assistant.
    build(nullptr, community, settings);
}

SettingsWindow::SettingsWindow(PromptAssistant& assistant, AISettings& ai, SettingsCommunity& community,
                               QSettings* settings, QWidget* parent)
    : QWidget(parent), assistant_(assistant), ai_(&ai) {
    build(&ai, community, settings);
}

void SettingsWindow::build(AISettings* ai, SettingsCommunity& community, QSettings* settings) {
    setObjectName("settings");
    setWindowTitle("Settings");
    // Without auto-fill, the Window colour set below would not be painted behind the widget.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(palette);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    form->setObjectName("settings.form");
    // The fixed width, with stretches on both sides in row, keeps the form centred at formWidth
    // however wide the window is, so no horizontal scroll bar is ever wanted.
    form->setFixedWidth(formWidth);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);

    if (ai != nullptr) {
        aiModel_ = new AIModelSection(*ai, form);
        aiSection_ = nullptr;
        // The status line is the model section's own label, so followAssistant() must leave it
        // alone; aiSection_ stays null in this branch.
        assistantLine_ = &aiModel_->problem();
        column->addWidget(aiModel_);
    } else {
        aiSection_ = new FormSection("AI model", form);
        aiSection_->setObjectName("settings.aiModel");
        assistantLine_ = new QLabel;
        assistantLine_->setObjectName("settings.aiProblem");
        assistantLine_->setWordWrap(true);
        assistantLine_->setFont(Theme::font(TextStyle::body));
        QPalette dimmed = assistantLine_->palette();
        dimmed.setColor(QPalette::WindowText, Theme::secondaryText());
        assistantLine_->setPalette(dimmed);
        aiSection_->addRow(assistantLine_);
        column->addWidget(aiSection_);
    }

    account_ = new AccountSection(community, form);
    column->addWidget(account_);
    engine_ = new EngineRuntimeSection(settings, form);
    column->addWidget(engine_);
    column->addWidget(new AcknowledgementsSection(form));
    column->addStretch(1);

    auto* centre = new QWidget;
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(form);
    row->addStretch(1);
    scroll->setWidget(centre);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(&assistant_, &PromptAssistant::readinessChanged, this, &SettingsWindow::followAssistant);
    // Run once here so the plain section starts hidden, or showing the current reason, before any
    // signal arrives.
    followAssistant();
    fitToScreen(*this, {formWidth + 20, 720});
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the window is shown, the assistant re-checks its readiness, and so do the model
    // settings when present.
    assistant_.refreshReadiness();
    if (ai_ != nullptr) ai_->refreshReadiness();
}

void SettingsWindow::followAssistant() {
    // The model's rows say for themselves what keeps the assistant from running.
    if (aiModel_ != nullptr) return;
    // Without a model that can run, its reason stands where the model's rows would be.
    const std::optional<QString> reason = assistant_.unavailableReason();
    // An available assistant gives no reason: the text is cleared and the whole section is hidden,
    // so the column shows no empty AI block.
    assistantLine_->setText(reason.value_or(QString()));
    aiSection_->setVisible(reason.has_value());
}

} // namespace vl
