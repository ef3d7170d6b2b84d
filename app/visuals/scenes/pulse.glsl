// Pulse: a dark room that brightens with the level, a slow spiral swirl that breathes with the sound,
// a glowing ring from every note where its pitch places it, and a pale flash on every hit.
// Knobs: 0 Swirl, 1 Ring speed, 2 Glow, 3 Hue.
vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float swirlAmount = u.params[0];
    float ringSpeed = u.params[1];
    float glow = u.params[2];
    float hue = u.params[3];

    vec3 col = vec3(0.035, 0.04, 0.06) * (1.0 + 1.5 * u.level);
    float r = length(p);
    float a = atan2(p.y, p.x);
    float arms = sin(a * 3.0 - log(r + 0.05) * 4.0 * (0.5 + swirlAmount) + u.time * 0.6);
    float strength = (0.12 + 0.55 * u.level) * swirlAmount * exp(-1.3 * r);
    col += palette(r * 0.35 - u.time * 0.02 + hue) * strength * (0.55 + 0.45 * arms);

    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        if (n.w < 0.5) {
            continue;
        }
        vec2 centre = vec2((fract(7.0 * n.x) * 1.6 - 0.8) * u.aspect, n.x * 2.2 - 1.1);
        float radius = n.z * ringSpeed;
        float d = abs(length(p - centre) - radius);
        float fade = exp(-1.4 * n.z) * n.y * glow;
        vec3 c = palette(n.x * 3.0 + hue);
        col += c * fade * (0.006 / (d + 0.006) + 0.25 * exp(-d * 18.0));
        col += c * fade * 0.3 * exp(-length(p - centre) * 6.0);
    }
    col += vec3(0.6, 0.72, 1.0) * 0.08 * u.onset;
    return vec4(1.0 - exp(-1.6 * col), 1.0);
}
