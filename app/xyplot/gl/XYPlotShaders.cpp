/*
 * Holds the GLSL source of every shader stage the XY plots use and hands it out by function name.
 * The beam and paint vertex sources are each a shared prefix joined to a body; the prefix declares
 * the 128-byte XYBlock, the points texture and the math that turns, projects, copies and places a
 * point in pixels. Fragment stages that read XYBlock join a second prefix that redeclares the
 * block and adds the colour modes, and the beam fragments also join the beam light function. The
 * full-screen passes (decay, bloom down and up, exposure, tone, composite, feedback, present) each
 * carry their own version line and their own blocks. xyShaderSource builds the table on its first
 * call, and xyIsVertexFunction tells which names are vertex stages.
 */
#include "app/xyplot/gl/XYPlotShaders.h"

#include <map>
#include <string>

namespace vl {

namespace {

// The 128-byte block of every beam and stroke pass, the points (upsampled, 4,096 a row) and placing a
// point: turned in three dimensions, seen in perspective, scaled, as one symmetry copy, in pixels.
constexpr std::string_view commonVertex = R"glsl(#version 330 core
layout(std140) uniform XYBlock {
    vec4 target;  // width, height, pixels of one plot unit, line width in pixels
    vec4 timing;  // upsampling steps a sample, sample period, 0.6, mean beam speed
    vec4 turn;    // cos spin, sin spin, cos tilt, sin tilt
    vec4 shape;   // depth, size, sharpness (glow) or focus (paint), profile radius
    vec4 deposit; // deposit gain
    uvec4 counts; // new points, colour mode, upsampled points, stride
    vec4 copies;  // symmetry, mirror, hue phase, hue mix / 2
    vec4 tint;    // normalised tint, 1 for paint
} u;
uniform sampler2D points;

vec4 pointAt(int i) {
    i = clamp(i, 0, max(int(u.counts.z) - 1, 0));
    return texelFetch(points, ivec2(i % 4096, i / 4096), 0);
}

int copyCount() { return max(int(u.copies.x + 0.5), 1) * (u.copies.y > 0.5 ? 2 : 1); }

// x, y in target pixels and the depth after turning.
vec3 place(vec4 p, int copy) {
    float z = p.z * u.shape.x;
    float x1 = p.x * u.turn.x + z * u.turn.y;
    float z1 = -p.x * u.turn.y + z * u.turn.x;
    float y1 = p.y * u.turn.z - z1 * u.turn.w;
    float z2 = p.y * u.turn.w + z1 * u.turn.z;
    float perspective = 1.0 / max(0.3, 1.0 - 0.35 * z2);
    vec2 q = vec2(x1, y1) * perspective * 0.9 * u.shape.y;
    int symmetry = max(int(u.copies.x + 0.5), 1);
    if (copy >= symmetry) q.x = -q.x;
    float a = 6.2831853 * float(copy % symmetry) / float(symmetry);
    q = vec2(q.x * cos(a) - q.y * sin(a), q.x * sin(a) + q.y * cos(a));
    return vec3(u.target.xy * 0.5 + q * u.target.z, z2);
}

vec4 clipOf(vec2 pixel) { return vec4(pixel / u.target.xy * 2.0 - 1.0, 0.0, 1.0); }
)glsl";

// Each instance draws one piece of one symmetry copy. The instance number divided by copyCount
// gives the piece, and the remainder gives the copy; for example, symmetry 3 with the mirror on
// gives 6 copies, so instance 14 is piece 2, copy 2. A piece spans stride upsampled points, and
// its end is clamped to the last point. The corner bits of gl_VertexID give (0,0), (1,0), (0,1),
// (1,1), a four-vertex strip order. The quad reaches past both ends and both sides by at least
// three deviations, so the Gaussian's tail is not cut off at the quad's edge.
constexpr std::string_view beamVertex = R"glsl(
out vec2 local;      // pixels along and across the piece from its start
flat out float pieceLength, pieceTime, bright, depthOf, speedOf, alongPath;
void main() {
    int copies = copyCount();
    int piece = gl_InstanceID / copies;
    int copy = gl_InstanceID - piece * copies;
    int stride = max(int(u.counts.w), 1);
    int i0 = piece * stride;
    int i1 = min(i0 + stride, int(u.counts.z) - 1);
    vec4 p0 = pointAt(i0), p1 = pointAt(i1);
    vec3 a = place(p0, copy), b = place(p1, copy);
    vec2 d = b.xy - a.xy;
    float len = length(d);
    vec2 dir = len > 1e-4 ? d / len : vec2(1.0, 0.0);
    vec2 across = vec2(-dir.y, dir.x);
    float halfWidth = 0.5 * max(u.target.w, 0.6);
    float sigma = max(halfWidth * sqrt(2.0 / u.shape.z), 0.6);
    float reach = max(halfWidth * u.shape.w, 3.0 * sigma);
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    float s = mix(-reach, len + reach, corner.x);
    float t = mix(-reach, reach, corner.y);
    gl_Position = clipOf(a.xy + dir * s + across * t);
    local = vec2(s, t);
    pieceLength = len;
    pieceTime = float(i1 - i0) * u.timing.y / u.timing.x;
    bright = max(0.5 * (p0.w + p1.w), 0.0);
    depthOf = 0.5 * (a.z + b.z);
    speedOf = len / max(pieceTime, 1e-9) / max(u.timing.w * u.target.z, 1e-6);
    alongPath = float(i0) / max(float(u.counts.z), 1.0);
}
)glsl";

