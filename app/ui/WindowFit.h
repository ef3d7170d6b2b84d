// Where a top-level window goes on its screen: inside the screen's available area (the screen less
// the panels and docks the desktop keeps), frame included, at the size the window asks for or the
// size it was left at, never past the area. All in logical pixels (device-independent), so a scale
// factor is already in the area's size.
//
// Threads: any thread (plain values).
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace vl {

struct WindowFit {
    // The window's own rectangle, without the frame, in the screen's logical coordinates.
    QRect geometry;
    // The minimum size to keep: the one asked for, shrunk to what the area holds.
    QSize minimum;
    bool operator==(const WindowFit&) const = default;
};

// The frame a window manager is taken to add (a title bar and thin borders) until the real frame is
// known, once the window shows.
inline constexpr QMargins estimatedWindowFrame{4, 32, 4, 4};

// The place of a window of size `wanted` (at least `minimum`, as far as the area allows) on the
// available area `available`, with the window manager's frame `frame` around it. A saved geometry
// whose frame still touches the area keeps its size (within the area) and its place (moved in so the
// frame is wholly inside); a saved geometry on a screen that is gone, or none, gives the wanted size,
// centred. The frame always lies inside `available`.
WindowFit fitWindow(const QRect& available, const QMargins& frame, QSize wanted, QSize minimum,
                    const std::optional<QRect>& saved = std::nullopt);

// A window's geometry as kept in the user defaults: "x y width height", whole logical pixels.
QString windowGeometryText(const QRect& geometry);
// The geometry of such a text; none for anything else (a missing value, a word, an empty size).
std::optional<QRect> windowGeometryFromText(const QString& text);

} // namespace vl
