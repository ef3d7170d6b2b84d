// The knob picker sheet ("Add a Knob"), over PluginKnobPickerState: Cancel and the title, a search
// field, then the plug-in's parameters as rows of name, group and current value; those already on
// the card are ticked and disabled.
//
// Threads: main thread.
#pragma once

#include "app/pluginviews/PluginScreens.h"

#include <QWidget>

#include <functional>
#include <string>

class QLineEdit;
class QVBoxLayout;

namespace vl {

class SynthModel;

class PluginKnobPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{420, 440};
    PluginKnobPickerView(SynthModel& model, std::string path, QWidget* parent = nullptr);
    PluginKnobPickerState& state() { return state_; }
    QLineEdit* searchField() const { return search_; }
    // The sheet is done (Cancel, a choice): it asks to close.
    std::function<void()> onDone;
    void rebuild();

private:
    PluginKnobPickerState state_;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* listArea_ = nullptr;
};

} // namespace vl
