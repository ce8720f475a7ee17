// The browser module against the Linux zlvconvert, under node: every file of
// the shared corpus (tests/corpus/make_corpus.sh, hostile files included)
// in each mode, converted by both, must give the same bytes or be refused by
// both with the same text. Then the test card, wiring sheets, C and PNG
// outputs with their options, GIF frames, and option errors.
//
// The one refusal class allowed to differ: formats zlvconvert hands to
// GdkPixbuf, which the browser has not; the module must refuse them with
// its own "cannot decode (not an AVIF, BMP, GIF, HEIC, JPEG, JPEG XL, PNG, TIFF or WebP file)".
// (PNM and TGA, once among them, are read by our own readers everywhere.)
//
// Then the API around the conversion: the caller's thread stays free, options
// are checked by type, failures carry their codes, inputs by path and Blob,
// and the wasm memory a large picture took is returned.
//
// Usage: node module_test.mjs DIST_WEB ZLVCONVERT CORPUS_DIR
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, existsSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, parse, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { runInNewContext } from 'node:vm';
import { deflateSync } from 'node:zlib';

const [distWeb, zlvconvert, corpus] = process.argv.slice(2).map((path) => resolve(path));
const { convert, encode, memoryBytes } = await import(pathToFileURL(join(distWeb, 'zelvane.mjs')).href);
const work = mkdtempSync(join(tmpdir(), 'zelvane-web-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

let failures = 0;
function fail(text) {
    console.log(`FAIL: ${text}`);
    failures += 1;
}

function same(a, b) {
    return a.length === b.length && Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
}

// zlvconvert on one input in `dir`, as a user runs it: its outputs, or its cause.
function native(args, cwd = work) {
    const run = spawnSync(zlvconvert, ['-q', ...args], { cwd, encoding: 'latin1' });
    return { status: run.status, stderr: run.stderr };
}

// The cause zlvconvert printed for INPUT: "[i/n] INPUT: cause".
function causeFor(log, input) {
    const marker = `] ${input}: `;
    const line = log.split('\n').find((text) => text.includes(marker));
    return line === undefined ? null : line.slice(line.indexOf(marker) + marker.length);
}

const modes = {
    plain: [], 'two-bytes': ['--two-bytes'], stretch: ['--stretch'],
    // Panels: each format's streaming route, a fill and a fault among them.
    st7735: ['--panel', 'st7735'], 'ssd1306 ordered': ['--panel', 'ssd1306', '--dither', 'ordered'],
    'ili9488 fill': ['--panel', 'ili9488', '--fill'], 'ssd1327 inverted': ['--panel', 'ssd1327', '--panel-fix', 'inverted'],
};
const moduleOptions = {
    plain: {}, 'two-bytes': { twoBytes: true }, stretch: { stretch: true },
    st7735: { panel: 'st7735' }, 'ssd1306 ordered': { panel: 'ssd1306', dither: 'ordered' },
    'ili9488 fill': { panel: 'ili9488', fill: true }, 'ssd1327 inverted': { panel: 'ssd1327', panelFix: 'inverted' },
};
// The data's extension: a .zlv for zelvane, NAME.bin for any other panel.
const extensionOf = (mode) => (moduleOptions[mode].panel ? 'bin' : 'zlv');
const platformOnly = 'cannot decode (not an AVIF, BMP, GIF, HEIC, JPEG, JPEG XL, PNG, TIFF or WebP file)';
const inputs = readdirSync(corpus).sort();
const refusals = new Map();
// A 32-bit libtiff (wasm32, like the i686 Windows build) refuses a row or a
// tile whose byte count overflows its 32-bit size type while it opens the
// file, in its own words, before the reader's 64-bit checks can name the size.
const thirtyTwoBitTiff = /^cannot decode \(TIFF: Cannot handle zero (scanline|tile) size\)$/;
let refusedBy32BitTiff = 0;

for (const [mode, args] of Object.entries(modes)) {
    const out = join(work, mode);
    execFileSync('mkdir', ['-p', out]);
    const run = native([...args, '-d', out, ...inputs], corpus);
    if (run.status > 1)
        fail(`${mode}: zlvconvert ended with status ${run.status}`);
    let alike = 0, refusedAlike = 0, platform = 0;
    for (const input of inputs) {
        const expectedPath = join(out, `${parse(input).name}.${extensionOf(mode)}`);
        const expected = existsSync(expectedPath) ? readFileSync(expectedPath) : null;
        let got = null, error = null;
        try {
            got = await convert(readFileSync(join(corpus, input)), { ...moduleOptions[mode], name: input });
        } catch (e) {
            error = e.message;
        }
        if (expected && got) {
            if (same(expected, got.bytes))
                alike += 1;
            else
                fail(`${mode} ${input}: different bytes`);
        } else if (!expected && !got) {
            const cause = causeFor(run.stderr, input);
            if (cause === error) {
                refusedAlike += 1;
                const kind = error.replace(/\(.*$/, '').trim();
                refusals.set(kind, (refusals.get(kind) ?? 0) + 1);
            } else if (cause !== null && thirtyTwoBitTiff.test(error ?? '')) {
                refusedBy32BitTiff += 1;
            } else if (cause !== null && error === platformOnly) {
                platform += 1;  // refused by both: a cut file of a format only GdkPixbuf reads
            } else {
                fail(`${mode} ${input}: refused as "${error}", zlvconvert says "${cause}"`);
            }
        } else if (expected && error === platformOnly) {
            platform += 1;
        } else {
            fail(`${mode} ${input}: ${got ? 'only the module converted it' : `only zlvconvert converted it (${error})`}`);
        }
    }
    console.log(`${mode}: ${alike} alike, ${refusedAlike} refused alike, ${platform} platform-decoder only, ` +
                `of ${inputs.length}`);
    rmSync(out, { recursive: true, force: true });  // an ili9488's data of every picture is a few hundred MB
}
console.log('refusal classes (both, same text):');
for (const [kind, count] of [...refusals].sort())
    console.log(`  ${count} x ${kind}`);
console.log(`  ${refusedBy32BitTiff} x refused by both, in 32-bit libtiff's words (a row or tile past 32 bits)`);

// One case: the module's output against zlvconvert's file for the same command line.
async function check(label, bytes, options, args, outputName) {
    const output = join(work, outputName);
    rmSync(output, { force: true });
    const run = native([...args, '-o', output]);
    let got;
    try {
        got = await convert(bytes, options);
    } catch (e) {
        return fail(`${label}: the module refused it (${e.message}); zlvconvert: ${run.stderr.trim()}`);
    }
    if (run.status !== 0)
        return fail(`${label}: zlvconvert failed: ${run.stderr.trim()}`);
    if (!same(readFileSync(output), got.bytes))
        fail(`${label}: different bytes`);
}

const photo = 'libjpeg-turbo-testimages-testorig.jpg';
const photoBytes = readFileSync(join(corpus, photo));
const card2 = (await convert(null, { testCard: true })).bytes;
const card4 = (await convert(null, { testCard: true, twoBytes: true })).bytes;
const cases = [
    ['test card, mode 2', null, { testCard: true }, ['--test-card'], 'card.zlv'],
    ['test card, mode 4', null, { testCard: true, twoBytes: true }, ['--test-card', '--two-bytes'], 'card4.zlv'],
    ['test card as C', null, { testCard: true, format: 'c', output: 'card.h' },
     ['--test-card', '--format', 'c'], 'card.h'],
    ['test card as PNG', null, { testCard: true, format: 'png' }, ['--test-card', '--format', 'png'], 'card.png'],
    ['wiring sheet, mode 2 card', card2, { format: 'wiring', name: 'card.zlv' },
     ['--format', 'wiring', join(work, 'card.zlv')], 'sheet2.png'],
    ['wiring sheet, mode 4 card', card4, { format: 'wiring', name: 'card4.zlv' },
     ['--format', 'wiring', join(work, 'card4.zlv')], 'sheet4.png'],
    ['wiring sheet of a photo', photoBytes, { format: 'wiring', name: photo },
     ['--format', 'wiring', join(corpus, photo)], 'sheet-photo.png'],
    ['photo as C', photoBytes, { format: 'c', name: photo, output: 'photo.h' },
     ['--format', 'c', join(corpus, photo)], 'photo.h'],
    ['photo as C, named, uint16_t words, attribute', photoBytes,
     { format: 'c', name: photo, output: 'logo.h', twoBytes: true, cName: 'logo', cType: 'uint16_t',
       cAttribute: '__attribute__((section(".flash")))' },
     ['--format', 'c', '--two-bytes', '--c-name', 'logo', '--c-type', 'uint16_t',
      '--c-attribute', '__attribute__((section(".flash")))', join(corpus, photo)], 'logo.h'],
    ['photo as C from standard input', photoBytes, { format: 'c', output: 'stdin.h' }, ['--format', 'c', '-'],
     'stdin.h'],
    ['photo as PNG, dithered', photoBytes, { format: 'png', name: photo, dither: 'floyd-steinberg' },
     ['--format', 'png', '--dither', 'floyd-steinberg', join(corpus, photo)], 'photo.png'],
    ['photo, ordered dither, stretched', photoBytes, { name: photo, dither: 'ordered', stretch: true },
     ['--dither', 'ordered', '--stretch', join(corpus, photo)], 'photo-ordered.zlv'],
    ['photo, nearest levels', photoBytes, { name: photo, round: 'nearest' },
     ['--round', 'nearest', join(corpus, photo)], 'photo-nearest.zlv'],
    ['photo, kept orientation', photoBytes, { name: photo, keepOrientation: true },
     ['--keep-orientation', join(corpus, photo)], 'photo-kept.zlv'],
    // The panel's options: turns, faults, and outputs shown through the faults.
    ['photo, rotated 90 and flipped', photoBytes, { name: photo, rotate: 90, flip: 'horizontal' },
     ['--rotate', '90', '--flip', 'horizontal', join(corpus, photo)], 'photo-turned.zlv'],
    ['photo, two bytes, rotated 270', photoBytes, { name: photo, rotate: '270', twoBytes: true },
     ['--rotate', '270', '--two-bytes', join(corpus, photo)], 'photo-270.zlv'],
    ['photo for a faulty panel', photoBytes, { name: photo, panelFix: ['bytes', 'mirrored'] },
     ['--panel-fix', 'bytes,mirrored', join(corpus, photo)], 'photo-fixed.zlv'],
    ['photo for a faulty panel, as PNG', photoBytes, { name: photo, panelFix: 'nibbles,upside-down', format: 'png' },
     ['--panel-fix', 'nibbles,upside-down', '--format', 'png', join(corpus, photo)], 'photo-fixed.png'],
    ['photo for a faulty panel, wiring sheet', photoBytes, { name: photo, panelFix: 'red-blue,pairs', format: 'wiring' },
     ['--panel-fix', 'red-blue,pairs', '--format', 'wiring', join(corpus, photo)], 'photo-fixed-sheet.png'],
    ['test card for a turned, faulty panel', null, { testCard: true, twoBytes: true, rotate: 180, panelFix: 'bytes' },
     ['--test-card', '--two-bytes', '--rotate', '180', '--panel-fix', 'bytes'], 'card-fixed.zlv'],
    // Every preset once, with the options each route takes.
    ...[['st7789', {}, []], ['ili9341', { stretch: true }, ['--stretch']],
        ['gc9a01', { fill: true, dither: 'floyd-steinberg' }, ['--fill', '--dither', 'floyd-steinberg']],
        ['ssd1351', { round: 'nearest', rotate: 90 }, ['--round', 'nearest', '--rotate', '90']],
        ['ssd1331', { flip: 'horizontal', panelFix: 'bytes,red-blue' }, ['--flip', 'horizontal', '--panel-fix', 'bytes,red-blue']],
        ['sh1106', { panelFix: ['mirrored', 'upside-down'] }, ['--panel-fix', 'mirrored,upside-down']],
        ['pcd8544', { fill: true }, ['--fill']], ['ssd1306', {}, []], ['ili9488', {}, []], ['ssd1327', {}, []],
        ['st7735', { keepOrientation: true }, ['--keep-orientation']],
        ['zelvane', { fill: true }, ['--fill']], ['37x11:gray4', { stretch: true }, ['--stretch']],
        ['50x30:rgb332', {}, []]].map(([panel, options, args]) =>
        [`photo for ${panel} ${args.join(' ')}`, photoBytes, { name: photo, panel, ...options },
         ['--panel', panel, ...args, join(corpus, photo)], `photo-${panel.replace(':', '-')}.bin`]),
    ['photo for st7789 as C words', photoBytes, { name: photo, panel: 'st7789', format: 'c', cType: 'uint16_t', output: 'tft.h' },
     ['--panel', 'st7789', '--format', 'c', '--c-type', 'uint16_t', join(corpus, photo)], 'tft.h'],
    ['photo for ssd1306 as C', photoBytes, { name: photo, panel: 'ssd1306', format: 'c', output: 'oled.h' },
     ['--panel', 'ssd1306', '--format', 'c', join(corpus, photo)], 'oled.h'],
    ['photo for ili9488 as PNG, faulty', photoBytes, { name: photo, panel: 'ili9488', format: 'png', panelFix: 'red-blue' },
     ['--panel', 'ili9488', '--format', 'png', '--panel-fix', 'red-blue', join(corpus, photo)], 'tft.png'],
    ['ssd1327 wiring sheet', photoBytes, { name: photo, panel: 'ssd1327', format: 'wiring' },
     ['--panel', 'ssd1327', '--format', 'wiring', join(corpus, photo)], 'grey-sheet.png'],
    ['gc9a01 test card, turned and faulty', null, { testCard: true, panel: 'gc9a01', rotate: 270, panelFix: 'inverted' },
     ['--test-card', '--panel', 'gc9a01', '--rotate', '270', '--panel-fix', 'inverted'], 'round-card.bin'],
    ['pcd8544 test card as C', null, { testCard: true, panel: 'pcd8544', format: 'c', output: 'nokia.h' },
     ['--test-card', '--panel', 'pcd8544', '--format', 'c'], 'nokia.h'],
    ['a .zlv input, flipped and fixed', card2, { name: 'card.zlv', flip: 'vertical', panelFix: 'pairs' },
     ['--flip', 'vertical', '--panel-fix', 'pairs', join(work, 'card.zlv')], 'card-flipped.zlv'],
];
for (const [label, bytes, options, args, output] of cases) {
    // Standard input cases feed the picture on zlvconvert's standard input.
    if (args.at(-1) === '-') {
        const out = join(work, output);
        const run = spawnSync(zlvconvert, ['-q', ...args, '-o', out], { input: bytes });
        const got = await convert(bytes, options);
        if (run.status !== 0 || !same(readFileSync(out), got.bytes))
            fail(`${label}: different bytes`);
        continue;
    }
    await check(label, bytes, options, args, output);
}

// The page's path: convert with the fitted picture, then encode the .zlv,
// gives exactly what converting the picture again gives.
for (const [label, options] of [['plain', {}], ['two bytes', { twoBytes: true }], ['stretch', { stretch: true }],
                                ['dithered', { dither: 'floyd-steinberg' }]]) {
    const direct = await convert(photoBytes, { ...options, name: photo });
    const kept = await convert(photoBytes, { ...options, name: photo, fitted: true });
    if (!same(direct.bytes, kept.bytes))
        fail(`fitted path, ${label}: different .zlv`);
    for (const format of ['c', 'png']) {
        const again = await convert(photoBytes, { ...options, name: photo, format });
        const encoded = await encode(kept.bytes, { ...options, name: photo, format });
        if (!same(again.bytes, encoded.bytes))
            fail(`encode, ${label}, ${format}: different bytes`);
    }
    if (!kept.fitted || kept.fitted.rgb.length !== kept.fitted.width * kept.fitted.height * 3)
        fail(`fitted path, ${label}: no fitted picture`);
}

// The page's one call: an odd width made even says so on the fitted route
// too (the page's "width was odd" note), and each of alsoFormats' outputs is
// what a call of that format alone gives.
{
    const odd = solidBmp(99, 77);
    const options = { name: 'odd.bmp', twoBytes: true };
    const page = await convert(odd, { ...options, fitted: true, format: 'c', alsoFormats: ['zlv', 'png'] });
    if (!page.widthAdjusted || page.width !== 98 || page.fitted.width !== 98)
        fail(`fitted path: 99 pixels made 98 says widthAdjusted ${page.widthAdjusted}, width ${page.width}`);
    for (const format of ['c', 'zlv', 'png']) {
        const alone = await convert(odd, { ...options, format });
        if (!same(alone.bytes, format === 'c' ? page.bytes : page.also[format]))
            fail(`alsoFormats: the ${format} output differs from a call of its own`);
    }
}

// GIF frames: each frame's file, as --frames writes them, for every GIF
// of the corpus; one animation also as C.
let animations = 0;
for (const gif of inputs.filter((name) => name.endsWith('.gif') && !/^(cut|hostile)-/.test(name))) {
    const framesDir = join(work, `frames-${gif}`);
    execFileSync('mkdir', ['-p', framesDir]);
    const run = native(['--frames', '-o', join(framesDir, 'anim.zlv'), join(corpus, gif)]);
    let frames = [];
    try {
        ({ frames } = await convert(readFileSync(join(corpus, gif)), { frames: true, name: gif }));
    } catch (e) {
        if (run.status === 0 || !run.stderr.includes(e.message))
            fail(`frames of ${gif}: the module says "${e.message}", zlvconvert "${run.stderr.trim()}"`);
        continue;
    }
    const written = readdirSync(framesDir).sort();
    if (written.length !== frames.length)
        fail(`frames of ${gif}: ${frames.length} against zlvconvert's ${written.length}`);
    frames.forEach((frame, i) => {
        if (written[i] && !same(readFileSync(join(framesDir, written[i])), frame.bytes))
            fail(`frames of ${gif}: frame ${i} differs`);
    });
    animations += frames.length > 1 ? 1 : 0;
}
console.log(`GIF frames: ${animations} animations alike`);
const fire = 'giflib-pic-fire.gif';
if (inputs.includes(fire))
    await check(`frames of ${fire} as C`, readFileSync(join(corpus, fire)),
                { frames: true, name: fire, format: 'c', output: 'anim.h' },
                ['--frames', '--format', 'c', join(corpus, fire)], 'anim.h');
if (inputs.includes(fire))
    await check(`frames of ${fire} as C for st7735`, readFileSync(join(corpus, fire)),
                { frames: true, name: fire, format: 'c', output: 'anim-tft.h', panel: 'st7735', fill: true },
                ['--frames', '--format', 'c', '--panel', 'st7735', '--fill', join(corpus, fire)], 'anim-tft.h');

// TIFF codecs: the libtiff of both builds has those of Debian's; one
// picture written with each (tiffcp) converts alike.
{
    const rgb = join(corpus, 'tiff-test-images-rgb-3c-8b.tiff');
    const bilevel = join(corpus, 'tiff-test-images-miniswhite-1c-1b.tiff');
    // (tiffcp cannot write JBIG, which libtiff only reads.)
    const codecs = [['lzma', rgb], ['zstd', rgb], ['webp', rgb], ['lerc', rgb], ['zip', rgb], ['jpeg', rgb],
                    ['g4', bilevel], ['packbits', bilevel]];
    let alike = 0;
    for (const [codec, source] of codecs) {
        const made = join(work, `codec-${codec}.tiff`);
        const run = spawnSync('tiffcp', ['-c', codec, '-r', '16', source, made]);
        if (run.error || run.status !== 0) {
            fail(`tiffcp -c ${codec}: ${run.error ? run.error.message : run.stderr}`);
            continue;
        }
        const expected = join(work, `codec-${codec}.zlv`);
        const native_ = native([made, '-o', expected]);
        if (native_.status !== 0) {
            fail(`zlvconvert refused the ${codec} TIFF: ${native_.stderr.trim()}`);
            continue;
        }
        try {
            const got = await convert(readFileSync(made), { name: `codec-${codec}.tiff` });
            if (same(readFileSync(expected), got.bytes))
                alike += 1;
            else
                fail(`the ${codec} TIFF: different bytes`);
        } catch (e) {
            fail(`the ${codec} TIFF: the module refused it (${e.message})`);
        }
    }
    console.log(`TIFF codecs: ${alike} of ${codecs.length} alike`);
}

// PNM and TGA, read by our own readers in every program: the module gives
// zlvconvert's bytes (the corpus holds more of them, and their cut copies).
{
    const files = [
        ['grey.ppm', Buffer.concat([Buffer.from('P6\n3 2\n255\n'), Buffer.alloc(18, 0x80)])],
        ['tiny.tga', Buffer.from([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 20, 10, 200, 220, 30, 5])],
    ];
    for (const [name, bytes] of files) {
        const out = join(work, `${parse(name).name}.zlv`);
        const run = spawnSync(zlvconvert, ['-q', '-', '-o', out], { input: bytes });
        try {
            const got = await convert(bytes, { name });
            if (run.status !== 0 || !same(readFileSync(out), got.bytes))
                fail(`${name}: not zlvconvert's bytes`);
        } catch (e) {
            fail(`${name}: the module refused it (${e.message})`);
        }
    }
}

// Option mistakes: zlvconvert's own words (after its "zlvconvert: ", or
// the "[1/1] FILE: " of a failure found while converting).
const mistakes = [
    [{ dither: 'best' }, ['--dither', 'best']],
    [{ format: 'jpeg' }, ['--format', 'jpeg']],
    [{ cName: '1x', format: 'c' }, ['--c-name', '1x', '--format', 'c']],
    [{ cName: 'logo' }, ['--c-name', 'logo']],
    [{ cType: 'uint16_t', format: 'c' }, ['--c-type', 'uint16_t', '--format', 'c']],
    [{ round: 'up' }, ['--round', 'up']],
    [{ maxPixels: '0' }, ['--max-pixels', '0']],
    [{ rotate: 45 }, ['--rotate', '45']],
    [{ flip: 'diagonal' }, ['--flip', 'diagonal']],
    [{ panelFix: 'bytes,wobbly' }, ['--panel-fix', 'bytes,wobbly']],
];
for (const [options, args] of mistakes) {
    const run = native([...args, join(corpus, photo), '-o', join(work, 'x.zlv')]);
    const said = run.stderr.split('\n')[0].replace(/^zlvconvert: /, '').replace(/^\[1\/1\] [^:]*: /, '');
    let error = null;
    try {
        await convert(photoBytes, { ...options, name: photo });
    } catch (e) {
        error = e.message;
    }
    if (run.status === 0 || error !== said)
        fail(`option ${args.join(' ')}: module says "${error}", zlvconvert "${said}"`);
}
try {
    await convert(photoBytes, { sharpen: true });
    fail('an unknown option was accepted');
} catch (e) {
    if (!/unknown option 'sharpen'/.test(e.message))
        fail(`unknown option: ${e.message}`);
}

// ---- The API around the conversion.

// What convert() threw (or null), for checking its class, code and text.
async function thrown(call) {
    try {
        await call();
        return null;
    } catch (e) {
        return e;
    }
}

// Pictures made here: a solid RGB PNG, plain or Adam7, whose few bytes take
// the decoder long (and, interlaced, a whole-picture buffer); a BMP whose
// pixels outweigh the core's starting memory.
const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k)
        c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});
