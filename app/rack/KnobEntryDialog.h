// The dialog of an area's typed knob values: shows the prompt's request (title, a field with the
// current value's text as its placeholder, "From … to …."), "Set" as the default button (Return) and
// "Cancel" (Escape). It opens while the prompt holds a request and closes when it no longer does. Text
// that does not read stays in the field, selected, with the reason under it in the error colour. The
// dialog wears the theme's palette whatever window it opens over.
//
// Threads: main thread.
#pragma once

#include "app/rack/KnobEntry.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vl {

class KnobEntryDialog : public QDialog {
    Q_OBJECT

public:
    // Shows the prompt's requests over the parent's window; the prompt outlives the dialog.
    KnobEntryDialog(KnobEntryPrompt& prompt, QWidget* parent);

    QLineEdit* field() const { return field_; }
    QLabel* message() const { return message_; }
    // The reason typed text was not taken; hidden while there is none.
    QLabel* problem() const { return problem_; }
    QPushButton* setButton() const { return set_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Shows the prompt's request, or closes when there is none.
    void follow();

protected:
    void reject() override;

private:
    KnobEntryPrompt& prompt_;
    QLabel* title_;
    QLineEdit* field_;
    QLabel* message_;
    QLabel* problem_;
    QPushButton* set_;
    QPushButton* cancel_;
};

} // namespace vl
