// A host for the modules the module-language compiler writes, for tests: it gives a module its memory
// and imports, then runs a script of commands against it and prints what they give, one line each.
//
//   node wasm-host.mjs MODULE.wasm [SCRIPT]      (the script from standard input without SCRIPT)
//
// The imports: "env" "memory" (one page at first; see memory); every "math" function from JavaScript's
// Math (exp2 is 2 ** x; a name ending in "f" is the function of its name without the "f", rounded
// through Math.fround); "math" "glide" and "engine" "synced" as the interpreter computes them;
// "engine" "node" prints "node HOST NODE FIRST COUNT" and returns.
//
// Commands, one a line (blank lines and lines from # on are skipped):
//   memory BYTES                   grow the memory to hold at least BYTES bytes
//   tempo BPM BEATS                the tempo and beats per bar synced reads (120 and 4 at first)
//   call NAME ARGS...              call an export; prints its result, when it has one
//   write TYPE ADDRESS VALUES...   store values (TYPE u8, i32, f32 or f64) one after another
//   fill TYPE ADDRESS COUNT VALUE  store COUNT copies of VALUE
//   read TYPE ADDRESS COUNT        print COUNT values from ADDRESS on one line
//   math NAME ARGS...              print what the host's "math" import NAME gives
//   calls MODULE.NAME              print how often the module has called that import
// Numbers are read with Number() ("NaN", "Infinity", "-0", "1e-9") and printed as the shortest text
// that reads back to the same number, with "-0" for negative zero. A failing command prints
// "wasm-host: line N: what" to standard error and the exit status is 1.
import { readFileSync } from "node:fs";

const noteBeats = [0, 0.125, 1 / 6, 0.25, 0.375, 1 / 3, 0.5, 0.75, 2 / 3, 1, 1.5, 4 / 3, 2, 3];
const glideStepLimit = 65536;
const tempo = { beatsPerMinute: 120, beatsPerBar: 4 };

// synced(a, b): a note length in seconds that b selects at the tempo, else a; both rounded to f32 first.
function synced(a, b) {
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
function glide(a, b, c, d) {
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

const mathFunctions = {
    sin: Math.sin,
    cos: Math.cos,
    tan: Math.tan,
    asin: Math.asin,
    exp: Math.exp,
    exp2: (x) => 2 ** x,
    log: Math.log,
    log2: Math.log2,
    pow: Math.pow,
    glide,
};

function mathImport(name) {
    if (name in mathFunctions) return mathFunctions[name];
    const base = name.endsWith("f") ? mathFunctions[name.slice(0, -1)] : undefined;
    if (base === undefined || base === Math.pow || base === glide) return undefined;
    return (x) => Math.fround(base(Math.fround(x)));
}

function format(value) {
    if (typeof value === "bigint") return value.toString();
    if (Object.is(value, -0)) return "-0";
    return String(value);
}

function number(text) {
    const value = Number(text);
    if (text === undefined || text === "" || (Number.isNaN(value) && text !== "NaN"))
        throw new Error(`"${text}" isn't a number`);
    return value;
}

const [modulePath, scriptPath] = process.argv.slice(2);
if (modulePath === undefined) {
    process.stderr.write("usage: node wasm-host.mjs MODULE.wasm [SCRIPT]\n");
    process.exit(2);
}

const memory = new WebAssembly.Memory({ initial: 1 });
const importCalls = new Map();
const output = [];

function counted(key, f) {
    return (...args) => {
        importCalls.set(key, (importCalls.get(key) ?? 0) + 1);
        return f(...args);
    };
}

try {
    const module = new WebAssembly.Module(readFileSync(modulePath));
    const imports = { env: { memory }, math: {}, engine: {} };
    for (const entry of WebAssembly.Module.imports(module)) {
        if (entry.kind !== "function") continue;
        const key = `${entry.module}.${entry.name}`;
        let f;
        if (entry.module === "math") f = mathImport(entry.name);
        else if (entry.module === "engine" && entry.name === "synced") f = synced;
        else if (entry.module === "engine" && entry.name === "node")
            f = (host, node, first, count) => void output.push(`node ${host} ${node} ${first} ${count}`);
        if (f === undefined) throw new Error(`the module imports ${key}, which this host doesn't have`);
        imports[entry.module][entry.name] = counted(key, f);
    }
    const instance = new WebAssembly.Instance(module, imports);
    const exports = instance.exports;

    const types = {
        u8: [1, (view, at) => view.getUint8(at), (view, at, v) => view.setUint8(at, v)],
        i32: [4, (view, at) => view.getInt32(at, true), (view, at, v) => view.setInt32(at, v, true)],
        f32: [4, (view, at) => view.getFloat32(at, true), (view, at, v) => view.setFloat32(at, v, true)],
        f64: [8, (view, at) => view.getFloat64(at, true), (view, at, v) => view.setFloat64(at, v, true)],
    };
    const typeOf = (name) => {
        if (!(name in types)) throw new Error(`no type ${name} (u8, i32, f32, f64)`);
        return types[name];
    };

    const script = readFileSync(scriptPath ?? 0, "utf8").split("\n");
    script.forEach((text, index) => {
        const line = index + 1;
        const words = text.replace(/#.*/, "").trim().split(/\s+/).filter((word) => word !== "");
        if (words.length === 0) return;
        const [command, ...rest] = words;
        const view = () => new DataView(memory.buffer);
        try {
            run(command, rest, view);
        } catch (error) {
            throw new Error(`line ${line}: ${error.message}`);
        }
    });

    function run(command, rest, view) {
        switch (command) {
        case "memory": {
            const pages = Math.ceil(number(rest[0]) / 65536);
            const have = memory.buffer.byteLength / 65536;
            if (pages > have) memory.grow(pages - have);
            break;
        }
        case "tempo":
            tempo.beatsPerMinute = number(rest[0]);
            tempo.beatsPerBar = number(rest[1]);
            break;
        case "call": {
            const f = exports[rest[0]];
            if (typeof f !== "function") throw new Error(`the module exports no function ${rest[0]}`);
            const result = f(...rest.slice(1).map((word) => number(word)));
            if (result !== undefined) output.push(format(result));
            break;
        }
        case "write": {
            const [size, , set] = typeOf(rest[0]);
            const at = number(rest[1]);
            rest.slice(2).forEach((word, k) => set(view(), at + k * size, number(word)));
            break;
        }
        case "fill": {
            const [size, , set] = typeOf(rest[0]);
            const at = number(rest[1]);
            const value = number(rest[3]);
            for (let k = 0; k < number(rest[2]); ++k) set(view(), at + k * size, value);
            break;
        }
        case "read": {
            const [size, get] = typeOf(rest[0]);
            const at = number(rest[1]);
            const values = [];
            for (let k = 0; k < number(rest[2]); ++k) values.push(format(get(view(), at + k * size)));
            output.push(values.join(" "));
            break;
        }
        case "math": {
            const f = mathImport(rest[0]);
            if (f === undefined) throw new Error(`no math function ${rest[0]}`);
            output.push(format(f(...rest.slice(1).map((word) => number(word)))));
            break;
        }
        case "calls":
            output.push(String(importCalls.get(rest[0]) ?? 0));
            break;
        default:
            throw new Error(`no command ${command}`);
        }
    }
} catch (error) {
    process.stdout.write(output.map((text) => text + "\n").join(""));
    process.stderr.write(`wasm-host: ${error.message}\n`);
    process.exit(1);
}
process.stdout.write(output.map((text) => text + "\n").join(""));