function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (const byte of bytes)
        c = crcTable[(c ^ byte) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
}
function pngChunk(type, data) {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4), crc = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
}
const adam7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];
function solidPng(width, height, interlaced) {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, interlaced ? 1 : 0], 8);
    const passes = interlaced ? adam7 : [[0, 0, 1, 1]];
    const rows = [];
    for (const [x0, y0, dx, dy] of passes) {
        const w = Math.ceil((width - x0) / dx), h = Math.ceil((height - y0) / dy);
        if (w <= 0 || h <= 0)
            continue;
        const row = Buffer.alloc(1 + w * 3, 0x60);
        row[0] = 0;
        for (let y = 0; y < h; ++y)
            rows.push(row);
    }
    return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), pngChunk('IHDR', header),
                          pngChunk('IDAT', deflateSync(Buffer.concat(rows), { level: 1 })), pngChunk('IEND', Buffer.alloc(0))]);
}
function solidBmp(width, height) {
    const rowBytes = Math.ceil(width * 3 / 4) * 4;
    const bmp = Buffer.alloc(54 + rowBytes * height, 0x50);
    bmp.write('BM', 0, 'latin1');
    bmp.writeUInt32LE(bmp.length, 2);
    bmp.writeUInt32LE(54, 10);
    bmp.writeUInt32LE(40, 14);
    bmp.writeInt32LE(width, 18);
    bmp.writeInt32LE(height, 22);
    bmp.writeUInt16LE(1, 26);
    bmp.writeUInt16LE(24, 28);
    bmp.writeUInt32LE(0, 30);
    bmp.writeUInt32LE(rowBytes * height, 34);
    return bmp;
}

