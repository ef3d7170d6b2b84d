/*
 * Builds the GLSL texts a scene is compiled with and maps the compiler's line numbers back to
 * parts. wrap joins the interface, the scene and the wrapper, each after a #line mark that sets
 * its first line and its source-string number; place inverts those bases. The interface includes
 * the ray-marching helpers only when definesMap finds the token sequence float, map, "(". The
 * helper library, the wrapper and the vertex stage are raw string literals held as string_views
 * with static storage.
 */
#include "app/shader/ShaderSource.h"

#include "app/shader/ShaderValidator.h"

namespace vl {

namespace {

// The Uniforms struct (the members of VisualUniforms in order), the constants and the helpers every
// scene may call. Loops have literal bounds and stop early with a test, the form scenes must use.
constexpr std::string_view interfaceHeadGlsl = R"glsl(
struct Uniforms {
    float time;
    float level;
    float onset;
    float aspect;
    vec4 notes[8];
    float params[8];
    float tempo;
    float beat;
    float beatsPerBar;
    float playing;
    vec4 noteState[8];
    vec4 upcoming[4];
    float signals[8];
};

const float PI = 3.14159265;
const float TAU = 6.28318531;

float saturate(float x) { return clamp(x, 0.0, 1.0); }
vec2 saturate(vec2 x) { return clamp(x, 0.0, 1.0); }
vec3 saturate(vec3 x) { return clamp(x, 0.0, 1.0); }
vec4 saturate(vec4 x) { return clamp(x, 0.0, 1.0); }
float atan2(float y, float x) { return atan(y, x); }
vec2 atan2(vec2 y, vec2 x) { return atan(y, x); }
vec3 atan2(vec3 y, vec3 x) { return atan(y, x); }
vec4 atan2(vec4 y, vec4 x) { return atan(y, x); }
float fmod(float x, float y) { return x - y * trunc(x / y); }
vec2 fmod(vec2 x, vec2 y) { return x - y * trunc(x / y); }
vec3 fmod(vec3 x, vec3 y) { return x - y * trunc(x / y); }
vec4 fmod(vec4 x, vec4 y) { return x - y * trunc(x / y); }

vec2 centeredUV(vec2 uv, Uniforms u) { return (uv * 2.0 - 1.0) * vec2(u.aspect, 1.0); }
mat2 rotate2D(float a) {
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

vec3 palette(float t, vec3 a, vec3 b, vec3 c, vec3 d) { return a + b * cos(TAU * (c * t + d)); }
vec3 palette(float t) { return palette(t, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67)); }
vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.x + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), saturate(p - 1.0), c.y);
}
vec3 toneMap(vec3 c) { return 1.0 - exp(-max(c, 0.0)); }

float hash11(float p) {
    p = fract(p * 0.1031);
    p = p * (p + 33.33);
    p = p * (p + p);
    return fract(p);
}
float hash21(vec2 p) {
    vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
    q = q + dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
float hash31(vec3 p) {
    p = fract(p * 0.1031);
    p = p + dot(p, p.zyx + 31.32);
    return fract((p.x + p.y) * p.z);
}
float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
float noise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 w = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float x00 = mix(hash31(i), hash31(i + vec3(1.0, 0.0, 0.0)), w.x);
    float x10 = mix(hash31(i + vec3(0.0, 1.0, 0.0)), hash31(i + vec3(1.0, 1.0, 0.0)), w.x);
    float x01 = mix(hash31(i + vec3(0.0, 0.0, 1.0)), hash31(i + vec3(1.0, 0.0, 1.0)), w.x);
    float x11 = mix(hash31(i + vec3(0.0, 1.0, 1.0)), hash31(i + vec3(1.0, 1.0, 1.0)), w.x);
    return mix(mix(x00, x10, w.y), mix(x01, x11, w.y), w.z);
}
float fbm(vec2 p, int octaves) {
    float sum = 0.0;
    float amp = 0.5;
    float norm = 0.0;
    for (int i = 0; i < 8; i++) {
        if (i >= octaves) break;
        sum += amp * noise(p);
        norm += amp;
        p = rotate2D(0.5) * p * 2.02 + 17.0;
        amp *= 0.5;
    }
    return sum / max(norm, 0.0001);
}
float fbm(vec2 p) { return fbm(p, 5); }
float fbm(vec3 p, int octaves) {
    float sum = 0.0;
    float amp = 0.5;
    float norm = 0.0;
    for (int i = 0; i < 8; i++) {
        if (i >= octaves) break;
        sum += amp * noise(p);
        norm += amp;
        p = p * 2.03 + 17.0;
        amp *= 0.5;
    }
    return sum / max(norm, 0.0001);
}
float fbm(vec3 p) { return fbm(p, 5); }

float sdSphere(vec3 p, float r) { return length(p) - r; }
float sdBox(vec3 p, vec3 b) {
    vec3 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}
