/*
 * Builds each single window on demand from its entry in scenes() and the content maker set for its
 * id. It keeps a guarded pointer per id, so a window that is closed, and so deleted, is built anew
 * on the next open().
 */
#include "app/shell/WindowRouter.h"

#include "app/shell/ShellWidgets.h"
#include "app/ui/ScreenFit.h"

#include <QVBoxLayout>
#include <QWidget>

namespace vl {

const std::vector<WindowRouter::Scene>& WindowRouter::scenes() {
    static const std::vector<Scene> list{
        {QStringLiteral("visuals"), QStringLiteral("Visuals"), {540, 960}, {320, 480}},
        {QStringLiteral("manual"), QStringLiteral("Vellora Manual"), {560, 820}, {420, 500}},
        {QStringLiteral("community"), QStringLiteral("Community"), {520, 760}, {420, 520}},
    };
    return list;
}

WindowRouter::~WindowRouter() { closeAll(); }

void WindowRouter::setContent(const QString& id, Content make) { contents_[id] = std::move(make); }

QWidget* WindowRouter::open(const QString& id) {
    const auto scene = std::find_if(scenes().begin(), scenes().end(), [&](const Scene& s) { return s.id == id; });
    if (scene == scenes().end()) return nullptr;
    // Creates an empty entry on first use; the pointer goes null once the window closes and
    // deletes itself.
    QPointer<QWidget>& window = windows_[id];
    if (!window) {
        // No parent, so it is a top-level window, deleted by closing it or by closeAll.
        window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(id);
        window->setWindowTitle(scene->title);
        window->setMinimumSize(scene->minimum);
        fitToScreen(*window, scene->size);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        const auto content = contents_.find(id);
        if (content != contents_.end() && content->second)
            layout->addWidget(content->second(window));
        else
            layout->addWidget(new StandInPane(scene->title, scene->title + QStringLiteral(" is not available yet."), window));
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* WindowRouter::window(const QString& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

void WindowRouter::closeAll() {
    for (auto& [id, window] : windows_)
        if (window) delete window.data();
    windows_.clear();
}

} // namespace vl
