// Zelvane's picture converter as an ES module, for browsers (a page or a
// worker) and node: the same conversion as zlvconvert, byte for byte.
//
//   import { convert } from './zelvane.mjs';
//   const { bytes, width, height, mode } = await convert(fileBytes, { twoBytes: true });
//
// Options mirror zlvconvert's command line in camelCase; see zelvane.d.ts.
// zelvane-core.mjs and zelvane-core.wasm must sit beside this file.
//
// The conversions run in a worker this file starts as itself (a Web Worker
// in a browser, worker_threads in node), one at a time, so the caller's
// thread never waits on a decoder. The worker hands the decoders the input
// through the core's file system, read as they ask for it, a block at a
// time: the caller's bytes (asked of the caller's thread), a Blob or a file
// on disk are never copied whole, nor into wasm memory. Wasm memory never
// shrinks, so a worker whose memory grew past kHeldMemory is ended once
// idle, and the next call starts a fresh one on the code compiled once.
//
// The page opened from disk runs this file as part of one classic script
// (web/page/make_offline_worker.mjs): there the address below is null, the
// conversions run in the calling thread, already the page's worker.
import createZelvaneCore from './zelvane-core.mjs';

const wasmUrl = new URL('./zelvane-core.wasm', import.meta.url);
const moduleUrl = wasmUrl && new URL('./zelvane.mjs', wasmUrl);

const kHeldMemory = 64 << 20;
// Small enough that no copy holds the caller's thread: the bytes handed to
// a worker per message where it cannot ask for blocks, and a block.
const kChunkBytes = 8 << 20;
const kReadBlockBytes = 1 << 20;
const kBlockWaitMs = 60000;  // a block not come by then is a failed read
const kWorkerName = 'zelvane-core';

const inNode = typeof process === 'object' && !!(process.versions && process.versions.node);

// ---- errors: each carries a stable code (zelvane.d.ts's ErrorCode).

function failure(message, code, Kind = Error) {
    const error = new Kind(message);
    error.code = code;
    return error;
}

// ---- options: checked by type here, by value in the core (zlvconvert's words).

// The job's options, as pipeline/job_option_table.cpp names them (tests/options
// checks these against it), by the type each takes: 'switch' true or false,
// 'text' a string, 'number' a number or a string, 'list' a string or an
// array of strings; then the module's own.
const jobOptionKinds = {
    stretch: 'switch',
    twoBytes: 'switch',
    format: 'text',
    cName: 'text',
    cType: 'text',
    cAttribute: 'text',
    dither: 'text',
    round: 'text',
    rotate: 'number',
    flip: 'text',
    panelFix: 'list',
    testCard: 'switch',
    frames: 'switch',
    keepOrientation: 'switch',
    keepColours: 'switch',
    maxPixels: 'number',
};
// name: the input's file name; output: -o; fitted: the fitted picture too;
// zlvInput: encode()'s bytes, a .zlv taken as it is; alsoFormats: further
// outputs of the same decode, in `also`.
const moduleOptionKinds = { name: 'text', output: 'text', fitted: 'switch', zlvInput: 'switch', alsoFormats: 'list' };

function optionKind(key) {
    for (const kinds of [jobOptionKinds, moduleOptionKinds])
        if (Object.prototype.hasOwnProperty.call(kinds, key))
            return kinds[key];
    return undefined;
}

function described(value) {
    if (Array.isArray(value))
        return 'an array';
    if (typeof value === 'string')
        return `the string ${JSON.stringify(value)}`;
    return value === null ? 'null' : `${typeof value === 'object' ? 'an object' : `the ${typeof value} ${String(value)}`}`;
}

function typeMistake(caller, key, wanted, value) {
    return failure(`${caller}: option '${key}' must be ${wanted}, not ${described(value)}`, 'ERR_ZELVANE_OPTION_TYPE',
                   TypeError);
}

