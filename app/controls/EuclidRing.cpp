#include "app/controls/EuclidRing.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/ModuleTint.h"
#include "SynthEngine/mixer/EngineMixer.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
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

void paintEuclidRing(QPainter& painter, const QRectF& rect, const EuclidRingLook& look, bool compact) {
    const int n = int(look.pattern.size());
    if (n == 0) return;
    const EuclidRingGeometry g = euclidRingGeometry(rect, compact);
    if (g.side <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = moduleTint("euclid@1");
    const QColor white(255, 255, 255);
    const std::optional<int> current =
        look.current ? std::optional<int>(stepIndex(*look.current, n)) : std::nullopt;

    // 1. The guide circle.
    if (!compact) {
        painter.setPen(QPen(withAlpha(white, 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(g.centre, g.radius, g.radius);
    }
    // 2. The polygon of the hits.
    if (std::count(look.pattern.begin(), look.pattern.end(), true) >= 2) {
        QPainterPath polygon;
        bool first = true;
        for (int i = 0; i < n; ++i) {
            if (!look.pattern[std::size_t(i)]) continue;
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
    // 3. The hand.
    if (!compact && current) {
        const double angle = 2 * std::numbers::pi * double(*current) / double(n) - std::numbers::pi / 2;
        const double length = std::max(0.0, g.radius - g.dot);
        QPen pen(withAlpha(white, 0.55), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawLine(g.centre, g.centre + QPointF(length * std::cos(angle), length * std::sin(angle)));
        disc(painter, g.centre, 2.5, withAlpha(white, 0.7));
    }
    // 4. The steps.
    for (int i = 0; i < n; ++i) {
        const QPointF p = g.stepPoint(i, n);
        const bool hit = look.pattern[std::size_t(i)];
        const bool playing = current && *current == i;
        if (hit && playing) {
            paintGlow(painter, p, 1.3 * 1.55 * g.dot, 1.2 * g.dot, withAlpha(tint, 0.9));
            disc(painter, p, 1.55 * g.dot, white);
        } else if (hit) {
            disc(painter, p, g.dot, tint);
        } else if (!compact) {
            if (playing) disc(painter, p, 0.75 * g.dot, withAlpha(white, 0.85));
            else disc(painter, p, 0.42 * g.dot, withAlpha(white, 0.28));
        }
    }
    painter.restore();
}

} // namespace vl
