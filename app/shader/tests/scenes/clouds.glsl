// Drifting clouds of fractal noise, brighter with the played notes.
vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u) * 2.0;
    p = rotate2D(u.time * 0.05) * p;
    float n = fbm(p + vec2(u.time * 0.1, 0.0), 6);
    float glow = noteEnergy(u) * 0.3 + noteEnergy(u, 1.0) * 0.1;
    vec3 c = palette(n + u.params[0], vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.1, 0.2, 0.3));
    return vec4(toneMap(c * (0.6 + glow) + fbm(vec3(p, u.beat * 0.25)) * 0.2), 1.0);
}
