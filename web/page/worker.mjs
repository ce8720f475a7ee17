// Converts the page's pictures off its main thread, one at a time, with
// zelvane.mjs: for each picture the .zlv, the C header and the PNG, and for
// an animated GIF its frames. The page ends a batch by ending this worker.
import { convert, encode } from './zelvane.mjs';

function isGif(bytes) {
    return bytes.length >= 6 && String.fromCharCode(...bytes.subarray(0, 6)).match(/^GIF8[79]a$/) !== null;
}

async function convertOne({ name, bytes, options, c: cOptions }) {
    const named = { ...options, name };
    const zlv = await convert(bytes, { ...named, fitted: true });
    const c = await encode(zlv.bytes, { ...named, ...cOptions, format: 'c' });
    const png = await encode(zlv.bytes, { ...named, format: 'png' });
    const result = { zlv, c: c.bytes, png: png.bytes };
    if (isGif(bytes)) {
        const { frames } = await convert(bytes, { ...named, frames: true });
        // Each frame as the panel shows it (the PNG output of its .zlv), to play.
        if (frames.length > 1) {
            result.frames = [];
            for (const { bytes: frame, delayMs } of frames)
                result.frames.push({ png: (await encode(frame, { ...named, format: 'png' })).bytes, delayMs });
        }
    }
    return result;
}

async function handle(message) {
    switch (message.kind) {
    case 'picture':
        return convertOne(message);
    case 'testCard':
        return { zlv: await convert(null, { ...message.options, testCard: true }) };
    case 'wiring':
        return { png: (await encode(message.bytes, { ...message.options, format: 'wiring' })).bytes };
    }
    throw new Error(`unknown request ${message.kind}`);
}

self.onmessage = async ({ data }) => {
    try {
        self.postMessage({ id: data.id, ok: true, result: await handle(data) });
    } catch (error) {
        self.postMessage({ id: data.id, ok: false, error: error.message });
    }
};
self.postMessage({ ready: true });
