// The symbols the views of modules of your own draw beside the application's own set: arrows, the
// breadcrumb's chevrons and turn-down arrow, a note list, a waveform, circled arrows and two stacked
// rectangles, drawn as paths on a 24-unit grid like the others. A name of the application's set
// (app/ui/Icons.h) is drawn by it.
//
// Threads: main thread.
#pragma once

#include "app/ui/Icons.h"

#include <QColor>
#include <QRectF>

#include <string_view>

class QPainter;

namespace vl {

// Draws the named symbol centred in the box, as large as its shorter side; nothing for a name
// neither set has.
void paintModuleSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& colour,
                       IconWeight weight = IconWeight::regular);
// Whether a name is drawn by paintModuleSymbol.
bool hasModuleSymbol(std::string_view name);
// The symbol as an icon for buttons.
QIcon moduleSymbolIcon(std::string_view name, const QColor& colour);

} // namespace vl
