// The page: pictures in, conversions out through the worker (worker.mjs),
// each shown as fitted and as the panel will show it, with its downloads.
// Classic scripts, so that the page runs opened from disk too: there the
// worker is made from worker-offline.js (the same worker and module in one
// script, the wasm inlined), as browsers load no module worker from file://.
(() => {
const { zipSync } = self.fflate;
const { panelOptionControls, readPanelOptions } = self.zelvanePanelOptions;

const $ = (id) => document.getElementById(id);
const results = $('results');
const status = $('status');
const progress = $('progress');

// ---- the worker: one request at a time; cancelling ends it and starts anew.
let worker = null;
let workerReady = null;
let nextId = 1;
const pending = new Map();

const fromDisk = location.protocol === 'file:';
let offlineSource = null;

function offlineWorkerSource() {
    if (!offlineSource)
        offlineSource = new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = 'worker-offline.js';
            script.onload = () => resolve(URL.createObjectURL(new Blob([self.zelvaneOfflineWorker],
                                                                      { type: 'text/javascript' })));
            script.onerror = () => reject(new Error('worker-offline.js is missing beside the page'));
            document.head.append(script);
        });
    return offlineSource;
}

async function startWorker() {
    worker = fromDisk ? new Worker(await offlineWorkerSource()) : new Worker('worker.mjs', { type: 'module' });
    workerReady = new Promise((resolve) => {
        worker.onmessage = ({ data }) => {
            if (data.ready)
                return resolve();
            const waiting = pending.get(data.id);
            pending.delete(data.id);
            if (waiting)
                data.ok ? waiting.resolve(data.result) : waiting.reject(new Error(data.error));
        };
    });
    // A worker that dies (its memory gone) fails what it had; the next request gets a new one.
    worker.onerror = (event) => {
        event.preventDefault();
        failPending('out of memory');
        worker.terminate();
        worker = null;
    };
}

function failPending(message) {
    for (const waiting of pending.values())
        waiting.reject(new Error(message));
    pending.clear();
}

let starting = null;

async function request(message, transfer = []) {
    if (!worker)
        await (starting = starting || startWorker().finally(() => { starting = null; }));
    await workerReady;
    const id = nextId++;
    return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        worker.postMessage({ ...message, id }, transfer);
    });
}

function restartWorker() {
    if (worker)
        worker.terminate();
    worker = null;
}

// ---- options, as zlvconvert's command line has them.
function readOptions() {
    const options = {
        stretch: $('stretch').checked,
        twoBytes: $('twoBytes').checked,
        keepOrientation: $('keepOrientation').checked,
        ...readPanelOptions(),
    };
    if ($('dither').value !== 'none')
        options.dither = $('dither').value;
    if ($('round').value !== 'truncate')
        options.round = $('round').value;
    const c = { cName: $('cName').value.trim(), cType: $('cType').value, cAttribute: $('cAttribute').value };
    return { options, c };
}

// ---- drawing
function stemOf(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
}

function canvasOf(width, height, rgb, scale) {
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(width, 1);
    canvas.height = Math.max(height, 1);
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.height = `${canvas.height * scale}px`;
    const image = new ImageData(canvas.width, canvas.height);
    for (let i = 0, j = 0; i < width * height; ++i, j += 3) {
        image.data[i * 4] = rgb[j];
        image.data[i * 4 + 1] = rgb[j + 1];
        image.data[i * 4 + 2] = rgb[j + 2];
        image.data[i * 4 + 3] = 255;
    }
    canvas.getContext('2d').putImageData(image, 0, 0);
    return canvas;
}

function figure(content, caption) {
    const element = document.createElement('figure');
    const text = document.createElement('figcaption');
    text.textContent = caption;
    element.append(content, text);
    return element;
}

const blobUrls = [];
function downloadLink(bytes, fileName, label, type) {
    const link = document.createElement('a');
    link.className = 'button';
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    blobUrls.push(link.href);
    link.download = fileName;
    link.textContent = label;
    return link;
}

function pngUrl(bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    blobUrls.push(url);
    return url;
}

