#include "app/shell/ShellNotices.h"

#include "app/model/SynthModel.h"
#include "app/shell/AppSession.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QMessageBox>
#include <QPainter>
#include <QPixmap>

namespace vl {
namespace {

// The box's symbol, drawn at twice the size so that it stays sharp on high-density screens.
QPixmap symbol(Icon icon, const QColor& colour) {
    constexpr int side = 36;
    QPixmap picture(QSize(side, side) * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, icon, QRectF(2, 2, side - 4, side - 4), colour);
    return picture;
}

// A message box over the window with the symbol, the title in bold and the message below, wide
// enough for a few lines of text.
QMessageBox* openBox(QWidget& window, const QString& objectName, Icon icon, const QColor& colour,
                     const QString& title, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, title, QMessageBox::Ok, &window);
    box->setIconPixmap(symbol(icon, colour));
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
    box_ = openBox(window_, QStringLiteral("lessonNotice"), Icon::exclamationmarkTriangle, Theme::orange(),
                   QString::fromStdString(notice->title),
                   QString::fromStdString(notice->message));
    connect(box_, &QMessageBox::finished, this, [this] { session_.setLessonNotice(std::nullopt); });
    box_->open();
}

} // namespace vl
