// The Make Module sheet: a window-modal dialog "Make a Module" over the main window with a name
// field, what goes inside, the ports the new module will get (or why it cannot be made, in orange
// beside the warning symbol), and Cancel and Make Module. Return in the name field makes the module.
#pragma once

#include "app/ownmodules/MakeModuleSheetModel.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vl {

// The look of a Make Module button: filled yellow, the colour of modules of your own, black text.
void styleMakeModuleButton(QPushButton& button);

class MakeModuleSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 320;

    MakeModuleSheet(SynthModel& model, std::vector<std::string> paths, QWidget* parent = nullptr);

    MakeModuleSheetModel& sheet() { return sheet_; }
    // Shows the rows for the model as it is now.
    void follow();
    // Makes the module with the shown name: closes on success, shows the refusal otherwise.
    void make();

private:
    MakeModuleSheetModel sheet_;
    QLineEdit* name_;
    QLabel* inside_;
    QWidget* portsRows_;
    QLabel* inputs_;
    QLabel* outputs_;
    QWidget* previewRefusalRow_;
    QLabel* previewRefusal_;
    QWidget* refusalRow_;
    QLabel* refusal_;
    QPushButton* cancel_;
    QPushButton* make_;
};

} // namespace vl
