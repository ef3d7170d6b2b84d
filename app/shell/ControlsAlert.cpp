/*
 * Imports controls files through OpenControlSets and shows each outcome text in one window-modal
 * message box that is a child of the window. While that box is open it is reused. message_ holds
 * the text while the box is up. messageChanged fires on every show and again when the box
 * finishes, and after that message_ is empty. box_ is a QPointer, so it reads null once the box
 * has deleted itself on close, and the next show then builds a fresh box.
 */
#include "app/shell/ControlsAlert.h"

#include "app/controls/OpenControlSets.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace vl {

ControlsAlert::ControlsAlert(QWidget& window, ControlLibrary& library, QObject* parent)
    : QObject(parent), window_(window), library_(library) {}

QMessageBox* ControlsAlert::box() const {
    return box_;
}

ControlsAlert::~ControlsAlert() {
    // box_ is null once the box has closed and deleted itself, so the check keeps an already freed
    // box from being deleted again.
    if (box_) delete box_.data();
}

void ControlsAlert::openFiles(const QStringList& files) {
    for (const QString& file : files) {
        const auto text = OpenControlSets::openControlsFile(library_, file.toStdString());
        // Files for which openControlsFile returns no text show nothing. With several files, each
        // later text replaces the earlier one in the same box.
        if (text) show(*text);
    }
}

void ControlsAlert::show(const std::string& text) {
    message_ = text;
    const QString shown = QString::fromStdString(text);
    if (!box_) {
        // The title also heads the sheet, as an alert's title does, with the outcome below it.
        box_ = new QMessageBox(QMessageBox::NoIcon, OpenControlSets::title, OpenControlSets::title,
                               QMessageBox::NoButton, &window_);
        box_->setObjectName("controlsAlert");
        box_->setTextFormat(Qt::PlainText);
        box_->setStyleSheet(
            "QLabel#qt_msgbox_label { font-weight: 600; } QLabel#qt_msgbox_informativelabel { min-width: 340px; }");
        box_->setInformativeText(shown);
        // RejectRole makes the single OK button close the box through finished. As default and
        // escape button, it also answers Return and Escape.
        QPushButton* ok = box_->addButton("OK", QMessageBox::RejectRole);
        box_->setDefaultButton(ok);
        box_->setEscapeButton(ok);
        box_->setWindowModality(Qt::WindowModal);
        // The box frees itself after it is dismissed, and box_ then reads null. So the else branch
        // only ever updates a box that is still alive.
        box_->setAttribute(Qt::WA_DeleteOnClose);
        connect(box_, &QMessageBox::finished, this, [this] {
            message_.reset();
            Q_EMIT messageChanged();
        });
        // open() shows the box window-modal without blocking, unlike exec(), so show returns at
        // once.
        box_->open();
    } else {
        box_->setInformativeText(shown);
    }
    window_.raise();
    window_.activateWindow();
    Q_EMIT messageChanged();
}

} // namespace vl
