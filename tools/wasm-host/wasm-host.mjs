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
//   load MODULE.wasm               run the rest of the script against this module, with a memory of
//                                  its own (so that one Node start serves several modules)
//   echo WORDS...                  print the words
// Numbers are read with Number() ("NaN", "Infinity", "-0", "1e-9") and printed as the shortest text
// that reads back to the same number, with "-0" for negative zero. A failing command prints
// "wasm-host: line N: what" to standard error and the exit status is 1.
import { readFileSync } from "node:fs";
import { mathImport, synced, tempo } from "./host-imports.mjs";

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

let memory = new WebAssembly.Memory({ initial: 1 });
const importCalls = new Map();
const output = [];

function counted(key, f) {
    return (...args) => {
        importCalls.set(key, (importCalls.get(key) ?? 0) + 1);
        return f(...args);
    };
}

// A running copy of the module at `path`, with a fresh memory and the call counts cleared.
function instantiate(path) {
    memory = new WebAssembly.Memory({ initial: 1 });
    importCalls.clear();
    const module = new WebAssembly.Module(readFileSync(path));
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
    return new WebAssembly.Instance(module, imports).exports;
}

try {
    let exports = instantiate(modulePath);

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
        case "load":
            exports = instantiate(rest[0]);
            break;
        case "echo":
            output.push(rest.join(" "));
            break;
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