// The options as the core reads them: "key", "value" pairs, NUL-separated.
function optionPairs(caller, options) {
    if (options === undefined || options === null)
        options = {};
    if (typeof options !== 'object' || Array.isArray(options) || ArrayBuffer.isView(options))
        throw failure(`${caller} takes its options as an object, not ${described(options)}`, 'ERR_ZELVANE_OPTION_TYPE',
                      TypeError);
    const pairs = [];
    for (const [key, value] of Object.entries(options)) {
        if (value === undefined || value === null)
            continue;
        const kind = optionKind(key);
        if (kind === 'switch') {
            if (typeof value !== 'boolean')
                throw typeMistake(caller, key, 'true or false', value);
            if (value)
                pairs.push(key, '1');
        } else if (kind === 'text') {
            if (typeof value !== 'string')
                throw typeMistake(caller, key, 'a string', value);
            pairs.push(key, value);
        } else if (kind === 'number') {
            if (typeof value !== 'number' && typeof value !== 'string')
                throw typeMistake(caller, key, 'a number', value);
            pairs.push(key, String(value));
        } else if (kind === 'list') {
            const faults = typeof value === 'string' ? [value] : value;
            if (!Array.isArray(faults) || faults.some((fault) => typeof fault !== 'string'))
                throw typeMistake(caller, key, 'a string or an array of strings', value);
            // No faults: a panel without any, as when the option is left out.
            if (faults.length !== 0)
                pairs.push(key, faults.join(','));
        } else {
            throw failure(`${caller}: unknown option '${key}'`, 'ERR_ZELVANE_BAD_OPTION');
        }
    }
    return pairs;
}

// ---- inputs: what the worker reads the picture from.
// { bytes: [Uint8Array...], size } | { blob } | { path } | { bytes: [], size: 0 }

function isBlob(input) {
    return typeof Blob === 'function' && input instanceof Blob;
}

function sourceOf(caller, input) {
    if (input === undefined || input === null)
        return { chunks: [], size: 0 };
    if (input instanceof ArrayBuffer)
        return { view: new Uint8Array(input) };
    if (ArrayBuffer.isView(input))
        return { view: new Uint8Array(input.buffer, input.byteOffset, input.byteLength) };
    if (isBlob(input))
        return { blob: input };
    if (inNode && typeof input === 'string')
        return { path: input };
    throw failure(`${caller} takes ${caller === 'encode()' ? 'the .zlv' : 'the picture'} as a Uint8Array, an ` +
                  `ArrayBuffer or a Blob${inNode ? ', or a file\'s path' : ''}, not ${described(input)}`,
                  'ERR_ZELVANE_INPUT_TYPE', TypeError);
}

// A File's name and a path are the input's name, unless the options give one.
function defaultName(input) {
    if (typeof File === 'function' && input instanceof File && input.name)
        return input.name;
    if (inNode && typeof input === 'string')
        return input;
    return undefined;
}

// ---- the engine: the core, and one conversion in it (in the worker, or inline).

let corePromise = null;
let sharedWasm = null;  // the caller's compiled code, in a worker it started

// With the caller's compiled code, a fresh worker starts at once, and runs
// the code the earlier workers' use already optimised.
function instantiateShared(wasm) {
    let failed;
    const instantiated = new Promise((resolve, reject) => { failed = reject; });
    return Promise.race([instantiated, createZelvaneCore({
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm), failed);
            return {};
        },
    })]);
}

async function loadCore() {
    if (sharedWasm)
        return instantiateShared(sharedWasm);
    if (inNode) {
        const { readFile } = await import('node:fs/promises');
        return createZelvaneCore({ wasmBinary: await readFile(wasmUrl) });
    }
    return createZelvaneCore(wasmUrl ? { locateFile: () => wasmUrl.href } : {});
}

function core() {
    if (!corePromise)
        corePromise = loadCore().catch((error) => {
            corePromise = null;
            throw failure(`cannot load the converter's WebAssembly code (${error.message})`, 'ERR_ZELVANE_LOAD_FAILED');
        });
    return corePromise;
}