// One square stamp is drawn per instance and copy, centred on every stride-th point. Its half side
// is half the line width, never under 0.375 pixels. The point stride further on is fetched only to
// measure speed; pointAt clamps that index, so the last stamp's neighbour is the final point.
// speedOf is divided by the mean beam speed in pixels, so a stamp moving at the average speed gets
// 1.
constexpr std::string_view paintVertex = R"glsl(
out vec2 local; // -1 … 1 over the stamp
flat out float bright, depthOf, speedOf, alongPath;
void main() {
    int copies = copyCount();
    int stamp = gl_InstanceID / copies;
    int copy = gl_InstanceID - stamp * copies;
    int stride = max(int(u.counts.w), 1);
    int i = stamp * stride;
    vec4 p = pointAt(i), q = pointAt(i + stride);
    vec3 a = place(p, copy), b = place(q, copy);
    float radius = 0.5 * max(u.target.w, 0.75);
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    gl_Position = clipOf(a.xy + corner * radius);
    local = corner;
    bright = clamp(p.w, 0.0, 1.0);
    depthOf = a.z;
    float time = float(stride) * u.timing.y / u.timing.x;
    speedOf = length(b.xy - a.xy) / max(time, 1e-9) / max(u.timing.w * u.target.z, 1e-6);
    alongPath = float(i) / max(float(u.counts.z), 1.0);
}
)glsl";

// Three vertices make one oversized triangle: gl_VertexID 0, 1, 2 give corners (0,0), (2,0),
// (0,2), which in clip space are (-1,-1), (3,-1), (-1,3). This covers the whole viewport, and uv
// runs from 0 to 1 across the visible part. A draw of three vertices with the empty vertex array
// is all it needs.
constexpr std::string_view screenVertex = R"glsl(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)glsl";

// The block again for the fragment stages, and the colours of the colour modes.
constexpr std::string_view commonFragment = R"glsl(#version 330 core
layout(std140) uniform XYBlock {
    vec4 target; vec4 timing; vec4 turn; vec4 shape; vec4 deposit; uvec4 counts; vec4 copies; vec4 tint;
} u;

