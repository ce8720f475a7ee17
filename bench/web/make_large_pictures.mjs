// The module benchmark's large pictures, made once into FOLDER: a smooth,
// noisy 12000 x 8000 photo-like picture as a 16-bit PNG (about 500 MB, the
// deflate at its fastest) and a 24-bit BMP (288 MB), and the PPM that
// ImageMagick makes the JPEGs from (module_bench.sh).
// Usage: node make_large_pictures.mjs FOLDER
import { createWriteStream, existsSync } from 'node:fs';
import { join } from 'node:path';
import { createDeflate, crc32 as zlibCrc32 } from 'node:zlib';

const [folder] = process.argv.slice(2);
const width = 12000, height = 8000;

// Deterministic noise on gradients: each channel 16 bits.
let seed = 12345;
function noise() {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return (seed >>> 16) / 65536 - 0.5;
}
function row16(y) {
    const row = new Uint16Array(width * 3);
    for (let x = 0; x < width; ++x) {
        const base = [x / width, y / height, 0.5 + 0.5 * Math.sin((x + y) / 700)];
        for (let c = 0; c < 3; ++c)
            row[x * 3 + c] = Math.max(0, Math.min(65535, Math.round((base[c] + 0.08 * noise()) * 65535)));
    }
    return row;
}

function write(stream, bytes) {
    return stream.write(bytes) ? Promise.resolve() : new Promise((resolve) => stream.once('drain', resolve));
}
function finish(stream) {
    return new Promise((resolve) => stream.end(resolve));
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k)
        c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});
function crc32(bytes, start = 0) {
    if (zlibCrc32)
        return zlibCrc32(bytes, start);
    let c = start ^ 0xFFFFFFFF;
    for (const byte of bytes)
        c = crcTable[(c ^ byte) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
}
function chunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(data, crc32(head.subarray(4))));
    return Buffer.concat([head, data, tail]);
}

async function all() {
    const png = existsSync(join(folder, 'big16.png')) ? null : createWriteStream(join(folder, 'big16.png'));
    const bmp = existsSync(join(folder, 'big.bmp')) ? null : createWriteStream(join(folder, 'big.bmp'));
    const ppm = existsSync(join(folder, 'photo96.ppm')) ? null : createWriteStream(join(folder, 'photo96.ppm'));
    if (!png && !bmp && !ppm)
        return;
    const bmpRow = Math.ceil(width * 3 / 4) * 4;
    const deflate = createDeflate({ level: 1 });
    const idat = [];
    let idatBytes = 0;
    deflate.on('data', (data) => { idat.push(data); idatBytes += data.length; });
    const flushIdat = async () => {
        if (idat.length) {
            await write(png, chunk('IDAT', Buffer.concat(idat.splice(0))));
            idatBytes = 0;
        }
    };
    if (png) {
        const ihdr = Buffer.alloc(13);
        ihdr.writeUInt32BE(width, 0);
        ihdr.writeUInt32BE(height, 4);
        ihdr.set([16, 2, 0, 0, 0], 8);
        await write(png, Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', ihdr)]));
    }
    if (ppm)
        await write(ppm, Buffer.from(`P6\n${width} ${height}\n255\n`));
    // BMP rows go bottom-up: the whole file is the PPM's rows reversed, written at their offsets.
    const bmpRows = bmp ? Buffer.alloc(bmpRow * height) : null;
    for (let y = 0; y < height; ++y) {
        const row = row16(y);
        if (png) {
            const line = Buffer.alloc(1 + width * 6);
            for (let i = 0; i < row.length; ++i)
                line.writeUInt16BE(row[i], 1 + i * 2);
            if (!deflate.write(line))
                await new Promise((resolve) => deflate.once('drain', resolve));
            if (idatBytes > 8 << 20)
                await flushIdat();
        }
        const eight = Buffer.alloc(width * 3);
        for (let i = 0; i < row.length; ++i)
            eight[i] = row[i] >> 8;
        if (ppm)
            await write(ppm, eight);
        if (bmpRows) {
            const at = (height - 1 - y) * bmpRow;
            for (let x = 0; x < width; ++x) {
                bmpRows[at + x * 3] = eight[x * 3 + 2];
                bmpRows[at + x * 3 + 1] = eight[x * 3 + 1];
                bmpRows[at + x * 3 + 2] = eight[x * 3];
            }
        }
    }
    if (png) {
        const ended = new Promise((resolve) => deflate.once('end', resolve));
        deflate.end();
        await ended;
        await flushIdat();
        await write(png, chunk('IEND', Buffer.alloc(0)));
        await finish(png);
    }
    if (ppm)
        await finish(ppm);
    if (bmp) {
        const header = Buffer.alloc(54);
        header.write('BM', 0, 'latin1');
        header.writeUInt32LE(54 + bmpRows.length, 2);
        header.writeUInt32LE(54, 10);
        header.writeUInt32LE(40, 14);
        header.writeInt32LE(width, 18);
        header.writeInt32LE(height, 22);
        header.writeUInt16LE(1, 26);
        header.writeUInt16LE(24, 28);
        header.writeUInt32LE(bmpRows.length, 34);
        await write(bmp, header);
        await write(bmp, bmpRows);
        await finish(bmp);
    }
}
await all();
