// A plain gradient: the cheapest scene there is.
vec4 scene(vec2 uv, Uniforms u) {
    return vec4(uv.x, uv.y, 0.5 + 0.5 * sin(u.time), 1.0);
}