// The caller's thread runs on while a picture converts: its event loop
// turns many times before the promise settles (running in the caller's
// thread, the conversion let it turn not once).
{
    const slow = solidPng(4000, 3000, false);
    let turns = 0, converting = true;
    const spin = () => {
        if (converting) {
            turns += 1;
            setImmediate(spin);
        }
    };
    setImmediate(spin);
    await convert(slow, { name: 'slow.png' });
    converting = false;
    if (turns < 20)
        fail(`the event loop turned ${turns} times while a 12-megapixel PNG converted; the work is on the caller's thread`);
}

// Calls made at once settle each as it would alone, a failure among them too.
{
    const asked = [{}, { twoBytes: true }, { dither: 'best' }, { format: 'c' }, { rotate: 90 }, { panelFix: 'bytes' }];
    const together = await Promise.allSettled(asked.map((options) => convert(photoBytes, { ...options, name: photo })));
    for (const [i, options] of asked.entries()) {
        let alone;
        try {
            alone = (await convert(photoBytes, { ...options, name: photo })).bytes;
        } catch (e) {
            alone = e.message;
        }
        const got = together[i].status === 'fulfilled' ? together[i].value.bytes : together[i].reason.message;
        if (typeof alone === 'string' ? got !== alone : typeof got === 'string' || !same(got, alone))
            fail(`${JSON.stringify(options)} among calls made at once: not what it gives alone`);
    }
}