vec3 hueColour(float h) {
    vec3 k = clamp(abs(fract(h + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return mix(vec3(1.0), k, 0.85);
}

// The beam's colour by the colour mode: the tint, by depth (near warm, far cool), by speed (slow
// warm, fast cool), or cycling through the hues along the path.
vec3 modeColour(float depth, float speed, float along) {
    uint mode = u.counts.y;
    if (mode == 1u) return mix(vec3(0.25, 0.45, 1.0), vec3(1.0, 0.62, 0.3), clamp(0.5 + 0.6 * depth, 0.0, 1.0));
    if (mode == 2u) return mix(vec3(1.0, 0.35, 0.15), vec3(0.35, 0.85, 1.0), clamp(speed * 0.6, 0.0, 1.0));
    if (mode == 3u) return mix(u.tint.rgb, hueColour(u.copies.z + along), min(1.0, 2.0 * u.copies.w));
    return u.tint.rgb;
}
)glsl";

// The light a beam piece leaves: the time the moving spot spends near the pixel, a Gaussian spot of
// the line's width swept along the piece (its integral along the piece in closed form, so pieces join
// without seams), weighted by brightness and the deposit gain.
constexpr std::string_view beamLight = R"glsl(
in vec2 local;
flat in float pieceLength, pieceTime, bright, depthOf, speedOf, alongPath;
out vec4 colour;
float erfApprox(float x) { return tanh(1.2027606 * x); }
float beamLight() {
    // A Gaussian spot whose deviation follows the width and the sharpness, never under 0.6 pixels
    // (finer lines alias into dots).
    float halfWidth = 0.5 * max(u.target.w, 0.6);
    float sigma = max(halfWidth * sqrt(2.0 / u.shape.z), 0.6);
    float a = 0.5 / (sigma * sigma);
    float ra = sqrt(a);
    float exposure;
    if (pieceLength < 1e-3) {
        exposure = pieceTime * exp(-a * dot(local, local));
    } else {
        float sweep = 0.5 * (erfApprox(ra * (pieceLength - local.x)) + erfApprox(ra * local.x));
        exposure = pieceTime / pieceLength * exp(-a * local.y * local.y) * sqrt(3.14159265 / a) * sweep;
    }
    // Scaled so that a circle of one plot unit's radius settles near 3 at the middle of its line,
    // whatever the line's width (a wider beam is a wider line, not a dimmer one).
    float unitCircle = 3.0 * 6.2831853 * u.target.z / (0.6 * 2.5066283);
    return u.deposit.x * bright * exposure * unitCircle;
}
)glsl";

// The light goes into red alone, the only channel a one-channel R16F target such as the key
// example's keeps; the other channels are written as 0.
constexpr std::string_view beamMono = R"glsl(
void main() { colour = vec4(beamLight(), 0.0, 0.0, 0.0); }
)glsl";

// The mode colour is scaled by the same light as the mono path. Alpha is 0, so adding this to a
// target never raises its alpha.
constexpr std::string_view beamColour = R"glsl(
void main() { colour = vec4(modeColour(depthOf, speedOf, alongPath) * beamLight(), 0.0); }
)glsl";

// The source texel at uv is copied unchanged. The shader does no scaling itself, so any fading of
// the light has to come from the blend state the pass is drawn with.
constexpr std::string_view decayFragment = R"glsl(#version 330 core
in vec2 uv;
uniform sampler2D source;
out vec4 colour;
void main() { colour = texture(source, uv); }
)glsl";

// Down: the average of four bilinear taps, a 4 × 4 box of the larger level.
constexpr std::string_view downFragment = R"glsl(#version 330 core
in vec2 uv;
uniform sampler2D source;
out vec4 colour;
void main() {
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    colour = 0.25 * (texture(source, uv + texel * vec2(-1.0, -1.0)) + texture(source, uv + texel * vec2(1.0, -1.0)) +
                     texture(source, uv + texel * vec2(-1.0, 1.0)) + texture(source, uv + texel * vec2(1.0, 1.0)));
}
)glsl";

// Up: a tent of nine taps of the smaller level.
constexpr std::string_view upFragment = R"glsl(#version 330 core
in vec2 uv;
uniform sampler2D source;
out vec4 colour;
void main() {
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texture(source, uv + texel * vec2(x, y)) * ((2.0 - abs(float(x))) * (2.0 - abs(float(y))));
    colour = sum / 16.0;
}
)glsl";

// The brightest light of a bloom level on an 8 × 8 grid; the state keeps it, falling slowly.
constexpr std::string_view exposureFragment = R"glsl(#version 330 core
uniform sampler2D source;
layout(std140) uniform XYGlow { vec4 colour; vec4 glow; vec4 misc; } p;
out vec4 colour;
void main() {
    float peak = 0.0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            vec4 light = texture(source, (vec2(x, y) + 0.5) / 8.0);
            peak = max(peak, p.misc.w > 0.5 ? light.r : max(light.r, max(light.g, light.b)));
        }
    colour = vec4(peak);
}
)glsl";

