// Renders a module written by the module-language compiler to a WAV file: one held note per lane,
// started from silence, every lane mixed to one mono channel of 32-bit floats.
//
//   node render.mjs MODULE.wasm [--settings V,V,...] [--notes N,N,...] [--rate HZ] [--seconds S]
//                   [--block FRAMES] -o OUT.wav
//
// --settings  the render's setting array: every setting of every instance, in patch order (what
//             se_module_compile's patch reads; defaults are not known here, so give them all)
// --notes     MIDI notes, one lane each (up to 8; 69 by default): freq 440 * 2^((n - 69) / 12), gate 1,
//             velocity 1, note n, the other signals 0
// --rate      the sample rate the module was compiled at (48000), written into the file
// --seconds   how long (1); --block the frames of one render call (128)
// Instances the engine would render ("engine" "node") stay silent here.
import { readFileSync, writeFileSync } from "node:fs";
import { mathImport, synced } from "./host-imports.mjs";

function fail(message) {
    process.stderr.write(`render: ${message}\n`);
    process.exit(1);
}

const args = process.argv.slice(2);
const options = { settings: [], notes: [69], rate: 48000, seconds: 1, block: 128, out: undefined };
let modulePath;
for (let k = 0; k < args.length; ++k) {
    const value = () => {
        if (k + 1 >= args.length) fail(`${args[k]} needs a value`);
        return args[++k];
    };
    const numbers = (text) =>
        text === "" ? [] : text.split(",").map((word) => {
            const n = Number(word);
            if (word.trim() === "" || Number.isNaN(n)) fail(`"${word}" isn't a number`);
            return n;
        });
    switch (args[k]) {
    case "--settings": options.settings = numbers(value()); break;
    case "--notes": options.notes = numbers(value()); break;
    case "--rate": options.rate = numbers(value())[0]; break;
    case "--seconds": options.seconds = numbers(value())[0]; break;
    case "--block": options.block = Math.trunc(numbers(value())[0]); break;
    case "-o": options.out = value(); break;
    default:
        if (args[k].startsWith("-") || modulePath !== undefined) fail(`what is ${args[k]}?`);
        modulePath = args[k];
    }
}
if (modulePath === undefined || options.out === undefined)
    fail("usage: node render.mjs MODULE.wasm [--settings V,...] [--notes N,...] -o OUT.wav");
if (options.notes.length < 1 || options.notes.length > 8) fail("give 1 to 8 notes");
if (!(options.block >= 1 && options.block <= 4096)) fail("the block is 1 to 4096 frames");
if (!(options.rate >= 8000 && options.rate <= 768000)) fail("the rate is 8000 to 768000 Hz");

const memory = new WebAssembly.Memory({ initial: 1 });
const module = new WebAssembly.Module(readFileSync(modulePath));
const imports = { env: { memory }, math: {}, engine: {} };
for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== "function") continue;
    let f;
    if (entry.module === "math") f = mathImport(entry.name);
    else if (entry.module === "engine" && entry.name === "synced") f = synced;
    else if (entry.module === "engine" && entry.name === "node") f = () => {};
    if (f === undefined) fail(`the module imports ${entry.module}.${entry.name}, which this host doesn't have`);
    imports[entry.module][entry.name] = f;
}
const exports = new WebAssembly.Instance(module, imports).exports;

// The memory: voice signals, the setting array, one block of output (and the 16 bytes a quad store
// may reach past it), then the state block.
const lanes = options.notes.length;
const signalsAt = 1024;
const settingsAt = 2048;
const outAt = settingsAt + 4 * options.settings.length + 64;
const stateAt = Math.ceil((outAt + options.block * lanes * 4 + 64) / 64) * 64;
const needed = stateAt + exports.stateBytes() + 64;
memory.grow(Math.ceil(needed / 65536) - 1 > 0 ? Math.ceil(needed / 65536) - 1 : 0);
const floats = () => new Float32Array(memory.buffer);

floats().set(options.settings, settingsAt / 4);
for (let lane = 0; lane < 8; ++lane) exports.start(stateAt, lane);
const rows = floats();
options.notes.forEach((n, lane) => {
    exports.noteOn(stateAt, lane, 1);
    const values = [440 * 2 ** ((n - 69) / 12), 1, 1, 0, n, 0, 0];
    values.forEach((v, s) => (rows[signalsAt / 4 + 8 * s + lane] = v));
});

const frames = Math.round(options.seconds * options.rate);
const mix = new Float32Array(frames);
for (let done = 0; done < frames; done += options.block) {
    const count = Math.min(options.block, frames - done);
    exports.render(stateAt, signalsAt, outAt, count, settingsAt, (1 << lanes) - 1, 0, 0, lanes);
    const out = floats();
    for (let j = 0; j < count; ++j) {
        let sum = 0;
        for (let lane = 0; lane < lanes; ++lane) sum += out[outAt / 4 + j * lanes + lane];
        mix[done + j] = sum;
    }
}

// RIFF WAVE, format 3 (IEEE float), one channel of 32 bits.
const data = Buffer.from(mix.buffer);
const header = Buffer.alloc(44);
header.write("RIFF", 0);
header.writeUInt32LE(36 + data.length, 4);
header.write("WAVE", 8);
header.write("fmt ", 12);
header.writeUInt32LE(16, 16);
header.writeUInt16LE(3, 20);
header.writeUInt16LE(1, 22);
header.writeUInt32LE(options.rate, 24);
header.writeUInt32LE(options.rate * 4, 28);
header.writeUInt16LE(4, 32);
header.writeUInt16LE(32, 34);
header.write("data", 36);
header.writeUInt32LE(data.length, 40);
writeFileSync(options.out, Buffer.concat([header, data]));
