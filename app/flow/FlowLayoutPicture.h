// A finished layout written out for people and tools: as JSON, every box, anchor and wire with its
// exact numbers; as an SVG picture drawn the way the flow canvas draws a patch at rest.
#pragma once

#include "app/flow/FlowLayout.h"

#include <string>

namespace vl {

// {"size":[w,h],"crossings":n,"noteLane":[x,y,w,h] or null,"nodes":[…],"links":[…]}: nodes and
// links in the layout's order, one a line; each node with its id, type, title, caption (or null),
// layer, frame, inputs and outputs (name, kind, linkKind or null, position) and connection summary;
// each link with its id, kind, fromKind, toKind and segments of eight numbers (start, both control
// points, end). Numbers are the shortest text that reads back to the same double.
std::string flowLayoutJson(const FlowLayout& layout);

// The layout as an SVG picture of its size: the note lane band labelled "NOTES", the wires in the
// colours of their link kinds, and the boxes with title, caption, port rows and port symbols in the
// colours and shapes of their kinds.
std::string flowLayoutSvg(const FlowLayout& layout);

} // namespace vl
