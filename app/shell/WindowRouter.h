// Opens the application's single windows by their ids: "visuals", "manual" and "community". A window
// that is open is brought forward; one that was closed opens again. Their contents come with their
// own parts of the application (given with setContent); until then each says it is not available yet.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace vl {

class WindowRouter : public QObject {
    Q_OBJECT

public:
    struct Scene {
        QString id;
        QString title;
        QSize size;
        QSize minimum;
    };
    // The single windows, in their order.
    static const std::vector<Scene>& scenes();

    using QObject::QObject;
    ~WindowRouter() override;

    // What the window with the id shows from its next opening: made with the window as its parent.
    using Content = std::function<QWidget*(QWidget* window)>;
    void setContent(const QString& id, Content make);

    // Opens or brings forward the window with the id; nothing for an unknown id. The window.
    QWidget* open(const QString& id);
    // The window with the id while it exists.
    QWidget* window(const QString& id) const;
    // Closes every window it opened.
    void closeAll();

private:
    std::map<QString, QPointer<QWidget>> windows_;
    std::map<QString, Content> contents_;
};

} // namespace vl
