/*
 * Builds the "Advanced" section with one checkbox bound to the classic-runtime setting, read once
 * at construction and written on every toggle.
 */
#include "app/settings/EngineRuntimeSection.h"

#include "app/audio/AudioHost.h"
#include "app/ui/Theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QSettings>

namespace vl {
namespace {

QString settingKey() {
    return QString::fromUtf8(AudioHost::classicRuntimeSetting.data(), qsizetype(AudioHost::classicRuntimeSetting.size()));
}

} // namespace

EngineRuntimeSection::EngineRuntimeSection(QSettings* settings, QWidget* parent)
    : FormSection("Advanced", parent), settings_(settings) {
    setObjectName("engineRuntime");
    toggle_ = new QCheckBox("Gen 1 engine (troubleshooting)");
    toggle_->setObjectName("classicRuntimeToggle");
    toggle_->setFont(Theme::font(TextStyle::body));
    toggle_->setLayoutDirection(Qt::LeftToRight);
    const QSettings fallback;
    // A temporary default QSettings stands in when none was given, reading the application's own
    // settings. An unset value reads as off.
    toggle_->setChecked((settings_ != nullptr ? settings_ : &fallback)->value(settingKey(), false).toBool());
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (settings_ != nullptr) {
            settings_->setValue(settingKey(), on);
            settings_->sync();
        } else {
            // The temporary QSettings writes the change when it is destroyed at the end of this
            // statement.
            QSettings().setValue(settingKey(), on);
        }
    });
    addRow(toggle_);
    // What runs now, not what the toggle will choose at the next start.
    setFooter(AudioHost::usesClassicRuntime() ? classicRuntimeOnFooter : classicRuntimeOffFooter);
}

} // namespace vl
