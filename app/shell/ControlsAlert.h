// The "Controls" alert of the main window: controls files handed to the application (on the command
// line, or by a later launch) are imported into the control library, and the outcome shows as a
// window-modal sheet with one "OK" button. A file handled while the alert is up replaces its text,
// so only the latest outcome shows; dismissing it clears the message. Files of other kinds are left
// alone without a word.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace vl {

class ControlLibrary;

class ControlsAlert : public QObject {
    Q_OBJECT

public:
    ControlsAlert(QWidget& window, ControlLibrary& library, QObject* parent = nullptr);
    ~ControlsAlert() override;

    // Handles the files in order; the alert shows the outcome of the last controls file.
    void openFiles(const QStringList& files);
    // The alert's text while it shows; none otherwise.
    const std::optional<std::string>& message() const { return message_; }
    QMessageBox* box() const;

Q_SIGNALS:
    void messageChanged();

private:
    QWidget& window_;
    ControlLibrary& library_;
    std::optional<std::string> message_;
    QPointer<QMessageBox> box_;

    void show(const std::string& text);
};

} // namespace vl
