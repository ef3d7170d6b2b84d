// The flow canvas's layers, painted with QPainter from the canvas state and its layout: the dot grid,
// the note lane band, the wires with their glow and moving dashes, the module cards, the typed port
// symbols, the open-module marks, the spotlight rings and a port's tip. One pass per layer, no item
// per module or port. The painter of the content layers is in canvas points (the caller sets the
// view transform); the grid and the tip paint in view points.
//
// Threads: main thread (fonts).
#pragma once

#include "app/flow/FlowCanvasState.h"
#include "app/flow/FlowCanvasStyle.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vl {

// The colours every layer of the canvas shares.
namespace FlowPalette {
QColor canvas();     // behind everything: the launch background
QColor accent();     // selection
QColor cardBottom(); // a card's face at its bottom edge
QColor cardTop();    // a card's face at its top edge
QColor edge();       // the hairline under a card's header
QColor gridDot();
QColor line();       // a card's border
QColor textDim();
QColor textSoft();
QColor text();
} // namespace FlowPalette

QColor qColor(FlowColor colour, double opacity = 1);

// What the host draws inside the cards of some modules; each empty unless the host sets it.
struct FlowCardProviders {
    // The spectrum display of an "analyzer@1" module, in the rectangle given (canvas points).
    std::function<void(QPainter&, const QRectF&, const std::string& id)> analyzer;
    // The ring of an "euclid@1" module. It lives on a layer of its own: a ring repaints when what
    // it shows changes, which euclidValue tells (a text that changes when the picture does).
    std::function<void(QPainter&, const QRectF&, const std::string& id)> euclid;
    std::function<std::string(const std::string& id)> euclidValue;
    // Whether the hosted plug-in of a module is not installed.
    std::function<bool(const std::string& id)> pluginMissing{};
};

// A value shown beside an input on a card.
struct FlowCardValue {
    std::string text;
    FlowColor colour;
    bool wired = false;
};

namespace FlowCanvasPainter {

// The dot grid over the whole view (view points).
void paintGrid(QPainter& painter, QSizeF view, double scale, FlowSize offset);
// The tinted band behind the note lane (canvas points).
void paintNoteLane(QPainter& painter, const FlowRect& lane, double labelHeight);

// The painter paths of a layout's links, in link order; a link without segments has an empty path.
std::vector<QPainterPath> linkPaths(const FlowLayout& layout);

// What the wire layer draws with.
struct Wires {
    const FlowLayout* layout = nullptr;
    const std::vector<QPainterPath>* paths = nullptr; // linkPaths of the layout
    const std::unordered_map<std::string, double>* levels = nullptr;
    std::optional<std::string> selectedLink;
    std::optional<FlowWire> wire;
    bool typed = false;
    PortDetails details;
    std::optional<Patch::Link::Endpoint> dragSource;
    double seconds = 0; // the frame's time: the dashes' phase
    // What to draw: everything, or the still part (glows, halos, casings, bodies and marks) and the
    // moving part (the dashes and the wire being dragged) apart, so that a frame can keep the first.
    enum class Pass { all, still, moving };
    Pass pass = Pass::all;
    // The part of the canvas in view (canvas points) and the zoom: wires outside are left out, and
    // dashes thinner than half a pixel on screen are not drawn.
    std::optional<QRectF> visible;
    double scale = 1;
};
// Every wire in link order, then the wire being dragged (canvas points).
void paintWires(QPainter& painter, const Wires& wires);
// The wire being dragged alone (canvas points): the canvas draws it above the cards.
void paintDraggedWire(QPainter& painter, const FlowWire& wire, bool typed);

// What the cards draw with.
struct Cards {
    const FlowLayout* layout = nullptr;
    std::function<bool(const std::string& id)> isSelected;
    bool typed = false;
    // Input name to its value, per module id; empty when values are not shown.
    const std::unordered_map<std::string, std::map<std::string, FlowCardValue>>* values = nullptr;
    const FlowCardProviders* providers = nullptr;
    std::optional<QRectF> visible; // the part of the canvas in view; cards outside are left out
};
// One card per module, in layout order (canvas points).
void paintCards(QPainter& painter, const Cards& cards);
// One module's card at its frame.
void paintCard(QPainter& painter, const FlowLayout::NodeBox& box, const FlowLayout::Metrics& metrics, bool selected,
               bool typed, const std::map<std::string, FlowCardValue>* values, const FlowCardProviders* providers);

// The typed port symbols of every port (canvas points); with `onlySnap`, only the snap target's.
void paintTypedPorts(QPainter& painter, const FlowLayout& layout, double scale, PortDetails details,
                     const std::map<std::string, PortDragRole>& roles, const std::optional<std::string>& snap,
                     const std::optional<QRectF>& visible = std::nullopt, bool onlySnap = false);
// The glyph of a kind around a port's centre, in units of the symbol's size.
void paintGlyph(QPainter& painter, PortKind kind, bool isTrigger, FlowPoint centre, double symbolSize,
                const QColor& colour);
// The path of a port symbol's shape filling a square.
QPainterPath portShapePath(PortShape shape, const QRectF& square);

// The dots of every port in editing mode while wire types are hidden: 16 points, ringed inside; the
// armed output in the accent colour, inputs that take it in green with a wider ring, the snap target
// filled (canvas points); with `onlySnap`, only the snap target's.
void paintPortDots(QPainter& painter, const FlowLayout& layout, const std::optional<Patch::Link::Endpoint>& armed,
                   const std::map<std::string, PortDragRole>& roles, const std::optional<std::string>& snap,
                   const std::optional<QRectF>& visible = std::nullopt, bool onlySnap = false);

// The open-module mark of a module of your own that is open: the yellow glowing ring 4 points outside
// the card, corner radius 11, with the chevron badge straddling its lower edge (canvas points).
void paintOpenMark(QPainter& painter, const FlowRect& frame);
// Where an "analyzer@1" card shows its display (canvas points); none for other cards or without room.
std::optional<QRectF> analyzerDisplayRect(const FlowLayout::NodeBox& box, const FlowLayout::Metrics& m);
// Where an "euclid@1" card shows its ring, a square under its rows (canvas points); none for other
// cards or without room.
std::optional<QRectF> euclidRingRect(const FlowLayout::NodeBox& box, const FlowLayout::Metrics& m);

// The tip, with its width limited to `maxWidth`, laid out for the placement: its size first.
QSizeF tipSize(const PortTip& tip, double maxWidth);
void paintTip(QPainter& painter, const PortTip& tip, const QRectF& rect);

// A font of the bundled family at a size in points, in a weight.
QFont font(double size, QFont::Weight weight = QFont::Normal);

} // namespace FlowCanvasPainter

} // namespace vl
