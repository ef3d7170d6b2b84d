/*
 * Lays out a panel face described as a tree of PanelViews in two passes. FaceSizer walks the tree
 * once, in the constructor, and builds a parallel Sized tree that holds each view's ideal size
 * after its content and after each of its modifiers. FacePlacer then walks that tree for a given
 * box and peels each view's modifiers from the outermost inwards, narrowing its room and passing
 * font, foreground colour and opacity down. It appends FaceItems in drawing order, so backgrounds
 * come before the content inside them. Stacks split their room along their axis among fixed and
 * flexible children.
 */
#include "app/rack/PanelFaceLayout.h"

#include "app/ui/FaceLook.h"
#include "app/ui/Theme.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace vl {
namespace {

// The axis of the stack a view lies in, which decides how spacers and dividers stretch.
enum class FaceAxis { none, vertical, horizontal, layered };

// A view's ideal size at one level, whether it wants the extra room along each axis, and where its
// first text's baseline lies.
struct FaceSizing {
    QSizeF size;
    bool flexW = false;
    bool flexH = false;
    bool fits = false;              // a picture: fills the room a frame gives it, keeping its proportions
    std::optional<double> baseline; // of its first text, from its top, at this size; none without text
};

// Where a view lines up in an HStack aligned on the first text baseline: its first text's baseline,
// else its bottom.
double alignmentBaseline(const FaceSizing& sizing) {
    // A view with no text and 20 points high lines up at 20, its bottom.
    return sizing.baseline.value_or(sizing.size.height());
}

// The offsets from the top of an HStack's children aligned on their first text baselines, and the
// height they take together.
std::pair<std::vector<double>, double> baselineOffsets(const std::vector<const FaceSizing*>& children) {
    // The line is the lowest alignment baseline, and each child is pushed down by the difference.
    // With a text child of baseline 12 and height 16 beside a 30-high child without text, the line
    // is 30, the offsets are 18 and 0, and the height is max(18 + 16, 0 + 30) = 34.
    double line = 0;
    for (const FaceSizing* child : children) line = std::max(line, alignmentBaseline(*child));
    std::vector<double> offsets;
    double height = 0;
    for (const FaceSizing* child : children) {
        offsets.push_back(line - alignmentBaseline(*child));
        height = std::max(height, offsets.back() + child->size.height());
    }
    return {offsets, height};
}

// What holds for the content inside a view's modifiers.
struct FaceEnvironment {
    // Passed by value down the tree, so a modifier changes it only for the subtree it wraps.
    QFont font;
    QColor foreground;
    bool foregroundSet = false;
    double opacity = 1;
};

// NaN and infinities from the face's numbers are replaced, so they never reach sizes or
// rectangles.
double faceFiniteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// A size larger than the room overhangs both sides equally. Size 14 in a room 10 wide starting at
// 0 is placed at -2.
QRectF faceCentredIn(const QRectF& room, QSizeF size) {
    return {room.left() + (room.width() - size.width()) / 2, room.top() + (room.height() - size.height()) / 2,
            size.width(), size.height()};
}

// A content sized `inner` in `room`: all of the room along a flexible axis (or both, for a picture),
// else its own size kept within the room.
QSizeF faceContentSizeIn(const FaceSizing& inner, const QRectF& room) {
    // In a room 100 wide, a fixed content 40 wide keeps 40, a flexible one takes 100, and a fixed
    // one 140 wide is cut to 100. A room of negative size yields 0.
    const double w = inner.flexW || inner.fits ? room.width() : std::min(inner.size.width(), room.width());
    const double h = inner.flexH || inner.fits ? room.height() : std::min(inner.size.height(), room.height());
    return {std::max(0.0, w), std::max(0.0, h)};
}

FaceItem faceItem(FaceItem::Kind kind, const QRectF& rect, const std::string& view) {
    FaceItem item;
    item.kind = kind;
    item.rect = rect;
    item.view = view;
    return item;
}

// A view of a kind this code does not know shows its kind name followed by newerKindSuffix; a text
// view without text shows nothing.
QString faceText(const PanelView& view) {
    if (view.unknownKind)
        return QString::fromStdString(*view.unknownKind) +
               QString::fromUtf8(PanelFaceLayout::newerKindSuffix);
    return QString::fromStdString(view.text.value_or(std::string()));
}

} // namespace

