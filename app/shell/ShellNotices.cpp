#include "app/shell/ShellNotices.h"

#include "app/model/SynthModel.h"
#include "app/shell/AppSession.h"

#include <QMessageBox>

namespace vl {
namespace {

// A message box over the window with the title in bold and the message below, wide enough for a
// few lines of text.
QMessageBox* openBox(QWidget& window, const QString& objectName, const QString& title, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, &window);
    box->setObjectName(objectName);
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: bold; min-width: 340px; }"
                                      "QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(message);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

} // namespace

LessonNoticeView::LessonNoticeView(AppSession& session, QWidget& window)
    : QObject(&window), session_(session), window_(window) {
    connect(&session, &AppSession::lessonNoticeChanged, this, &LessonNoticeView::follow);
    follow();
}

void LessonNoticeView::follow() {
    const std::optional<LessonNotice>& notice = session_.lessonNotice();
    if (!notice) {
        if (box_) box_->close();
        return;
    }
    // A newer notice replaces the one that shows.
    if (box_) {
        box_->setText(QString::fromStdString(notice->title));
        box_->setWindowTitle(QString::fromStdString(notice->title));
        box_->setInformativeText(QString::fromStdString(notice->message));
        return;
    }
    box_ = openBox(window_, QStringLiteral("lessonNotice"), QString::fromStdString(notice->title),
                   QString::fromStdString(notice->message));
    connect(box_, &QMessageBox::finished, this, [this] { session_.setLessonNotice(std::nullopt); });
    box_->open();
}

MakeModuleStandIn::MakeModuleStandIn(SynthModel& model, QWidget& window)
    : QObject(&window), model_(model), window_(window) {
    connect(&model, &SynthModel::pendingModuleChanged, this, &MakeModuleStandIn::follow);
}

void MakeModuleStandIn::follow() {
    if (!model_.pendingModule()) {
        if (box_) box_->close();
        return;
    }
    if (box_) return;
    box_ = openBox(window_, QStringLiteral("makeModule"), QString::fromUtf8(title), QString::fromUtf8(message));
    connect(box_, &QMessageBox::finished, this, [this] { model_.setPendingModule(std::nullopt); });
    box_->open();
}

} // namespace vl
