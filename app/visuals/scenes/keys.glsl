// Keys: a keyboard of 36 keys (21 white), C2 to B4, seen from its low end in perspective. Each key is
// pressed by the strongest recent note on it and lit in that note's colour; a note outside the range
// plays the key of its pitch class inside it. The camera sways and bobs on every beat, and a light
// runs along the back board once a bar.
// Knobs: 0 Glow, 1 Sway, 2 Hue.
float keysWhiteSemitone(float degree) {
    if (degree < 0.5) {
        return 0.0;
    }
    if (degree < 1.5) {
        return 2.0;
    }
    if (degree < 2.5) {
        return 4.0;
    }
    if (degree < 3.5) {
        return 5.0;
    }
    if (degree < 4.5) {
        return 7.0;
    }
    if (degree < 5.5) {
        return 9.0;
    }
    return 11.0;
}

// The strongest recent note on a key (0…35), with its colour in rgb.
vec4 keysPress(float key, Uniforms u) {
    vec4 best = vec4(0.0);
    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        float pitch = floor(n.x * 127.0 + 0.5);
        float k = mod(pitch - 36.0, 36.0);
        float s = step(0.5, n.w) * step(abs(k - key), 0.1) * n.y * exp(-3.0 * n.z);
        if (s > best.w) {
            best = vec4(hsv2rgb(vec3(fract(pitch / 12.0 + u.params[2]), 0.75, 1.0)), s);
        }
    }
    return best;
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float glow = u.params[0];
    float beatPhase = fract(u.beat);
    float sway = u.params[1] * sin(u.time * 0.35);
    float bob = 0.12 * exp(-beatPhase * 6.0);

    vec3 ro = vec3(-2.6 + sway * 2.0, 3.4 + bob, -2.2);
    vec3 target = vec3(9.0, 0.0, 3.5);
    vec3 fw = normalize(target - ro);
    vec3 rt = normalize(cross(vec3(0.0, 1.0, 0.0), fw));
    vec3 up = cross(fw, rt);
    vec3 rd = normalize(p.x * rt + p.y * up + 1.5 * fw);

    vec3 col = mix(vec3(0.015, 0.015, 0.03), vec3(0.05, 0.03, 0.08), saturate(p.y * 0.5 + 0.5));
    float whiteW = 1.0;
    float total = 21.0 * whiteW;
    float bpb = max(u.beatsPerBar, 1.0);
    float runner = fract(u.beat / bpb) * total;

    // The back board, a wall behind the keys with the running light.
    if (rd.z > 1e-3) {
        float tb = (7.0 - ro.z) / rd.z;
        vec3 bp = ro + rd * tb;
        if (bp.y > -0.3 && bp.y < 1.6 && bp.x > -0.3 && bp.x < total + 0.3) {
            col = vec3(0.04, 0.035, 0.05);
            float light = exp(-abs(bp.x - runner) * 1.6) * smoothstep(1.6, 0.9, bp.y) * smoothstep(0.2, 0.8, bp.y);
            col += hsv2rgb(vec3(fract(0.6 + u.params[2]), 0.6, 1.0)) * light * glow * 0.9;
        }
    }
    // The black keys' tops (height 0.35), then the white keys' (height 0).
    bool done = false;
    if (rd.y < -1e-3) {
        float tk = (0.35 - ro.y) / rd.y;
        vec3 kp = ro + rd * tk;
        float fx = kp.x / whiteW;
        float b = floor(fx + 0.5);
        float degree = mod(b, 7.0);
        bool hasBlack = degree > 0.5 && degree < 2.5 || degree > 3.5;
        if (hasBlack && abs(fx - b) < 0.3 && kp.z > 2.8 && kp.z < 6.5 && b > 0.5 && b < 20.5) {
            float semitone = keysWhiteSemitone(degree - 1.0) + 1.0;
            float key = floor(b / 7.0) * 12.0 + semitone;
            vec4 press = keysPress(key, u);
            float edge = smoothstep(0.3, 0.24, abs(fx - b));
            col = vec3(0.03, 0.03, 0.04) * (0.6 + 0.4 * edge) + press.rgb * press.w * glow * 1.3;
            col += vec3(0.12) * smoothstep(0.05, 0.0, abs(kp.z - 2.85));
            done = true;
        }
        if (!done) {
            float tw = (0.0 - ro.y) / rd.y;
            vec3 wp = ro + rd * tw;
            if (wp.x > 0.0 && wp.x < total && wp.z > 0.0 && wp.z < 6.5) {
                float wi = floor(wp.x / whiteW);
                float key = floor(wi / 7.0) * 12.0 + keysWhiteSemitone(mod(wi, 7.0));
                vec4 press = keysPress(key, u);
                float gap = smoothstep(0.0, 0.06, abs(fract(wp.x / whiteW) - 0.5) * -1.0 + 0.5);
                vec3 ivory = vec3(0.82, 0.8, 0.76) * (0.55 + 0.45 * saturate(1.0 - wp.z / 9.0));
                ivory *= 1.0 - 0.35 * press.w;
                col = mix(vec3(0.02), ivory, gap) + press.rgb * press.w * glow * 0.9;
                col += vec3(0.25) * smoothstep(0.06, 0.0, wp.z) ;
            } else if (wp.z < 8.0 && wp.x > -2.0 && wp.x < total + 2.0) {
                col = vec3(0.03, 0.025, 0.03);
            }
        }
    }
    // The glow that pressed keys spill into the air.
    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        if (n.w < 0.5) {
            continue;
        }
        float pitch = floor(n.x * 127.0 + 0.5);
        float k = mod(pitch - 36.0, 36.0);
        float wx = (floor(k / 12.0) * 7.0 + mod(k, 12.0) * 7.0 / 12.0 + 0.5) * whiteW;
        vec3 spot = vec3(wx, 0.6, 3.5);
        vec3 toSpot = spot - ro;
        float along = dot(toSpot, rd);
        float d = length(toSpot - rd * along);
        col += hsv2rgb(vec3(fract(pitch / 12.0 + u.params[2]), 0.7, 1.0)) * n.y * exp(-3.0 * n.z) * glow * 0.25 /
               (1.0 + d * d * 6.0);
    }
    return vec4(toneMap(col * 1.25), 1.0);
}