// Reads of a Blob or a file, a block at a time: the decoders ask for a few
// kilobytes per read.
function blockReader(size, readBlock) {
    // The two blocks read last, newest first. A reader that goes back and
    // forth between two places (libtiff between a tile's offset and its
    // data) then costs a block read per place, not one per visit.
    const held = [];
    const blockAt = (at) => {
        const start = at - (at % kReadBlockBytes);
        let found = held.find((entry) => entry.start === start);
        if (found) {
            held.splice(held.indexOf(found), 1);
        } else {
            const evicted = held.length === 2 ? held.pop() : null;
            found = { start, bytes: readBlock(start, Math.min(kReadBlockBytes, size - start), evicted?.bytes) };
        }
        held.unshift(found);
        return found;
    };
    return (target, offset, length, position) => {
        let done = 0;
        while (done < length && position + done < size) {
            const at = position + done;
            const { start, bytes } = blockAt(at);
            const part = bytes.subarray(at - start, Math.min(bytes.length, at - start + length - done));
            if (part.length === 0)
                break;  // the input is shorter than it said
            target.set(part, offset + done);
            done += part.length;
        }
        return done;
    };
}

// Reads of chunks held in memory.
function chunkReader(chunks) {
    const starts = [];
    let size = 0;
    for (const chunk of chunks) {
        starts.push(size);
        size += chunk.length;
    }
    const read = (target, offset, length, position) => {
        let done = 0;
        let i = starts.findLastIndex((start) => start <= position);
        while (i >= 0 && i < chunks.length && done < length) {
            const from = position + done - starts[i];
            const part = chunks[i].subarray(from, Math.min(chunks[i].length, from + length - done));
            target.set(part, offset + done);
            done += part.length;
            i += 1;
        }
        return done;
    };
    return { size, read };
}

// Blocks of the caller's input, asked of the caller's thread while this
// thread waits on a shared word: the caller's bytes stay where they are.
// In node each block comes as a message taken at once from blockPort (out
// of shared memory, its copy into wasm memory would cost more than the
// conversion of a BMP); in a browser it comes in the shared buffer.
let blockPort = null;
let takeMessage = null;  // node's receiveMessageOnPort

function servedBlocks(port, id, { control, data }) {
    const state = new Int32Array(control);
    // node: the block blockReader lets go of goes back to carry the next.
    return (start, length, recycled) => {
        Atomics.store(state, 0, 0);
        const back = data ? undefined : recycled?.buffer;
        const sequence = ++blockSequence;
        port.postMessage({ kind: 'read', id, sequence, start, length, back }, back ? [back] : []);
        // Woken only by this read's answer: a wake-up that finds the word
        // still 0 (the notify of the read before, come late) waits again.
        const deadline = Date.now() + kBlockWaitMs;
        while (Atomics.load(state, 0) === 0 && Date.now() < deadline)
            Atomics.wait(state, 0, 0, kBlockWaitMs);
        if (Atomics.load(state, 0) !== 1)
            throw failure('cannot read the input', 'ERR_ZELVANE_CANNOT_READ');
        if (data) {
            // The shared buffer carries the next block too: this one is copied
            // out, into the block let go of when there is one.
            const length = state[1];
            const block = recycled?.buffer.byteLength >= length ? new Uint8Array(recycled.buffer, 0, length)
                                                                 : new Uint8Array(length);
            block.set(new Uint8Array(data, 0, length));
            return block;
        }
        return blockNumbered(sequence);
    };
}

// The block sent for read number `sequence`. Each block carries its read's
// number, so a block that is late, or left by a read that failed, is never
// taken for the next one's bytes.
let blockSequence = 0;
let pause = null;  // a word nobody wakes: Atomics.wait's timeout is the pause

function blockNumbered(sequence) {
    pause ??= new Int32Array(new SharedArrayBuffer(4));
    const deadline = Date.now() + kBlockWaitMs;
    for (;;) {
        const taken = takeMessage(blockPort);
        if (taken && taken.message.sequence === sequence)
            return taken.message.block;
        if (taken)
            continue;  // an earlier read's block
        if (Date.now() > deadline)
            throw failure('cannot read the input', 'ERR_ZELVANE_CANNOT_READ');
        Atomics.wait(pause, 0, 0, 1);
    }
}

