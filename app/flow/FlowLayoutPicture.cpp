/*
 * Turns a finished FlowLayout into two texts: a JSON description and a standalone SVG picture. The
 * JSON gives the size, crossings, the note lane or null, each box with its frame, anchors and
 * connection summary, and each wire as cubic segments. Both outputs grow one string through small
 * append helpers, and numbers go through appendNumber, so the JSON and the SVG attributes write a
 * value the same way. The SVG pass first widens its view box to cover every wire point. It then
 * draws the canvas, the grid, the note lane, the wires and last the boxes, so boxes cover the wire
 * ends.
 */
#include "app/flow/FlowLayoutPicture.h"

#include "app/flow/JsonText.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

using jsontext::appendKey;
using jsontext::appendMember;
using jsontext::appendNumber;
using jsontext::appendString;

// A value written as appendNumber writes it into JSON, so SVG attributes and JSON numbers agree.
std::string number(double value) {
    std::string out;
    appendNumber(out, value);
    return out;
}

// ---- JSON ----------------------------------------------------------------------------------------

void appendNumbers(std::string& out, std::initializer_list<double> values) {
    // A JSON array with a comma before every value but the first; an empty list gives "[]".
    out += '[';
    bool first = true;
    for (const double value : values) {
        if (!first) out += ',';
        first = false;
        appendNumber(out, value);
    }
    out += ']';
}

// The order readers must expect: x, y, width, height.
void appendRect(std::string& out, const FlowRect& rect) {
    appendNumbers(out, {rect.x, rect.y, rect.width, rect.height});
}

// Each anchor becomes an object; only the name is passed with the flag the later members lack, as
// the first member after the brace, and the position key is written by hand with its own leading
// comma.
void appendAnchors(std::string& out, const std::vector<FlowLayout::PortAnchor>& anchors) {
    out += '[';
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const FlowLayout::PortAnchor& anchor = anchors[i];
        if (i > 0) out += ',';
        out += '{';
        appendMember(out, "name", anchor.name, true);
        appendMember(out, "kind", rawValue(anchor.kind));
        appendMember(out, "linkKind",
                     anchor.linkKind ? std::optional(FlowLayout::rawValue(*anchor.linkKind)) : std::nullopt);
        out += ",\"position\":";
        appendNumbers(out, {anchor.position.x, anchor.position.y});
        out += '}';
    }
    out += ']';
}

// ---- SVG -----------------------------------------------------------------------------------------

// The canvas's colours.
constexpr FlowColor canvas{0.067, 0.075, 0.094};
// Colours are red, green and blue as fractions of one; rgb clamps and scales them to whole numbers
// up to 255.
constexpr FlowColor cardTop{0.155, 0.163, 0.195};
constexpr FlowColor cardBottom{0.118, 0.124, 0.15};
constexpr FlowColor white{1, 1, 1};
constexpr FlowColor noteTint{1.0, 0.45, 0.62};
constexpr FlowColor warning{1.0, 0.62, 0.04};
constexpr FlowColor moduleMark{1.0, 0.84, 0.04};
// Opacities: the first three are for white text (dim, soft, full), the last two for white strokes
// and hairlines.
constexpr double textDim = 0.32, textSoft = 0.62, text = 0.94, lineOpacity = 0.1, edgeOpacity = 0.06;

// Each channel is clamped to 0…1, scaled by 255 and rounded: 0.155 gives 39.525, which rounds to
// 40; 1.2 clamps to 255.
std::string rgb(const FlowColor& color) {
    const auto channel = [](double value) {
        return std::to_string(int(std::lround(std::clamp(value, 0.0, 1.0) * 255)));
    };
    return "rgb(" + channel(color.red) + "," + channel(color.green) + "," + channel(color.blue) + ")";
}

// The five XML-special characters become entities, so names and titles can sit in text and
// attribute values. Bytes from 0x80 up pass unchanged through the unsigned cast, so UTF-8 text
// survives.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // Control characters cannot stand in XML text.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

// The "x,y" pair form used in SVG path data.
std::string point(const FlowPoint& p) {
    return number(p.x) + "," + number(p.y);
}