// Options are checked by type, naming the option: a TypeError with code
// ERR_ZELVANE_OPTION_TYPE; null or undefined is "not given".
for (const [label, options, named] of [
    ['stretch as a string', { stretch: 'false' }, 'stretch'],
    ['twoBytes as a number', { twoBytes: 1 }, 'twoBytes'],
    ['dither as an array', { dither: ['ordered'] }, 'dither'],
    ['rotate as an object', { rotate: { degrees: 90 } }, 'rotate'],
    ['panelFix of numbers', { panelFix: [1, 2] }, 'panelFix'],
    ['maxPixels as a switch', { maxPixels: true }, 'maxPixels'],
    ['name as a number', { name: 7 }, 'name'],
    ['options as a string', 'twoBytes', 'options'],
    ['options as an array', ['stretch'], 'options'],
]) {
    const e = await thrown(() => convert(photoBytes, options));
    if (!(e instanceof TypeError) || e.code !== 'ERR_ZELVANE_OPTION_TYPE' || !e.message.includes(named))
        fail(`${label}: ${e ? `${e.name} ${e.code} "${e.message}"` : 'accepted'}, not a TypeError naming ${named}`);
}
{
    const plain = await convert(photoBytes, { name: photo });
    let noFaults = null;
    const e = await thrown(async () => {
        noFaults = await convert(photoBytes, { name: photo, panelFix: [], stretch: null, dither: undefined });
    });
    if (e || !same(plain.bytes, noFaults.bytes))
        fail(`panelFix: [] (with options given as null or undefined) is not the plain conversion${e ? `: "${e.message}"` : ''}`);
}

