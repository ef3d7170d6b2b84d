/*
 * Builds the text the language model reads about visuals and the line that names the visual now
 * showing. visualExamples looks up a fixed set of built-in shaders by id once and keeps the copies
 * for the rest of the run. visualInstructions joins the fixed instruction lines and, when given
 * examples, adds each one's name, summary, knob list and full source. visualContext reads the
 * current visual's shader name and knob values. The only state is the cached example list.
 */
#include "app/assistant/VisualInstructions.h"

#include "app/assistant/ShaderWorkshop.h"
#include "app/shader/ShaderPrograms.h"

namespace vl {

namespace {

// Each entry becomes one line of the instructions, in array order, so reordering or adding entries
// changes the text the model receives.
constexpr const char* visualInstructionLines[] = {
    "Visuals: Vellora shows a visual that follows the music in a window of its own. To make a new one, call "
    "writeShader with GLSL source that defines vec4 scene(vec2 uv, Uniforms u) plus any helper functions it needs.",
    "- uv is 0…1 across the view, (0,0) at the bottom left; the window is wider than tall (u.aspect, its width over "
    "its height, is about 1.8).",
    "- u.time is in seconds; u.level is the loudness 0…1 (smoothed); u.onset jumps to the velocity of each new note "
    "and fades in about 0.25 s (use it for flashes and kicks); u.notes[8] are the recent notes (x pitch 0…1, y "
    "velocity, z age in seconds, w 1 if present); u.params[0…7] are your knobs.",
    "- u.beat counts beats at u.tempo BPM, in time with the clip (fract(u.beat) is the phase in the beat, "
    "fmod(u.beat, u.beatsPerBar) the place in the bar); use it for motion that grooves.",
    "- Already defined, don't redefine: centeredUV(uv, u) → vec2 (origin centre, y -1…1, x scaled by aspect); "
    "rotate2D(angle) → mat2; palette(t) or palette(t, a, b, c, d) → vec3; hsv2rgb(vec3); toneMap(vec3) (1 - "
    "exp(-c)); hash11, hash21, hash31, noise(vec2|vec3), fbm(vec2|vec3, octaves ≤ 8) (all 0…1); sdSphere(p, r), "
    "sdBox(vec3 p, vec3 b), sdTorus(p, vec2(radius, thickness)), sdCircle(vec2 p, r), sdBox(vec2 p, vec2 b), "
    "opUnion, opSmoothUnion(a, b, k), opSmoothSubtraction(cut, from, k), opRepeat(p, cell); rayMarch(ro, rd, steps "
    "≤ 128, maxDist) → distance or -1, over your own float map(vec3 p) defined before scene; calcNormal(p); "
    "noteEnergy(u, decay); fmod, atan2 and saturate as in other shading languages; constants PI, TAU.",
    "- Rules: no preprocessor lines (#version, #include, #define), no while or do loops, no textures. Every loop is "
    "for (int i = 0; i < N; i++) { … } with a number N ≤ 128, braces, and break to stop early. At most 12 KB.",
    "- Keep it cheap: a frame must take under 8 ms at the window's full size on an ordinary laptop GPU (ray march ≤ "
    "80 steps, fbm ≤ 5 octaves, no fbm inside a ray-march loop). Return colours 0…1 (toneMap helps); a dark "
    "background makes glows shine.",
    "- Make it follow the music: brightness with u.level, flashes or pulses with u.onset, motion with u.beat, "
    "colours or shapes with u.notes.",
    "- Declare up to 8 knobs (name, min, max, value), in the order the source reads them as u.params[0], "
    "u.params[1]…",
    "- If writeShader answers \"Rejected\", read why (compiler line numbers are your source's), fix it and call "
    "writeShader again. You have 3 tries per request.",
    "- To change only a knob, call setVisualKnob. To see the current shader's source, call describeVisual.",
    "- To make a knob follow the music, call bindVisualKnob (loudness, notes, a track's hits, a knob or envelope of "
    "a sound).",
    "- u.noteState[i] goes with u.notes[i] (x 1 while held, y seconds since release, z track/8); u.upcoming[4] are "
    "the song's next notes (x pitch, y velocity, z beats until it plays) so shapes can arrive on the beat; "
    "u.signals[8] are the bound signals 0…1.",
};

} // namespace

std::span<const BuiltInShader> visualExamples() {
    // The lambda runs on the first call only and fills a function-local static, so the returned
    // span stays valid for the rest of the run; the language makes that first initialization
    // thread-safe.
    static const std::vector<BuiltInShader> examples = [] {
        std::vector<BuiltInShader> made;
        // An id that BuiltInShader::find does not know is skipped rather than reported, so the
        // list can come out shorter than three; each shader found is copied in.
        for (const char* id : {"pulse", "neon-tunnel", "aurora"})
            if (const BuiltInShader* found = BuiltInShader::find(id)) made.push_back(*found);
        return made;
    }();
    return examples;
}

std::string visualInstructions(std::span<const BuiltInShader> examples) {
    std::string text;
    // A line break goes before every line except the first, so the text has neither a leading nor
    // a trailing break.
    for (const char* line : visualInstructionLines) text += (text.empty() ? "" : "\n") + std::string(line);
    // Without examples the text ends right after the last instruction line; otherwise a blank line
    // separates the instructions from the examples heading.
    if (examples.empty()) return text;
    text += "\n\nExample shaders (built in, same interface):";
    for (const BuiltInShader& example : examples) {
        std::string knobs;
        const auto& params = example.shader.params;
        // Knob i is listed as u.params[i], matching the order the shader reads them; e.g. a first
        // knob Glow from 0 to 2 starting at 1 gives "u.params[0] Glow 0…2 = 1", and later knobs
        // follow after "; ". The numbers are formatted by knobNumberText.
        for (std::size_t i = 0; i < params.size(); ++i)
            knobs += (knobs.empty() ? "" : "; ") + ("u.params[" + std::to_string(i) + "] ") + params[i].name + " " +
                     knobNumberText(params[i].min) + "…" + knobNumberText(params[i].max) + " = " +
                     knobNumberText(params[i].defaultValue);
        // Each example is a blank line, the quoted name, the summary, the knob list, then a line
        // break and the whole source; a shader with no params yields " Knobs: ." with an empty
        // list.
        text += "\n\n“" + example.shader.name + "”: " + example.summary + " Knobs: " + knobs + ".\n" +
                example.shader.source;
    }
    return text;
}

std::string visualContext(const Visual& visual) {
    std::vector<std::string> names;
    // The names are gathered in param order so knobValueTexts can pair each one with the value at
    // the same index in visual.values().
    for (const VisualParam& param : visual.shader().params) names.push_back(param.name);
    const std::vector<std::string> entries = knobValueTexts(names, visual.values());
    std::string text = "Current visual: “" + visual.shader().name + "”";
    // A visual whose knob list comes back empty ends right after its quoted name, with no
    // parenthesis.
    if (entries.empty()) return text;
    text += " (knobs: ";
    // The entries are joined with ", ", and the closing parenthesis is added on return.
    for (std::size_t i = 0; i < entries.size(); ++i) text += (i == 0 ? "" : ", ") + entries[i];
    return text + ")";
}

} // namespace vl
