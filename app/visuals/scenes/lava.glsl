// Lava: a lava lamp. Seven slow blobs drift and merge; every note releases a blob at the bottom, placed
// by its pitch class and sized by its velocity, which rises and melts into the rest before it goes.
// Blobs swell on each beat, the colours move on each bar, and glass frames the lamp.
// Knobs: 0 Goo, 1 Rise, 2 Hue.
vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float swell = 1.0 + 0.25 * u.params[0] * exp(-fract(u.beat) * 4.0);
    float bpb = max(u.beatsPerBar, 1.0);
    float hue = u.params[2] + floor(u.beat / bpb) * 0.07;
    float width = max(u.aspect, 0.3);

    float field = 0.0;
    for (int i = 0; i < 7; i++) {
        float fi = float(i);
        vec2 c = vec2(sin(u.time * (0.13 + fi * 0.021) + fi * 1.7) * 0.6 * width,
                      sin(u.time * (0.09 + fi * 0.017) + fi * 2.3) * 0.75);
        float r = (0.1 + 0.035 * sin(fi * 3.1)) * swell * (1.0 + 0.3 * u.level);
        field += r * r / (dot(p - c, p - c) + 1e-4);
    }
    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        if (n.w < 0.5) {
            continue;
        }
        float pc = mod(floor(n.x * 127.0 + 0.5), 12.0);
        vec2 c = vec2((pc / 11.0 - 0.5) * 1.3 * width, -1.05 + n.z * u.params[1] * 0.55);
        float r = (0.035 + 0.08 * n.y) * swell * smoothstep(3.0, 1.5, n.z);
        field += r * r / (dot(p - c, p - c) + 1e-4);
    }
    float inside = smoothstep(0.9, 1.1, field);
    float rim = smoothstep(0.6, 1.0, field) - inside;
    vec3 lava = mix(hsv2rgb(vec3(fract(hue + 0.02), 0.9, 1.0)), hsv2rgb(vec3(fract(hue + 0.12), 0.8, 1.0)),
                    saturate(field * 0.15));
    vec3 liquid = hsv2rgb(vec3(fract(hue + 0.62), 0.75, 0.1 + 0.06 * (1.0 - uv.y)));
    vec3 col = mix(liquid, lava * (0.75 + 0.25 * u.level), inside) + lava * rim * 0.6;
    float gx = p.x / width;
    col += vec3(0.9) * 0.18 * smoothstep(0.05, 0.0, abs(gx + 0.62) - 0.03);
    col *= 1.0 - 0.55 * smoothstep(0.5, 1.0, abs(gx));
    return vec4(toneMap(col * 1.6), 1.0);
}