// Every failure carries a stable code, for callers that must not parse its text.
{
    const photoPath = join(corpus, photo);
    for (const [label, call, code, Kind = Error] of [
        ['bytes of no picture', () => convert(Buffer.from('not a picture')), 'ERR_ZELVANE_CANNOT_DECODE'],
        ['a cut picture', () => convert(photoBytes.subarray(0, 600)), 'ERR_ZELVANE_CANNOT_DECODE'],
        ['a damaged .zlv', () => convert(Buffer.from([2, 130, 130, 0])), 'ERR_ZELVANE_CANNOT_DECODE'],
        ['a picture past maxPixels', () => convert(photoBytes, { maxPixels: 1000 }), 'ERR_ZELVANE_TOO_LARGE'],
        ['a wrong option value', () => convert(photoBytes, { dither: 'best' }), 'ERR_ZELVANE_BAD_OPTION'],
        ['an unknown option', () => convert(photoBytes, { sharpen: true }), 'ERR_ZELVANE_BAD_OPTION'],
        ['options that do not go together', () => convert(photoBytes, { cName: 'logo' }), 'ERR_ZELVANE_BAD_OPTION'],
        ['uint16_t words of mode 2', () => convert(photoBytes, { format: 'c', cType: 'uint16_t' }),
         'ERR_ZELVANE_BAD_OPTION'],
        ['a number as the input', () => convert(42), 'ERR_ZELVANE_INPUT_TYPE', TypeError],
        ['a path to no file', () => convert(join(work, 'no-such.jpg')), 'ERR_ZELVANE_CANNOT_READ'],
        ['a folder as the path', () => convert(work), 'ERR_ZELVANE_CANNOT_READ'],
        ['a wrong value in encode()', () => encode(card2, { format: 'gif' }), 'ERR_ZELVANE_BAD_OPTION'],
    ]) {
        const e = await thrown(call);
        if (!(e instanceof Kind) || e.code !== code)
            fail(`${label}: ${e ? `${e.name} ${e.code} "${e.message}"` : 'accepted'}, not a ${Kind.name} with ${code}`);
    }
    // A path is read as zlvconvert reads it, its name the input's name; a Blob as its bytes.
    const plainC = await convert(photoBytes, { format: 'c', name: photoPath });
    const plainZlv = await convert(photoBytes, { name: photo });
    for (const [label, call, expected] of [
        ['a picture by its path', () => convert(photoPath, { format: 'c' }), plainC],
        ['a picture as a Blob', () => convert(new Blob([photoBytes]), { name: photo }), plainZlv],
    ]) {
        let got = null;
        const e = await thrown(async () => { got = await call(); });
        if (e || !same(got.bytes, expected.bytes))
            fail(`${label}: ${e ? `"${e.message}"` : 'different bytes'}`);
    }
}

