// Draws the control sets that come with Vellora and writes them as controls files:
//
//     vellora-controls-gen OUTPUT-FOLDER
//
// "Studio": knobs of 64 frames turning through 300 degrees (a dark knob with a lit arc, a cream
// knob with a pointer), a two-state toggle, a three-state selector, a two-state push button and a
// nine-slice brushed panel. Everything is drawn here with QPainter, so the pictures are ours and the
// output is the same on every run. Each set is checked as any file from outside is before it is
// written; a refusal fails the build.
#include "app/controls/ControlSet.h"

#include "SynthEngine/faces/FacePictures.h"
#include "platform/foundation/AtomicWrite.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>

namespace {

using vl::ControlSet;
using Kind = ControlSet::Control::Kind;

constexpr int knobFrames = 64;
constexpr double sweep = 300.0;

vl::Bytes pngOf(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0); // the smallest file: these ship with the application
    return vl::Bytes(out.begin(), out.end());
}

// A strip of frames drawn one below another: draw(painter, frame box, frame index).
QImage strip(int width, int height, int frames, const std::function<void(QPainter&, QRectF, int)>& draw) {
    QImage image(width, height * frames, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int frame = 0; frame < frames; ++frame) {
        painter.save();
        draw(painter, QRectF(0, frame * height, width, height), frame);
        painter.restore();
    }
    painter.end();
    return image;
}

// Degrees of the pointer for a knob frame: -150 (lowest) to +150 (highest), 0 pointing up.
double pointerAngle(int frame) {
    return -sweep / 2 + sweep * frame / (knobFrames - 1);
}

QPointF onCircle(QPointF centre, double radius, double degreesFromUp) {
    const double radians = degreesFromUp * std::numbers::pi / 180.0;
    return centre + QPointF(std::sin(radians) * radius, -std::cos(radians) * radius);
}

void ticks(QPainter& painter, QPointF centre, double inner, double outer, QColor colour, int count) {
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int tick = 0; tick < count; ++tick) {
        const double angle = -sweep / 2 + sweep * tick / (count - 1);
        painter.drawLine(onCircle(centre, inner, angle), onCircle(centre, outer, angle));
    }
}