// An animation's frames, each the panel's PNG, shown in turn at their delays.
function playFrames(image, frames) {
    const urls = frames.map(({ png }) => pngUrl(png));
    let at = 0;
    const show = () => {
        if (!image.isConnected)
            return;
        image.src = urls[at];
        const { delayMs } = frames[at];
        at = (at + 1) % frames.length;
        // As viewers do, a delay under 20 ms plays at 100 ms.
        setTimeout(show, delayMs < 20 ? 100 : delayMs);
    };
    show();
}

function card(name) {
    const item = document.createElement('li');
    item.className = 'result';
    const heading = document.createElement('h3');
    heading.textContent = name;
    const body = document.createElement('div');
    body.textContent = 'Waiting…';
    body.className = 'note';
    item.append(heading, body);
    results.append(item);
    return { item, body };
}

function showFailure({ item, body }, message) {
    item.classList.add('failed');
    const error = document.createElement('p');
    error.className = 'error';
    error.setAttribute('role', 'alert');
    error.textContent = message;
    const shown = [error];
    // A format only the native programs' platform decoder reads.
    if (message.startsWith('cannot decode (not a BMP')) {
        const note = document.createElement('p');
        note.className = 'note';
        note.textContent = 'This page reads JPEG, PNG, GIF, BMP, TIFF, PNM and TGA pictures and .zlv files. ' +
            'The Windows program and zlvconvert also read the formats the system can decode.';
        shown.push(note);
    }
    body.replaceWith(...shown);
}

// The wiring sheet shows the bytes through the panel's faults; no other option applies.
function panelFixOf(options) {
    return options.panelFix ? { panelFix: options.panelFix } : {};
}

function wiringButton(zlvBytes, stem, views) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Show the wiring sheet';
    button.addEventListener('click', async () => {
        button.disabled = true;
        try {
            const { png } = await request({ kind: 'wiring', bytes: zlvBytes, options: panelFixOf(readOptions().options) });
            const image = document.createElement('img');
            image.className = 'sheet';
            image.alt = 'What the panel shows for these bytes under each common wiring fault';
            image.src = pngUrl(png);
            const sheet = figure(image, 'Wiring sheet: match your panel to a tile; its label names the fault');
            sheet.append(downloadLink(png, `${stem}-wiring.png`, 'Download the wiring sheet', 'image/png'));
            views.append(sheet);
            button.remove();
        } catch (error) {
            button.disabled = false;
            status.textContent = error.message;
        }
    });
    return button;
}

function showConverted(target, name, result) {
    const { zlv, c, png, frames } = result;
    const stem = stemOf(name);
    const box = document.createElement('div');
    const views = document.createElement('div');
    views.className = 'views';
    if (zlv.fitted && zlv.fitted.width > 0)
        views.append(figure(canvasOf(zlv.fitted.width, zlv.fitted.height, zlv.fitted.rgb, 2), 'Fitted picture'));
    // The panel's view is the PNG output: the .zlv bytes as the panel shows
    // them (through its faults, with a panel fix). An animation plays its frames.
    const panelView = document.createElement('img');
    panelView.className = 'sheet';
    panelView.width = Math.max(zlv.width, 1) * 2;
    panelView.height = Math.max(zlv.height, 1) * 2;
    panelView.alt = `What the panel will show, ${zlv.width} by ${zlv.height} pixels`;
    views.append(figure(panelView, frames ? `On the panel (${frames.length} frames, playing)` : 'On the panel'));
    if (frames)
        requestAnimationFrame(() => playFrames(panelView, frames));
    else
        panelView.src = pngUrl(png);
    const size = document.createElement('p');
    size.className = 'size';
    size.textContent = `Height= ${zlv.height}, Width=${zlv.width}`;
    box.append(views, size);
    if (zlv.widthAdjusted) {
        const note = document.createElement('p');
        note.className = 'note';
        note.textContent = 'The width was odd: made even for 2 bytes/pixel.';
        box.append(note);
    }
    const downloads = document.createElement('div');
    downloads.className = 'downloads';
    downloads.append(
        downloadLink(zlv.bytes, `${stem}.zlv`, `Download ${stem}.zlv`, 'application/octet-stream'),
        downloadLink(c, `${stem}.h`, `Download ${stem}.h (C header)`, 'text/x-c'),
        downloadLink(png, `${stem}.png`, `Download ${stem}.png (panel view)`, 'image/png'),
        wiringButton(zlv.bytes, stem, views));
    box.append(downloads);
    target.body.replaceWith(box);
}

