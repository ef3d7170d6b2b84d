#include "app/controls/EuclidRing.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/ModuleTint.h"
#include "SynthEngine/mixer/EngineMixer.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cstdint>
#include <climits>
#include <cmath>
#include <numbers>

namespace vl {

std::vector<bool> euclideanPattern(int steps, int hits, int rotation) {
    const int n = std::clamp(steps, 1, 32);
    const int k = std::clamp(hits, 0, 32);
    const int r = std::clamp(rotation, 0, 31);
    std::vector<bool> pattern(std::size_t(n), false);
    for (int i = 0; i < n; ++i) {
        if (k == 0) continue;
        if (k >= n) {
            pattern[std::size_t(i)] = true;
            continue;
        }
        const int m = ((i - r) % n + n) % n;
        pattern[std::size_t(i)] = (m * k) % n < k;
    }
    return pattern;
}

std::optional<std::string> firstEuclidNodeID(const Patch& patch) {
    for (const Patch::Node& node : patch.nodes)
        if (node.type == "euclid@1") return node.id.str();
    return std::nullopt;
}

std::string euclidPatternText(const std::vector<bool>& pattern) {
    std::string text;
    text.reserve(pattern.size());
    for (bool hit : pattern) text.push_back(hit ? 'x' : '.');
    return text;
}

namespace {

int stepIndex(int current, int steps) {
    return ((current % steps) + steps) % steps;
}

} // namespace

std::string euclidRingSummary(const std::vector<bool>& pattern, std::optional<int> current) {
    const auto hits = std::count(pattern.begin(), pattern.end(), true);
    std::string text = std::to_string(hits) + " hits in " + std::to_string(pattern.size()) + " steps: " +
                       euclidPatternText(pattern);
    if (current && !pattern.empty())
        text += ", step " + std::to_string(stepIndex(*current, int(pattern.size())) + 1);
    return text;
}

int euclidWhole(std::optional<float> value) {
    if (!value || !std::isfinite(*value)) return 0;
    const double rounded = std::round(double(*value)); // halves away from zero
    return int(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
}

std::string euclidRingIdentifier(std::string_view node, std::optional<int> part, bool compact) {
    if (compact) return "trackRing." + std::to_string(part.value_or(-1));
    return "euclidRing." + std::string(node);
}

EuclidRingLook euclidRingLook(const Patch& patch, std::string_view node,
                              const std::optional<SynthEngine::PortReading>& stepReading) {
    EuclidRingLook look;
    look.pattern = euclideanPattern(euclidWhole(patch.paramValue(node, "steps")),
                                    euclidWhole(patch.paramValue(node, "hits")),
                                    euclidWhole(patch.paramValue(node, "rotate")));
    if (stepReading) look.current = euclidWhole(stepReading->last);
    return look;
}

EuclidRingLook euclidRingLook(const SynthModel& model, std::string_view node, std::optional<int> part,
                              const Patch* patch) {
    const Patch& sound = patch != nullptr ? *patch : model.patch();
    std::optional<SynthEngine::PortReading> reading;
    if (model.playhead && model.playhead().isPlaying) {
        const AudioHost& audio = model.audio();
        const SynthEngine* engine = audio.engine().get();
        if (part && audio.mixer()) {
            const auto& parts = audio.mixer()->parts();
            if (*part >= 0 && std::size_t(*part) < parts.size()) engine = parts[std::size_t(*part)].get();
        }
        if (engine != nullptr) reading = engine->readPort(node, "step");
    }
    return euclidRingLook(sound, node, reading);
}

QPointF EuclidRingGeometry::stepPoint(int step, int steps) const {
    const double angle = 2 * std::numbers::pi * double(step) / double(std::max(steps, 1)) - std::numbers::pi / 2;
    return centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
}

EuclidRingGeometry euclidRingGeometry(const QRectF& rect, bool compact) {
    EuclidRingGeometry g;
    g.side = std::max(0.0, std::min(rect.width(), rect.height()));
    g.centre = rect.center();
    g.dot = compact ? 0.09 * g.side : std::max(0.05 * g.side, 3.0);
    g.radius = g.side / 2 - 1.3 * g.dot;
    return g;
}

namespace {

QColor withAlpha(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// A disc blurred by `blur` points: a radial fall-off from full at radius − blur to nothing at
// radius + blur, which is what a Gaussian blur of that radius does to a disc's edge, near enough.
void paintGlow(QPainter& painter, QPointF centre, double radius, double blur, const QColor& colour) {
    const double outer = radius + blur;
    if (outer <= 0) return;
    QRadialGradient gradient(centre, outer);
    const double inner = std::clamp((radius - blur) / outer, 0.0, 1.0);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(inner, colour);
    gradient.setColorAt(std::min(1.0, inner + (1 - inner) * 0.5), withAlpha(colour, 0.45));
    gradient.setColorAt(1, withAlpha(colour, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

void disc(QPainter& painter, QPointF centre, double radius, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

} // namespace

namespace {

// What stays while the ring plays, in two layers with the hand between them: below, the guide
// circle and the polygon of the hits; above, every step as not playing. Each layer is drawn once into
// a picture at the resolution it lands on and kept (strokes are the slow part of a ring's painting);
// each paint draws the layer below, the hand, the layer above, then the playing step.
enum class StillLayer { below, steps };

struct StillKey {
    std::uint64_t hits = 0;
    int steps = 0;
    bool compact = false;
    StillLayer layer = StillLayer::below;
    int pixels = 0;
    int scale = 0; // hundredths: line widths and the least dot are in points
    QRgb tint = 0;
    bool operator==(const StillKey&) const = default;
};

void paintStill(QPainter& painter, const EuclidRingGeometry& g, const std::vector<bool>& pattern, bool compact,
                StillLayer layer, const QColor& tint) {
    const int n = int(pattern.size());
    const QColor white(255, 255, 255);
    if (layer == StillLayer::steps) {
        // 4. The steps, none of them playing.
        for (int i = 0; i < n; ++i) {
            const QPointF p = g.stepPoint(i, n);
            if (pattern[std::size_t(i)]) disc(painter, p, g.dot, tint);
            else if (!compact) disc(painter, p, 0.42 * g.dot, withAlpha(white, 0.28));
        }
        return;
    }
    // 1. The guide circle.
    if (!compact) {
        painter.setPen(QPen(withAlpha(white, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(g.centre, g.radius, g.radius);
    }
    // 2. The polygon of the hits.
    if (std::count(pattern.begin(), pattern.end(), true) >= 2) {
        QPainterPath polygon;
        bool first = true;
        for (int i = 0; i < n; ++i) {
            if (!pattern[std::size_t(i)]) continue;
            const QPointF p = g.stepPoint(i, n);
            if (first) polygon.moveTo(p);
            else polygon.lineTo(p);
            first = false;
        }
        polygon.closeSubpath();
        painter.fillPath(polygon, withAlpha(tint, 0.16));
        QPen pen(withAlpha(tint, 0.75), compact ? 1.2 : 1.6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter.strokePath(polygon, pen);
    }
}

// The still pictures of the rings drawn lately, the newest first (main thread only).
const QImage& stillPicture(const StillKey& key, const std::vector<bool>& pattern, double side, double scale,
                           const QColor& tint) {
    static std::vector<std::pair<StillKey, QImage>> kept;
    constexpr std::size_t keep = 96;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i].first == key) {
            if (i > 0) std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1);
            return kept.front().second;
        }
    QImage picture(key.pixels, key.pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter still(&picture);
        still.setRenderHint(QPainter::Antialiasing);
        still.scale(scale, scale);
        paintStill(still, euclidRingGeometry(QRectF(0, 0, side, side), key.compact), pattern, key.compact, key.layer,
                   tint);
    }
    if (kept.size() >= keep) kept.pop_back();
    kept.insert(kept.begin(), {key, std::move(picture)});
    return kept.front().second;
}

// The glow of a playing hit, a blurred disc, drawn once a size and kept (main thread only).
const QImage& glowPicture(double radius, double blur, double scale, const QColor& colour) {
    struct Kept {
        int pixels;
        int radius;
        QRgb colour;
        QImage picture;
    };
    static std::vector<Kept> kept;
    const int pixels = std::max(1, int(std::ceil(2 * (radius + blur) * scale)) + 2);
    const int quantised = int(std::lround(radius * scale * 16));
    for (const Kept& each : kept)
        if (each.pixels == pixels && each.radius == quantised && each.colour == colour.rgba()) return each.picture;
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter glow(&picture);
        glow.setRenderHint(QPainter::Antialiasing);
        glow.scale(scale, scale);
        const double side = pixels / scale;
        paintGlow(glow, QPointF(side / 2, side / 2), radius, blur, colour);
    }
    if (kept.size() >= 16) kept.erase(kept.begin());
    kept.push_back({pixels, quantised, colour.rgba(), std::move(picture)});
    return kept.back().picture;
}

// The hand at an angle and length, drawn once and kept: a stroke is slow to rasterize, a picture
// quick to draw (main thread only).
struct HandPicture {
    QPointF origin; // the picture's top left, from the ring's centre
    QImage picture;
};

const HandPicture& handPicture(double angle, double length, double scale) {
    struct Kept {
        int angle;
        int length;
        int scale;
        HandPicture hand;
    };
    static std::vector<Kept> kept;
    const int a = int(std::lround(angle * 10000)), l = int(std::lround(length * scale * 4)), k = int(std::lround(scale * 100));
    for (const Kept& each : kept)
        if (each.angle == a && each.length == l && each.scale == k) return each.hand;
    const QPointF tip(length * std::cos(angle), length * std::sin(angle));
    const QRectF bounds = QRectF(QPointF(0, 0), tip).normalized().adjusted(-2, -2, 2, 2);
    HandPicture hand;
    hand.origin = bounds.topLeft();
    hand.picture = QImage(std::max(1, int(std::ceil(bounds.width() * scale))),
                          std::max(1, int(std::ceil(bounds.height() * scale))), QImage::Format_ARGB32_Premultiplied);
    hand.picture.fill(Qt::transparent);
    {
        QPainter painter(&hand.picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        QPen pen(withAlpha(QColor(255, 255, 255), 0.55), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawLine(-bounds.topLeft(), tip - bounds.topLeft());
    }
    if (kept.size() >= 96) kept.erase(kept.begin());
    kept.push_back({a, l, k, std::move(hand)});
    return kept.back().hand;
}

} // namespace

void paintEuclidRing(QPainter& painter, const QRectF& rect, const EuclidRingLook& look, bool compact) {
    const int n = int(look.pattern.size());
    if (n == 0) return;
    const EuclidRingGeometry g = euclidRingGeometry(rect, compact);
    if (g.side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = moduleTint("euclid@1");
    const QColor white(255, 255, 255);
    // The playing step's index; -1 while nothing plays.
    const int current = look.current ? stepIndex(*look.current, n) : -1;

    // The still picture at the resolution the ring lands on: the device's pixels times the
    // painter's scale (the flow canvas zooms).
    const QTransform& world = painter.worldTransform();
    const double deviceRatio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const double scale = std::clamp(deviceRatio * std::sqrt(std::abs(world.determinant())), 0.25, 16.0);
    StillKey key;
    for (int i = 0; i < n; ++i)
        if (look.pattern[std::size_t(i)]) key.hits |= std::uint64_t(1) << i;
    key.steps = n;
    key.compact = compact;
    key.pixels = std::max(1, int(std::ceil(g.side * scale)));
    key.scale = int(std::lround(scale * 100));
    key.tint = tint.rgba();
    // One still layer, from its kept picture while it is of a sensible size.
    const auto paintLayer = [&](StillLayer layer) {
        key.layer = layer;
        if (key.pixels > 2048) {
            paintStill(painter, g, look.pattern, compact, layer, tint);
            return;
        }
        const QImage& still = stillPicture(key, look.pattern, double(key.pixels) / scale, scale, tint);
        const double side = double(key.pixels) / scale;
        painter.drawImage(QRectF(g.centre.x() - side / 2, g.centre.y() - side / 2, side, side), still,
                          QRectF(still.rect()));
    };
    paintLayer(StillLayer::below);
    // 3. The hand from the centre towards the playing step, and the centre dot, under the steps.
    if (current >= 0 && !compact) {
        const double angle = 2 * std::numbers::pi * double(current) / double(n) - std::numbers::pi / 2;
        const HandPicture& hand = handPicture(angle, std::max(0.0, g.radius - g.dot), scale);
        painter.drawImage(QRectF(g.centre + hand.origin, QSizeF(hand.picture.width(), hand.picture.height()) / scale),
                          hand.picture, QRectF(hand.picture.rect()));
        disc(painter, g.centre, 2.5, withAlpha(white, 0.7));
    }
    paintLayer(StillLayer::steps);
    if (current < 0) {
        painter.restore();
        return;
    }
    const QPointF p = g.stepPoint(current, n);
    // 4. The playing step over its still dot.
    if (look.pattern[std::size_t(current)]) {
        const double radius = 1.3 * 1.55 * g.dot, blur = 1.2 * g.dot;
        const QImage& glow = glowPicture(radius, blur, scale, withAlpha(tint, 0.9));
        const double side = glow.width() / scale;
        painter.drawImage(QRectF(p.x() - side / 2, p.y() - side / 2, side, side), glow, QRectF(glow.rect()));
        disc(painter, p, 1.55 * g.dot, white);
    } else if (!compact) {
        disc(painter, p, 0.75 * g.dot, withAlpha(white, 0.85));
    }
    painter.restore();
}

} // namespace vl