// The opacity attribute is written only below 1, so full opacity adds nothing to the element.
std::string fill(const FlowColor& color, double opacity = 1) {
    std::string out = "fill=\"" + rgb(color) + "\"";
    if (opacity < 1) out += " fill-opacity=\"" + number(opacity) + "\"";
    return out;
}

std::string stroke(const FlowColor& color, double width, double opacity = 1) {
    std::string out = "stroke=\"" + rgb(color) + "\" stroke-width=\"" + number(width) + "\"";
    if (opacity < 1) out += " stroke-opacity=\"" + number(opacity) + "\"";
    return out;
}

// One line of text; anchor "start" or "end"; y is the middle of the line.
void appendText(std::string& out, double x, double middle, double size, std::string_view content,
                std::string_view attributes, std::string_view anchor = "start") {
    // SVG places text by its baseline, so the baseline is pushed 0.35 of the font size below the
    // wanted middle: size 10 at middle 50 gives y 53.5. Only the content is escaped; the
    // attributes go in as given.
    out += "<text x=\"" + number(x) + "\" y=\"" + number(middle + size * 0.35) + "\" font-size=\"" +
           number(size) + "\" text-anchor=\"" + std::string(anchor) + "\" " + std::string(attributes) + ">" +
           escaped(content) + "</text>\n";
}

// The port symbol in its kind's shape and colour: filled where a wire is drawn, hollow where not.
void appendPortSymbol(std::string& out, const FlowLayout::PortAnchor& anchor) {
    // A wired port is filled with its kind's colour and ringed in the card colour. An unwired one
    // is the reverse: card colour inside, kind colour on the outline.
    const FlowColor kindColor = color(anchor.kind);
    const std::string paint = anchor.linkKind ? fill(kindColor) + " " + stroke(cardBottom, 1.5)
                                              : fill(cardBottom) + " " + stroke(kindColor, 1.5);
    const double x = anchor.position.x, y = anchor.position.y;
    // Every shape is centred on the anchor: a circle of radius 4, a diamond reaching 5 each way,
    // or a 7-wide square offset by 3.5.
    switch (shape(anchor.kind)) {
    case PortShape::circle:
        out += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"4\" " + paint + "/>\n";
        break;
    case PortShape::diamond:
        out += "<path d=\"M" + number(x) + "," + number(y - 5) + " L" + number(x + 5) + "," + number(y) +
               " L" + number(x) + "," + number(y + 5) + " L" + number(x - 5) + "," + number(y) + " Z\" " +
               paint + "/>\n";
        break;
    case PortShape::square:
        out += "<rect x=\"" + number(x - 3.5) + "\" y=\"" + number(y - 3.5) +
               "\" width=\"7\" height=\"7\" rx=\"1.5\" " + paint + "/>\n";
        break;
    }
}

// The header dot's colour: the link kind of the first wired output, else of the first wired input.
std::optional<FlowLayout::LinkKind> headerLinkKind(const FlowLayout::NodeBox& box) {
    // Outputs are searched before inputs, and the first anchor with a link kind wins. With no
    // wired port it gives nullopt, and the dot is drawn dim white.
    for (const auto* side : {&box.outputs, &box.inputs})
        for (const FlowLayout::PortAnchor& anchor : *side)
            if (anchor.linkKind) return anchor.linkKind;
    return std::nullopt;
}

