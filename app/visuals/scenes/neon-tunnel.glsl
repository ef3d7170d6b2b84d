// Neon Tunnel: a flight down a winding neon tube of radius 1. Rings cross it every Spacing units in two
// hues, eight rails run along it, rings near the camera flare with every hit and every note sends a
// ring in its pitch's colour racing away; fog fades into a hot core far ahead.
// Knobs: 0 Speed, 1 Twist, 2 Glow, 3 Hue, 4 Spacing.
vec2 tunnelBend(float z, float t) {
    return vec2(sin(z * 0.11 + t * 0.3) * 0.5, cos(z * 0.09 + t * 0.23) * 0.4);
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float speed = u.params[0];
    float twist = u.params[1];
    float glow = u.params[2];
    float hue = u.params[3];
    float spacing = max(u.params[4], 0.1);
    float travel = u.time * speed;

    // Bend the view towards the tube's way ahead, then intersect the tube along the ray.
    p -= (tunnelBend(travel + 6.0, u.time) - tunnelBend(travel, u.time)) * 0.25;
    float roll = twist * (sin(u.time * 0.4) * 0.8 + u.onset * 0.5);
    p = rotate2D(roll) * p;
    vec3 rd = normalize(vec3(p, 1.3));
    float t = 1.0 / max(length(rd.xy), 1e-3);
    float z = t * rd.z;
    float ang = atan2(rd.y, rd.x) + twist * z * 0.08;

    float along = z + travel;
    float fog = exp(-z * 0.07);
    vec3 colA = palette(hue);
    vec3 colB = palette(hue + 0.33);

    float cell = along / spacing;
    float ringD = abs(fract(cell) - 0.5) * spacing;
    float ringLine = 0.02 / (ringD + 0.02) * smoothstep(0.6, 0.0, ringD);
    vec3 ringCol = mod(floor(cell), 2.0) < 1.0 ? colA : colB;
    float near = exp(-z * 0.35);
    float flare = 1.0 + 3.0 * u.onset * near;

    float railD = abs(fract(ang / TAU * 8.0 + 0.5) - 0.5);
    float rail = 0.015 / (railD + 0.015) * 0.35;

    vec3 col = ringCol * ringLine * flare * 0.6 + mix(colA, colB, 0.5) * rail;
    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        if (n.w < 0.5) {
            continue;
        }
        float dist = max(0.5, n.z * 9.0 * speed);
        float d = abs(z - dist);
        col += palette(n.x * 4.0 + hue) * n.y * exp(-n.z * 0.8) * 0.12 / (d + 0.12) * 1.5;
    }
    col *= glow * (0.7 + 1.2 * u.level) * fog;
    col += mix(vec3(1.0, 0.55, 0.25), vec3(1.0), 0.4) * 0.015 / (length(p) + 0.03) * (0.6 + u.level);
    col += vec3(0.01, 0.012, 0.03);
    return vec4(toneMap(col * 1.3), 1.0);
}
