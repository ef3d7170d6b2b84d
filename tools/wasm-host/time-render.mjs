// Times a module written by the module-language compiler rendering held notes, for the benchmarks:
// prints ROUNDS lines, each the mean wall time in nanoseconds of one render call over CALLS calls.
//
//   node time-render.mjs MODULE.wasm --settings V,V,... --notes N,N,... [--block FRAMES] [--calls CALLS]
//                        [--rounds ROUNDS] [--change INDEX,A,B]
//
// --change alternates setting INDEX of the setting array between A and B on every call (so that the
// values that depend on it never settle); without it nothing changes between calls.
import { readFileSync } from "node:fs";
import { mathImport, synced } from "./host-imports.mjs";

function fail(message) {
    process.stderr.write(`time-render: ${message}\n`);
    process.exit(1);
}

const args = process.argv.slice(2);
const options = { settings: [], notes: [69], block: 256, calls: 200, rounds: 20, change: undefined };
let modulePath;
const numbers = (text) => text.split(",").filter((w) => w !== "").map(Number);
for (let k = 0; k < args.length; ++k) {
    const value = () => (k + 1 < args.length ? args[++k] : fail(`${args[k]} needs a value`));
    switch (args[k]) {
    case "--settings": options.settings = numbers(value()); break;
    case "--notes": options.notes = numbers(value()); break;
    case "--block": options.block = Number(value()); break;
    case "--calls": options.calls = Number(value()); break;
    case "--rounds": options.rounds = Number(value()); break;
    case "--change": options.change = numbers(value()); break;
    default:
        if (args[k].startsWith("-") || modulePath !== undefined) fail(`what is ${args[k]}?`);
        modulePath = args[k];
    }
}
if (modulePath === undefined) fail("usage: node time-render.mjs MODULE.wasm --settings V,... --notes N,...");

const memory = new WebAssembly.Memory({ initial: 1 });
const module = new WebAssembly.Module(readFileSync(modulePath));
const imports = { env: { memory }, math: {}, engine: {} };
for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== "function") continue;
    let f;
    if (entry.module === "math") f = mathImport(entry.name);
    else if (entry.module === "engine" && entry.name === "synced") f = synced;
    else if (entry.module === "engine" && entry.name === "node") f = () => {};
    if (f === undefined) fail(`the module imports ${entry.module}.${entry.name}`);
    imports[entry.module][entry.name] = f;
}
const exports = new WebAssembly.Instance(module, imports).exports;
const lanes = options.notes.length;
const signalsAt = 1024, settingsAt = 2048, outAt = 8192;
const stateAt = Math.ceil((outAt + options.block * lanes * 4 + 64) / 64) * 64;
const pages = Math.ceil((stateAt + exports.stateBytes() + 64) / 65536);
if (pages > 1) memory.grow(pages - 1);
const floats = new Float32Array(memory.buffer);
floats.set(options.settings, settingsAt / 4);
for (let lane = 0; lane < 8; ++lane) exports.start(stateAt, lane);
options.notes.forEach((n, lane) => {
    exports.noteOn(stateAt, lane, 1);
    [440 * 2 ** ((n - 69) / 12), 1, 0.8, 0.8, n, 0, 0].forEach((v, s) => (floats[signalsAt / 4 + 8 * s + lane] = v));
});
const mask = (1 << lanes) - 1;
let call = 0;
const render = () => {
    if (options.change !== undefined)
        floats[settingsAt / 4 + options.change[0]] = call % 2 === 0 ? options.change[1] : options.change[2];
    ++call;
    exports.render(stateAt, signalsAt, outAt, options.block, settingsAt, mask, 0, 0, lanes);
};
for (let k = 0; k < options.calls; ++k) render(); // warm up
const lines = [];
for (let r = 0; r < options.rounds; ++r) {
    const start = process.hrtime.bigint();
    for (let k = 0; k < options.calls; ++k) render();
    lines.push(String(Number(process.hrtime.bigint() - start) / options.calls));
}
process.stdout.write(lines.join("\n") + "\n");