// encode()'s failures name encode(), not convert().
for (const [label, call] of [
    ['a number as the .zlv', () => encode(42)],
    ['no .zlv', () => encode(null)],
    ['a damaged .zlv', () => encode(Buffer.from([4, 2]))],
    ['frames', () => encode(card2, { frames: true })],
    ['an option of a wrong type', () => encode(card2, { format: 3 })],
    ['options as a string', () => encode(card2, 'png')],
]) {
    const e = await thrown(call);
    if (!e || !e.message.startsWith('encode()'))
        fail(`encode() with ${label}: ${e ? `"${e.message}"` : 'accepted'}, not naming encode()`);
}

// Memory. The input reaches the decoders as they read it: a 41 MB BMP,
// which its reader takes a row at a time, leaves the core's memory below the
// file's size; measured in a node process of its own, whose core nothing
// else has grown (the corpus's conversions above leave theirs held). A
// picture that grew the core's memory past 64 MB (an Adam7 PNG is decoded
// whole) does not leave it held; the next call still works.
{
    const script = `
        const { convert, memoryBytes } = await import(${JSON.stringify(pathToFileURL(join(distWeb, 'zelvane.mjs')).href)});
        ${solidBmp.toString()}
        const bmp = solidBmp(4000, 3400);
        const { width } = await convert(bmp, { name: 'big.bmp' });
        console.log(JSON.stringify({ width, held: await memoryBytes(), size: bmp.length }));
        process.exit(0);`;
    const run = spawnSync(process.execPath, ['--no-experimental-fetch', '--input-type=module', '-e', script],
                          { encoding: 'utf8', timeout: 120000 });
    let result = null;
    try {
        result = JSON.parse(run.stdout.trim());
    } catch (e) {
        fail(`the BMP's memory: no result from its node process (${run.error ?? run.stderr.trim()})`);
    }
    if (result && (result.width !== 130 || result.held >= result.size))
        fail(`a ${result.size >> 20} MB BMP left ${result.held >> 20} MB of wasm memory: the input was copied into it`);
    const adam7Png = solidPng(6000, 4000, true);
    const interlaced = await convert(adam7Png, { name: 'adam7.png' });
    const after = await memoryBytes();
    if (after > 64 << 20)
        fail(`after a 24-megapixel Adam7 PNG, ${after >> 20} MB of wasm memory is still held`);
    const again = await convert(adam7Png, { name: 'adam7.png' });
    if (!same(again.bytes, interlaced.bytes))
        fail('the same picture after the memory was returned: different bytes');
}