void appendBox(std::string& out, const FlowLayout::NodeBox& box, const FlowLayout::Metrics& m) {
    const FlowRect& f = box.frame;
    const auto card = [&](double dx, double dy, const std::string& paint) {
        // The card is inset by half a point and made one point smaller, so its one-point stroke
        // lies inside the frame.
        out += "<rect x=\"" + number(f.x + dx + 0.5) + "\" y=\"" + number(f.y + dy + 0.5) + "\" width=\"" +
               number(f.width - 1) + "\" height=\"" + number(f.height - 1) + "\" rx=\"9\" " + paint + "/>\n";
    };
    // A soft shadow 3 points down, a second face behind a module of your own, then the card.
    card(0, 3, "fill=\"black\" fill-opacity=\"0.45\" filter=\"url(#shadow)\"");
    // The second face sits 4 points right and down and is drawn before the card, so only its edge
    // shows behind it.
    if (box.type == Patch::groupType) card(4, 4, fill(cardBottom) + " " + stroke(white, 1, lineOpacity));
    card(0, 0, "fill=\"url(#card)\" " + stroke(white, 1, lineOpacity));

    // Header: dot, title, then the caption or a mark at the trailing edge.
    const double header = f.y + m.headerHeight / 2;
    const auto kind = headerLinkKind(box);
    const double dotX = f.x + m.horizontalPadding + m.dotSize / 2;
    out += "<circle cx=\"" + number(dotX) + "\" cy=\"" + number(header) + "\" r=\"" + number(m.dotSize / 2) +
           "\" " + (kind ? fill(FlowLayout::color(*kind)) : fill(white, textDim)) + "/>\n";
    appendText(out, f.x + m.horizontalPadding + m.dotSize + m.headerSpacing, header, m.titleSize, box.title,
               "font-weight=\"600\" " + fill(white, text));
    const double trailing = f.maxX() - m.horizontalPadding;
    // Only one trailing mark is drawn, in this order of precedence: the group mark, then the
    // warning for an unknown type, then the caption if there is one.
    if (box.type == Patch::groupType)
        appendText(out, trailing, header, m.captionSize + 1, "▤", "font-weight=\"600\" " + fill(moduleMark),
                   "end");
    else if (!box.isKnownType)
        appendText(out, trailing, header, m.captionSize + 1, "?", "font-weight=\"700\" " + fill(warning),
                   "end");
    else if (box.caption)
        appendText(out, trailing, header, m.captionSize, *box.caption,
                   "font-family=\"monospace\" font-weight=\"500\" " + fill(white, textDim), "end");
    // A one-point hairline along the bottom of the header band.
    out += "<rect x=\"" + number(f.x) + "\" y=\"" + number(f.y + m.headerHeight - 1) + "\" width=\"" +
           number(f.width) + "\" height=\"1\" " + fill(white, edgeOpacity) + "/>\n";

    // Port rows: the input's label at the left, the output's at the right.
    const std::size_t rows = std::max(box.inputs.size(), box.outputs.size());
    for (std::size_t i = 0; i < rows; ++i) {
        // Row i is centred at half a row past its start: with a header of 28 and rows of 20, row 1
        // is centred at f.y + 58.
        const double middle = f.y + m.headerHeight + (double(i) + 0.5) * m.rowHeight;
        if (i < box.inputs.size()) {
            const auto& anchor = box.inputs[i];
            // Inputs show their label when they have one, else their name; outputs always show the
            // name. Wired ports get the brighter text.
            appendText(out, f.x + m.horizontalPadding, middle, m.labelSize,
                       anchor.label ? *anchor.label : anchor.name,
                       fill(white, anchor.linkKind ? textSoft : textDim));
        }
        if (i < box.outputs.size()) {
            const auto& anchor = box.outputs[i];
            appendText(out, trailing, middle, m.labelSize, anchor.name,
                       fill(white, anchor.linkKind ? textSoft : textDim), "end");
        }
    }

    // The display under the rows: an analyzer's screen or a euclid ring.
    const double displayTop = f.y + m.headerHeight + m.rowHeight * double(std::max<std::size_t>(rows, 1));
    // A display is drawn only when its metric is positive. The euclid ring's radius is 3 less than
    // half its height, so the 3-wide stroke stays inside the display.
    if (box.type == "analyzer@1" && m.analyzerDisplay.height > 0) {
        out += "<rect x=\"" + number(f.x + m.horizontalPadding) + "\" y=\"" + number(displayTop) +
               "\" width=\"" + number(f.width - 2 * m.horizontalPadding) + "\" height=\"" +
               number(m.analyzerDisplay.height) + "\" rx=\"6\" fill=\"black\" fill-opacity=\"0.3\" " +
               stroke(white, 1, edgeOpacity) + "/>\n";
    } else if (box.type == "euclid@1" && m.euclidRing > 0) {
        // The ring's centre sits half the ring height below the display's top, at the box's
        // horizontal middle.
        out += "<circle cx=\"" + number(f.midX()) + "\" cy=\"" + number(displayTop + m.euclidRing / 2) +
               "\" r=\"" + number(m.euclidRing / 2 - 3) + "\" fill=\"none\" " + stroke(noteTint, 3, 0.35) +
               "/>\n";
    }

    // Port symbols come last, so they sit over the card's edge and its hairline.
    for (const auto& anchor : box.inputs) appendPortSymbol(out, anchor);
    for (const auto& anchor : box.outputs) appendPortSymbol(out, anchor);
}

} // namespace