// The light on screen: the phosphor and its bloom, exposed so that very bright figures are tamed,
// through a soft curve; bright cores whiten; light under one step of an 8-bit screen is black.
constexpr std::string_view toneFragment = R"glsl(#version 330 core
in vec2 uv;
uniform sampler2D light;
uniform sampler2D bloom;
uniform sampler2D state;
layout(std140) uniform XYGlow { vec4 colour; vec4 glow; vec4 misc; } p;
out vec4 colour;
void main() {
    float peak = texelFetch(state, ivec2(0), 0).r;
    float exposure = 1.0 / max(1.0, peak * p.misc.y);
    vec4 l = texture(light, uv), b = texture(bloom, uv);
    vec3 rgb;
    if (p.misc.w > 0.5) {
        float v = (l.r + p.glow.x * p.colour.w * 2.0 * b.r) * exposure;
        v = 1.0 - exp(-v * p.colour.w);
        rgb = p.colour.rgb * v + vec3(max(v - 0.55, 0.0) * 0.8);
    } else {
        vec3 v = (l.rgb + p.glow.x * p.colour.w * 2.0 * b.rgb) * exposure;
        v = vec3(1.0) - exp(-v * p.colour.w);
        rgb = v + vec3(max(max(v.r, max(v.g, v.b)) - 0.55, 0.0) * 0.6);
    }
    rgb *= p.glow.z;
    rgb = mix(vec3(0.0), rgb, step(p.misc.z, max(rgb.r, max(rgb.g, rgb.b))));
    colour = vec4(rgb, 1.0);
}
)glsl";

// A stamp of paint: a disc, soft at focus 0 and crisp at 1, premultiplied.
constexpr std::string_view paintFragment = R"glsl(
in vec2 local;
flat in float bright, depthOf, speedOf, alongPath;
out vec4 colour;
void main() {
    float d = length(local);
    float edge = mix(0.2, 0.92, clamp(u.shape.z, 0.0, 1.0));
    float a = (1.0 - smoothstep(edge, 1.0, d)) * clamp(bright * 1.5, 0.0, 1.0) * 0.85;
    colour = vec4(modeColour(depthOf, speedOf, alongPath) * a, a);
}
)glsl";

// All four channels are scaled by the XYComposite opacity, so premultiplied paint keeps its
// colour-to-alpha ratio; for example, opacity 0.5 turns (0.4, 0.2, 0, 0.8) into (0.2, 0.1, 0,
// 0.4).
constexpr std::string_view compositeFragment = R"glsl(#version 330 core
in vec2 uv;
uniform sampler2D source;
layout(std140) uniform XYComposite { vec4 opacity; } c;
out vec4 colour;
void main() { colour = texture(source, uv) * c.opacity.x; }
)glsl";

// The last frame fed back: zoomed, turned and shifted about the centre, its mirror images folded in,
// its hue turned, dimmed by the feedback weight.
constexpr std::string_view feedbackFragment = R"glsl(#version 330 core
in vec2 uv;
uniform sampler2D source;
layout(std140) uniform XYFeedback { vec4 move; vec4 look; vec4 copies; } f;
out vec4 colour;
vec3 turnHue(vec3 c, float angle) {
    const mat3 toYIQ = mat3(0.299, 0.596, 0.211, 0.587, -0.274, -0.523, 0.114, -0.322, 0.312);
    const mat3 fromYIQ = mat3(1.0, 1.0, 1.0, 0.956, -0.272, -1.106, 0.621, -0.647, 1.703);
    vec3 yiq = toYIQ * c;
    float cs = cos(angle), sn = sin(angle);
    yiq.yz = vec2(yiq.y * cs - yiq.z * sn, yiq.y * sn + yiq.z * cs);
    return fromYIQ * yiq;
}
vec4 fetchAt(vec2 p) {
    vec2 q = vec2(p.x / f.look.w, p.y) * 0.5 + 0.5;
    if (any(lessThan(q, vec2(0.0))) || any(greaterThan(q, vec2(1.0)))) return vec4(0.0);
    return texture(source, q);
}
void main() {
    vec2 p = (uv * 2.0 - 1.0) * vec2(f.look.w, 1.0);
    p -= f.move.zw;
    float cs = cos(-f.move.y), sn = sin(-f.move.y);
    p = vec2(p.x * cs - p.y * sn, p.x * sn + p.y * cs) / max(f.move.x, 1e-3);
    vec4 c = fetchAt(p);
    if (f.copies.y > 0.5) c = mix(c, fetchAt(vec2(-p.x, p.y)), 0.5 * f.copies.z);
    vec3 rgb = max(turnHue(c.rgb, f.look.x), vec3(0.0));
    float grey = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = max(mix(vec3(grey), rgb, f.look.y), vec3(0.0));
    colour = vec4(rgb, c.a) * f.look.z;
}
)glsl";

