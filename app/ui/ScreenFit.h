// Keeps a top-level window on its screen: sizes and places it by fitWindow (WindowFit.h) before it
// shows, taking the window manager's frame as estimated (or as another shown window has it), and
// again once the window shows with a frame of another size. A window resized since it was fitted (by
// the user or by its own code) is left alone; a maximised or full-screen window is the window manager's.
//
// Threads: main thread.
#pragma once

#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace vl {

// Fits `window` (a top-level widget, its minimum size already set) to the available area of its
// screen at `wanted`, or at `saved` (a geometry it was left at) when that is still on a screen; it is
// fitted again while its frame is learnt after showing.
void fitToScreen(QWidget& window, QSize wanted, const std::optional<QRect>& saved = std::nullopt);

} // namespace vl
