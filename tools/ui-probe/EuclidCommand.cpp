// ui-probe euclid FILE NODE [--compact] [--step N] -o OUT.png
// The Euclid ring of the module at NODE in the sound FILE, full (150 × 150 points at twice the
// scale) or compact (26 × 26 points at six times), on the rack's dark ground; --step N draws it as
// while the transport plays with the module at step N. Prints the ring's identifier and what it
// reads to assistive technology.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/controls/EuclidRing.h"
#include "app/ui/Theme.h"

#include <QPainter>

#include <cstdio>
#include <string>

namespace uiprobe {

int euclidCommand(Args args) {
    if (args.size() < 2) return 2;
    const std::string file(args[0]), node(args[1]);
    bool compact = false;
    std::optional<int> step;
    std::string out;
    for (std::size_t i = 2; i < args.size(); ++i) {
        int value = 0;
        if (args[i] == "--compact") compact = true;
        else if (args[i] == "--step" && i + 1 < args.size() && parseNumber(args[i + 1], value)) step = value, ++i;
        else if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else return 2;
    }
    if (out.empty()) return 2;
    std::optional<vl::Patch> sound = readSound(file);
    if (!sound) return 1;
    if (sound->node(node) == nullptr) {
        std::fprintf(stderr, "ui-probe: %s has no module %s\n", file.c_str(), node.c_str());
        return 1;
    }
    std::optional<vl::SynthEngine::PortReading> reading;
    if (step) reading = vl::SynthEngine::PortReading{0, float(*step)};
    const vl::EuclidRingLook look = vl::euclidRingLook(*sound, node, reading);
    const double side = compact ? 26 : 150, scale = compact ? 6 : 2;
    const int pixels = int(side * scale) + int(compact ? 24 : 32);
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(vl::Theme::windowBackground());
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate((pixels - side * scale) / 2, (pixels - side * scale) / 2);
        painter.scale(scale, scale);
        vl::paintEuclidRing(painter, QRectF(0, 0, side, side), look, compact);
    }
    if (!savePicture(picture, out)) return 1;
    std::printf("%s\n%s\n", vl::euclidRingIdentifier(node, std::nullopt, compact).c_str(),
                vl::euclidRingSummary(look.pattern, look.current).c_str());
    return 0;
}

} // namespace uiprobe