// One LinksByPort is built for the whole layout and reused for every box's summary. The note lane
// is written as null when the layout has none.
std::string flowLayoutJson(const FlowLayout& layout) {
    std::string out = "{\"size\":";
    appendNumbers(out, {layout.size.width, layout.size.height});
    out += ",\"crossings\":" + std::to_string(layout.crossings) + ",\"noteLane\":";
    if (layout.noteLane)
        appendRect(out, *layout.noteLane);
    else
        out += "null";
    out += ",\"nodes\":[";
    const FlowLayout::LinksByPort links(layout);
    for (std::size_t i = 0; i < layout.nodes.size(); ++i) {
        const FlowLayout::NodeBox& box = layout.nodes[i];
        // Each node goes on its own line indented two spaces; the closing bracket gets a newline
        // only when there were entries.
        out += i > 0 ? ",\n  " : "\n  ";
        out += '{';
        appendMember(out, "id", box.id, true);
        appendMember(out, "type", box.type);
        appendMember(out, "title", box.title);
        appendMember(out, "caption", box.caption);
        out += ",\"layer\":" + std::to_string(box.layer) + ",\"frame\":";
        appendRect(out, box.frame);
        appendKey(out, "inputs");
        appendAnchors(out, box.inputs);
        appendKey(out, "outputs");
        appendAnchors(out, box.outputs);
        appendMember(out, "summary", layout.connectionSummary(box.id, links));
        out += '}';
    }
    out += layout.nodes.empty() ? "]" : "\n]";
    out += ",\"links\":[";
    for (std::size_t i = 0; i < layout.links.size(); ++i) {
        const FlowLayout::LinkPath& link = layout.links[i];
        out += i > 0 ? ",\n  " : "\n  ";
        out += '{';
        appendMember(out, "id", link.id, true);
        appendMember(out, "kind", FlowLayout::rawValue(link.kind));
        appendMember(out, "fromKind", rawValue(link.fromKind));
        appendMember(out, "toKind", rawValue(link.toKind));
        out += ",\"segments\":[";
        // Each segment is eight numbers: the x and y of start, first control, second control and
        // end.
        for (std::size_t s = 0; s < link.segments.size(); ++s) {
            const FlowLayout::Segment& g = link.segments[s];
            if (s > 0) out += ',';
            appendNumbers(out, {g.start.x, g.start.y, g.control1.x, g.control1.y, g.control2.x, g.control2.y,
                                g.end.x, g.end.y});
        }
        out += "]}";
    }
    // The links list closes the same way as the nodes, and the object ends with a newline.
    out += layout.links.empty() ? "]}\n" : "\n]}\n";
    return out;
}

