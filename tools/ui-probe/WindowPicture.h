// What the window commands share: reading "--size WxH" and "--scale N", and the ending that writes
// the window's picture, prints its size and, when asked, its accessibility tree.
#pragma once

#include <QWidget>

#include <string>
#include <string_view>

namespace uiprobe {

// "WxH" within 200…4000 points a side; false for anything else.
bool readWindowSize(std::string_view text, int& width, int& height);
// A scale from 1 to 4; false for anything else.
bool readScale(std::string_view text, double& scale);
// Writes the window's picture at the scale as PNG (folders made), prints "W × H points at scale S"
// and, with accessibility, the tree. The exit status: 0, or 1 when the file cannot be written.
int finishWindow(QWidget& window, int width, int height, double scale, const std::string& out, bool accessibility);

} // namespace uiprobe
