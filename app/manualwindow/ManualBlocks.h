// Draws the blocks of a manual page as widgets: headings, paragraphs, lists, tables (those of three
// or more columns in an area that scrolls sideways), quotes, the "Ask the AI" and "Try it" boxes,
// listen rows, picture strips and rules. Clicks go out through the window's actions, which every
// button keeps a copy of: the builder is gone by the time they are clicked.
//
// The buttons a lesson or assistive technology can name: "manual.ask." + the prompt,
// "manual.try." + the button's title, "manual.listen." + the row's title, "manual.image." + a
// picture's path.
//
// Threads: main thread.
#pragma once

#include "app/manual/Manual.h"
#include "app/manualwindow/ManualWindow.h"
#include "app/ui/Theme.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vl {

struct ManualBlocks {
    ManualWindow::Actions actions;
    const std::optional<std::string>& highlight; // the words to mark
    const std::optional<QString>& askUnavailable; // why the Ask buttons are off; none: on
    std::function<void(const ManualImage&, bool full)> openPicture;
    const std::string& folder; // where the pictures are
    TextStyle textStyle = TextStyle::body; // of paragraphs and list markers (callout inside a quote)

    QWidget* build(const Manual::Block& block);
    // The blocks one under another, `spacing` apart (a list item, the inside of a quote).
    QWidget* column(const std::vector<Manual::Block>& blocks, int spacing);
};

} // namespace vl
