// A soft shadow under a rounded rectangle, painted as rings of black that fade outwards: the
// shadow of the cards and panels that float over the window. Painted by the view itself, under
// what it casts it, so it needs no effect over a live widget.
//
// Threads: main thread (any painter).
#pragma once

#include <QPointF>
#include <QRectF>

class QPainter;

namespace vl {

// Black at `opacity` (0…1) under `shape` (corner radius `cornerRadius`), spread `spread` points
// beyond it and moved by `offset`. Leaves the painter's pen and brush as they were.
void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, int spread, QPointF offset, qreal opacity);

} // namespace vl