// One per view, mirroring the PanelView tree. levels[0] is the bare content and levels[i + 1] the
// size after modifier i, so placement can read the size that any modifier wraps.
struct PanelFaceLayout::Sized {
    const PanelView* view = nullptr;
    FaceAxis axis = FaceAxis::none; // of the stack it lies in
    std::vector<FaceSizing> levels; // [0] the content, [i + 1] after modifier i
    QFont contentFont;              // the font inside its modifiers
    std::vector<Sized> children;
};

namespace {

using Sized = PanelFaceLayout::Sized;

// A missing spacing takes defaultSpacing; a negative or non-finite one becomes 0.
double faceStackSpacing(const PanelView& view) {
    return view.spacing ? std::max(0.0, faceFiniteOr(double(float(*view.spacing)), 0))
                        : PanelFaceLayout::defaultSpacing;
}

struct FaceSizer {
    const PanelFaceLayout::PictureLookup& pictures;
    const FaceMetrics& metrics;

    // The font loop runs backwards, so the font modifier nearest the content (lowest index) is the
    // one that wins. Placement applies fonts in the same outer-to-inner order, so sizing and
    // drawing agree.
    Sized size(const PanelView& view, const QFont& inherited, FaceAxis axis) const {
        Sized sized;
        sized.view = &view;
        sized.axis = axis;
        sized.contentFont = inherited;
        for (auto m = view.modifiers.rbegin(); m != view.modifiers.rend(); ++m)
            if (m->kind() == PanelModifier::Kind::font) sized.contentFont = faceFont(m->text());

        FaceSizing content = contentSizing(view, sized, axis);
        sized.levels.push_back(content);
        for (const PanelModifier& modifier : view.modifiers) {
            FaceSizing next = sized.levels.back();
            // Padding adds twice its amount to each side and shifts the baseline down by it. A
            // negative padding can shrink the size, but never below 0.
            if (modifier.kind() == PanelModifier::Kind::padding) {
                const double pad = faceFiniteOr(double(modifier.number()), 0);
                next.size = QSizeF(std::max(0.0, next.size.width() + 2 * pad),
                                   std::max(0.0, next.size.height() + 2 * pad));
                if (next.baseline) *next.baseline += pad;
            } else if (modifier.kind() == PanelModifier::Kind::frame) {
                next.fits = false;
                if (const auto& w = modifier.size().width) {
                    next.size.setWidth(std::max(0.0, faceFiniteOr(double(float(*w)), 0)));
                    next.flexW = false;
                }
                // The content is centred in the frame's height, so the baseline moves by half the
                // growth. Content 20 high with baseline 15 in a frame 40 high gets a baseline of
                // 15 + (40 - 20) / 2 = 25; in a frame only 10 high it stays at 15.
                if (const auto& h = modifier.size().height) {
                    const double inner = next.size.height();
                    next.size.setHeight(std::max(0.0, faceFiniteOr(double(float(*h)), 0)));
                    next.flexH = false;
                    if (next.baseline)
                        *next.baseline += (next.size.height() - std::min(inner, next.size.height())) / 2;
                }
            }
            // A level is pushed for every modifier, even one that changes no size, such as
            // background or opacity, so that levels[i] lines up with modifier i during placement.
            sized.levels.push_back(next);
        }
        return sized;
    }

