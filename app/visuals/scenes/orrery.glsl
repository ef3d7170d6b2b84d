// Orrery: a sun that pulses with the level and boils with every hit, and every note a moon on an orbit
// as far out as its pitch is high, in its pitch class's colour, as large as its velocity, shrinking away
// as it ages. Six orbits light up one by one across the bar while the clip plays; the camera turns a
// little on every bar.
// Knobs: 0 Spin, 1 Glow, 2 Tilt.
vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float spin = u.params[0];
    float glow = u.params[1];
    float tilt = mix(0.25, 0.85, u.params[2]);
    float bpb = max(u.beatsPerBar, 1.0);
    float bar = floor(u.beat / bpb);
    float inBar = mod(u.beat, bpb) / bpb;
    float camTurn = (bar + smoothstep(0.0, 0.15, inBar)) * 0.2;
    float scale = 0.26;

    vec3 col = vec3(0.01, 0.01, 0.025);
    vec2 cell = floor(p * 80.0);
    col += vec3(step(0.993, hash21(cell)) * 0.5);

    // Orbits: ellipses seen at the tilt.
    vec2 q = rotate2D(camTurn * 0.2) * p;
    vec2 plane = vec2(q.x, q.y / tilt) / scale;
    float rr = length(plane);
    for (int i = 0; i < 6; i++) {
        float radius = 0.9 + 2.4 * float(i) / 5.0;
        float lit = u.playing * step(float(i) / 6.0, inBar);
        float d = abs(rr - radius) * scale * tilt;
        col += mix(vec3(0.05, 0.06, 0.1), vec3(0.5, 0.6, 1.0) * glow, lit) * smoothstep(0.004, 0.0, d) * 0.8;
    }
    // The sun, boiling with the hits.
    float sunR = 0.16 * (1.0 + 0.25 * u.level);
    float ds = length(p);
    float boil = noise(p * 12.0 + u.time * (1.0 + 4.0 * u.onset)) * (0.3 + u.onset);
    vec3 sunCol = mix(vec3(1.0, 0.55, 0.15), vec3(1.0, 0.95, 0.7), saturate(1.0 - ds / sunR + boil * 0.3));
    col = mix(col, sunCol * (1.0 + boil), smoothstep(0.004, -0.004, ds - sunR));
    col += vec3(1.0, 0.5, 0.2) * glow * 0.06 / (max(ds - sunR, 0.0) + 0.05) * (0.4 + u.level);

    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        if (n.w < 0.5) {
            continue;
        }
        float pitch = n.x * 127.0;
        float radius = clamp(0.9 + 2.4 * (pitch - 30.0) / 66.0, 0.9, 3.3);
        float ang = u.time * spin * 1.2 / pow(radius, 1.5) + hash11(pitch + float(i) * 7.0) * TAU + camTurn;
        vec2 pos = vec2(cos(ang), sin(ang) * tilt) * radius * scale;
        pos = rotate2D(-camTurn * 0.2) * pos;
        float size = (0.015 + 0.035 * n.y) * smoothstep(3.0, 2.0, n.z);
        float behind = sin(ang) > 0.0 && length(pos) < sunR ? 0.0 : 1.0;
        float dm = length(p - pos);
        vec3 moonCol = hsv2rgb(vec3(fract(pitch / 12.0), 0.7, 1.0));
        float shade = 0.35 + 0.65 * saturate(dot(normalize(-pos + 1e-5), (p - pos) / max(size, 1e-4)) * 0.5 + 0.5);
        col = mix(col, moonCol * shade, smoothstep(0.003, -0.003, dm - size) * behind);
        col += moonCol * glow * 0.2 * smoothstep(size * 2.2, size, dm) * behind;
    }
    return vec4(toneMap(col * 1.2), 1.0);
}
