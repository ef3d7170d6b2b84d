// The main window's notices, each a window-modal message box over the window that follows a model:
// the notice about a lesson that could not start (dismissing it clears the notice), and, until
// modules of your own can be made, the line that says so when a module is asked for (closing it
// drops the request).
//
// Threads: main thread.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace vl {

class AppSession;
class SynthModel;

class LessonNoticeView : public QObject {
    Q_OBJECT

public:
    LessonNoticeView(AppSession& session, QWidget& window);
    // The box while the notice shows; none otherwise.
    QMessageBox* box() const { return box_; }

private:
    void follow();

    AppSession& session_;
    QWidget& window_;
    QPointer<QMessageBox> box_;
};


} // namespace vl