// The module in a node process of its own: the idle worker does not keep
// the process from ending; a missing .wasm is a clear LOAD_FAILED, not a hang.
{
    const script = (dist) => `
        const { convert } = await import(${JSON.stringify(pathToFileURL(join(dist, 'zelvane.mjs')).href)});
        try {
            const { width } = await convert(null, { testCard: true });
            console.log('converted ' + width);
        } catch (e) {
            console.log(e.code + ': ' + e.message);
        }`;
    const run = (dist) => spawnSync(process.execPath, ['--no-experimental-fetch', '--input-type=module', '-e', script(dist)],
                                    { encoding: 'utf8', timeout: 60000 });
    const alone = run(distWeb);
    if (alone.error || alone.status !== 0 || alone.stdout.trim() !== 'converted 130')
        fail(`a process that converted the test card did not end by itself within 60 s (${alone.error ? alone.error.message
             : alone.stdout.trim() + alone.stderr.trim()})`);
    const broken = join(work, 'no-wasm');
    execFileSync('mkdir', ['-p', broken]);
    for (const name of ['zelvane.mjs', 'zelvane-core.mjs'])
        writeFileSync(join(broken, name), readFileSync(join(distWeb, name)));
    const missing = run(broken);
    const said = missing.stdout.trim();
    if (missing.error || !said.startsWith('ERR_ZELVANE_LOAD_FAILED: ') || !said.includes('zelvane-core.wasm'))
        fail(`without zelvane-core.wasm: "${missing.error ? missing.error.message : said + missing.stderr.trim()}", ` +
             'not ERR_ZELVANE_LOAD_FAILED naming the file');
}

