// Shows the plug-in picker (PluginPickerView) and the knob picker (PluginKnobPickerView) as sheets of
// a window while the model asks for them, and clears the model's request when a sheet goes, however
// it goes.
//
// Threads: main thread.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

namespace vl {

class SynthModel;

class PluginSheets : public QObject {
    Q_OBJECT
public:
    PluginSheets(SynthModel& model, QWidget* window);
    ~PluginSheets() override;
    QDialog* pickerSheet() const { return picker_; }
    QDialog* knobPickerSheet() const { return knobPicker_; }

private:
    void followPicker();
    void followKnobPicker();
    SynthModel& model_;
    QPointer<QWidget> window_;
    QPointer<QDialog> picker_;
    QPointer<QDialog> knobPicker_;
};

} // namespace vl