async function openInput(source) {
    if (source.readBlock)
        return { size: source.size, read: blockReader(source.size, source.readBlock), close() {} };
    if (source.chunks)
        return { ...chunkReader(source.chunks), close() {} };
    if (source.view)
        return { ...chunkReader([source.view]), close() {} };
    if (source.blob) {
        const reader = new FileReaderSync();
        const read = (start, length) => new Uint8Array(reader.readAsArrayBuffer(source.blob.slice(start, start + length)));
        return { size: source.blob.size, read: blockReader(source.blob.size, read), close() {} };
    }
    const fs = await import('node:fs');
    let fd;
    try {
        fd = fs.openSync(source.path, 'r');
        const info = fs.fstatSync(fd);
        if (!info.isFile())
            throw failure(info.isDirectory() ? 'is a folder, not a picture' : 'not a regular file', 'ERR_ZELVANE_CANNOT_READ');
        const read = (start, length, recycled) => {
            const block = recycled ? new Uint8Array(recycled.buffer) : new Uint8Array(kReadBlockBytes);
            return block.subarray(0, fs.readSync(fd, block, 0, length, start));
        };
        return { size: info.size, read: blockReader(info.size, read), close: () => fs.closeSync(fd) };
    } catch (error) {
        if (fd !== undefined)
            fs.closeSync(fd);
        if (error.code === 'ERR_ZELVANE_CANNOT_READ')
            throw error;
        const causes = { ENOENT: 'no such file', ENOTDIR: 'no such file', EACCES: 'permission denied', EPERM: 'permission denied' };
        throw failure(causes[error.code] ?? `cannot read (${error.message})`, 'ERR_ZELVANE_CANNOT_READ');
    }
}

