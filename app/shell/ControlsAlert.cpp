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
    if (box_) delete box_.data();
}

void ControlsAlert::openFiles(const QStringList& files) {
    for (const QString& file : files) {
        const auto text = OpenControlSets::openControlsFile(library_, file.toStdString());
        if (text) show(*text);
    }
}

void ControlsAlert::show(const std::string& text) {
    message_ = text;
    const QString shown = QString::fromStdString(text);
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::NoIcon, OpenControlSets::title, shown, QMessageBox::NoButton, &window_);
        box_->setObjectName("controlsAlert");
        box_->setTextFormat(Qt::PlainText);
        QPushButton* ok = box_->addButton("OK", QMessageBox::RejectRole);
        box_->setDefaultButton(ok);
        box_->setEscapeButton(ok);
        box_->setWindowModality(Qt::WindowModal);
        box_->setAttribute(Qt::WA_DeleteOnClose);
        connect(box_, &QMessageBox::finished, this, [this] {
            message_.reset();
            Q_EMIT messageChanged();
        });
        box_->open();
    } else {
        box_->setText(shown);
    }
    window_.raise();
    window_.activateWindow();
    Q_EMIT messageChanged();
}

} // namespace vl
