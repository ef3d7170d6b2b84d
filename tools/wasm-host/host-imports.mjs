// The functions a compiled module imports, shared by the host scripts: every "math" function from
// JavaScript's Math (exp2 is 2 ** x; a name ending in "f" is the function of its name without the "f",
// rounded through Math.fround), and "math" "glide" and "engine" "synced" as the interpreter computes
// them, with the tempo synced reads.
const noteBeats = [0, 0.125, 1 / 6, 0.25, 0.375, 1 / 3, 0.5, 0.75, 2 / 3, 1, 1.5, 4 / 3, 2, 3];
const glideStepLimit = 65536;
export const tempo = { beatsPerMinute: 120, beatsPerBar: 4 };

// synced(a, b): a note length in seconds that b selects at the tempo, else a; both rounded to f32 first.
export function synced(a, b) {
    const seconds = Math.fround(a);
    const selector = Math.fround(b) + 0.5;
    const ownTempo = tempo.beatsPerMinute > 0;
    const bpm = ownTempo ? tempo.beatsPerMinute : 120;
    const bar = ownTempo ? (tempo.beatsPerBar < 2 ? 1 : tempo.beatsPerBar) : 4;
    let beats = 0;
    if (selector >= 1 && selector < 14) beats = noteBeats[Math.trunc(selector)];
    else if (selector >= 14 && selector < 16) beats = selector < 15 ? bar : 2 * bar;
    const length = Math.fround((beats * 60) / bpm);
    return beats > 0 && length > 0 ? length : seconds;
}

// glide(a, b, c, d): a moved towards b by up to d steps of a one-pole smoother with coefficient c.
export function glide(a, b, c, d) {
    if (!(d >= 1) || a === b) return a;
    const steps = d >= glideStepLimit ? glideStepLimit : Math.trunc(d);
    const eps = (Math.abs(b) + 0.001) * 1e-9;
    for (let i = 0; i < steps; ++i) {
        const h = a + (b - a) * c;
        const next = Math.abs(b - h) <= eps ? b : h;
        if (Object.is(next, a) || (next !== next && a !== a)) break;
        a = next;
        if (a === b) break;
    }
    return a;
}

// pow as the C library gives it where JavaScript's differs: 1 to any power, and -1 to an infinite
// power, are 1 (Math.pow gives NaN).
function pow(x, y) {
    if (x === 1 || (x === -1 && (y === Infinity || y === -Infinity))) return 1;
    return Math.pow(x, y);
}

const mathFunctions = {
    sin: Math.sin,
    cos: Math.cos,
    tan: Math.tan,
    asin: Math.asin,
    exp: Math.exp,
    exp2: (x) => 2 ** x,
    log: Math.log,
    log2: Math.log2,
    pow,
    glide,
};

export function mathImport(name) {
    if (name in mathFunctions) return mathFunctions[name];
    const base = name.endsWith("f") ? mathFunctions[name.slice(0, -1)] : undefined;
    if (base === undefined || base === pow || base === glide) return undefined;
    return (x) => Math.fround(base(Math.fround(x)));
}

