// Far too heavy for a frame: 64 by 64 nested loops, each step a full fbm. Within the validator's
// limits (4,096 steps a pixel), so only the frame budget can refuse it.
vec4 scene(vec2 uv, Uniforms u) {
    float sum = 0.0;
    for (int i = 0; i < 64; i++) {
        for (int j = 0; j < 64; j++) {
            sum += fbm(uv * float(i + 1) + vec2(float(j), u.time), 8);
        }
    }
    return vec4(vec3(sum / 4096.0), 1.0);
}