    FaceSizing contentSizing(const PanelView& view, Sized& sized, FaceAxis axis) const {
        using Kind = PanelView::Kind;
        FaceSizing sizing;
        switch (view.kind) {
        case Kind::vStack:
        case Kind::hStack:
        case Kind::zStack: {
            const FaceAxis own = view.kind == Kind::vStack   ? FaceAxis::vertical
                                 : view.kind == Kind::hStack ? FaceAxis::horizontal
                                                             : FaceAxis::layered;
            // A ZStack layers its children on top of one another, so it has no gaps.
            const double spacing = own == FaceAxis::layered ? 0 : faceStackSpacing(view);
            double along = 0, across = 0;
            for (const PanelView& child : view.children) {
                // Children inherit the font inside this view's modifiers and learn the stack's
                // axis, which decides how spacers and dividers inside them stretch.
                Sized childSized = size(child, sized.contentFont, own);
                const FaceSizing& outer = childSized.levels.back();
                // The stack's first baseline: its first child with text, where it lies in the stack.
                if (!sizing.baseline && outer.baseline) {
                    if (own == FaceAxis::vertical)
                        sizing.baseline = along + double(sized.children.size()) * spacing + *outer.baseline;
                    else
                        sizing.baseline = *outer.baseline; // moved below once the height is known
                }
                // A single flexible child makes the whole stack flexible along that axis.
                sizing.flexW = sizing.flexW || outer.flexW;
                sizing.flexH = sizing.flexH || outer.flexH;
                const double w = outer.size.width(), h = outer.size.height();
                if (own == FaceAxis::vertical) {
                    along += h;
                    across = std::max(across, w);
                } else if (own == FaceAxis::horizontal) {
                    along += w;
                    across = std::max(across, h);
                } else {
                    along = std::max(along, h);
                    across = std::max(across, w);
                }
                sized.children.push_back(std::move(childSized));
            }
            if (sized.children.size() > 1) along += spacing * double(sized.children.size() - 1);
            sizing.size = own == FaceAxis::horizontal ? QSizeF(along, across) : QSizeF(across, along);
            // Across an HStack or a ZStack, the baseline depends on where the child ends up, so it
            // is worked out again here in the same way placeStack and zStack placement put it.
            if (own != FaceAxis::vertical) {
                // Centred across (or aligned), the first text's baseline moves with its view.
                sizing.baseline.reset();
                std::vector<const FaceSizing*> outers;
                for (const Sized& child : sized.children) outers.push_back(&child.levels.back());
                const std::string alignment = view.alignment.value_or(std::string());
                const bool onBaseline = own == FaceAxis::horizontal && alignment == "firstTextBaseline";
                // With baseline alignment, the stack's height becomes the height the aligned
                // children take together, which can exceed their tallest child.
                if (onBaseline) sizing.size.setHeight(baselineOffsets(outers).second);
                const auto [offsets, height] = baselineOffsets(outers);
                // The first child that has text decides the baseline. By default it is centred
                // across the stack's height, unless the alignment is one of the HStack alignments
                // matched below.
                for (std::size_t i = 0; i < outers.size() && !sizing.baseline; ++i) {
                    if (!outers[i]->baseline) continue;
                    const double h = outers[i]->size.height();
                    double top = (sizing.size.height() - h) / 2;
                    if (onBaseline)
                        top = offsets[i];
                    else if (own == FaceAxis::horizontal && alignment == "top")
                        top = 0;
                    else if (own == FaceAxis::horizontal && alignment == "bottom")
                        top = sizing.size.height() - h;
                    sizing.baseline = top + *outers[i]->baseline;
                }
            }
            return sizing;
        }
        case Kind::text:
            sizing.size = metrics.text(faceText(view), sized.contentFont);
            // A text's baseline is its font's ascent from its top.
            sizing.baseline = metrics.ascent(sized.contentFont);
            return sizing;
        // A spacer is flexible only along its stack. Outside a stack, or in a ZStack, it is a
        // square that stretches both ways.
        case Kind::spacer: {
            const double length = view.spacing ? std::max(0.0, faceFiniteOr(double(float(*view.spacing)), 0))
                                               : PanelFaceLayout::defaultSpacerLength;
            if (axis == FaceAxis::vertical) {
                sizing.size = {0, length};
                sizing.flexH = true;
            } else if (axis == FaceAxis::horizontal) {
                sizing.size = {length, 0};
                sizing.flexW = true;
            } else {
                sizing.size = {length, length};
                sizing.flexW = sizing.flexH = true;
            }
            return sizing;
        }
        // A divider is 1 point thick and stretches across its stack. It is vertical in an HStack
        // and horizontal everywhere else.
        case Kind::divider:
            if (axis == FaceAxis::horizontal) {
                sizing.size = {1, 0};
                sizing.flexH = true;
            } else {
                sizing.size = {0, 1};
                sizing.flexW = true;
            }
            return sizing;
        case Kind::knob:
        case Kind::switch_:
            sizing.size = metrics.control(view);
            return sizing;
        // A picture is sized by one frame of its image when the lookup finds it with a positive
        // width and frame height; otherwise it takes the placeholder size.
        case Kind::image: {
            sizing.fits = true;
            const PanelImage* picture = view.image ? pictures(*view.image) : nullptr;
            if (picture != nullptr && picture->width > 0 && picture->frameHeight() > 0)
                sizing.size = QSizeF(double(picture->width), double(picture->frameHeight()));
            else
                sizing.size = QSizeF(PanelFaceLayout::placeholderWidth, PanelFaceLayout::placeholderHeight);
            return sizing;
        }
        }
        return sizing;
    }
};

// Appends items to out in the order they are to be drawn.
struct FacePlacer {
    const PanelFaceLayout::PictureLookup& pictures;
    std::vector<FaceItem>& out;

