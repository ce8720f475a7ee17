// Converts the page's pictures off its main thread, one at a time, with
// zelvane.mjs: for each picture the .zlv, the C header and the PNG, and for
// an animated GIF its frames. The page ends a batch by ending this worker.
// It says it is ready only once the WebAssembly has loaded, and says so in
// plain words when it cannot load.
import { convert, encode, ready } from './zelvane.mjs';

function isGif(bytes) {
    return bytes.length >= 6 && String.fromCharCode(...bytes.subarray(0, 6)).match(/^GIF8[79]a$/) !== null;
}

// uint16_t words hold mode-4 pixels only: a mode-2 picture keeps its .zlv
// and PNG, and the page says why it has no header.
function cHeaderProblem(zlv, cOptions) {
    if (cOptions.cType === 'uint16_t' && zlv.mode !== 4)
        return 'No C header: the C element type uint16_t holds pictures made with "2 bytes/pixel" only, and ' +
               'this one has 2 pixels in 3 bytes. Choose unsigned char or uint8_t for it.';
    return null;
}

// `output` names the files (and the C array); it differs from the picture's
// own stem where the page had to tell two pictures' files apart.
async function convertOne({ name, output, bytes, options, c: cOptions }) {
    const named = { ...options, name };
    const zlv = await convert(bytes, { ...named, fitted: true });
    const result = { zlv, png: (await encode(zlv.bytes, { ...named, format: 'png' })).bytes };
    result.cProblem = cHeaderProblem(zlv, cOptions);
    if (!result.cProblem)
        result.c = (await encode(zlv.bytes, { ...named, ...cOptions, output: `${output}.h`, format: 'c' })).bytes;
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

// The test card as zlvconvert --test-card makes it: its .zlv, its C output
// (with the C options, as --format c writes it to standard output) and its PNG.
async function testCard({ options, c: cOptions }) {
    const zlv = await convert(null, { ...options, testCard: true });
    const png = (await encode(zlv.bytes, { panelFix: options.panelFix, format: 'png' })).bytes;
    const result = { zlv, png, cProblem: cHeaderProblem(zlv, cOptions) };
    if (!result.cProblem)
        result.c = (await convert(null, { ...options, ...cOptions, testCard: true, format: 'c' })).bytes;
    return result;
}

async function handle(message) {
    switch (message.kind) {
    case 'picture':
        return convertOne(message);
    case 'testCard':
        return testCard(message);
    case 'wiring':
        return { png: (await encode(message.bytes, { ...message.options, format: 'wiring' })).bytes };
    }
    throw new Error(`unknown request ${message.kind}`);
}

self.onmessage = async ({ data }) => {
    try {
        self.postMessage({ id: data.id, ok: true, result: await handle(data) });
    } catch (error) {
        self.postMessage({ id: data.id, ok: false, error: error.message, code: error.code });
    }
};

ready().then(() => self.postMessage({ ready: true }),
             (error) => self.postMessage({ loadError: String(error && error.message || error) }));
