// The symbols only the plug-in screens show, drawn like the application's own (app/ui/Icons.h): on
// a 24-unit grid, in one colour, scaled to the box. Main thread (painting).
#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace vl {

enum class PluginSymbol {
    puzzlepieceExtension, // a plug-in
    arrowClockwise,       // reload
    minusCircle,          // take a knob off
    dialMedium,           // an effect without an icon of its own
    pianokeys,            // an instrument without an icon of its own
};

void paintPluginSymbol(QPainter& painter, PluginSymbol symbol, const QRectF& box, const QColor& colour);
QIcon pluginSymbolIcon(PluginSymbol symbol, const QColor& colour);

} // namespace vl