// ---- batches
let batch = { files: [], cancelled: false, running: false };
let zipEntries = {};

function clearResults() {
    for (const url of blobUrls.splice(0))
        URL.revokeObjectURL(url);
    results.replaceChildren();
    zipEntries = {};
    $('zip').hidden = true;
}

async function runBatch(files) {
    if (batch.running)
        cancel();
    const mine = { files, cancelled: false, running: true };
    batch = mine;
    clearResults();
    const { options, c } = readOptions();
    const cards = files.map(({ name }) => card(name));
    progress.hidden = false;
    progress.max = files.length;
    progress.value = 0;
    $('cancel').disabled = false;
    let failed = 0;
    for (let i = 0; i < files.length && !mine.cancelled; ++i) {
        const { name, bytes } = files[i];
        status.textContent = `Converting ${i + 1} of ${files.length}: ${name}`;
        cards[i].body.textContent = 'Converting…';
        const cOptions = {};
        for (const [key, value] of Object.entries(c))
            if (value)
                cOptions[key] = value;
        try {
            const result = await request({ kind: 'picture', name, bytes: bytes.slice(), options, c: cOptions });
            if (mine.cancelled)
                break;
            showConverted(cards[i], name, result);
            const stem = stemOf(name);
            zipEntries[`${stem}.zlv`] = result.zlv.bytes;
            zipEntries[`${stem}.h`] = result.c;
            zipEntries[`${stem}.png`] = result.png;
        } catch (error) {
            if (mine.cancelled)
                break;
            failed += 1;
            showFailure(cards[i], error.message);
            restartWorker();
        }
        progress.value = i + 1;
    }
    mine.running = false;
    $('cancel').disabled = true;
    progress.hidden = true;
    if (mine.cancelled) {
        for (const target of cards)
            if (target.body.isConnected)
                target.body.textContent = 'Cancelled.';
        status.textContent = 'Cancelled.';
        return;
    }
    const converted = files.length - failed;
    status.textContent = files.length === 1 ? (failed ? 'Not converted.' : 'Converted.')
                                            : `${converted} converted, ${failed} failed.`;
    if (converted > 1) {
        const zip = $('zip');
        zip.href = URL.createObjectURL(new Blob([zipSync(zipEntries, { level: 6 })], { type: 'application/zip' }));
        blobUrls.push(zip.href);
        zip.hidden = false;
    }
}

function cancel() {
    batch.cancelled = true;
    restartWorker();
    failPending('cancelled');
}

async function takeFiles(fileList) {
    const files = [];
    for (const file of fileList)
        files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    if (files.length)
        runBatch(files);
}

async function makeTestCard() {
    if (batch.running)
        cancel();
    batch = { files: [], cancelled: false, running: false };
    clearResults();
    const target = card('Panel test card');
    const { options } = readOptions();
    try {
        const { rotate, flip, panelFix, twoBytes } = options;
        const { zlv } = await request({ kind: 'testCard', options: { twoBytes, rotate, flip, panelFix } });
        const name = 'card.zlv';
        const c = await request({ kind: 'picture', name, bytes: zlv.bytes, options: { ...panelFixOf(options), zlvInput: true } });
        showConverted(target, name, { ...c, zlv: { ...c.zlv, fitted: null } });
        status.textContent = 'Test card made.';
    } catch (error) {
        showFailure(target, error.message);
    }
}

// ---- wiring up
$('files').addEventListener('change', async (event) => {
    await takeFiles(event.target.files);
    // Choosing the same files again is a change too.
    event.target.value = '';
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    takeFiles(event.dataTransfer.files);
});
$('cancel').addEventListener('click', cancel);
$('test-card').addEventListener('click', makeTestCard);
$('panel-options').append(...panelOptionControls());
$('options').addEventListener('change', () => {
    if (batch.files.length)
        runBatch(batch.files);
});
$('options').addEventListener('submit', (event) => event.preventDefault());
})();