std::string flowLayoutSvg(const FlowLayout& layout) {
    const FlowLayout::Metrics& m = layout.metrics;
    // The drawing, widened where wires loop out beyond it (back links reach left of the first column).
    double left = 0, top = 0, right = layout.size.width, bottom = layout.size.height;
    // Every point of every wire, padded by 4 and floored or ceiled to whole units, can push the
    // bounds out. Starting from 0 and the layout size keeps the drawing's own area in. A control
    // point at x = -37.3 gives left = floor(-41.3) = -42.
    for (const FlowLayout::LinkPath& link : layout.links)
        for (const FlowLayout::Segment& segment : link.segments)
            for (const FlowPoint& p : {segment.start, segment.control1, segment.control2, segment.end}) {
                left = std::min(left, std::floor(p.x - 4));
                top = std::min(top, std::floor(p.y - 4));
                right = std::max(right, std::ceil(p.x + 4));
                bottom = std::max(bottom, std::ceil(p.y + 4));
            }
    // The layout size may be fractional and untouched by the loop, so it is rounded up here as
    // well.
    right = std::ceil(right);
    bottom = std::ceil(bottom);
    const std::string width = number(right - left), height = number(bottom - top);
    // The view box starts at left and top, so negative coordinates stay visible; width and height
    // are the same numbers in both places.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                      "\" viewBox=\"" + number(left) + " " + number(top) + " " + width + " " + height +
                      "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
    // The card gradient runs top to bottom. The grid pattern is offset by -12 with its dot at 12,
    // which puts the dots on multiples of 24.
    out +=
        "<defs>\n"
        "<linearGradient id=\"card\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"" +
        rgb(cardTop) + "\"/><stop offset=\"1\" stop-color=\"" + rgb(cardBottom) +
        "\"/></linearGradient>\n"
        "<filter id=\"shadow\" x=\"-20%\" y=\"-20%\" width=\"140%\" height=\"140%\">"
        "<feGaussianBlur stdDeviation=\"3\"/></filter>\n"
        "<pattern id=\"grid\" x=\"-12\" y=\"-12\" width=\"24\" height=\"24\" patternUnits=\"userSpaceOnUse\">"
        "<circle cx=\"12\" cy=\"12\" r=\"1\" " +
        fill(white, 0.09) + "/></pattern>\n</defs>\n";
    const std::string area = "x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + width +
                             "\" height=\"" + height + "\"";
    // The plain canvas is filled first, and the dot grid is laid over the same area.
    out += "<rect " + area + " " + fill(canvas) + "/>\n";
    out += "<rect " + area + " fill=\"url(#grid)\"/>\n";

    if (layout.noteLane) {
        const FlowRect& lane = *layout.noteLane;
        out += "<rect x=\"" + number(lane.x + 0.5) + "\" y=\"" + number(lane.y + 0.5) + "\" width=\"" +
               number(lane.width - 1) + "\" height=\"" + number(lane.height - 1) + "\" rx=\"12\" " +
               fill(noteTint, 0.06) + " " + stroke(noteTint, 1, 0.18) + "/>\n";
        // The lane's label sits 9 in from its left edge, centred in the label band just under its
        // top.
        appendText(out, lane.x + 9, lane.y + 3 + m.laneLabelHeight / 2, 9, "NOTES",
                   "font-weight=\"900\" letter-spacing=\"1.2\" " + fill(noteTint, 0.75));
    }

    // Wires at rest: a casing in the canvas colour under a line in the link kind's colour.
    for (const FlowLayout::LinkPath& link : layout.links) {
        // Wires without segments are skipped. Only the first segment's start is written; each
        // later curve continues from the previous end.
        if (link.segments.empty()) continue;
        std::string path = "M" + point(link.segments.front().start);
        for (const FlowLayout::Segment& segment : link.segments)
            path += " C" + point(segment.control1) + " " + point(segment.control2) + " " + point(segment.end);
        // A wider casing in the canvas colour goes under each line, so where wires cross, the
        // upper wire shows a gap in the one beneath.
        out += "<path d=\"" + path + "\" fill=\"none\" stroke-linecap=\"round\" " + stroke(canvas, 4.5, 0.9) +
               "/>\n";
        out += "<path d=\"" + path + "\" fill=\"none\" stroke-linecap=\"round\" " +
               stroke(FlowLayout::color(link.kind), 1.8, 0.7) + "/>\n";
    }

    // Boxes are drawn in layout order, each after every wire.
    for (const FlowLayout::NodeBox& box : layout.nodes) appendBox(out, box, m);
    out += "</svg>\n";
    return out;
}

} // namespace vl
