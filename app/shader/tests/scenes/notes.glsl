// A ring of discs, one per listed note, held ones bright; the upcoming notes as small dots.
vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    vec3 c = vec3(0.02, 0.02, 0.05) + vec3(0.1) * u.onset;
    for (int i = 0; i < 8; i++) {
        vec4 note = u.notes[i];
        vec4 state = u.noteState[i];
        float a = TAU * note.x * 4.0;
        vec2 centre = vec2(cos(a), sin(a)) * 0.6;
        float fade = exp(-state.y * 2.0) * note.w;
        float d = sdCircle(p - centre, 0.08 + 0.1 * note.y);
        c += hsv2rgb(vec3(note.x + state.z, 0.8, 1.0)) * smoothstep(0.02, 0.0, d) * fade;
    }
    for (int j = 0; j < 4; j++) {
        vec4 next = u.upcoming[j];
        vec2 spot = vec2(fmod(next.z, 2.0) - 1.0, next.x - 0.5);
        c += vec3(0.3) * next.w * smoothstep(0.03, 0.0, sdBox(p - spot, vec2(0.02)));
    }
    float beat = fract(u.beat / max(u.beatsPerBar, 1.0));
    c *= 0.8 + 0.2 * u.playing * (1.0 - beat) + 0.1 * u.signals[0];
    return vec4(c, 1.0);
}