    // Modifiers are applied from the last (outermost) to the first. Each padding or frame narrows
    // the room for what lies inside it, so a background fills the room at its own level. Padding 5
    // turns a 100×40 room into a centred 90×30.
    void place(const Sized& sized, QRectF room, FaceEnvironment env) const {
        const PanelView& view = *sized.view;
        for (std::size_t i = view.modifiers.size(); i-- > 0;) {
            const PanelModifier& modifier = view.modifiers[i];
            switch (modifier.kind()) {
            case PanelModifier::Kind::padding: {
                const double pad = faceFiniteOr(double(modifier.number()), 0);
                const QSizeF inner(std::max(0.0, room.width() - 2 * pad),
                                   std::max(0.0, room.height() - 2 * pad));
                room = faceCentredIn(room, inner);
                break;
            }
            case PanelModifier::Kind::frame:
                // levels[i] is the size this frame wraps. The room is narrowed to that content,
                // kept within the frame's room and centred in it.
                room = faceCentredIn(room, faceContentSizeIn(sized.levels[i], room));
                break;
            case PanelModifier::Kind::background: {
                // The background's opacity counts only the opacity modifiers outside it; an
                // opacity modifier inside it does not fade the background.
                FaceItem fill = faceItem(FaceItem::Kind::fill, room, view.id);
                fill.colour = faceColor(modifier.text());
                fill.opacity = env.opacity;
                out.push_back(std::move(fill));
                break;
            }
            case PanelModifier::Kind::backgroundImage:
                // A background picture that the lookup cannot find adds no item.
                if (pictures(modifier.text()) != nullptr) {
                    FaceItem picture = faceItem(FaceItem::Kind::backgroundPicture, room, view.id);
                    picture.picture = modifier.text();
                    picture.opacity = env.opacity;
                    out.push_back(std::move(picture));
                }
                break;
            case PanelModifier::Kind::foregroundStyle:
                env.foreground = faceColor(modifier.text());
                env.foregroundSet = true;
                break;
            case PanelModifier::Kind::font:
                env.font = faceFont(modifier.text());
                break;
            case PanelModifier::Kind::opacity:
                // Opacities multiply: 0.5 inside 0.5 gives 0.25. A value is clamped to [0, 1], and
                // a non-finite one counts as 1.
                env.opacity *= std::clamp(faceFiniteOr(double(modifier.number()), 1), 0.0, 1.0);
                break;
            }
        }
        placeContent(sized, room, env);
    }