// The core's file /input, its reads served by `input` (zelvane_web.cpp).
function mountInput(module, input) {
    const FS = module.FS;
    try {
        FS.unlink('/input');
    } catch (error) {
        // none yet
    }
    FS.writeFile('/input', new Uint8Array(0));
    const node = FS.lookupPath('/input').node;
    node.usedBytes = input.size;
    node.stream_ops = {
        ...node.stream_ops,
        read: (stream, buffer, offset, length, position) =>
            input.read(new Uint8Array(buffer.buffer, buffer.byteOffset), offset, length, position),
    };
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

// Output i and, with alsoFormats, the further formats that follow it, as
// `also`: { png: Uint8Array, ... }.
function outputWithAlso(module, i, alsoFormats) {
    const output = outputAt(module, i);
    if (alsoFormats.length !== 0) {
        output.also = {};
        alsoFormats.forEach((format, k) => { output.also[format] = outputAt(module, i + 1 + k).bytes; });
    }
    return output;
}

// The core's outputs (zelvane_web.cpp): per still, or per frame after the C
// file of format "c", the format's and then each of alsoFormats'.
function resultOf(module, options) {
    const count = module._zelvane_output_count();
    const alsoFormats = options.alsoFormats ? options.alsoFormats.split(',') : [];
    const animationAsC = options.frames && options.format === 'c';
    const { bytes, width, height, mode, widthAdjusted, also } =
        outputWithAlso(module, 0, animationAsC ? [] : alsoFormats);
    const result = { bytes, width, height, mode, widthAdjusted };
    if (also)
        result.also = also;
    if (options.frames) {
        result.frames = [];
        for (let i = options.format === 'c' ? 1 : 0; i < count; i += 1 + alsoFormats.length)
            result.frames.push(outputWithAlso(module, i, alsoFormats));
    }
    if (options.fitted) {
        const w = module._zelvane_fitted_width(), h = module._zelvane_fitted_height();
        result.fitted = { width: w, height: h, rgb: copyOut(module, module._zelvane_fitted_data(), w * h * 3),
                          label: { width: module._zelvane_rule_width(), height: module._zelvane_rule_height() } };
    }
    return result;
}

const encoder = new TextEncoder();

// One conversion in this thread: { result } or { error: { message, code } },
// with the wasm memory it leaves.
async function convertHere(caller, source, pairs) {
    const module = await core();
    const options = {};
    for (let i = 0; i < pairs.length; i += 2)
        options[pairs[i]] = pairs[i + 1];
    let input = null;
    try {
        input = await openInput(source);
        mountInput(module, input);
        const text = encoder.encode(pairs.map((field) => field + '\0').join(''));
        const at = module._malloc(Math.max(text.length, 1));
        if (!at)
            throw failure('out of memory', 'ERR_ZELVANE_OUT_OF_MEMORY');
        try {
            module.HEAPU8.set(text, at);
            if (module._zelvane_convert(at, text.length) !== 0) {
                const message = module.UTF8ToString(module._zelvane_error());
                throw failure(caller === 'encode()' ? `encode(): ${message}` : message,
                              module.UTF8ToString(module._zelvane_error_code()));
            }
            return { result: resultOf(module, options) };
        } finally {
            module._free(at);
            module._zelvane_release();
        }
    } catch (error) {
        return { error: { message: error.message, code: error.code ?? 'ERR_ZELVANE_CONVERSION_FAILED' } };
    } finally {
        if (input)
            input.close();
        try {
            module.FS.unlink('/input');
        } catch (error) {
            // not made: the input could not be opened
        }
    }
}

function memoryHere() {
    return corePromise ? corePromise.then((module) => module.HEAPU8.length, () => 0) : Promise.resolve(0);
}

function transferablesOf(result) {
    const buffers = [result.bytes.buffer, ...Object.values(result.also ?? {}).map((bytes) => bytes.buffer)];
    for (const frame of result.frames ?? [])
        buffers.push(frame.bytes.buffer, ...Object.values(frame.also ?? {}).map((bytes) => bytes.buffer));
    if (result.fitted)
        buffers.push(result.fitted.rgb.buffer);
    return buffers;
}

// ---- the worker's side: requests one at a time, in order.

function serve(port) {
    const pending = new Map();  // id: the input's chunks as they come
    port.onmessage = async ({ data }) => {
        const reply = (message, transfer = []) => port.postMessage({ id: data.id, ...message }, transfer);
        if (data.kind === 'wasm') {
            sharedWasm = data.wasm;
            blockPort = data.blocks ?? null;
            return;
        }
        if (data.kind === 'chunk') {
            pending.get(data.id).push(data.chunk);
            return;
        }
        if (data.kind === 'start') {
            pending.set(data.id, []);
            return;
        }
        if (data.kind === 'memory')
            return reply({ memory: await memoryHere() });
        if (data.kind === 'ready') {
            try {
                await core();
                return reply({ memory: await memoryHere() });
            } catch (error) {
                return reply({ error: { message: error.message, code: error.code } });
            }
        }
        let source = data.source ?? { chunks: pending.get(data.id) };
        if (source.served)
            source = { size: source.size, readBlock: servedBlocks(port, data.id, source.served) };
        pending.delete(data.id);
        const done = await convertHere(data.caller, source, data.pairs);
        // The chunks go back to carry the next input's (spareChunks).
        const spare = (source.chunks ?? []).map((chunk) => chunk.buffer)
            .filter((buffer) => buffer.byteLength === kChunkBytes);
        const transfer = [...(done.result ? transferablesOf(done.result) : []), ...spare];
        reply({ ...done, spare, memory: await memoryHere() }, transfer);
    };
}

function startServingIfWorker() {
    if (typeof WorkerGlobalScope === 'function' && self instanceof WorkerGlobalScope && self.name === kWorkerName) {
        serve(self);
        return;
    }
    if (inNode)
        import('node:worker_threads').then(({ isMainThread, workerData, parentPort, receiveMessageOnPort }) => {
            if (!isMainThread && workerData && workerData.zelvaneCore === kWorkerName) {
                takeMessage = receiveMessageOnPort;
                serve({ set onmessage(handler) { parentPort.on('message', (data) => handler({ data })); },
                        postMessage: (message, transfer) => parentPort.postMessage(message, transfer) });
            }
        });
}
startServingIfWorker();

// ---- the caller's side: the worker, started when first needed.

let worker = null;  // { post, terminate, ref, unref, requests: Map, memory }
let nextId = 1;
let queue = Promise.resolve();

function canStartWorker() {
    if (!moduleUrl)
        return false;
    return inNode || typeof Worker === 'function';
}

// The WebAssembly code, compiled once in the caller's thread (off its
// event loop) for every worker it starts.
let wasmPromise = null;

async function compileWasm() {
    if (inNode) {
        const { readFile } = await import('node:fs/promises');
        return WebAssembly.compile(await readFile(wasmUrl));
    }
    const response = await fetch(wasmUrl);
    if (!response.ok)
        throw new Error(`${wasmUrl.href} answered ${response.status} ${response.statusText}`.trim());
    return WebAssembly.compile(await response.arrayBuffer());
}

function compiledWasm() {
    if (!wasmPromise)
        wasmPromise = compileWasm().catch((error) => {
            wasmPromise = null;
            throw failure(`cannot load the converter's WebAssembly code (${error.message})`, 'ERR_ZELVANE_LOAD_FAILED');
        });
    return wasmPromise;
}

// Where the caller's thread can share memory with the worker (always in
// node; in a browser, a cross-origin isolated page), the worker asks it
// for the input's blocks as the decoders read (servedBlocks); elsewhere the
// bytes go over first, in chunks.
function canShare() {
    return typeof SharedArrayBuffer === 'function' && typeof Atomics === 'object' &&
           (inNode || globalThis.crossOriginIsolated === true);
}

// node's own flags, but for those that say how to run the main script
// (node -e, --input-type=module): a worker refuses them.
function workerFlags() {
    const flags = [];
    const withValue = ['-e', '--eval', '-p', '--print', '--input-type'];
    for (let i = 0; i < process.execArgv.length; ++i) {
        const flag = process.execArgv[i];
        if (withValue.includes(flag))
            i += 1;
        else if (!flag.startsWith('--input-type=') && !flag.startsWith('--eval=') && !flag.startsWith('--print='))
            flags.push(flag);
    }
    return flags;
}

// The worker takes node's flags as workers do by default, unless they say
// how to run the main script; then those are left out, and if the rest
// still has one a worker refuses (--expose-gc), the worker gets none.
function nodeWorker(NodeWorker) {
    const options = { workerData: { zelvaneCore: kWorkerName } };
    const flags = workerFlags();
    if (flags.length === process.execArgv.length)
        return new NodeWorker(moduleUrl, options);
    try {
        return new NodeWorker(moduleUrl, { ...options, execArgv: flags });
    } catch (error) {
        if (error.code !== 'ERR_WORKER_INVALID_EXEC_ARGV')
            throw error;
        return new NodeWorker(moduleUrl, { ...options, execArgv: [] });
    }
}

async function startWorker() {
    const wasm = await compiledWasm();
    const requests = new Map();
    const serving = new Map();  // id: (start, length) => the input's bytes there
    const started = { requests, serving, memory: 0 };
    let blocks = null;  // node: the port the blocks go through
    if (inNode) {
        const { MessageChannel } = await import('node:worker_threads');
        blocks = new MessageChannel();
        started.shared = { control: new SharedArrayBuffer(8) };
    } else if (canShare()) {
        started.shared = { control: new SharedArrayBuffer(8), data: new SharedArrayBuffer(kReadBlockBytes) };
    }
    const serve = async ({ id, sequence, start, length, back }) => {
        const state = new Int32Array(started.shared.control);
        let answer = 2;
        try {
            const block = await serving.get(id)(start, length);
            if (blocks) {
                let copy = block;
                if (back && back.byteLength >= block.length) {
                    copy = new Uint8Array(back, 0, block.length);
                    copy.set(block);
                } else {
                    copy = block.slice();
                }
                blocks.port1.postMessage({ sequence, block: copy }, [copy.buffer]);
            } else {
                new Uint8Array(started.shared.data).set(block);
            }
            state[1] = block.length;
            answer = 1;
        } catch (error) {
            // the worker fails the conversion: "cannot read the input"
        } finally {
            Atomics.store(state, 0, answer);
            Atomics.notify(state, 0);
        }
    };
    const settle = (data) => {
        if (data.kind === 'read')
            return serve(data);
        const request = requests.get(data.id);
        if (!request)
            return;
        requests.delete(data.id);
        serving.delete(data.id);
        if (data.spare?.length)
            keepSpare(data.spare);
        started.answered = true;
        started.memory = data.memory ?? started.memory;
        if (requests.size === 0)
            started.unref();
        request(data);
    };
    // A worker that never answered could not load; one that had, failed on its way.
    const fail = (message) => {
        const code = started.answered ? 'ERR_ZELVANE_CONVERSION_FAILED' : 'ERR_ZELVANE_LOAD_FAILED';
        for (const request of requests.values())
            request({ error: { message, code } });
        requests.clear();
        if (worker === started)
            worker = null;
    };
    if (inNode) {
        const { Worker: NodeWorker } = await import('node:worker_threads');
        const thread = nodeWorker(NodeWorker);
        thread.on('message', settle);
        thread.on('error', (error) => fail(`the converter's worker failed (${error.message})`));
        thread.on('exit', () => fail('the converter\'s worker ended'));
        Object.assign(started, {
            post: (message, transfer) => thread.postMessage(message, transfer),
            terminate: () => thread.terminate(),
            ref: () => thread.ref(),
            unref: () => thread.unref(),
        });
    } else {
        const thread = new Worker(moduleUrl, { type: 'module', name: kWorkerName });
        thread.onmessage = ({ data }) => settle(data);
        thread.onerror = (event) => {
            event.preventDefault();
            fail(`the converter's worker cannot start (${event.message || `is ${moduleUrl.href} served as JavaScript?`})`);
            thread.terminate();
        };
        Object.assign(started, {
            post: (message, transfer) => thread.postMessage(message, transfer),
            terminate: () => thread.terminate(),
            ref: () => {},
            unref: () => {},
        });
    }
    if (blocks) {
        blocks.port1.unref();
        started.post({ kind: 'wasm', wasm, blocks: blocks.port2 }, [blocks.port2]);
    } else {
        started.post({ kind: 'wasm', wasm });
    }
    return started;
}

// A browser's setTimeout(0) called from a timer's own turn waits at least
// 4 ms after the fifth in a row: a message to ourselves is a turn without
// that wait (about 10 ms of the nine 8 MB chunks of a 72 MB BMP).
let turnChannel = null;

function nextTurn() {
    if (inNode)
        return new Promise((resolve) => setImmediate(resolve));
    if (!turnChannel) {
        turnChannel = new MessageChannel();
        turnChannel.waiting = [];
        turnChannel.port1.onmessage = () => turnChannel.waiting.shift()();
    }
    return new Promise((resolve) => {
        turnChannel.waiting.push(resolve);
        turnChannel.port2.postMessage(0);
    });
}

// One request to the worker; resolves with its reply.
async function ask(message, sendInput) {
    if (!worker)
        worker = await startWorker();
    const current = worker;
    const id = nextId++;
    const replied = new Promise((resolve) => current.requests.set(id, resolve));
    current.ref();
    // sendInput hands the input over, and may say how the worker reads it.
    const extra = sendInput ? await sendInput(current, id) : undefined;
    current.post({ ...message, ...extra, id });
    const reply = await replied;
    // Wasm memory never shrinks: a worker that grew past kHeldMemory is
    // ended once nothing more is asked of it, and its memory with it (a
    // batch's next picture reuses the memory instead).
    if (current.memory > kHeldMemory && waitingTurns <= 1 && current.requests.size === 0 && worker === current) {
        worker = null;
        current.memory = 0;
        await current.terminate();
    }
    return reply;
}

// The caller's bytes go over in chunks, each copied in its own turn, so no
// copy of a large picture holds the caller's thread.
async function sendChunks(current, id, chunks) {
    current.post({ kind: 'start', id });
    for await (const chunk of chunks) {
        current.post({ kind: 'chunk', id, chunk }, [chunk.buffer]);
        await nextTurn();
    }
}

// Chunk buffers the worker gave back, filled again for the next input: the
// copy into a fresh buffer costs several times the copy into one whose pages
// are there already (a 72 MB BMP: 28 -> 5 ms). Let go kSpareMs after the
// last came back; never more than the largest input's chunks.
let spareChunks = [];
let spareTimer = null;
const kSpareMs = 2000;

function keepSpare(buffers) {
    spareChunks.push(...buffers);
    clearTimeout(spareTimer);
    spareTimer = setTimeout(() => { spareChunks = []; }, kSpareMs);
    spareTimer.unref?.();
}

async function* viewChunks(view) {
    for (let at = 0; at < view.length; at += kChunkBytes) {
        const part = view.subarray(at, at + kChunkBytes);
        const spare = spareChunks.pop();
        if (!spare) {
            yield part.slice();
            continue;
        }
        const chunk = new Uint8Array(spare, 0, part.length);
        chunk.set(part);
        yield chunk;
    }
}

async function* blobChunks(blob) {
    for (let at = 0; at < blob.size; at += kChunkBytes)
        yield new Uint8Array(await blob.slice(at, at + kChunkBytes).arrayBuffer());
}

// A Blob goes over whole (a handle, not its bytes) where the worker can read
// it as the decoders ask: browsers' workers have FileReaderSync.
function sentWhole(source) {
    return !!source.path || (!!source.blob && !inNode) || (!!source.chunks && source.chunks.length === 0);
}

// The range [start, start + length) of a view or a Blob.
function rangeReader(source) {
    if (source.view)
        return (start, length) => source.view.subarray(start, start + length);
    return async (start, length) => new Uint8Array(await source.blob.slice(start, start + length).arrayBuffer());
}

async function convertInWorker(caller, source, pairs) {
    const message = { kind: 'convert', caller, pairs };
    if (sentWhole(source))
        return ask({ ...message, source });
    const size = source.view ? source.view.length : source.blob.size;
    if (canShare())
        return ask(message, (current, id) => {
            current.serving.set(id, rangeReader(source));
            return { source: { size, served: current.shared } };
        });
    const chunks = source.view ? viewChunks(source.view) : blobChunks(source.blob);
    return ask(message, (current, id) => sendChunks(current, id, chunks));
}

// Here, without a worker (the page's offline worker): a Blob is read as the
// decoders ask when this thread has FileReaderSync, else first.
async function convertInThisThread(caller, source, pairs) {
    if (source.blob && typeof FileReaderSync !== 'function') {
        const chunks = [];
        for await (const chunk of blobChunks(source.blob))
            chunks.push(chunk);
        source = { chunks };
    }
    const done = await convertHere(caller, source, pairs);
    if ((await memoryHere()) > kHeldMemory)
        corePromise = null;  // a fresh core next time; the old one's memory goes with it
    return done;
}

// Conversions run one at a time, in the order they were asked for.
let waitingTurns = 0;  // asked for, not yet settled

function inTurn(task) {
    waitingTurns += 1;
    const turn = queue.then(task).finally(() => { waitingTurns -= 1; });
    queue = turn.catch(() => {});
    return turn;
}

async function run(caller, input, options) {
    const pairs = optionPairs(caller, options);
    const source = sourceOf(caller, input);
    const name = options && options.name === undefined ? defaultName(input) : undefined;
    if (name !== undefined)
        pairs.push('name', name);
    const done = await inTurn(() => (canStartWorker() ? convertInWorker : convertInThisThread)(caller, source, pairs));
    if (done.error)
        throw failure(done.error.message, done.error.code);
    return done.result;
}

// Converts one picture (or a .zlv, taken as it is) as zlvconvert does.
// Throws an Error whose message is zlvconvert's text for the failure, and
// whose code says which kind of failure it is (zelvane.d.ts).
export async function convert(input, options = {}) {
    return run('convert()', input, options);
}

// The output of `options.format` for a .zlv that convert() made from the
// picture `options.name`: the same bytes as converting that picture again.
export async function encode(zlvBytes, options = {}) {
    optionPairs('encode()', options);  // a wrong type, named as encode()'s
    if (options && (options.frames || options.testCard))
        throw failure('encode() takes one converted .zlv, without frames or testCard', 'ERR_ZELVANE_BAD_OPTION');
    const { frames, testCard, ...rest } = options ?? {};
    if (zlvBytes === undefined || zlvBytes === null)
        throw failure('encode() takes the .zlv as a Uint8Array, an ArrayBuffer or a Blob, not ' + described(zlvBytes),
                      'ERR_ZELVANE_INPUT_TYPE', TypeError);
    return run('encode()', zlvBytes, { ...rest, zlvInput: true });
}

// Loads the WebAssembly code now (in its worker) instead of at the first call.
export async function ready() {
    if (!canStartWorker()) {
        await core();
        return;
    }
    const done = await inTurn(() => ask({ kind: 'ready' }));
    if (done.error)
        throw failure(done.error.message, done.error.code);
}

// Bytes of wasm memory the converter holds now: 0 when none is loaded, as
// after a conversion that grew it past 64 MB (the memory is then returned).
export async function memoryBytes() {
    if (!canStartWorker())
        return memoryHere();
    if (!worker)
        return 0;
    return (await inTurn(() => (worker ? ask({ kind: 'memory' }) : { memory: 0 }))).memory;
}