// When the brightest channel is above 1, the colour is divided by that channel, keeping the ratios
// between channels; for example, (2, 1, 0.5) becomes (1, 0.5, 0.25). At 1 or below the divisor is
// 1 and the colour passes unchanged. Alpha is always written as 1.
constexpr std::string_view presentFragment = R"glsl(#version 330 core
in vec2 uv;
uniform sampler2D source;
out vec4 colour;
void main() {
    vec3 rgb = texture(source, uv).rgb;
    colour = vec4(rgb / (1.0 + max(max(rgb.r, max(rgb.g, rgb.b)) - 1.0, 0.0)), 1.0);
}
)glsl";

} // namespace

// Returns an empty view for a name not in the table. A found view points into the static map, so
// it stays valid for the rest of the program.
std::string_view xyShaderSource(std::string_view function) {
    // The lambda runs once, on the first call; the language makes initialising a function-local
    // static safe when several threads call at the same time.
    static const std::map<std::string, std::string, std::less<>> sources = [] {
        // The parts are concatenated in the order given. The order matters: a prefix begins with
        // the version line, which must come first, and declares the block and functions the later
        // parts use.
        const auto join = [](std::initializer_list<std::string_view> parts) {
            // Starts empty, so an empty list of parts would yield an empty source.
            std::string text;
            // Appending string_views copies their text into the owned string, so the map does not
            // depend on the constants' storage.
            for (std::string_view part : parts) text += part;
            // Returned by value, so each map entry owns its joined text.
            return text;
        };
        // The keys are the function names the pipelines are built from. The fragment prefix
        // redeclares XYBlock member for member with the same std140 layout, so a vertex and a
        // fragment stage linked together agree on the block. Entries with no prefix are
        // full-screen passes that pair with xyScreenVertex, which outputs only uv.
        return std::map<std::string, std::string, std::less<>>{
            {"xyBeamVertex", join({commonVertex, beamVertex})},
            {"xyPaintVertex", join({commonVertex, paintVertex})},
            {"xyScreenVertex", std::string(screenVertex)},
            {"xyBeamMono", join({commonFragment, beamLight, beamMono})},
            {"xyBeamColour", join({commonFragment, beamLight, beamColour})},
            {"xyDecay", std::string(decayFragment)},
            {"xyDown", std::string(downFragment)},
            {"xyUp", std::string(upFragment)},
            {"xyExposure", std::string(exposureFragment)},
            {"xyTone", std::string(toneFragment)},
            {"xyPaintFragment", join({commonFragment, paintFragment})},
            {"xyComposite", std::string(compositeFragment)},
            {"xyFeedback", std::string(feedbackFragment)},
            {"xyPresent", std::string(presentFragment)},
        };
    }();
    // The transparent std::less<> comparator lets find take the string_view directly, without
    // building a temporary std::string.
    const auto found = sources.find(function);
    // A default-constructed view has a null data pointer and size 0, which callers can test with
    // empty().
    return found == sources.end() ? std::string_view() : std::string_view(found->second);
}

// Only the three names listed here count as vertex stages; every other name in the table is a
// fragment stage. An unknown name also yields false, so it is not enough on its own to tell
// whether a name exists.
bool xyIsVertexFunction(std::string_view function) {
    // These names must match the vertex keys in the table built above.
    return function == "xyBeamVertex" || function == "xyPaintVertex" || function == "xyScreenVertex";
}

} // namespace vl