    void placeContent(const Sized& sized, const QRectF& room, const FaceEnvironment& env) const {
        using Kind = PanelView::Kind;
        const PanelView& view = *sized.view;
        // Filled in advance as a text item covering the room. The cases below change its kind and
        // rectangle, and the stack cases return without adding an item of their own.
        FaceItem item = faceItem(FaceItem::Kind::text, room, view.id);
        item.opacity = env.opacity;
        switch (view.kind) {
        case Kind::vStack:
            placeStack(sized, room, env, true);
            return;
        case Kind::hStack:
            placeStack(sized, room, env, false);
            return;
        case Kind::zStack:
            // Every child is centred in the whole room and placed in order, so later children come
            // after earlier ones in the list.
            for (const Sized& child : sized.children)
                place(child, faceCentredIn(room, faceContentSizeIn(child.levels.back(), room)), env);
            return;
        case Kind::text:
            item.text = faceText(view);
            item.font = env.font;
            item.colour = env.foregroundSet ? env.foreground : Theme::primaryText();
            break;
        case Kind::spacer:
            item.kind = FaceItem::Kind::spacer;
            break;
        case Kind::divider:
            item.kind = FaceItem::Kind::divider;
            item.colour = env.foregroundSet ? env.foreground : Theme::separator();
            // A 1-point line through the middle of the room: upright in an HStack, level
            // otherwise.
            item.rect = sized.axis == FaceAxis::horizontal
                            ? QRectF(room.center().x() - 0.5, room.top(), 1, room.height())
                            : QRectF(room.left(), room.center().y() - 0.5, room.width(), 1);
            break;
        case Kind::knob:
        case Kind::switch_:
            item.kind = view.kind == Kind::knob ? FaceItem::Kind::knob : FaceItem::Kind::switch_;
            // A control keeps its own size (levels.front(), its content), kept within the room and
            // centred, rather than filling a frame around it.
            item.rect = faceCentredIn(room, faceContentSizeIn(sized.levels.front(), room));
            break;
        case Kind::image:
            item.kind = FaceItem::Kind::picture;
            // The picture name is set only when the lookup finds it, so an unknown image gives a
            // picture item with no picture.
            if (view.image && pictures(*view.image) != nullptr) item.picture = *view.image;
            break;
        }
        out.push_back(std::move(item));
    }

    void placeStack(const Sized& sized, const QRectF& room, const FaceEnvironment& env, bool vertical) const {
        const PanelView& view = *sized.view;
        const double spacing = faceStackSpacing(view);
        const std::string alignment = view.alignment.value_or(std::string());
        // fixed sums the children's ideal lengths along the stack, and flexible counts the
        // children that take a share of the room left over.
        double fixed = 0;
        int flexible = 0;
        for (const Sized& child : sized.children) {
            const FaceSizing& s = child.levels.back();
            fixed += vertical ? s.size.height() : s.size.width();
            if (vertical ? s.flexH : s.flexW) ++flexible;
        }
        const double length = vertical ? room.height() : room.width();
        // Too little room: the gaps give way first; what still does not fit overhangs both ends alike.
        double gap = spacing;
        if (sized.children.size() > 1) {
            const double gaps = double(sized.children.size() - 1);
            // With spacing 8, three children 100 long and a room 104 long, the overflow is 100 +
            // 16 - 104 = 12, so each gap is 8 - 12 / 2 = 2. With a room 90 long, the gaps drop to
            // 0.
            gap = std::clamp(spacing - (fixed + spacing * gaps - length) / gaps, 0.0, spacing);
            fixed += gap * gaps;
        }
        const double extra = std::max(0.0, length - fixed);
        // Without flexible children, the run is centred: in the 90 case it starts at (90 - 100) /
        // 2 = -5 and overhangs 5 at each end. With flexible children, it starts at the leading
        // edge and they share the extra.
        double at = (vertical ? room.top() : room.left()) + (flexible == 0 ? (length - fixed) / 2 : 0);
        // On the first text baseline: the children's offsets within the height they take together,
        // that height centred in the room.
        std::vector<double> offsets;
        double lineTop = room.top();
        if (!vertical && alignment == "firstTextBaseline") {
            std::vector<const FaceSizing*> outers;
            for (const Sized& child : sized.children) outers.push_back(&child.levels.back());
            double together = 0;
            std::tie(offsets, together) = baselineOffsets(outers);
            lineTop = room.top() + (room.height() - together) / 2;
        }
        std::size_t index = 0;
        for (const Sized& child : sized.children) {
            const FaceSizing& s = child.levels.back();
            if (vertical) {
                // Along a VStack, each flexible child gets an equal share of the extra. Across it,
                // a child fills the width if flexible, or else keeps its width within the room; it
                // is centred unless the alignment is leading or trailing.
                const double h = s.size.height() + (s.flexH ? extra / flexible : 0);
                const double w = s.flexW ? room.width() : std::min(s.size.width(), room.width());
                double x = room.left() + (room.width() - w) / 2;
                if (alignment == "leading")
                    x = room.left();
                else if (alignment == "trailing")
                    x = room.right() - w;
                place(child, QRectF(x, at, w, h), env);
                at += h + gap;
            } else {
                // top and bottom alignments take precedence over baseline offsets. offsets is
                // filled only for firstTextBaseline, so every other alignment centres the child.
                const double w = s.size.width() + (s.flexW ? extra / flexible : 0);
                const double h = s.flexH ? room.height() : std::min(s.size.height(), room.height());
                double y = room.top() + (room.height() - h) / 2;
                if (alignment == "top")
                    y = room.top();
                else if (alignment == "bottom")
                    y = room.bottom() - h;
                else if (!offsets.empty())
                    y = lineTop + offsets[index];
                place(child, QRectF(at, y, w, h), env);
                at += w + gap;
            }
            ++index;
        }
    }
};

} // namespace

