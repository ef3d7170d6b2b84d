// Where every view of a face of a module of your own lies, without a widget: the tree of views with
// their modifiers turned into a flat list of things to draw, back to front, each in its rectangle in
// points. The face view paints the list and puts its knobs and switches where it says.
//
// Sizes. A text is as large as its line in its font; a knob or switch as its metrics say; a picture
// as its frame in pixels (from the picture's header, nothing decoded), fitted into less room with its
// proportions kept; the "Choose a picture" placeholder 140 × 64. A spacer is flexible along its
// stack (at least its spacing, else 8), a divider 1 point thick and flexible across it. A VStack is as
// wide as its widest child and as tall as its children with the spacing (else 8) between them; an
// HStack the same turned; a ZStack as large as its largest child. A stack is flexible along an axis
// when one of its children is. Modifiers apply in order, the first innermost: padding adds its length
// on every side, a frame fixes a width, a height or both.
//
// Placing. A stack gives the room it has left along its axis to its flexible children in equal
// shares, or centres its children as a group when none is flexible (with too little room the gaps
// shrink, down to none, and the rest overhangs both ends alike); across its axis a child takes
// all the room when flexible, else its own size, placed by the alignment ("leading" or "trailing" in a
// VStack; "top", "bottom" or "firstTextBaseline" in an HStack, where a view's first baseline is that
// of the first text it holds, else its bottom; anything else centres). A ZStack
// centres its children. Walking the modifiers from the outermost in: a background colour or picture
// covers the room at its level (so padding stored before it lies inside the colour, after it outside),
// padding insets it, a frame centres the content inside at its own size (a flexible content or a
// picture fills it), a font or foreground colour holds for what lies inside (inner ones win), and
// opacity multiplies.
//
// Threads: main thread (fonts).
#pragma once

#include "SynthEngine/faces/PanelView.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {

// One thing to draw.
struct FaceItem {
    enum class Kind {
        fill,              // a background colour over rect
        backgroundPicture, // a background picture (picture), nine-sliced over rect
        text,              // text in font and colour, centred in rect
        spacer,            // nothing to draw: the room a spacer took
        divider,           // a hairline filling rect, in colour
        picture,           // an Image view: picture fitted into rect; the placeholder without one
        knob,              // a face Knob (view) at its size in rect
        switch_,           // a face Switch (view) at its size in rect
    };
    Kind kind = Kind::fill;
    QRectF rect;
    std::string view;    // the id of the view it belongs to
    QColor colour;       // fill, text, divider
    QFont font;          // text
    QString text;        // text
    double opacity = 1;  // every kind: the product of the opacities around it
    std::string picture; // backgroundPicture, picture: the picture's id; empty: the placeholder

    bool operator==(const FaceItem&) const = default;
};

// The sizes layout asks of things it does not draw itself.
struct FaceMetrics {
    // The size of one line of text in the font, and its baseline's distance from the line's top.
    std::function<QSizeF(const QString& text, const QFont& font)> text;
    std::function<double(const QFont& font)> ascent;
    // The size of a Knob or Switch view of the face.
    std::function<QSizeF(const PanelView& control)> control;

    // Text measured in its font; controls as given.
    static FaceMetrics withFonts(std::function<QSizeF(const PanelView&)> control);
};

class PanelFaceLayout {
public:
    static constexpr double defaultSpacing = 8;      // between a stack's children without spacing
    static constexpr double defaultSpacerLength = 8; // a spacer's minimum without spacing
    static constexpr double placeholderWidth = 140;  // the "Choose a picture" placeholder
    static constexpr double placeholderHeight = 64;
    static constexpr const char* newerKindSuffix = " (needs a newer Vellora)";

    // A module's picture by id; none when the module has no such picture.
    using PictureLookup = std::function<const PanelImage*(const std::string& id)>;

    // The layout of the face view (the face's root or any view inside it), with the module's
    // pictures; the face is copied.
    PanelFaceLayout(PanelView face, PictureLookup pictures, FaceMetrics metrics);
    ~PanelFaceLayout();
    PanelFaceLayout(PanelFaceLayout&&) noexcept;
    PanelFaceLayout& operator=(PanelFaceLayout&&) noexcept;

    // The face's own size.
    QSizeF idealSize() const;
    // Whether it takes all the width or height it is given.
    bool flexibleWidth() const;
    bool flexibleHeight() const;
    // The things to draw, back to front, with the face placed in the box as a frame places its
    // content: at its own size (all of the box along a flexible axis), centred.
    std::vector<FaceItem> place(const QRectF& box) const;
    const PanelView& face() const { return *face_; }

    struct Sized; // a view with its sizes at every modifier, and its children's

private:
    std::unique_ptr<const PanelView> face_; // apart, so that the sized tree's pointers stay put
    PictureLookup pictures_;
    FaceMetrics metrics_;
    std::unique_ptr<Sized> root_;
};

} // namespace vl
