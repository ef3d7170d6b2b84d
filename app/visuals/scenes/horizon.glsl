// Horizon: a drive over a neon grid towards a striped sun. The grid rushes past with the beat and
// surges on each one, its lines flash with every hit, each note lights its lane with a pulse racing
// towards the viewer, two mountain ranges rise with the level, the sun's stripes slide down on the
// beat and stars twinkle with it; scanlines and a vignette finish the picture.
// Knobs: 0 Speed, 1 Sun, 2 Hue.
vec3 horizonHue(vec3 c, float turn) {
    vec3 k = vec3(0.57735);
    float a = turn * TAU;
    return c * cos(a) + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - cos(a));
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float speed = u.params[0];
    float sunSize = u.params[1];
    float beatPhase = fract(u.beat);
    float surge = exp(-beatPhase * 5.0);
    float horizon = -0.05;
    vec3 col;

    if (p.y > horizon) {
        float h = p.y - horizon;
        col = mix(vec3(0.35, 0.05, 0.35), vec3(0.02, 0.01, 0.08), saturate(h * 1.3));
        vec2 cell = floor(p * 70.0);
        float star = step(0.992, hash21(cell)) * (0.4 + 0.6 * exp(-fract(u.beat + hash21(cell + 3.0)) * 4.0));
        col += vec3(star) * saturate(h * 2.0);

        vec2 sunC = vec2(0.0, horizon + 0.32 * sunSize);
        float r = 0.36 * sunSize;
        float ds = length(p - sunC);
        float stripe = 1.0;
        float below = (sunC.y - p.y) / r;
        if (below > -0.1) {
            float band = fract((p.y - u.beat * 0.05) * 22.0 / sunSize);
            stripe = step(mix(0.05, 0.6, saturate(below + 0.1)), band);
        }
        vec3 sunCol = mix(vec3(1.0, 0.85, 0.2), vec3(1.0, 0.2, 0.5), saturate((sunC.y + r - p.y) / (2.0 * r)));
        col = mix(col, sunCol, smoothstep(0.005, -0.005, ds - r) * stripe);
        col += sunCol * 0.25 * exp(-max(ds - r, 0.0) * 6.0) * (0.7 + u.level);

        float far = horizon + (0.12 + 0.25 * u.level) * (0.55 + 0.45 * sin(p.x * 3.0 + 1.3) * sin(p.x * 1.7));
        float near = horizon + (0.06 + 0.18 * u.level) * (0.6 + 0.4 * abs(sin(p.x * 5.0 + 0.4)));
        col = mix(col, vec3(0.08, 0.02, 0.15), smoothstep(0.004, -0.004, p.y - far));
        col = mix(col, vec3(0.03, 0.0, 0.06), smoothstep(0.004, -0.004, p.y - near));
        col += vec3(0.9, 0.2, 1.0) * 0.4 * smoothstep(0.006, 0.0, abs(p.y - near));
    } else {
        float depth = 0.35 / (horizon - p.y + 0.002);
        float gx = p.x * depth;
        float travel = u.beat * speed * 1.5 + surge * 0.15;
        float gz = depth + travel;
        float fx = abs(fract(gx) - 0.5);
        float fz = abs(fract(gz) - 0.5);
        float w = 0.02 * depth;
        float lines = smoothstep(w + 0.02, w, 0.5 - fx) + smoothstep(w + 0.02, w, 0.5 - fz);
        lines = saturate(lines);
        float flash = 0.6 + 1.2 * u.onset + 0.5 * surge;
        col = vec3(0.02, 0.0, 0.05) + vec3(1.0, 0.2, 0.8) * lines * flash * exp(-depth * 0.04);
        for (int i = 0; i < 8; i++) {
            vec4 n = u.notes[i];
            if (n.w < 0.5) {
                continue;
            }
            float lane = floor((n.x * 127.0 + 0.5 - 60.0) / 2.0);
            float inLane = step(lane, gx) * step(gx, lane + 1.0);
            float pulseZ = 30.0 - n.z * 25.0 * max(speed, 0.2);
            float pulse = exp(-abs(depth - pulseZ) * 0.5);
            vec3 laneCol = palette(n.x * 3.0 + 0.1);
            col += laneCol * inLane * n.y * (0.15 + pulse) * exp(-n.z * 0.6);
        }
        col *= smoothstep(0.0, 0.04, horizon - p.y) * 0.6 + 0.4;
    }
    col = horizonHue(col, u.params[2]);
    col *= 0.88 + 0.12 * sin(uv.y * 900.0);
    col *= 1.0 - 0.35 * dot(uv - 0.5, uv - 0.5) * 2.5;
    return vec4(toneMap(col * 1.4), 1.0);
}
