// Divides by zero on purpose: infinities and NaN must come out black.
vec4 scene(vec2 uv, Uniforms u) {
    float zero = u.params[7];
    return vec4(1.0 / zero, zero / zero, -1.0 / zero, 1.0);
}
