// Arrivals: the song's next notes fly in as comets along their pitch's angle and land on a ring exactly
// on their beat; each played note blooms on the ring with a shock wave, glows while its key is held and
// fades after release. A tick goes round the ring once a bar, and the first bound signal shifts every
// colour.
// Knobs: 0 Spread, 1 Hue, 2 Glow.
vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float spread = u.params[0];
    float hue = u.params[1] + 0.5 * u.signals[0];
    float glow = u.params[2];
    float bpb = max(u.beatsPerBar, 1.0);
    float ring = 0.38 + 0.04 * u.onset;
    float breathe = ring * (1.0 + 0.03 * u.level * sin(u.time * 3.0));

    float r = length(p);
    float a = atan2(p.y, p.x);
    vec3 col = vec3(0.012, 0.014, 0.03) + vec3(0.02, 0.03, 0.06) * exp(-r * 1.5);
    float dr = abs(r - breathe);
    col += palette(hue + 0.1) * (0.004 / (dr + 0.004)) * (0.25 + 0.5 * u.level) * glow;

    float tickA = PI * 0.5 - fract(u.beat / bpb) * TAU;
    vec2 tick = vec2(cos(tickA), sin(tickA)) * breathe;
    col += vec3(1.0) * 0.5 * smoothstep(0.02, 0.0, length(p - tick)) * glow;

    for (int i = 0; i < 4; i++) {
        vec4 c = u.upcoming[i];
        if (c.w < 0.5) {
            continue;
        }
        float ang = 3.0 * c.x * TAU;
        vec2 dir = vec2(cos(ang), sin(ang));
        float dist = breathe + c.z * spread;
        vec2 head = dir * dist;
        float fade = smoothstep(4.0, 0.0, c.z);
        vec2 rel = p - head;
        float along = dot(rel, dir);
        float side = length(rel - dir * along);
        float tail = along > 0.0 ? exp(-along * 7.0) * exp(-side * 90.0) : 0.0;
        vec3 cc = palette(c.x * 2.0 + hue);
        col += cc * fade * c.y * glow * (0.006 / (dot(rel, rel) + 0.004) * 0.08 + tail * 0.8);
    }
    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        vec4 s = u.noteState[i];
        if (n.w < 0.5) {
            continue;
        }
        float ang = 3.0 * n.x * TAU;
        vec2 spot = vec2(cos(ang), sin(ang)) * breathe;
        float life = s.x > 0.5 ? 1.0 : exp(-2.5 * s.y);
        vec3 nc = palette(n.x * 2.0 + hue);
        float d = length(p - spot);
        col += nc * n.y * life * glow * (0.01 / (d * d + 0.01) * 0.12);
        float wave = abs(d - n.z * 0.45);
        col += nc * n.y * exp(-n.z * 2.0) * 0.004 / (wave + 0.004) * 0.4;
    }
    return vec4(toneMap(col * 1.3), 1.0);
}
