// Faces of modules of your own for view tests, the probe and benchmarks: picture strips and a
// nine-slice panel drawn here and imported as a face imports a file, and "Bass", a module of your own
// holding an LFO and a filter whose face shows every kind of view and modifier.
#pragma once

#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vltest {

inline std::vector<std::uint8_t> pngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// A knob strip of `frames` square frames of `side` pixels: a dark cap with a ring and a pointer
// turning through 270 degrees, in the hue given (0…359), so strips of different hues differ.
inline vl::PanelImage knobStrip(int frames, int side = 128, int hue = 28, std::string name = "Brass knob") {
    QImage picture(side, side * frames, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = QColor::fromHsv(hue, 170, 235);
    for (int i = 0; i < frames; ++i) {
        const QRectF cell(0, double(i) * side, side, side);
        const QPointF centre = cell.center();
        const double r = side * 0.42;
        QRadialGradient cap(centre - QPointF(r * 0.3, r * 0.3), r * 1.4);
        cap.setColorAt(0, QColor(92, 94, 104));
        cap.setColorAt(1, QColor(28, 29, 34));
        painter.setPen(QPen(QColor(0, 0, 0, 140), side * 0.02));
        painter.setBrush(cap);
        painter.drawEllipse(centre, r, r);
        const double f = frames > 1 ? double(i) / (frames - 1) : 0;
        const double start = 225, sweep = -270 * f;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 40), side * 0.05, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(centre - QPointF(r * 1.1, r * 1.1), QSizeF(r * 2.2, r * 2.2)), int(start * 16),
                        -270 * 16);
        painter.setPen(QPen(tint, side * 0.05, Qt::SolidLine, Qt::RoundCap));
        if (f > 0)
            painter.drawArc(QRectF(centre - QPointF(r * 1.1, r * 1.1), QSizeF(r * 2.2, r * 2.2)),
                            int(start * 16), int(sweep * 16));
        const double angle = (start + sweep) * std::numbers::pi / 180;
        const QPointF tip = centre + QPointF(std::cos(angle), -std::sin(angle)) * r * 0.78;
        painter.setPen(QPen(tint, side * 0.06, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + (tip - centre) * 0.35, tip);
    }
    painter.end();
    return vl::importFacePicture(pngBytes(picture), name, frames, false);
}

// A panel of 96 × 96 pixels with a rounded bevelled border 24 pixels deep (8 points at three pixels
// a point), its nine-slice insets 24 on every side.
inline vl::PanelImage slicedPanel() {
    QImage picture(96, 96, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(1, 1, 94, 94), 22, 22);
    QLinearGradient metal(0, 0, 0, 96);
    metal.setColorAt(0, QColor(74, 70, 88));
    metal.setColorAt(1, QColor(38, 36, 48));
    painter.fillPath(outer, metal);
    painter.setPen(QPen(QColor(180, 170, 220, 150), 3));
    painter.drawPath(outer);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(12, 12, 72, 72), 10, 10);
    painter.fillPath(inner, QColor(24, 23, 31));
    painter.setPen(QPen(QColor(0, 0, 0, 160), 2));
    painter.drawPath(inner);
    painter.end();
    vl::PanelImage made = vl::importFacePicture(pngBytes(picture), "Panel", 1, false);
    made.slice = std::vector<std::int64_t>{24, 24, 24, 24};
    return made;
}

inline vl::PanelView faceControl(std::string id, vl::PanelView::Kind kind,
                                 std::vector<vl::MacroTarget> targets,
                                 std::optional<std::string> title = std::nullopt) {
    vl::PanelView made = vl::fixtures::view(std::move(id), kind);
    made.targets = std::move(targets);
    made.text = std::move(title);
    return made;
}

inline vl::PanelView modded(vl::PanelView view, std::vector<vl::PanelModifier> modifiers) {
    view.modifiers = std::move(modifiers);
    return view;
}

inline vl::PanelView faceText(std::string id, std::string words,
                              std::vector<vl::PanelModifier> modifiers = {}) {
    return modded(vl::fixtures::text(std::move(id), std::move(words)), std::move(modifiers));
}

