// Party: a mirrored fractal club. The room's walls fold into a fractal relief, a folding centre piece
// swells with the notes, the camera steps round on every beat and sways, and laser beams sweep the room,
// flaring on every hit. Hue turns every colour around grey.
// Knobs: 0 Lasers, 1 Sway, 2 Hue.
// The folding centre piece; its turns are made once a pixel.
float partyCentre(vec3 p, mat2 turns[4], mat2 tip, float swell) {
    vec3 q = p;
    float scale = 1.0;
    for (int i = 0; i < 4; i++) {
        q = abs(q) - vec3(0.55, 0.35, 0.55) * scale;
        q.xz = turns[i] * q.xz;
        q.xy = tip * q.xy;
        scale *= 0.62;
    }
    return sdBox(q, vec3(0.16 * (1.0 + swell))) - 0.02;
}

// The club's distance and the centre piece's own.
vec2 partyMap(vec3 p, mat2 turns[4], mat2 tip, float swell) {
    vec3 m = vec3(abs(p.x), p.y, abs(p.z));
    float room = -sdBox(p - vec3(0.0, 1.0, 0.0), vec3(7.0, 3.2, 7.0));
    vec3 w = m - vec3(7.0, 1.0, 7.0);
    w = abs(mod(w + 0.75, 1.5) - 0.75);
    float relief = sdBox(w, vec3(0.5, 0.5, 0.5)) - 0.05;
    float walls = max(room - 0.25, -relief);
    float centre = partyCentre(p - vec3(0.0, 0.6, 0.0), turns, tip, swell);
    return vec2(min(min(room, walls + 0.2), centre), centre);
}

vec3 partyHue(vec3 c, float turn) {
    vec3 k = vec3(0.57735);
    float a = turn * TAU;
    return c * cos(a) + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - cos(a));
}

vec4 scene(vec2 uv, Uniforms u) {
    vec2 p = centeredUV(uv, u);
    float beatPhase = fract(u.beat);
    float stepBeat = floor(u.beat) + smoothstep(0.0, 0.22, beatPhase);
    float energy = noteEnergy(u, 4.0);
    float swell = 0.45 * saturate(energy);
    float spin = stepBeat * 0.39;
    float sway = u.params[1];

    float camA = stepBeat * 0.3 + sway * 0.25 * sin(u.time * 0.7);
    vec3 ro = vec3(sin(camA) * 4.6, 1.4 + sway * 0.25 * sin(u.time * 0.9), -cos(camA) * 4.6);
    vec3 fw = normalize(vec3(0.0, 0.7, 0.0) - ro);
    vec3 rt = normalize(cross(vec3(0.0, 1.0, 0.0), fw));
    vec3 up = cross(fw, rt);
    vec3 rd = normalize(p.x * rt + p.y * up + 1.5 * fw);

    mat2 turns[4];
    for (int i = 0; i < 4; i++) {
        turns[i] = rotate2D(spin + float(i) * 0.7);
    }
    mat2 tip = rotate2D(spin * 0.5);
    float t = 0.05;
    float hit = -1.0;
    float glowAcc = 0.0;
    bool onCentre = false;
    for (int i = 0; i < 64; i++) {
        vec3 pos = ro + rd * t;
        vec2 m = partyMap(pos, turns, tip, swell);
        float d = m.x;
        glowAcc += exp(-abs(m.y) * 6.0) * 0.02;
        onCentre = m.y < 0.01;
        if (d < 0.002 * t) {
            hit = t;
            break;
        }
        t += d;
        if (t > 25.0) {
            break;
        }
    }
    vec3 col = vec3(0.01, 0.005, 0.02);
    if (hit > 0.0) {
        vec3 pos = ro + rd * hit;
        vec2 k = vec2(1.0, -1.0) * 0.003;
        vec3 n = normalize(k.xyy * partyMap(pos + k.xyy, turns, tip, swell).x +
                           k.yyx * partyMap(pos + k.yyx, turns, tip, swell).x +
                           k.yxy * partyMap(pos + k.yxy, turns, tip, swell).x +
                           k.xxx * partyMap(pos + k.xxx, turns, tip, swell).x);
        bool isCentre = onCentre;
        vec3 base = isCentre ? vec3(1.0, 0.75, 0.35) : vec3(0.25, 0.2, 0.45);
        vec3 lightPos = vec3(sin(u.time) * 2.0, 3.5, cos(u.time) * 2.0);
        float diff = saturate(dot(n, normalize(lightPos - pos)));
        float stripes = 0.5 + 0.5 * sin(pos.y * 6.0 + u.beat * TAU * 0.5);
        col = base * (0.08 + 0.6 * diff) * (isCentre ? 1.0 + 2.0 * swell : 0.6 + 0.4 * stripes);
        col *= exp(-hit * 0.06);
    }
    col += vec3(1.0, 0.5, 0.9) * glowAcc * (0.3 + swell);

    // Lasers: beams from the ceiling's corners sweeping with the beat, flaring on every hit.
    float flare = (0.5 + 1.5 * u.onset) * u.params[0];
    float limit = hit > 0.0 ? hit : 25.0;
    for (int i = 0; i < 6; i++) {
        float fi = float(i);
        vec3 origin = vec3((mod(fi, 2.0) * 2.0 - 1.0) * 6.0, 3.9, (floor(fi / 2.0) - 1.0) * 5.0);
        float sweep = sin(u.beat * PI * 0.5 + fi * 1.3) * 0.8;
        vec3 dir = normalize(vec3(-origin.x * 0.12 + sweep, -1.0, -origin.z * 0.12 + cos(u.beat * 0.7 + fi)));
        vec3 w0 = ro - origin;
        float b = dot(rd, dir);
        float den = max(1.0 - b * b, 1e-4);
        float tr = (b * dot(dir, w0) - dot(rd, w0)) / den;
        float tl = (dot(dir, w0) - b * dot(rd, w0)) / den;
        if (tr > 0.0 && tr < limit && tl > 0.0) {
            float d = length(w0 + rd * tr - dir * tl);
            vec3 beam = hsv2rgb(vec3(fract(fi * 0.17 + 0.8), 0.8, 1.0));
            col += beam * flare * 0.0035 / (d * d + 0.002) * exp(-tr * 0.05);
        }
    }
    col = partyHue(col, u.params[2]);
    return vec4(toneMap(col * 1.3), 1.0);
}
