// A lit sphere ray-marched through the helper library, pulsing with the level.
float map(vec3 p) {
    return opSmoothUnion(sdSphere(p, 1.0), sdTorus(p - vec3(0.0, -0.6, 0.0), vec2(1.4, 0.1)), 0.3);
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    vec3 ro = vec3(0.0, 0.0, -4.0);
    vec3 rd = normalize(vec3(p, 1.6));
    float t = rayMarch(ro, rd);
    if (t < 0.0) return vec4(palette(p.y * 0.3 + 0.6) * 0.15, 1.0);
    vec3 n = calcNormal(ro + rd * t);
    float light = saturate(dot(n, normalize(vec3(0.6, 0.8, -0.5))));
    return vec4(toneMap(hsv2rgb(vec3(0.6 + u.level * 0.2, 0.7, 1.0)) * (0.2 + 1.5 * light)), 1.0);
}
