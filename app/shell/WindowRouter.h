// Opens the application's single windows by their ids: "visuals", "manual" and "community". A window
// that is open is brought forward; one that was closed opens again. Their contents come with their
// own parts of the application; until then each says it is not available yet.
//
// Threads: main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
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

    // Opens or brings forward the window with the id; nothing for an unknown id. The window.
    QWidget* open(const QString& id);
    // The window with the id while it exists.
    QWidget* window(const QString& id) const;
    // Closes every window it opened.
    void closeAll();

private:
    std::map<QString, QPointer<QWidget>> windows_;
};

} // namespace vl
