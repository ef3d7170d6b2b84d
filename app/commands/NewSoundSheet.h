// The sheet of New Sound from Description…: the one field "Describe the sound", Make and Cancel, a
// spinner with a line of progress while the sound is made, and a failure's sentence in red. It closes
// when the sound has opened or Cancel is chosen (Cancel also stops the request). Over the headless
// NewSoundFromDescription, which it owns. Main thread.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vl {

class NewSoundFromDescription;
class SynthModel;

class NewSoundSheet : public QDialog {
    Q_OBJECT

public:
    NewSoundSheet(SynthModel& model, QWidget* parent = nullptr);
    ~NewSoundSheet() override;

    NewSoundFromDescription& request() const { return *request_; }
    QLineEdit& field() const { return *field_; }
    QPushButton& makeButton() const { return *make_; }
    QPushButton& cancelButton() const { return *cancel_; }
    QLabel& messageLabel() const { return *message_; }
    QWidget& spinner() const { return *spinner_; }

protected:
    void reject() override;

private:
    void refresh();

    NewSoundFromDescription* request_;
    QLineEdit* field_;
    QPushButton* make_;
    QPushButton* cancel_;
    QLabel* message_;
    QWidget* spinner_;
};

} // namespace vl
