// Converts the page's pictures off its main thread, one at a time, with
// zelvane.mjs: for each picture the .zlv, the C header and the PNG from one
// call (one decode), and for an animated GIF its frames. The page ends a
// batch by ending this worker. It says it is ready only once the
// WebAssembly has loaded, and says so in plain words when it cannot load.
//
// Where it runs: scripts/build-web.sh copies web/module/zelvane.mjs and
// web/page/* side by side into dist/web/, the page's one folder; so
// './zelvane.mjs' here is web/module/zelvane.mjs, and the page is served
// (and tested) from dist/web/ only, never from web/page/.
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

// The .zlv, its PNG and, unless the page knows it cannot be made (uint16_t
// words for a picture of mode 2), its C header, from one call: the C
// options need format "c", so the C header is then the call's own output
// and the .zlv one of its alsoFormats. Without the C header, a .zlv input
// of mode 4 (its mode told only once it is read) has it made after.
async function zlvPngAndC(input, options, cOptions, output, withC = !(cOptions.cType === 'uint16_t' && !options.twoBytes)) {
    const named = output === undefined ? {} : { output: `${output}${withC ? '.h' : '.zlv'}` };
    let made;
    try {
        made = await convert(input, withC ? { ...options, ...cOptions, ...named, format: 'c', alsoFormats: ['zlv', 'png'] }
                                          : { ...options, ...named, alsoFormats: ['png'] });
    } catch (error) {
        // A .zlv input of mode 2 with uint16_t words: its .zlv and PNG still.
        if (withC && cOptions.cType === 'uint16_t' && error.code === 'ERR_ZELVANE_BAD_OPTION')
            return zlvPngAndC(input, options, cOptions, output, false);
        throw error;
    }
    const { also, bytes, ...rest } = made;
    const zlv = { ...rest, bytes: withC ? also.zlv : bytes };
    const result = { zlv, png: also.png, cProblem: cHeaderProblem(zlv, cOptions) };
    if (!result.cProblem)
        result.c = withC ? bytes : (await encode(zlv.bytes, { ...options, fitted: undefined, ...cOptions,
                                                             output: `${output}.h`, format: 'c' })).bytes;
    return result;
}

// `output` names the files (and the C array); it differs from the picture's
// own stem where the page had to tell two pictures' files apart.
async function convertOne({ name, output, bytes, options, c: cOptions }) {
    const named = { ...options, name };
    const result = await zlvPngAndC(bytes, { ...named, fitted: true }, cOptions, output);
    if (isGif(bytes)) {
        // Each frame as the panel shows it (the PNG output of its .zlv), to play.
        const { frames } = await convert(bytes, { ...named, frames: true, format: 'png' });
        if (frames.length > 1)
            result.frames = frames.map(({ bytes: png, delayMs }) => ({ png, delayMs }));
    }
    return result;
}

// The test card as zlvconvert --test-card makes it: its .zlv, its C output
// (with the C options, as --format c writes it to standard output) and its PNG.
async function testCard({ options, c: cOptions }) {
    return zlvPngAndC(null, { ...options, testCard: true }, cOptions, undefined);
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
