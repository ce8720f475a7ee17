// In a worker, as the page converts: the module's convert() on each picture
// against the browser's own way of getting small pixels (createImageBitmap
// with a resize, then the canvas's pixels), medians of `runs` after one
// warm-up; or, alone in a fresh worker, the module's memory held after one
// conversion.
import { convert, memoryBytes, ready } from './zelvane.mjs';

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function timed(runs, work) {
    await work();
    const times = [];
    for (let i = 0; i < runs; ++i) {
        const start = performance.now();
        await work();
        times.push(performance.now() - start);
    }
    return median(times);
}

async function browserWay(bytes, type, width, height) {
    const bitmap = await createImageBitmap(new Blob([bytes], { type }), {
        resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    return context.getImageData(0, 0, width, height).data.length;
}

const types = { jpg: 'image/jpeg', png: 'image/png', gif: 'image/gif', bmp: 'image/bmp', tif: 'image/tiff' };

self.onmessage = async ({ data: { pictures, runs, memoryOnly } }) => {
    const loadStart = performance.now();
    await ready();
    const load = performance.now() - loadStart;
    const results = { load };
    for (const name of pictures) {
        const bytes = new Uint8Array(await (await fetch(name)).arrayBuffer());
        if (memoryOnly) {
            const before = await memoryBytes();
            await convert(bytes, { name });
            results[name] = { memoryBefore: before, memoryAfter: await memoryBytes() };
            continue;
        }
        const made = await convert(bytes, { name });
        const entry = { module: await timed(runs, () => convert(bytes, { name })), width: made.width,
                        height: made.height };
        const type = types[name.split('.').pop()];
        try {
            entry.browser = await timed(runs, () => browserWay(bytes, type, made.width, made.height));
        } catch (error) {
            entry.browser = null;
            entry.browserError = String(error);
        }
        results[name] = entry;
    }
    self.postMessage(results);
};
