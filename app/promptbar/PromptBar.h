// The one-line bar at the foot of the main window in which the user asks the sound assistant for a
// change and sends it with Return. It shows whether a model can run (the sparkles in the accent colour
// or dimmed, and the note "Set up the AI", whose alert says why not and opens Settings), and what became of the last request: a small spinner
// and a Stop button while it works, the reply on one line cut at its end, or the failure in red. The
// field is disabled while a request works and while no model can run; Stop (or Escape anywhere in the
// bar) stops the request under way. The bar keeps no state; all request handling is the assistant's.
// Main thread.
#pragma once

#include "app/assistant/PromptAssistant.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QMessageBox;
class QToolButton;

namespace vl {

inline constexpr const char* promptPlaceholder = "Describe a change, e.g. darker and slower, or an acid bassline";

class PromptBar : public QWidget {
    Q_OBJECT

public:
    explicit PromptBar(PromptAssistant& assistant, QWidget* parent = nullptr);

    QLineEdit& field() const { return *field_; }
    QToolButton& unavailableNote() const { return *note_; }
    QWidget& spinner() const { return *spinner_; }
    // Shown while a request works; stops it.
    QToolButton& stopButton() const { return *stop_; }
    QLabel& statusLabel() const { return *status_; }
    QLabel& sparkles() const { return *sparkles_; }
    // Whether the sparkles show in the accent colour (a model can run).
    bool isReady() const { return ready_; }
    // The alert the note opens while no model can run ("Open Settings", "OK"); none while closed.
    QMessageBox* setupAlert() const { return alert_; }
    // The alert's text: why no model can run, then what the assistant needs.
    static QString setupAlertText(const QString& reason);

Q_SIGNALS:
    // "Open Settings" was chosen in the alert.
    void openSettingsRequested();

public:
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followPrompt();
    void followState();
    void elideStatus();
    void explain();

    PromptAssistant& assistant_;
    QLabel* sparkles_;
    QLineEdit* field_;
    QToolButton* note_;
    QWidget* spinner_;
    QToolButton* stop_;
    QLabel* status_;
    QMessageBox* alert_ = nullptr;
    QString statusText_;
    bool ready_ = false;
    bool sentFromField_ = false; // Return in the field sent the prompt; its request has not begun yet
};

} // namespace vl