// "Bass": an LFO "lfo" and a filter "filter" (cutoff 800 Hz), its face on a nine-slice panel:
// - a title, then padding inside and outside blue backgrounds and a "Blue" one (clear);
// - a ZStack aligned "leading" (still centred) beside a knob in an HStack aligned "leading";
// - a spacer of at least 40 points between two words, a view of the kind slider from a newer
//   version, the picture placeholder and a divider;
// - the knob "drive" (cutoff 200…2000 Hz, the stock dial), the strip knobs "tone" (resonance, 64
//   points) and "depth" (LFO depth, 48 points), the Switch "mode" of 4 states on the resonance and
//   the Switch "on" of 2.
inline vl::Patch faceGallerySound() {
    using namespace vl::fixtures;
    using vl::PanelModifier;
    using Kind = vl::PanelView::Kind;
    const vl::PanelImage strip = knobStrip(31);
    const vl::PanelImage panel = slicedPanel();

    vl::PanelView zStack = view("layers", Kind::zStack,
                                {modded(text("block", ""), {PanelModifier::frame({110.0f, 44.0f}),
                                                            PanelModifier::background("teal")}),
                                 faceText("centred", "Centred", {PanelModifier::foregroundStyle("black")})});
    zStack.alignment = "leading";
    vl::PanelView row2 =
        hStack("row2", {zStack, faceText("beside", "Centred beside", {PanelModifier::font("caption")})});
    row2.alignment = "leading";
    row2.spacing = 14.0f;

    vl::PanelView gap = view("gap", Kind::spacer);
    gap.spacing = 40.0f;
    vl::PanelView slider = text("slider");
    slider.unknownKind = "slider";

    vl::PanelView drive = faceControl("drive", Kind::knob, {{"filter", "cutoff", 200, 2000}}, "Drive");
    drive.size = 90.0f; // ignored without a picture: the stock dial stays at 58
    vl::PanelView tone = faceControl("tone", Kind::knob, {{"filter", "resonance", 0, 1}}, "Tone");
    tone.image = strip.id;
    vl::PanelView depth = faceControl("depth", Kind::knob, {{"lfo", "depth", 0, 1}}, "Depth");
    depth.image = strip.id;
    depth.size = 48.0f;
    vl::PanelView mode = faceControl("mode", Kind::switch_, {{"filter", "resonance", 0, 1}}, "Mode");
    mode.states = 4;
    vl::PanelView on = faceControl("on", Kind::switch_, {}, "Sync");
    vl::PanelView controls = hStack("controls", {drive, tone, depth, mode, on});
    controls.alignment = "bottom";
    controls.spacing = 6.0f;

    vl::PanelView placeholder = view("photo", Kind::image);
    placeholder.modifiers = {PanelModifier::frame({160.0f, 52.0f})};

    vl::PanelView face = vStack(
        "face",
        {faceText("title", "Bass", {PanelModifier::font("title2"), PanelModifier::foregroundStyle("orange")}),
         hStack(
             "row1",
             {faceText("inside", "Inside", {PanelModifier::padding(8), PanelModifier::background("blue")}),
              faceText("outside", "Outside", {PanelModifier::background("blue"), PanelModifier::padding(8)}),
              faceText("clear", "Blue", {PanelModifier::padding(8), PanelModifier::background("Blue")})}),
         row2,
         modded(hStack("row3", {faceText("from", "Spacer"), gap, faceText("to", "40 pt")}),
                {PanelModifier::padding(6), PanelModifier::background("brown")}),
         hStack("row4", {modded(slider, {PanelModifier::foregroundStyle("secondary")}), placeholder}),
         view("line", Kind::divider), controls});
    face.spacing = 12.0f;
    face.modifiers = {PanelModifier::padding(18), PanelModifier::backgroundImage(panel.id)};

    vl::Patch::Node bass = group("bass", {node("lfo", "lfo@1"), node("filter", "filter.svf@1")});
    bass.setName(std::string("Bass"));
    bass.editGroup()->panel = face;
    bass.editGroup()->images = std::vector<vl::PanelImage>{strip, panel};
    for (auto& member : bass.editGroup()->nodes)
        if (member.id == "filter") member.params["cutoff"] = 800.0f;
    vl::Patch sound = vl::Patch::defaultPatch();
    sound.id = "face-gallery";
    sound.name = "Face gallery";
    std::int64_t order = 0;
    for (auto& node : sound.nodes) node.rack.order = order++;
    bass.rack.order = order;
    sound.nodes.push_back(bass);
    return sound;
}

} // namespace vltest