FaceMetrics FaceMetrics::withFonts(std::function<QSizeF(const PanelView&)> control) {
    FaceMetrics metrics;
    metrics.text = [](const QString& text, const QFont& font) {
        const QFontMetricsF measure(font);
        // Widths and heights are rounded up to whole points, so a measured text is never narrower
        // than it draws.
        return QSizeF(std::ceil(measure.horizontalAdvance(text)), std::ceil(measure.height()));
    };
    metrics.ascent = [](const QFont& font) { return QFontMetricsF(font).ascent(); };
    metrics.control = std::move(control);
    return metrics;
}

// The face is kept on the heap because the Sized tree points into it; moving the layout moves the
// pointer, so those views stay where they are. Sizing happens once, here, with the body font at
// the root.
PanelFaceLayout::PanelFaceLayout(PanelView face, PictureLookup pictures, FaceMetrics metrics)
    : face_(std::make_unique<const PanelView>(std::move(face))), pictures_(std::move(pictures)),
      metrics_(std::move(metrics)) {
    const FaceSizer sizer{pictures_, metrics_};
    root_ = std::make_unique<Sized>(sizer.size(*face_, Theme::font(TextStyle::body), FaceAxis::none));
}

PanelFaceLayout::~PanelFaceLayout() = default;
PanelFaceLayout::PanelFaceLayout(PanelFaceLayout&&) noexcept = default;
PanelFaceLayout& PanelFaceLayout::operator=(PanelFaceLayout&&) noexcept = default;

// The size of the outermost level, after all of the root's modifiers.
QSizeF PanelFaceLayout::idealSize() const {
    return root_->levels.back().size;
}
bool PanelFaceLayout::flexibleWidth() const {
    return root_->levels.back().flexW;
}
bool PanelFaceLayout::flexibleHeight() const {
    return root_->levels.back().flexH;
}

// The root takes the box along its flexible axes, or keeps its own size within the box, and is
// centred in it. Items come out in drawing order.
std::vector<FaceItem> PanelFaceLayout::place(const QRectF& box) const {
    std::vector<FaceItem> items;
    FaceEnvironment env;
    env.font = Theme::font(TextStyle::body);
    const FacePlacer placer{pictures_, items};
    placer.place(*root_, faceCentredIn(box, faceContentSizeIn(root_->levels.back(), box)), env);
    return items;
}

} // namespace vl
