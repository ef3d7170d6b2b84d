// The settings section of the engine runtime: "Advanced", the toggle "Gen 1 engine (troubleshooting)"
// bound to the user setting "VLClassicRuntime" (written at once), and a footer that describes the
// runtime the engines run now, which the setting changes only at the next start. Main thread.
#pragma once

#include "app/settings/FormSection.h"

class QCheckBox;
class QSettings;

namespace vl {

inline constexpr const char* classicRuntimeOnFooter =
    "On now: Gen 1, the previous engine, without feedback loops. Changes take effect the next time "
    "Vellora starts.";
inline constexpr const char* classicRuntimeOffFooter =
    "Gen 1, the previous engine, for comparing if something sounds wrong (Gen 2 is the default). It "
    "can't play feedback loops. Takes effect the next time Vellora starts.";

class EngineRuntimeSection : public FormSection {
    Q_OBJECT

public:
    // Over the settings given (none: the application's).
    explicit EngineRuntimeSection(QSettings* settings = nullptr, QWidget* parent = nullptr);

    QCheckBox& toggle() const { return *toggle_; }

private:
    QSettings* settings_;
    QCheckBox* toggle_;
};

} // namespace vl
