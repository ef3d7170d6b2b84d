// ui-probe manual [--manual FILE] [--query Q] [--open ID [--highlight H]] [--viewer PATH [--full]]
// [--size WxH] -o OUT.png [--a11y]: the manual window on the shipped manual (or FILE, its pictures
// beside it), with Q typed in the search field, or the section ID opened as a request would (marking
// H), or the picture viewer opened on PATH of that page (its close-up, or with --full the whole
// screen). Prints the rows of the root list or the results, or the page's thumbnails with their frame
// sizes; --a11y prints the accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "WindowPicture.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualNavigation.h"
#include "app/manual/ManualPicture.h"
#include "app/manualwindow/ManualPictureViewer.h"
#include "app/manualwindow/ManualWindow.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/Resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <cstdio>
#include <string>

namespace uiprobe {

// Builds the manual window over a loaded manual, drives it as the arguments ask, prints what is
// visible and saves its picture. The manual comes from FILE or the shared copy, and the window
// gets print-only actions and a clock that the code moves on by hand. A query is typed, or a
// request is opened and stepped through the navigation delays. The code then waits for picture
// decoding and lists visible widgets by object-name prefix. With --viewer it clicks a picture
// button before handing the window to finishWindow.
int manualCommand(Args args) {
    std::string out, file, query, open, highlight, viewer;
    bool full = false, accessibility = false;
    int width = 760, height = 820;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == "-o" && more) out = std::string(args[++i]);
        else if (args[i] == "--manual" && more) file = std::string(args[++i]);
        else if (args[i] == "--query" && more) query = std::string(args[++i]);
        else if (args[i] == "--open" && more) open = std::string(args[++i]);
        else if (args[i] == "--highlight" && more) highlight = std::string(args[++i]);
        else if (args[i] == "--viewer" && more) viewer = std::string(args[++i]);
        else if (args[i] == "--full") full = true;
        else if (args[i] == "--a11y") accessibility = true;
        else if (args[i] == "--size" && more) {
            // The size must lie within the bounds 300 and 4000 given to parseSize; otherwise the
            // run ends with 2, as for any unknown or incomplete argument.
            if (!parseSize(args[++i], width, height, 300, 4000)) return 2;
        } else {
            return 2;
        }
    }
    // --viewer and --highlight only make sense on an opened section, so either without --open is a
    // usage error.
    if (out.empty() || (!viewer.empty() && open.empty()) || (!highlight.empty() && open.empty())) return 2;

    vl::installAccessibility();
    std::optional<vl::Manual> loaded;
    std::string folder;
    if (!file.empty()) {
        loaded = vl::Manual::load(file);
        if (!loaded) {
            std::fprintf(stderr, "ui-probe: cannot read the manual %s\n", file.c_str());
            return 1;
        }
        // Pictures are looked up beside the manual file: for docs/m.md this is the absolute path
        // of docs. The shipped manual leaves the folder empty.
        folder = QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
    } else if (const vl::Manual* shared = vl::Manual::shared()) {
        // Dereferencing the shared pointer copies the manual into the optional, so both branches
        // leave the window a manual of its own.
        loaded = *shared;
    } else {
        std::fprintf(stderr, "ui-probe: the shipped manual is missing (no %s)\n",
                     qPrintable(vl::resourcePath(QStringLiteral("manual/manual.md"))));
        return 1;
    }

    // The window's timers run on this clock, so the delays below pass only when advance is called.
    vl::ManualClock clock;
    // Each action prints its call, so the output records what the window asked for. close does
    // nothing, so the window stays up for the picture.
    vl::ManualWindow::Actions actions;
    actions.ask = [](const std::string& prompt) { std::printf("ask: %s\n", prompt.c_str()); };
    actions.perform = [](const vl::ManualLink&) { std::printf("perform\n"); };
    actions.didAct = [] { std::printf("didAct\n"); };
    actions.close = [] {};
    vl::ManualWindow window(*loaded, actions, folder, clock);
    if (!vl::harness::show(window, {width, height})) {
        std::fprintf(stderr, "ui-probe: the manual window did not come up\n");
        return 1;
    }
    if (!query.empty()) window.searchField().setText(QString::fromStdString(query));
    if (!open.empty()) {
        // Checking first makes an unknown ID fail with 1 and a message instead of a picture of an
        // unopened page.
        if (!loaded->section(open)) {
            std::fprintf(stderr, "ui-probe: the manual has no section %s\n", open.c_str());
            return 1;
        }
        vl::ManualRequest request;
        request.section = open;
        if (!highlight.empty()) request.highlight = highlight;
        window.open(request);
        clock.advance(vl::ManualNavigation::requestDelay);
        QApplication::processEvents();
        clock.advance(vl::ManualNavigation::scrollDelay);
    }
    QApplication::processEvents();
    // The page's pictures are decoded off the main thread: the picture shows them once they are in.
    vl::ManualPicture::waitForRequests();
    QApplication::processEvents();

    // isVisibleTo(&window) counts a child as visible when the window would show it, without
    // needing the window on screen.
    const auto visible = [&](const QString& prefix) {
        std::vector<QWidget*> found;
        for (QWidget* child : window.findChildren<QWidget*>())
            if (child->objectName().startsWith(prefix) && child->isVisibleTo(&window)) found.push_back(child);
        return found;
    };
    if (open.empty()) {
        for (QWidget* row : visible(QStringLiteral("manual.section.")))
            std::printf("%s\t%s\n", qPrintable(row->objectName()), qPrintable(row->accessibleName()));
        for (QWidget* row : visible(QStringLiteral("manual.result.")))
            std::printf("%s\t%s\n", qPrintable(row->objectName()), qPrintable(row->accessibleName()));
        for (QWidget* label : visible(QStringLiteral("manual.noResults")))
            std::printf("%s\n", qPrintable(static_cast<QLabel*>(label)->text()));
    } else {
        const QString fullPrefix = QStringLiteral("manual.image.full.");
        // The "manual.image." prefix also matches the whole-screen buttons, so those are skipped.
        // A thumbnail holding a child widget is reported as having the inset.
        for (QWidget* thumbnail : visible(QStringLiteral("manual.image."))) {
            if (thumbnail->objectName().startsWith(fullPrefix)) continue;
            std::printf("%s\t%d x %d%s\n", qPrintable(thumbnail->objectName()), thumbnail->width(), thumbnail->height(),
                        thumbnail->findChild<QWidget*>() ? "\twith the whole screen inset" : "");
        }
        if (auto* next = window.findChild<QWidget*>(QStringLiteral("manual.next")))
            std::printf("%s\t%s\n", qPrintable(next->objectName()), qPrintable(next->accessibleName()));
    }
    if (!viewer.empty()) {
        const QString name = QString::fromStdString((full ? "manual.image.full." : "manual.image.") + viewer);
        auto* button = window.findChild<QAbstractButton*>(name);
        // With --full and no whole-screen button for PATH, the plain thumbnail's button is clicked
        // instead.
        if (!button && full) button = window.findChild<QAbstractButton*>(QString::fromStdString("manual.image." + viewer));
        if (!button) {
            std::fprintf(stderr, "ui-probe: the page has no picture %s\n", viewer.c_str());
            return 1;
        }
        button->click();
        QApplication::processEvents();
        // The viewer decodes its own picture, so the wait is repeated before its shot and position
        // are read.
        vl::ManualPicture::waitForRequests();
        if (auto* shown = window.findChild<vl::ManualPictureViewer*>())
            std::printf("viewer: %s %s\n", shown->shownShot().path.c_str(), qPrintable(shown->position()));
    }
    // The picture is saved at scale 1, at the size chosen above.
    return finishWindow(window, width, height, 1, out, accessibility);
}

} // namespace uiprobe
