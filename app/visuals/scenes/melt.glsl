// Melt: a 5 x 5 x 3 grid of rounded hollow cubes (solid walls on the left, thin frames on the right)
// and a horn-shaped ring melting into each other over a moving floor. The sculpture turns a step on
// each beat, every cube follows its own part of the music, a note swells the cube of its pitch and
// pulls a blob of goo out of it, and the floor surges with the beat.
// Knobs: 0 Melt, 1 Turn, 2 Pull, 3 Speed, 4 Size.
// The note cubes (cell, swell) and the goo blobs (centre, radius) of this frame, made once a pixel.
vec4 meltCells[8];
vec4 meltBlobs[8];

float meltCubeDrive(vec3 cell, Uniforms u) {
    float bpb = max(u.beatsPerBar, 1.0);
    float kind = floor(hash31(cell + 3.7) * 4.0);
    float inBar = mod(u.beat, bpb);
    if (kind < 1.0) {
        float owned = floor(hash31(cell + 9.1) * bpb);
        return floor(inBar) == owned ? exp(-fract(inBar) * 4.0) : 0.0;
    }
    if (kind < 2.0) {
        return exp(-abs(fract(u.beat) - 0.5) * 8.0);
    }
    if (kind < 3.0) {
        float sweep = (cell.x + cell.y + 4.0) / 8.0;
        return exp(-abs(inBar / bpb - sweep) * 10.0);
    }
    return u.level;
}

float meltMap(vec3 p, Uniforms u, float soft, float size) {
    float bound = sdBox(p - vec3(0.0, 0.0, -1.2 * size), vec3(2.1, 2.1, 3.3) * size) - 0.05;
    if (bound > 0.4) {
        return bound;
    }
    float s = 0.62 * size;
    vec3 cell = clamp(floor(p / s + 0.5), vec3(-2.0, -2.0, -1.0), vec3(2.0, 2.0, 1.0));
    vec3 q = p - cell * s;
    float swell = 0.0;
    for (int i = 0; i < 8; i++) {
        vec3 off = abs(meltCells[i].xyz - cell);
        swell = max(swell, meltCells[i].w * step(off.x + off.y, 0.1));
    }
    float grow = 0.13 * size * (1.0 + 0.35 * meltCubeDrive(cell, u) + 0.6 * swell);
    float box = sdBox(q, vec3(grow)) - 0.02 * size;
    float cube;
    if (cell.x < 0.0) {
        cube = max(abs(box) - 0.015 * size, -sdBox(q - vec3(0.0, 0.0, -grow), vec3(grow * 0.6)));
    } else {
        float g = grow * 0.78;
        float holes = min(min(sdBox(q, vec3(g, g, grow * 2.0)), sdBox(q, vec3(grow * 2.0, g, g))),
                          sdBox(q, vec3(g, grow * 2.0, g)));
        cube = max(box, -holes);
    }
    float ang = atan2(p.z, p.x);
    float hornR = 0.03 + 0.09 * fract(ang / TAU + 0.5) * size;
    float horn = length(vec2(length(p.xz) - 1.75 * size, p.y + 0.2 * sin(ang * 2.0))) - hornR;
    float d = opSmoothUnion(cube, horn, soft);
    for (int i = 4; i < 8; i++) {
        d = opSmoothUnion(d, length(p - meltBlobs[i].xyz) - meltBlobs[i].w, 0.15 * size);
    }
    return d;
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float beatPhase = fract(u.beat);
    float soft = 0.04 + 0.16 * u.params[0] * (0.4 + exp(-beatPhase * 5.0));
    float size = max(u.params[4], 0.15);
    float turn = (floor(u.beat) + smoothstep(0.0, 0.35, beatPhase)) * 0.35 * u.params[1] + u.time * 0.05;

    for (int i = 0; i < 8; i++) {
        vec4 n = u.notes[i];
        float pitch = n.x * 127.0;
        vec3 c = vec3(clamp(floor(pitch / 12.0) - 4.0, -2.0, 2.0), mod(floor(mod(pitch, 12.0)), 5.0) - 2.0, 0.0);
        float on = step(0.5, n.w);
        meltCells[i] = vec4(c, on * n.y * exp(-1.5 * n.z));
        vec3 front = vec3(c.xy, -1.0) * 0.62 * size;
        meltBlobs[i] = vec4(front + vec3(0.0, 0.0, -1.0) * u.params[2] * (0.2 + n.z * 0.6) * size,
                        on * 0.09 * size * n.y * exp(-n.z) - (1.0 - on) * 10.0);
    }
    vec3 ro = vec3(sin(turn) * 5.2, 1.6, -cos(turn) * 5.2);
    vec3 fw = normalize(-ro);
    vec3 rt = normalize(cross(vec3(0.0, 1.0, 0.0), fw));
    vec3 up = cross(fw, rt);
    vec3 rd = normalize(p.x * rt + p.y * up + 1.7 * fw);

    float floorY = -1.9;
    float tFloor = rd.y < -1e-3 ? (floorY - ro.y) / rd.y : 1e9;
    float t = 2.0;
    float hit = -1.0;
    for (int i = 0; i < 32; i++) {
        float d = meltMap(ro + rd * t, u, soft, size);
        if (d < 0.003 * t) {
            hit = t;
            break;
        }
        t += d;
        if (t > min(tFloor, 11.0)) {
            break;
        }
    }

    vec3 col = mix(vec3(0.02, 0.02, 0.035), vec3(0.06, 0.04, 0.09), saturate(p.y + 0.5));
    vec3 lightDir = normalize(vec3(0.5, 0.9, -0.4));
    if (tFloor < 1e8 && (hit < 0.0 || tFloor < hit)) {
        vec3 fp = ro + rd * tFloor;
        float slide = u.beat * u.params[3] * 0.8;
        float lines = smoothstep(0.04, 0.0, abs(fract(fp.z * 0.8 + slide) - 0.5) - 0.44);
        lines += smoothstep(0.04, 0.0, abs(fract(fp.x * 0.8) - 0.5) - 0.46);
        float surge = exp(-beatPhase * 4.0);
        col = vec3(0.03, 0.025, 0.05) + vec3(0.9, 0.3, 0.8) * lines * (0.15 + 0.5 * surge) * exp(-tFloor * 0.12);
    }
    if (hit > 0.0) {
        vec3 pos = ro + rd * hit;
        vec2 k = vec2(1.0, -1.0) * 0.003;
        vec3 n = normalize(k.xyy * meltMap(pos + k.xyy, u, soft, size) +
                           k.yyx * meltMap(pos + k.yyx, u, soft, size) +
                           k.yxy * meltMap(pos + k.yxy, u, soft, size) +
                           k.xxx * meltMap(pos + k.xxx, u, soft, size));
        float diff = saturate(dot(n, lightDir));
        float rim = pow(1.0 - saturate(dot(n, -rd)), 3.0);
        vec3 base = palette(0.55 + pos.y * 0.12 + floor(u.beat / max(u.beatsPerBar, 1.0)) * 0.1);
        col = base * (0.12 + 0.9 * diff) + vec3(0.8, 0.6, 1.0) * rim * (0.4 + u.onset) + base * u.level * 0.3;
    }
    return vec4(toneMap(col * 1.2), 1.0);
}
