// Zelvane's picture converter as an ES module, for browsers (a page or a
// worker) and node: the same conversion as zlvconvert, byte for byte.
//
//   import { convert } from './zelvane.mjs';
//   const { bytes, width, height, mode } = await convert(fileBytes, { twoBytes: true });
//
// Options mirror zlvconvert's command line in camelCase; see zelvane.d.ts.
// zelvane-core.mjs and zelvane-core.wasm must sit beside this file.
import createZelvaneCore from './zelvane-core.mjs';

let corePromise = null;

const wasmUrl = new URL('./zelvane-core.wasm', import.meta.url);

// A browser fetches the wasm beside this file; node reads it from disk.
async function loadCore() {
    if (typeof process === 'object' && process.versions && process.versions.node) {
        const { readFile } = await import('node:fs/promises');
        return createZelvaneCore({ wasmBinary: await readFile(wasmUrl) });
    }
    return createZelvaneCore({ locateFile: () => wasmUrl.href });
}

function core() {
    if (!corePromise)
        corePromise = loadCore();
    return corePromise;
}

// Options that are switches, and options that take a value, as the core reads them.
const switches = ['stretch', 'twoBytes', 'keepOrientation', 'frames', 'testCard', 'fitted', 'zlvInput'];
const values = ['dither', 'round', 'format', 'cName', 'cType', 'cAttribute', 'name', 'output', 'maxPixels',
                'rotate', 'flip', 'panelFix'];

const encoder = new TextEncoder();

function optionPairs(options) {
    const pairs = [];
    for (const [key, value] of Object.entries(options)) {
        if (value === undefined || value === null || value === false)
            continue;
        if (switches.includes(key))
            pairs.push(key, value ? '1' : '0');
        else if (values.includes(key))
            pairs.push(key, Array.isArray(value) ? value.join(',') : String(value));
        else
            throw new Error(`unknown option '${key}'`);
    }
    return encoder.encode(pairs.map((text) => text + '\0').join(''));
}

function asBytes(input) {
    if (input instanceof Uint8Array)
        return input;
    if (input instanceof ArrayBuffer)
        return new Uint8Array(input);
    if (ArrayBuffer.isView(input))
        return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    if (input === undefined || input === null)
        return new Uint8Array(0);
    throw new TypeError('convert() takes the file\'s bytes as a Uint8Array or an ArrayBuffer');
}

function copyOut(module, pointer, size) {
    return size === 0 ? new Uint8Array(0) : module.HEAPU8.slice(pointer, pointer + size);
}

function outputAt(module, i) {
    return {
        bytes: copyOut(module, module._zelvane_output_data(i), module._zelvane_output_size(i)),
        width: module._zelvane_output_width(i),
        height: module._zelvane_output_height(i),
        mode: module._zelvane_output_mode(i),
        widthAdjusted: module._zelvane_output_width_adjusted(i) === 1,
        delayMs: module._zelvane_output_delay(i),
    };
}

async function run(input, options) {
    const module = await core();
    const bytes = asBytes(input);
    const pairs = optionPairs(options);
    const data = module._malloc(Math.max(bytes.length, 1));
    const text = module._malloc(Math.max(pairs.length, 1));
    if (!data || !text) {
        module._free(data);
        module._free(text);
        throw new Error('out of memory');
    }
    try {
        module.HEAPU8.set(bytes, data);
        module.HEAPU8.set(pairs, text);
        if (module._zelvane_convert(data, bytes.length, text, pairs.length) !== 0)
            throw new Error(module.UTF8ToString(module._zelvane_error()));
        const count = module._zelvane_output_count();
        const { bytes: out, width, height, mode, widthAdjusted } = outputAt(module, 0);
        const result = { bytes: out, width, height, mode, widthAdjusted };
        if (options.frames) {
            result.frames = [];
            for (let i = options.format === 'c' ? 1 : 0; i < count; ++i)
                result.frames.push(outputAt(module, i));
        }
        if (options.fitted) {
            const w = module._zelvane_fitted_width(), h = module._zelvane_fitted_height();
            result.fitted = { width: w, height: h, rgb: copyOut(module, module._zelvane_fitted_data(), w * h * 3),
                              label: { width: module._zelvane_rule_width(), height: module._zelvane_rule_height() } };
        }
        return result;
    } finally {
        module._free(data);
        module._free(text);
        module._zelvane_release();
    }
}

// Converts one picture (or a .zlv, taken as it is) as zlvconvert does.
// Throws an Error whose message is zlvconvert's text for the failure.
export async function convert(bytes, options = {}) {
    return run(bytes, { ...options });
}

// The output of `options.format` for a .zlv that convert() made from the
// picture `options.name`: the same bytes as converting that picture again.
export async function encode(zlvBytes, options = {}) {
    const { frames, testCard, ...rest } = options;
    if (frames || testCard)
        throw new Error('encode() takes one converted .zlv, without frames or testCard');
    return run(zlvBytes, { ...rest, zlvInput: true });
}

// Loads the WebAssembly code now rather than at the first conversion.
export async function ready() {
    await core();
}

// Bytes of memory the WebAssembly code has grown to: its peak so far, as
// wasm memory never shrinks. 0 before it is loaded.
export async function memoryBytes() {
    return corePromise ? (await corePromise).HEAPU8.length : 0;
}