// ---- The page's panels: its picker's and fault toggles' tables against the
// core, and its simulated panel, the card as a faulty panel shows it.
{
    const context = { self: {} };
    runInNewContext(readFileSync(join(distWeb, 'panel-options.js'), 'utf8'), context);
    const { presets, formats, faultsOfFormat } = context.self.zelvanePanelOptions;
    // The data's length of each format for a panel of w x h.
    const lengthOf = {
        rgb565: (w, h) => w * h * 2, rgb666: (w, h) => w * h * 3, gray4: (w, h) => Math.ceil(w / 2) * h,
        'mono-pages': (w, h) => w * Math.ceil(h / 8), '.zlv': (w) => 3 + w * Math.ceil(w / 2) * 3,
    };
    for (const [name, width, height, format] of presets) {
        const card = await convert(null, { testCard: true, panel: name });
        if (card.width !== width || card.height !== height || card.bytes.length !== lengthOf[format](width, height))
            fail(`the page's preset ${name} (${width} x ${height}, ${format}): the core's card is ` +
                 `${card.width} x ${card.height} in ${card.bytes.length} bytes`);
    }
    // Every fault on every format, on an odd-sized panel: the page offers
    // exactly those the core takes, and the core refuses the rest in
    // zlvconvert's words, which the page shows.
    const allFaults = ['bytes', 'nibbles', 'pairs', 'red-blue', 'inverted', 'mirrored', 'upside-down'];
    for (const format of [...formats, '.zlv']) {
        const panel = format === '.zlv' ? 'zelvane' : `9x5:${format}`;
        for (const fault of allFaults) {
            const offered = faultsOfFormat[format].includes(fault);
            const refusal = await thrown(() => convert(null, { testCard: true, panel, panelFix: fault }));
            const said = native(['--test-card', '--panel', panel, '--panel-fix', fault, '-o', join(work, 'f.bin')])
                .stderr.split('\n')[0].replace(/^zlvconvert: /, '');
            if (offered && refusal)
                fail(`${fault} on ${format}: the page offers it, the core refuses it (${refusal.message})`);
            if (!offered && (!refusal || refusal.code !== 'ERR_ZELVANE_BAD_OPTION' || refusal.message !== said))
                fail(`${fault} on ${format}: not offered by the page, but the core says ` +
                     `"${refusal ? refusal.message : 'nothing'}" (zlvconvert: "${said}")`);
        }
    }
    // The simulated panel: without faults the card as zlvconvert shows it;
    // each fault alone shows a card of its own; an impossible fault and a
    // simulation of anything but the card's PNG are refused.
    for (const [panel, format] of [['zelvane', '.zlv'], ['st7735', 'rgb565'], ['ili9488', 'rgb666'],
                                   ['ssd1306', 'mono-pages'], ['ssd1327', 'gray4']]) {
        const expected = join(work, `plain-${panel}.png`);
        native(['--test-card', '--panel', panel, '--format', 'png', '-o', expected]);
        const simulated = (faults) =>
            convert(null, { testCard: true, panel, panelFix: faults, format: 'png', simulate: true });
        const plain = await simulated([]);
        if (!same(plain.bytes, readFileSync(expected)))
            fail(`simulated ${panel} without faults: not the card zlvconvert shows`);
        const seen = [plain.bytes];
        for (const fault of faultsOfFormat[format]) {
            const shown = (await simulated([fault])).bytes;
            if (seen.some((other) => same(other, shown)))
                fail(`simulated ${panel} with ${fault}: the same as without it or with another fault`);
            seen.push(shown);
        }
        const pair = faultsOfFormat[format].slice(-2);
        const both = (await simulated(pair)).bytes;
        if (seen.some((other) => same(other, both)))
            fail(`simulated ${panel} with ${pair}: the same as a fault alone`);
    }
    if (!await thrown(() => convert(null, { testCard: true, panel: 'ssd1306', panelFix: 'red-blue', format: 'png',
                                            simulate: true })))
        fail('simulated ssd1306 with red-blue: not refused');
    const notCard = await thrown(() => convert(photoBytes, { name: photo, format: 'png', simulate: true }));
    if (!notCard || notCard.code !== 'ERR_ZELVANE_BAD_OPTION')
        fail(`simulate without testCard: ${notCard ? notCard.code : 'not refused'}`);
}

console.log(failures === 0 ? 'PASS' : `${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
