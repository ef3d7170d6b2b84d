// The ending the window commands share: the window's picture written, its size printed and, when
// asked, its accessibility tree.
#pragma once

#include <QWidget>

#include <string>

namespace uiprobe {

// Writes the window's picture at the scale as PNG, prints "W × H points at scale S" and, with
// accessibility, the tree. The exit status: 0, or 1 (told) when the file cannot be written.
int finishWindow(QWidget& window, int width, int height, double scale, const std::string& out, bool accessibility);

} // namespace uiprobe
