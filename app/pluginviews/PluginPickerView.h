// The plug-in picker sheet, over PluginPickerState: Cancel and the title, then the installed
// plug-ins of the kind asked for (instruments or effects) as rows of name and maker, a spinner while
// they are listed, or an empty state; a refusal shows in red above them.
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace vl {

class SynthModel;

class PluginPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{420, 360};
    PluginPickerView(SynthModel& model, PluginPickerRequest request, QWidget* parent = nullptr);
    PluginPickerState& state() { return state_; }
    // Lists the installed plug-ins now instead of after the first paint.
    void loadNow();
    // The sheet is done (Cancel, a choice): it asks to close.
    std::function<void()> onDone;

private:
    void rebuild();
    PluginPickerState state_;
    QLabel* title_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* listArea_ = nullptr;
};

} // namespace vl
