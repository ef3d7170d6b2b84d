// Bars: sixteen glowing level bars on a glossy floor, each three semitones wide from C2 up to C6. Idle
// bars ripple with the beat as high as the level allows; a note shoots its bar up and lets it fall,
// its neighbours rise half as much, and a cap falls more slowly above it. Green at the floor, yellow,
// then red at the top; the camera moves to a new angle on every bar.
// Knobs: 0 Fall, 1 Glow, 2 Hue.
vec2 barsHit(vec3 ro, vec3 rd, vec3 lo, vec3 hi) {
    vec3 inv = 1.0 / rd;
    vec3 t0 = (lo - ro) * inv;
    vec3 t1 = (hi - ro) * inv;
    vec3 tmin = min(t0, t1);
    vec3 tmax = max(t0, t1);
    return vec2(max(max(tmin.x, tmin.y), tmin.z), min(min(tmax.x, tmax.y), tmax.z));
}

vec3 barsColour(float y, float hue) {
    float k = saturate(y / 2.4);
    vec3 c = mix(vec3(0.1, 1.0, 0.25), vec3(1.0, 0.9, 0.1), smoothstep(0.0, 0.55, k));
    c = mix(c, vec3(1.0, 0.12, 0.08), smoothstep(0.55, 1.0, k));
    float a = hue * TAU;
    vec3 axis = vec3(0.57735);
    return c * cos(a) + cross(axis, c) * sin(a) + axis * dot(axis, c) * (1.0 - cos(a));
}

// The nearest bar the ray meets: (t, bar index, height, cap height), t < 0 for none.
vec4 barsTrace(vec3 ro, vec3 rd, float heights[16], float caps[16]) {
    vec4 best = vec4(-1.0, 0.0, 0.0, 0.0);
    for (int i = 0; i < 16; i++) {
        float x = (float(i) - 7.5) * 0.42;
        float top = max(caps[i] + 0.06, heights[i]);
        vec2 h = barsHit(ro, rd, vec3(x - 0.16, 0.0, -0.16), vec3(x + 0.16, top, 0.16));
        if (h.x < h.y && h.y > 0.0 && (best.x < 0.0 || h.x < best.x)) {
            best = vec4(h.x, float(i), heights[i], caps[i]);
        }
    }
    return best;
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float fall = max(u.params[0], 0.05);
    float glow = u.params[1];
    float hue = u.params[2];
    float bpb = max(u.beatsPerBar, 1.0);

    // Each note once: its bar, how high it holds its bar now and how high its cap.
    vec3 shots[8];
    for (int j = 0; j < 8; j++) {
        vec4 n = u.notes[j];
        float peak = (0.1 + 2.3 * n.y) * step(0.5, n.w);
        shots[j] = vec3(clamp(floor((n.x * 127.0 + 0.5 - 36.0) / 3.0), 0.0, 15.0), peak * exp(-n.z * 1.8 * fall),
                        peak * exp(-n.z * 0.6 * fall));
    }
    float heights[16];
    float caps[16];
    for (int i = 0; i < 16; i++) {
        float fi = float(i);
        float idle = 0.06 + u.level * 0.7 * (0.55 + 0.45 * sin(u.beat * TAU * 0.5 - fi * 0.55));
        float h = idle;
        float cap = idle;
        for (int j = 0; j < 8; j++) {
            float away = abs(shots[j].x - fi);
            float share = away < 0.5 ? 1.0 : (away < 1.5 ? 0.5 : 0.0);
            h = max(h, shots[j].y * share);
            cap = max(cap, shots[j].z * share);
        }
        heights[i] = h;
        caps[i] = cap;
    }

    float bar = floor(u.beat / bpb);
    float ease = smoothstep(0.0, 0.6, u.beat - bar * bpb);
    float camA = mix(hash11(bar + 11.0) - 0.5, hash11(bar + 12.0) - 0.5, ease) * 1.1;
    vec3 ro = vec3(sin(camA) * 7.5, 2.0 + 0.6 * (hash11(bar + 4.0) - 0.5) * ease, -cos(camA) * 7.5);
    vec3 fw = normalize(vec3(0.0, 0.9, 0.0) - ro);
    vec3 rt = normalize(cross(vec3(0.0, 1.0, 0.0), fw));
    vec3 up = cross(fw, rt);
    vec3 rd = normalize(p.x * rt + p.y * up + 1.6 * fw);

    vec3 col = mix(vec3(0.01, 0.012, 0.02), vec3(0.03, 0.03, 0.06), saturate(p.y + 0.5));
    vec4 hit = barsTrace(ro, rd, heights, caps);
    float tFloor = rd.y < -1e-4 ? -ro.y / rd.y : -1.0;
    if (hit.x > 0.0 && (tFloor < 0.0 || hit.x < tFloor)) {
        vec3 pos = ro + rd * hit.x;
        vec3 c = barsColour(pos.y, hue);
        float lit = pos.y < hit.z ? 1.0 : 0.0;
        float isCap = step(hit.w, pos.y) * step(pos.y, hit.w + 0.06);
        col = c * (0.25 + 1.2 * lit) * glow + vec3(1.0) * isCap * 0.9;
        col *= 0.75 + 0.25 * smoothstep(0.0, 0.02, abs(fract(pos.y * 8.0) - 0.5) - 0.08);
    } else if (tFloor > 0.0) {
        vec3 fp = ro + rd * tFloor;
        vec3 rr = vec3(rd.x, -rd.y, rd.z);
        vec4 mirror = barsTrace(fp + rr * 0.001, rr, heights, caps);
        col = vec3(0.015, 0.015, 0.025) * (1.0 + 0.3 * smoothstep(0.03, 0.0, abs(fract(fp.x) - 0.5) - 0.47));
        if (mirror.x > 0.0) {
            vec3 mp = fp + rr * mirror.x;
            float lit = mp.y < mirror.z ? 1.0 : 0.3;
            col += barsColour(mp.y, hue) * lit * glow * 0.45 * exp(-mirror.x * 0.5);
        }
        for (int i = 0; i < 16; i++) {
            float x = (float(i) - 7.5) * 0.42;
            float d = length(vec2(fp.x - x, fp.z));
            col += barsColour(heights[i] * 0.5, hue) * heights[i] * glow * 0.02 / (d * d + 0.05);
        }
        col *= exp(-tFloor * 0.05);
    }
    col += vec3(0.04, 0.06, 0.1) * u.onset * 0.3;
    return vec4(toneMap(col * 1.2), 1.0);
}
