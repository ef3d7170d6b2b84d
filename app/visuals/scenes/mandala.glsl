// Mandala: a kaleidoscope with a mirror per beat of the bar. It turns a step on each beat and breathes
// inwards on it; a six-fold pattern inside twists across the bar and glows with the level and the hits,
// and every note sends out a ring in its pitch class's colour that spreads with age and fades.
// Knobs: 0 Mirrors, 1 Twist, 2 Hue.
vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float bpb = max(u.beatsPerBar, 1.0);
    float segments = 2.0 * max(2.0, floor(bpb * u.params[0] + 0.5));
    float beatPhase = fract(u.beat);
    float turn = (floor(u.beat) + smoothstep(0.0, 0.3, beatPhase)) * 0.25 * u.params[1];
    float breath = 1.0 + 0.12 * exp(-beatPhase * 5.0);
    float inBar = mod(u.beat, bpb) / bpb;

    float r = length(p) * breath;
    float a = atan2(p.y, p.x) + turn;
    float w = TAU / segments;
    a = abs(mod(a + w * 0.5, w) - w * 0.5);
    vec2 q = vec2(cos(a), sin(a)) * r;

    vec2 s = rotate2D(inBar * TAU / 6.0 * u.params[1]) * q;
    float pattern = 0.0;
    for (int i = 0; i < 6; i++) {
        float ang = float(i) * TAU / 6.0;
        vec2 dir = vec2(cos(ang), sin(ang));
        pattern += cos(dot(s, dir) * 14.0 + u.time * 0.8);
    }
    pattern = pattern / 6.0;
    float petals = smoothstep(0.25, 0.9, pattern) * exp(-r * 1.2);
    vec3 col = vec3(0.02, 0.015, 0.035);
    vec3 base = palette(r * 0.6 - u.time * 0.04 + u.params[2]);
    col += base * petals * (0.8 + 1.6 * u.level + 0.8 * u.onset);
    col += base * 0.12 * smoothstep(0.0, 1.0, pattern) * exp(-r * 0.6);
    col += palette(a * 0.5 + u.params[2] + 0.3) * 0.05 * smoothstep(0.02, 0.0, abs(fract(r * 6.0 - u.beat * 0.25) - 0.5) - 0.46);

    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        if (n.w < 0.5) {
            continue;
        }
        float pitch = n.x * 127.0;
        float radius = n.z * 0.55;
        float d = abs(r - radius);
        vec3 ringCol = hsv2rgb(vec3(fract(pitch / 12.0 + u.params[2]), 0.8, 1.0));
        col += ringCol * n.y * exp(-n.z * 1.2) * (0.01 / (d + 0.01)) * 0.5;
    }
    col += vec3(1.0, 0.9, 0.8) * exp(-r * 8.0) * (0.3 + u.onset);
    return vec4(toneMap(col * 1.3), 1.0);
}