float sdTorus(vec3 p, vec2 t) { return length(vec2(length(p.xz) - t.x, p.y)) - t.y; }
float sdCircle(vec2 p, float r) { return length(p) - r; }
float sdBox(vec2 p, vec2 b) {
    vec2 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
}
float opUnion(float a, float b) { return min(a, b); }
float opSmoothUnion(float a, float b, float k) {
    float h = saturate(0.5 + 0.5 * (b - a) / k);
    return mix(b, a, h) - k * h * (1.0 - h);
}
float opSmoothSubtraction(float cut, float from, float k) { return -opSmoothUnion(cut, -from, k); }
vec3 opRepeat(vec3 p, vec3 cell) {
    vec3 q = p / cell;
    return p - cell * (sign(q) * floor(abs(q) + 0.5)); // halves away from zero
}

float noteEnergy(Uniforms u, float decay) {
    float sum = 0.0;
    for (int i = 0; i < 8; i++) sum += u.notes[i].w * u.notes[i].y * exp(-u.notes[i].z * decay);
    return sum;
}
float noteEnergy(Uniforms u) { return noteEnergy(u, 3.0); }
)glsl";

// The ray-marching helpers call the scene's distance function, declared here and defined by the scene.
constexpr std::string_view rayMarchingGlsl = R"glsl(
float map(vec3 p);
float rayMarch(vec3 ro, vec3 rd, int steps, float maxDist) {
    float t = 0.0;
    for (int i = 0; i < 128; i++) {
        if (i >= steps) break;
        float d = map(ro + rd * t);
        if (d < 0.0005 * (1.0 + t)) return t;
        t += d;
        if (t > maxDist) break;
    }
    return -1.0;
}
float rayMarch(vec3 ro, vec3 rd, int steps) { return rayMarch(ro, rd, steps, 20.0); }
float rayMarch(vec3 ro, vec3 rd) { return rayMarch(ro, rd, 64, 20.0); }
vec3 calcNormal(vec3 p) {
    vec2 k = vec2(1.0, -1.0) * 0.0007;
    return normalize(k.xyy * map(p + k.xyy) + k.yyx * map(p + k.yyx) + k.yxy * map(p + k.yxy) +
                     k.xxx * map(p + k.xxx));
}
)glsl";

// The fragment entry point: the scene's colour with every component that is not a finite number made
// 0, clamped to 0..1, opaque.
constexpr std::string_view wrapperGlsl = R"glsl(uniform Uniforms vl_u;
in vec2 vl_uv;
out vec4 vl_color;
void main() {
    vec3 c = scene(vl_uv, vl_u).rgb;
    c = mix(c, vec3(0.0), bvec3(isnan(c.x) || isinf(c.x), isnan(c.y) || isinf(c.y), isnan(c.z) || isinf(c.z)));
    vl_color = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)glsl";

// One triangle over the whole view from the vertex index alone: vertices (0,0), (2,0), (0,2) in uv.
constexpr std::string_view vertexGlsl = R"glsl(#version 330 core
out vec2 vl_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vl_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)glsl";

} // namespace

std::string ShaderSource::interfaceText(bool withRayMarching) {
    std::string text = "#version 330 core\n#line " + std::to_string(interfaceFirstLine) + " 0\n";
    text += interfaceHeadGlsl;
    // rayMarch and calcNormal call map, which is only declared in that block. Adding the block to
    // a scene without a map definition would leave the call unresolved.
    if (withRayMarching) text += rayMarchingGlsl;
    return text;
}

// Returns a view of a static literal, so the view stays valid for the life of the program.
std::string_view ShaderSource::wrapperText() {
    return wrapperGlsl;
}

// For gl_VertexID 0, 1 and 2, (id << 1) & 2 gives 0, 2, 0 and id & 2 gives 0, 0, 2. So uv is
// (0,0), (2,0), (0,2) and the clip positions are (-1,-1), (3,-1), (-1,3). The triangle covers the
// whole clip square, inside which uv runs from 0 to 1.
std::string_view ShaderSource::vertexText() {
    return vertexGlsl;
}

// Matching on tokens means "float  map (" still matches, as does a comment between the words. A
// longer name such as mapScene is a different word token and does not match. A prototype `float
// map(vec3 p);` also matches.
bool ShaderSource::definesMap(std::string_view scene) {
    const auto tokens = ShaderValidator::tokens(scene);
    // k + 2 < size guards the two look-ahead reads. With fewer than three tokens the loop never
    // runs and the answer is false.
    for (std::size_t k = 0; k + 2 < tokens.size(); ++k)
        if (tokens[k].text == "float" && tokens[k + 1].text == "map" && tokens[k + 2].text == "(")
            return true;
    return false;
}

std::string ShaderSource::wrap(std::string_view scene) {
    std::string text = interfaceText(definesMap(scene));
    text += "\n#line " + std::to_string(sceneFirstLine) + " 1\n";
    text += scene;
    // The line break keeps the mark off the scene's last line when the scene does not end with
    // one. When the scene does end with one, an empty line comes before the mark.
    text += "\n#line " + std::to_string(wrapperFirstLine) + " 2\n";
    text += wrapperGlsl;
    return text;
}

ShaderSource::Place ShaderSource::place(int compilerLine) {
    if (compilerLine >= wrapperFirstLine) return {ShaderPart::wrapper, compilerLine - wrapperFirstLine + 1};
    if (compilerLine >= interfaceFirstLine)
        return {ShaderPart::interface, compilerLine - interfaceFirstLine + 1};
    return {ShaderPart::scene, compilerLine};
}

} // namespace vl
