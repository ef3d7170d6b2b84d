// The question asked before the first request goes to a server: "Send requests to this server?",
// saying what goes where (the open sound, its pattern and its visual, to the server's address, on this
// computer or network or to a third party's cloud), with "Send" and "Cancel". Send records the
// agreement in the model settings, so that the address is not asked about again. Main thread.
#pragma once

#include "SynthAI/ModelCatalog.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vl {

class AISettings;

class ConsentDialog : public QDialog {
    Q_OBJECT

public:
    // For the endpoint awaiting agreement; the settings must outlive the dialog.
    ConsentDialog(AISettings& settings, OpenAICompatibleEndpoint endpoint, QWidget* parent = nullptr);

    QLabel& message() const { return *message_; }
    QPushButton& sendButton() const { return *send_; }
    QPushButton& cancelButton() const { return *cancel_; }

private:
    AISettings& settings_;
    OpenAICompatibleEndpoint endpoint_;
    QLabel* message_;
    QPushButton* send_;
    QPushButton* cancel_;
};

} // namespace vl
