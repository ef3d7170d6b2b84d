// Aurora: curtains of light over a starry sky, dark mountains and a lake that mirrors them. Louder is
// brighter, hits make the curtains warp and the water ripple, and the notes' mean pitch tints the sky.
// Knobs: 0 Speed, 1 Brightness, 2 Warp, 3 Hue.
vec3 auroraSky(vec2 p, Uniforms u, float tint, float energy) {
    float speed = u.params[0];
    float warp = u.params[2];
    float hue = u.params[3];
    float t = u.time * speed;
    vec3 col = mix(vec3(0.01, 0.015, 0.04), vec3(0.02, 0.05, 0.09), saturate(1.0 - p.y));
    vec2 cell = floor(p * 90.0);
    float star = step(0.985, hash21(cell)) * (0.5 + 0.5 * sin(u.time * 3.0 + hash21(cell + 7.0) * 40.0));
    col += vec3(star) * 0.6 * saturate(p.y * 2.0);
    vec3 acc = vec3(0.0);
    vec3 low = hsv2rgb(vec3(fract(0.36 + hue + tint), 0.75, 1.0));
    vec3 high = hsv2rgb(vec3(fract(0.61 + hue + tint), 0.65, 1.0));
    float bend = u.onset * warp * 2.0;
    // The three waves of each layer are one phase further on than the layer below: turned by a fixed
    // angle a layer rather than computed again.
    float a1 = p.x * (1.3 + warp * 0.6) + t * 0.7;
    float a2 = p.x * 3.1 - t * 0.5 + bend;
    float a3 = p.x * 40.0 + t * 2.0;
    vec2 w1 = vec2(sin(a1), cos(a1));
    vec2 w2 = vec2(sin(a2), cos(a2));
    vec2 w3 = vec2(sin(a3), cos(a3));
    mat2 s1 = mat2(cos(0.37), -sin(0.37), sin(0.37), cos(0.37));
    mat2 s2 = mat2(cos(0.21), -sin(0.21), sin(0.21), cos(0.21));
    mat2 s3 = mat2(cos(1.7), -sin(1.7), sin(1.7), cos(1.7));
    for (int i = 0; i < 36; i++) {
        float layer = float(i) / 36.0;
        float d = p.y - 0.15 - layer * 0.75 - w1.x * 0.12 - w2.x * 0.05 * warp;
        float k = d * 26.0;
        float band = step(-0.1, d) / (1.0 + k * k);
        acc += mix(low, high, layer) * band * (0.6 + 0.4 * w3.x) * (1.0 - layer * 0.6);
        w1 = s1 * w1;
        w2 = s2 * w2;
        w3 = s3 * w3;
    }
    return col + acc * 0.045 * energy;
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float brightness = u.params[1];
    float wsum = 0.0;
    float xsum = 0.0;
    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        float w = n.w < 0.5 ? 0.0 : n.y * exp(-n.z);
        wsum += w;
        xsum += w * n.x;
    }
    float tint = wsum > 1e-4 ? (xsum / wsum - 0.45) * 0.8 : 0.0;
    float energy = (0.7 + 1.1 * u.level + 0.8 * u.onset) * brightness;

    float horizon = -0.35;
    float hills = horizon + 0.12 + 0.1 * sin(p.x * 2.3 + 1.0) + 0.05 * sin(p.x * 5.7) + 0.02 * sin(p.x * 13.0);
    vec3 col;
    if (p.y > horizon) {
        col = auroraSky(vec2(p.x, p.y - horizon), u, tint, energy);
        col = mix(col, vec3(0.005, 0.008, 0.015), smoothstep(0.004, -0.004, p.y - hills));
    } else {
        float depth = horizon - p.y;
        float ripple = sin(depth * 60.0 / (depth + 0.05) - u.time * 3.0) * (0.004 + 0.02 * u.onset);
        vec2 q = vec2(p.x + ripple, horizon + depth);
        col = auroraSky(vec2(q.x, q.y - horizon), u, tint, energy) * 0.55;
        col = mix(col, vec3(0.004, 0.006, 0.012), smoothstep(0.004, -0.004, q.y - hills) * 0.9);
        col += vec3(0.01, 0.015, 0.03);
    }
    return vec4(toneMap(col * 1.4), 1.0);
}
