// The glowing outline around an open module of your own: on its card in the rack and around its node
// in the flow. A rounded rectangle stroked in yellow 3 points wide, glowing with a yellow shadow at
// 0.7 opacity over 6 points, with no offset. Decoration: it takes no clicks and assistive technology
// does not see it.
//
// Threads: main thread.
#pragma once

#include <QRectF>

class QPainter;

namespace vl {

class OpenModuleRing {
public:
    static constexpr double lineWidth = 3;
    static constexpr double glowRadius = 6;
    static constexpr double glowOpacity = 0.7;

    // Draws the ring along the rounded rectangle; the glow reaches glowRadius beyond it.
    static void paint(QPainter& painter, const QRectF& shape, double cornerRadius);
};

} // namespace vl