// A dark knob with a lit arc that grows with its value.
void darkKnob(QPainter& painter, QRectF box, int frame) {
    const QPointF centre = box.center();
    const double radius = box.width() * 0.5;
    // The track and the lit part of the arc.
    const QRectF arcBox(centre - QPointF(radius * 0.86, radius * 0.86), QSizeF(radius * 1.72, radius * 1.72));
    painter.setPen(QPen(QColor(60, 64, 72), radius * 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(arcBox, int((90 + sweep / 2) * 16), int(-sweep * 16));
    const double lit = sweep * frame / (knobFrames - 1);
    if (frame > 0) {
        painter.setPen(QPen(QColor(255, 176, 48), radius * 0.1, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(arcBox, int((90 + sweep / 2) * 16), int(-lit * 16));
    }
    // The body: a shadow, a rim and a cap lit from above.
    const double body = radius * 0.66;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawEllipse(centre + QPointF(0, body * 0.08), body * 1.02, body * 1.02);
    QLinearGradient rim(centre - QPointF(0, body), centre + QPointF(0, body));
    rim.setColorAt(0, QColor(96, 100, 110));
    rim.setColorAt(1, QColor(24, 26, 30));
    painter.setBrush(rim);
    painter.drawEllipse(centre, body, body);
    QRadialGradient cap(centre - QPointF(body * 0.3, body * 0.4), body * 1.2);
    cap.setColorAt(0, QColor(70, 74, 82));
    cap.setColorAt(1, QColor(30, 32, 36));
    painter.setBrush(cap);
    painter.drawEllipse(centre, body * 0.86, body * 0.86);
    // The pointer.
    const double angle = pointerAngle(frame);
    painter.setPen(QPen(QColor(255, 214, 140), radius * 0.09, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(onCircle(centre, body * 0.3, angle), onCircle(centre, body * 0.74, angle));
}

// A cream knob with a skirt of ticks and a black pointer line.
void creamKnob(QPainter& painter, QRectF box, int frame) {
    const QPointF centre = box.center();
    const double radius = box.width() * 0.5;
    ticks(painter, centre, radius * 0.8, radius * 0.94, QColor(150, 150, 150), 11);
    const double body = radius * 0.7;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawEllipse(centre + QPointF(0, body * 0.1), body, body);
    QRadialGradient skirt(centre - QPointF(body * 0.25, body * 0.35), body * 1.3);
    skirt.setColorAt(0, QColor(252, 246, 228));
    skirt.setColorAt(1, QColor(196, 184, 156));
    painter.setBrush(skirt);
    painter.setPen(QPen(QColor(120, 110, 90), 1.2));
    painter.drawEllipse(centre, body, body);
    QLinearGradient top(centre - QPointF(0, body * 0.7), centre + QPointF(0, body * 0.7));
    top.setColorAt(0, QColor(255, 252, 240));
    top.setColorAt(1, QColor(222, 212, 188));
    painter.setBrush(top);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre, body * 0.72, body * 0.72);
    const double angle = pointerAngle(frame);
    painter.setPen(QPen(QColor(30, 30, 30), radius * 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(onCircle(centre, body * 0.15, angle), onCircle(centre, body * 0.92, angle));
}

// A metal toggle: the lever down (off) in frame 0, up (on) in frame 1, with a lamp.
void toggle(QPainter& painter, QRectF box, int frame) {
    const QPointF centre = box.center();
    const double size = box.width();
    // The plate.
    painter.setPen(QPen(QColor(70, 72, 78), 1.2));
    painter.setBrush(QColor(44, 46, 52));
    painter.drawRoundedRect(QRectF(centre - QPointF(size * 0.3, size * 0.42), QSizeF(size * 0.6, size * 0.84)), 8, 8);
    // The lamp.
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame == 1 ? QColor(120, 255, 140) : QColor(40, 70, 46));
    painter.drawEllipse(QPointF(centre.x(), box.top() + size * 0.16), size * 0.05, size * 0.05);
    // The bushing and the lever.
    painter.setBrush(QColor(150, 154, 160));
    painter.drawEllipse(centre + QPointF(0, size * 0.06), size * 0.12, size * 0.12);
    const double direction = frame == 1 ? -1 : 1;
    const QPointF tip = centre + QPointF(0, size * 0.06 + direction * size * 0.26);
    QLinearGradient lever(centre - QPointF(size * 0.05, 0), centre + QPointF(size * 0.05, 0));
    lever.setColorAt(0, QColor(230, 232, 236));
    lever.setColorAt(1, QColor(120, 124, 130));
    painter.setPen(QPen(QBrush(lever), size * 0.08, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(0, size * 0.06), tip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 238, 242));
    painter.drawEllipse(tip, size * 0.07, size * 0.07);
}

// A three-way rotary selector: its pointer at left, middle and right, the chosen mark lit.
void selector(QPainter& painter, QRectF box, int frame) {
    const QPointF centre = box.center() + QPointF(0, box.height() * 0.06);
    const double radius = box.width() * 0.5;
    constexpr double angles[] = {-60, 0, 60};
    for (int mark = 0; mark < 3; ++mark) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark == frame ? QColor(255, 176, 48) : QColor(90, 92, 98));
        painter.drawEllipse(onCircle(centre, radius * 0.82, angles[mark]), radius * 0.08, radius * 0.08);
    }
    const double body = radius * 0.6;
    QRadialGradient cap(centre - QPointF(body * 0.3, body * 0.4), body * 1.3);
    cap.setColorAt(0, QColor(92, 96, 106));
    cap.setColorAt(1, QColor(28, 30, 34));
    painter.setBrush(cap);
    painter.setPen(QPen(QColor(16, 16, 18), 1.2));
    painter.drawEllipse(centre, body, body);
    // A bar knob across the body, turned to the state.
    painter.translate(centre);
    painter.rotate(angles[frame]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 204, 212));
    painter.drawRoundedRect(QRectF(-body * 0.16, -body * 0.95, body * 0.32, body * 1.9), body * 0.16, body * 0.16);
    painter.setBrush(QColor(255, 176, 48));
    painter.drawEllipse(QPointF(0, -body * 0.7), body * 0.09, body * 0.09);
}

// A square push button, out (off) or pressed and lit (on).
void pushButton(QPainter& painter, QRectF box, int frame) {
    const QRectF face = box.adjusted(box.width() * 0.16, box.height() * 0.16, -box.width() * 0.16, -box.height() * 0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(face.translated(0, frame == 1 ? 1 : 3), 7, 7);
    QLinearGradient body(face.topLeft(), face.bottomLeft());
    if (frame == 1) {
        body.setColorAt(0, QColor(255, 150, 60));
        body.setColorAt(1, QColor(214, 96, 24));
    } else {
        body.setColorAt(0, QColor(88, 92, 100));
        body.setColorAt(1, QColor(48, 50, 56));
    }
    painter.setBrush(body);
    painter.setPen(QPen(QColor(20, 20, 22), 1.2));
    painter.drawRoundedRect(frame == 1 ? face.translated(0, 1) : face, 7, 7);
}

// A brushed-metal panel with screws in its corners, to be stretched by its nine-slice insets.
QImage panel() {
    constexpr int size = 96;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate(1, 1, size - 2, size - 2);
    QLinearGradient metal(plate.topLeft(), plate.bottomLeft());
    metal.setColorAt(0, QColor(206, 208, 212));
    metal.setColorAt(1, QColor(160, 163, 170));
    painter.setBrush(metal);
    painter.setPen(QPen(QColor(110, 112, 118), 1.5));
    painter.drawRoundedRect(plate, 10, 10);
    // Fine brushing: faint lines, evenly spaced, so stretching the middle keeps the look.
    painter.setPen(QPen(QColor(255, 255, 255, 28), 1));
    for (int y = 4; y < size - 4; y += 2) painter.drawLine(QPointF(6, y + 0.5), QPointF(size - 6, y + 0.5));
    for (const QPointF screw : {QPointF(12, 12), QPointF(size - 12, 12), QPointF(12, size - 12), QPointF(size - 12, size - 12)}) {
        QRadialGradient head(screw - QPointF(1.5, 1.5), 5);
        head.setColorAt(0, QColor(240, 240, 244));
        head.setColorAt(1, QColor(120, 122, 128));
        painter.setBrush(head);
        painter.setPen(QPen(QColor(90, 92, 98), 0.8));
        painter.drawEllipse(screw, 4, 4);
        painter.setPen(QPen(QColor(80, 82, 88), 1.1));
        painter.drawLine(screw - QPointF(2.6, 0), screw + QPointF(2.6, 0));
    }
    painter.end();
    return image;
}

ControlSet::Control control(std::string id, std::string name, Kind kind, const QImage& image, int frames) {
    ControlSet::Control out;
    out.id = std::move(id);
    out.kind = kind;
    out.image.data = pngOf(image);
    out.image.id = vl::pictureID(out.image.data);
    out.image.name = std::move(name);
    out.image.width = image.width();
    out.image.height = image.height();
    out.image.frames = frames;
    return out;
}

ControlSet studio() {
    ControlSet set;
    set.id = "vellora-studio";
    set.name = "Studio";
    set.author = "Vellora";
    constexpr int knob = 80;
    auto dark = control("dark-dial", "Dark dial", Kind::knob, strip(knob, knob, knobFrames, darkKnob), knobFrames);
    dark.sweep = float(sweep);
    dark.camera = ControlSet::Control::Camera::top;
    auto cream = control("cream-dial", "Cream dial", Kind::knob, strip(knob, knob, knobFrames, creamKnob), knobFrames);
    cream.sweep = float(sweep);
    cream.camera = ControlSet::Control::Camera::top;
    auto lever = control("toggle", "Toggle", Kind::switchControl, strip(64, 64, 2, toggle), 2);
    auto button = control("push-button", "Push button", Kind::switchControl, strip(64, 64, 2, pushButton), 2);
    auto rotary = control("selector", "Selector", Kind::switchControl, strip(72, 72, 3, selector), 3);
    auto plate = control("brushed-panel", "Brushed panel", Kind::image, panel(), 1);
    plate.image.slice = std::vector<std::int64_t>{20, 20, 20, 20};
    set.controls = {std::move(dark), std::move(cream), std::move(lever), std::move(button), std::move(rotary),
                    std::move(plate)};
    return set;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellora-controls-gen OUTPUT-FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const ControlSet& set : {studio()}) {
        const std::string bytes = ControlSet::fileData(set);
        try {
            if (vl::checkControlsFile(bytes) != set) throw vl::PatchOperationError("the file reads back differently");
        } catch (const vl::PatchOperationError& refusal) {
            std::fprintf(stderr, "vellora-controls-gen: %s: %s\n", set.id.c_str(), refusal.message.c_str());
            return 1;
        }
        vl::writeAtomically(folder / (set.id + ".vlcontrols"), bytes);
    }
    return 0;
}
