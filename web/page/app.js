// The page: pictures in, conversions out through the worker (worker.mjs),
// each shown as fitted and as the panel will show it, with its downloads.
// Classic scripts, so that the page runs opened from disk too: there the
// worker is made from worker-offline.js (the same worker and module in one
// script, the wasm inlined), as browsers load no module worker from file://.
(() => {
const { Zip, ZipDeflate } = self.fflate;
const {
    panelPickerControls, turnControls, faultGroup, chosenPanel, offerFaultsOf, chosenFaults, fixLines, readPanelOptions,
} = self.zelvanePanelOptions;

const $ = (id) => document.getElementById(id);
const results = $('results');
const status = $('status');
const progress = $('progress');

// ---- the worker: one request at a time; cancelling ends it and starts anew.
let worker = null;
let nextId = 1;
const pending = new Map();

const fromDisk = location.protocol === 'file:';
let offlineSource = null;

// A converter that cannot load fails every request with this, in words that
// say what to check; the page's own requests tell it from a picture's failure.
class LoadError extends Error {}

// A worker that sends no word at all within this is taken as not loading.
const kStartLimitMs = 30000;

function offlineWorkerSource() {
    if (!offlineSource)
        offlineSource = new Promise((resolve, reject) => {
            const script = document.createElement('script');
            script.src = 'worker-offline.js';
            script.onload = () => resolve(URL.createObjectURL(new Blob([self.zelvaneOfflineWorker],
                                                                      { type: 'text/javascript' })));
            script.onerror = () => {
                offlineSource = null;
                reject(new LoadError('The converter could not be loaded: worker-offline.js is missing beside ' +
                                     'index.html. Copy every file of dist/web together.'));
            };
            document.head.append(script);
        });
    return offlineSource;
}

// What the server says of each file the worker loads: the first one missing,
// or served as something other than JavaScript, is named.
async function diagnoseLoad() {
    const files = ['worker.mjs', 'zelvane.mjs', 'zelvane-core.mjs', 'zelvane-core.wasm'];
    for (const file of files) {
        let response;
        try {
            response = await fetch(file, { cache: 'no-store' });
        } catch {
            return `${file} could not be fetched from the server. Check that the server is running.`;
        }
        if (response.body)
            response.body.cancel().catch(() => {});
        if (!response.ok)
            return `${file} is missing on the server (it answered ${response.status}). ` +
                   'Copy every file of dist/web beside index.html.';
        const type = (response.headers.get('content-type') || '').split(';')[0].trim();
        if (file.endsWith('.mjs') && !/javascript/i.test(type))
            return `the server sends ${file} as "${type || 'no type'}", and browsers run only JavaScript ` +
                   'as a module. Set the server to send .mjs files as text/javascript.';
    }
    return 'its files are all there, but the browser refused them. Check the browser\'s console for why.';
}

// The module's code for a core that cannot load, or emscripten's abort
// text when its wasm fails as a conversion starts: never shown as such.
function isLoadFailure({ error, code }) {
    return code === 'ERR_ZELVANE_LOAD_FAILED' || String(error).startsWith('Aborted(');
}

async function loadFailure(detail) {
    const cause = fromDisk ? 'worker-offline.js did not start' + (detail ? ` (${detail})` : '')
                           : await diagnoseLoad();
    return new LoadError(`The converter could not be loaded: ${cause}`);
}

async function startWorker() {
    const made = fromDisk ? new Worker(await offlineWorkerSource()) : new Worker('worker.mjs', { type: 'module' });
    worker = made;
    const workerReady = new Promise((resolve, reject) => {
        let started = false;
        const fail = async (detail) => {
            clearTimeout(watchdog);
            const error = await loadFailure(detail);
            // Ended meanwhile (a cancel): the worker after it is not concerned.
            if (worker !== made)
                return;
            made.terminate();
            worker = null;
            failPending(error);
            reject(error);
        };
        // Ended before it was ready: whoever waits on it goes on at once.
        made.abandon = () => {
            clearTimeout(watchdog);
            reject(new Error('cancelled'));
        };
        const watchdog = setTimeout(() => fail(`no word from it in ${kStartLimitMs / 1000} s`), kStartLimitMs);
        made.onmessage = ({ data }) => {
            if (data.ready) {
                started = true;
                clearTimeout(watchdog);
                return resolve();
            }
            if (data.loadError !== undefined)
                return fail(data.loadError);
            const waiting = pending.get(data.id);
            pending.delete(data.id);
            if (!waiting)
                return;
            if (data.ok)
                waiting.resolve(data.result);
            else if (isLoadFailure(data))
                loadFailure(data.error).then(waiting.reject);
            else
                waiting.reject(new Error(data.error));
        };
        // Before it is ready: its script or a module it imports did not load.
        // After: it died (its memory gone); it fails what it had and the next
        // request gets a new one.
        made.onerror = (event) => {
            event.preventDefault();
            if (!started)
                return fail(event.message);
            failPending(new Error('out of memory'));
            if (worker === made)
                restartWorker();
        };
    });
    made.ready = workerReady;
    // Nobody may be waiting yet; the rejection still reaches every request().
    workerReady.catch(() => {});
}

function failPending(error) {
    for (const waiting of pending.values())
        waiting.reject(error);
    pending.clear();
}

let starting = null;

async function request(message, transfer = []) {
    if (!worker)
        await (starting = starting || startWorker().finally(() => { starting = null; }));
    const made = worker;
    if (!made)
        throw new Error('cancelled');
    await made.ready;
    // Cancelled while the worker started: it is gone, or another's.
    if (worker !== made)
        throw new Error('cancelled');
    const id = nextId++;
    return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        made.postMessage({ ...message, id }, transfer);
    });
}

function restartWorker() {
    if (worker) {
        worker.terminate();
        worker.abandon();
    }
    worker = null;
}

// ---- options, as zlvconvert's command line has them.
function readOptions() {
    const options = {
        stretch: $('stretch').checked,
        fill: $('fill').checked,
        twoBytes: $('twoBytes').checked,
        keepOrientation: $('keepOrientation').checked,
        ...readPanelOptions(),
    };
    if ($('dither').value !== 'none')
        options.dither = $('dither').value;
    if ($('round').value !== 'truncate')
        options.round = $('round').value;
    const c = {};
    const cName = $('cName').value.trim();
    if (cName)
        c.cName = cName;
    if ($('cType').value)
        c.cType = $('cType').value;
    if ($('cAttribute').value)
        c.cAttribute = $('cAttribute').value;
    return { options, c };
}

// The 12-bit formats: the .zlv, and rgb444's rows without its header.
function isTwelveBit(panel) {
    return panel.format === '.zlv' || panel.format === 'rgb444';
}

// uint16_t words hold one 16-bit pixel a word: rgb565's, or a 12-bit
// panel's "2 bytes/pixel". Where the panel has none the type cannot be
// chosen, and one chosen goes back to unsigned char, saying so.
function matchCTypeToMode(panel) {
    const wordPixels = panel.format === 'rgb565' || (isTwelveBit(panel) && $('twoBytes').checked);
    const type = $('cType');
    type.querySelector('option[value="uint16_t"]').disabled = !wordPixels;
    const note = $('cType-note');
    if (!wordPixels && type.value === 'uint16_t') {
        type.value = '';
        note.textContent = 'The C element type is back to unsigned char: uint16_t holds rgb565 pixels, or ' +
                           'pictures made with "2 bytes/pixel", only.';
        note.hidden = false;
    } else if (wordPixels) {
        note.hidden = true;
    }
}

// "2 bytes/pixel" is the 12-bit panels' only; Stretch and Fill each give
// the whole panel, so ticking one unticks the other.
function matchChecksToPanel(panel, changed) {
    const twoBytes = $('twoBytes');
    twoBytes.disabled = !isTwelveBit(panel);
    if (twoBytes.disabled)
        twoBytes.checked = false;
    if (changed === $('fill') && $('fill').checked)
        $('stretch').checked = false;
    if (changed === $('stretch') && $('stretch').checked)
        $('fill').checked = false;
    const note = $('panel-note');
    note.hidden = !panel.problem;
    note.textContent = panel.problem || '';
}

// Each control made to fit the panel chosen; the panel, for the caller.
function matchControlsToPanel(changed) {
    const panel = chosenPanel();
    matchChecksToPanel(panel, changed);
    matchCTypeToMode(panel);
    return panel;
}

// ---- names: each picture's files are named after it, and pictures that
// would share names get "-2", "-3", … (help.html states the rule).
function stemOf(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
}

function distinctStems(names) {
    const taken = new Set();
    return names.map((name) => {
        const stem = stemOf(name);
        let made = stem;
        for (let n = 2; taken.has(made.toLowerCase()); ++n)
            made = `${stem}-${n}`;
        taken.add(made.toLowerCase());
        return made;
    });
}

// ---- drawing
function canvasOf(width, height, rgb, scale) {
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(width, 1);
    canvas.height = Math.max(height, 1);
    canvas.style.width = `${canvas.width * scale}px`;
    canvas.style.aspectRatio = `${canvas.width} / ${canvas.height}`;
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
function blobUrl(parts, type) {
    const url = URL.createObjectURL(new Blob(parts, { type }));
    blobUrls.push(url);
    return url;
}

function downloadLink(bytes, fileName, label, type) {
    const link = document.createElement('a');
    link.className = 'button';
    link.href = blobUrl([bytes], type);
    link.download = fileName;
    link.textContent = label;
    return link;
}

function note(text) {
    const element = document.createElement('p');
    element.className = 'note';
    element.textContent = text;
    return element;
}

// An animation's frames, each the panel's PNG, shown in turn at their delays.
function playFrames(image, frames) {
    const urls = frames.map(({ png }) => blobUrl([png], 'image/png'));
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

function card(title) {
    const item = document.createElement('li');
    item.className = 'result';
    const heading = document.createElement('h3');
    heading.textContent = title;
    const body = note('Waiting…');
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
    // Or one the native programs read through a library the page is built without.
    if (message.startsWith('cannot decode (not an AVIF') || message.endsWith('is not supported by this build)'))
        shown.push(note('This page reads JPEG, PNG, GIF, BMP, TIFF, WebP, PNM and TGA pictures and .zlv files. ' +
                        'zlvconvert also reads HEIC, AVIF and JPEG XL (the Windows programs HEIC), ' +
                        'and the formats the system can decode.'));
    body.replaceWith(...shown);
}

// The wiring sheet shows the bytes through the panel's faults; no other option applies.
function panelFixOf(options) {
    return options.panelFix ? { panelFix: options.panelFix } : {};
}

// The panel's data file: the .zlv for zelvane, else the raw data, NAME.bin.
function dataExtension(options) {
    return options.panel ? '.bin' : '.zlv';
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
            image.className = 'sheet wiring';
            image.alt = 'What the panel shows for these bytes under each common wiring fault';
            image.src = blobUrl([png], 'image/png');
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

// `label` is the size rule's result, as the dialog's label shows it: a side
// the rule makes 0 shows 0, though the picture made keeps a pixel there.
function showConverted(target, stem, result, options) {
    const { zlv, c, png, frames, cProblem } = result;
    const data = `${stem}${dataExtension(options)}`;
    const box = document.createElement('div');
    const views = document.createElement('div');
    views.className = 'views';
    if (zlv.fitted && zlv.fitted.width > 0) {
        const canvas = canvasOf(zlv.fitted.width, zlv.fitted.height, zlv.fitted.rgb, 2);
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', `The fitted picture, ${zlv.fitted.width} by ${zlv.fitted.height} ` +
                                          'pixels, in full colour');
        views.append(figure(canvas, 'Fitted picture'));
    }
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
        panelView.src = blobUrl([png], 'image/png');
    const size = document.createElement('p');
    size.className = 'size';
    const label = zlv.fitted && zlv.fitted.width > 0 && zlv.fitted.label ? zlv.fitted.label : zlv;
    size.textContent = `Height= ${label.height}, Width=${label.width}`;
    box.append(views, size);
    if (zlv.widthAdjusted)
        box.append(note('The width was odd: made even for 2 bytes/pixel.'));
    if (cProblem)
        box.append(note(cProblem));
    const downloads = document.createElement('div');
    downloads.className = 'downloads';
    downloads.append(downloadLink(zlv.bytes, data, `Download ${data}`, 'application/octet-stream'));
    if (c)
        downloads.append(downloadLink(c, `${stem}.h`, `Download ${stem}.h (C header)`, 'text/x-c'));
    downloads.append(downloadLink(png, `${stem}.png`, `Download ${stem}.png (panel view)`, 'image/png'));
    // Another panel's wiring sheet is its test card's, in "Bringing up your panel".
    if (!options.panel)
        downloads.append(wiringButton(zlv.bytes, stem, views));
    box.append(downloads);
    target.body.replaceWith(box);
}

// ---- the zip, made as the pictures come, a little at a time, so that the
// page never waits on it and holds only the compressed outputs.
function zipWriter() {
    const chunks = [];
    let entries = 0;
    let finished = null;
    const zip = new Zip((error, chunk, final) => {
        if (error)
            throw error;
        chunks.push(chunk);
        if (final)
            finished(new Blob(chunks, { type: 'application/zip' }));
    });
    return {
        add(name, bytes) {
            const entry = new ZipDeflate(name, { level: 6 });
            zip.add(entry);
            entry.push(bytes, true);
            ++entries;
        },
        get entries() { return entries; },
        end() {
            const blob = new Promise((resolve) => { finished = resolve; });
            zip.end();
            return blob;
        },
    };
}

async function offerZip(mine) {
    const blob = await mine.zip.end();
    if (job !== mine)
        return;
    const link = $('zip');
    link.href = blobUrl([blob], 'application/zip');
    link.hidden = false;
}

// ---- jobs: a batch of pictures or the test card. Starting one stops the
// one before; a stopped job's steps still under way see `stopped` and leave
// the page to the job after it.
let job = { stopped: true, redo: null };

function startJob(redo) {
    stopJob();
    for (const url of blobUrls.splice(0))
        URL.revokeObjectURL(url);
    results.replaceChildren();
    $('zip').hidden = true;
    job = { stopped: false, redo };
    return job;
}

function stopJob() {
    if (job.stopped)
        return;
    job.stopped = true;
    restartWorker();
    failPending(new Error('cancelled'));
}

function showRunning(mine, count) {
    progress.hidden = count < 1;
    progress.max = Math.max(count, 1);
    progress.value = 0;
    $('cancel').disabled = false;
    mine.showEnded = () => {
        $('cancel').disabled = true;
        progress.hidden = true;
    };
}

async function readFile(file) {
    try {
        return new Uint8Array(await file.arrayBuffer());
    } catch {
        throw new Error('cannot read the file (moved, changed or deleted after it was chosen?)');
    }
}

// Each file is read only when the worker is about to convert it; the
// outputs go to the cards and the zip as they come.
async function runBatch(files) {
    const mine = startJob(() => runBatch(files));
    const { options, c } = readOptions();
    const stems = distinctStems(files.map(({ name }) => name));
    const cards = files.map(({ name }, i) => card(stems[i] === stemOf(name) ? name : `${name} (as ${stems[i]})`));
    const zip = files.length > 1 ? zipWriter() : null;
    mine.cards = cards;
    mine.zip = zip;
    showRunning(mine, files.length);
    let failed = 0;
    for (let i = 0; i < files.length; ++i) {
        const { name } = files[i];
        status.textContent = `Converting ${i + 1} of ${files.length}: ${name}`;
        cards[i].body.textContent = 'Converting…';
        try {
            const bytes = await readFile(files[i]);
            if (mine.stopped)
                return;
            const result = await request({ kind: 'picture', name, output: stems[i], bytes, options, c },
                                         [bytes.buffer]);
            if (mine.stopped)
                return;
            showConverted(cards[i], stems[i], result, options);
            if (zip) {
                zip.add(`${stems[i]}${dataExtension(options)}`, result.zlv.bytes);
                if (result.c)
                    zip.add(`${stems[i]}.h`, result.c);
                zip.add(`${stems[i]}.png`, result.png);
            }
        } catch (error) {
            if (mine.stopped)
                return;
            if (error instanceof LoadError)
                return endWithLoadFailure(mine, i, error);
            failed += 1;
            showFailure(cards[i], error.message);
            restartWorker();
        }
        progress.value = i + 1;
    }
    mine.stopped = true;
    mine.showEnded();
    const converted = files.length - failed;
    status.textContent = files.length === 1 ? (failed ? 'Not converted.' : 'Converted.')
                                            : `${converted} converted, ${failed} failed.`;
    if (zip && zip.entries)
        await offerZip(mine);
}

function endWithLoadFailure(mine, at, error) {
    mine.stopped = true;
    mine.showEnded();
    showFailure(mine.cards[at], error.message);
    for (const target of mine.cards.slice(at + 1))
        target.body.textContent = 'Not converted.';
    status.textContent = error.message;
}

// Cancel: the batch stops where it is, whatever it waits on (a file being
// read, the worker, the zip); what was converted stays, zipped.
function cancel() {
    const mine = job;
    if (mine.stopped)
        return;
    stopJob();
    mine.showEnded();
    for (const target of mine.cards || [])
        if (target.body.isConnected)
            target.body.textContent = 'Cancelled.';
    status.textContent = 'Cancelled.';
    if (mine.zip && mine.zip.entries)
        offerZip(mine);
}

// A custom panel whose size is no panel's converts nothing: the note says why.
function panelProblem() {
    const { problem } = chosenPanel();
    if (problem)
        status.textContent = problem;
    return problem;
}

function takeFiles(fileList) {
    const files = [...fileList];
    if (files.length && !panelProblem())
        runBatch(files);
}

async function makeTestCard() {
    const mine = startJob(makeTestCard);
    const target = card('Panel test card');
    mine.cards = [target];
    showRunning(mine, 0);
    status.textContent = 'Making the test card…';
    const { options, c } = readOptions();
    const { panel, rotate, flip, panelFix, twoBytes } = options;
    const cardOptions = { twoBytes, ...(panel && { panel }), ...(rotate && { rotate }), ...(flip && { flip }),
                          ...(panelFix && { panelFix }) };
    try {
        const result = await request({ kind: 'testCard', options: cardOptions, c });
        if (mine.stopped)
            return;
        showConverted(target, 'card', { ...result, zlv: { ...result.zlv, fitted: null } }, cardOptions);
        status.textContent = 'Test card made.';
    } catch (error) {
        if (mine.stopped)
            return;
        showFailure(target, error.message);
        status.textContent = error instanceof LoadError ? error.message : 'Not made.';
    }
    mine.stopped = true;
    mine.showEnded();
}

// ---- bringing up the panel: the test card as a panel with the ticked
// faults shows it, beside the wiring sheet of the card under every fault and
// pair; the faults a format cannot have are not offered, the core's reason
// shown. Each is made again only when what it shows changed, and a request
// a new job's worker dropped is asked again.
const bringUp = { sheetKey: null, simulatedKey: null, reasonsKey: null, generation: 0 };

async function asked(message, generation) {
    for (;;) {
        try {
            return await request(message);
        } catch (error) {
            if (error.message !== 'cancelled' || generation !== bringUp.generation)
                throw error;
        }
    }
}

// The simulated panel at twice its size, as the results' panel views; the
// sheet as it is (both no wider than the window).
function showImage(image, png, scale = 1) {
    image.onload = () => { image.style.width = `${image.naturalWidth * scale}px`; };
    // Its own: a job's start, which lets the results' go, leaves it.
    if (image.src.startsWith('blob:'))
        URL.revokeObjectURL(image.src);
    image.src = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
}

function showFixLines(panel, chosen) {
    const { cmake, command } = fixLines(chosen);
    const panelWords = panel.value === 'zelvane' ? null : panel.value;
    $('fix-cmake').textContent = panelWords ? `PANEL ${panelWords} ${chosen.length ? cmake : ''}`.trim() : cmake;
    $('fix-command').textContent = panelWords ? `--panel ${panelWords}${chosen.length ? ` ${command}` : ''}` : command;
}

// Why the panel's format cannot have the faults it is not offered, in the core's words.
async function showRefusals(panel, impossible, generation) {
    const key = `${panel.value}|${impossible}`;
    if (bringUp.reasonsKey === key)
        return;
    bringUp.reasonsKey = key;
    const reasons = [];
    for (const fault of impossible) {
        const { reason } = await asked({ kind: 'refusal', panel: panel.value, fault }, generation);
        if (reason)
            reasons.push(reason);
    }
    if (generation !== bringUp.generation)
        return;
    const note = $('fault-note');
    note.textContent = reasons.length ? `Not offered: ${reasons.join('; ')}.` : '';
    note.hidden = !reasons.length;
}

async function updateBringUp(panel) {
    const generation = ++bringUp.generation;
    const impossible = offerFaultsOf(panel.format);
    const chosen = chosenFaults();
    showFixLines(panel, chosen);
    if (panel.problem)
        return;
    const card = { ...(panel.value !== 'zelvane' && { panel: panel.value }), twoBytes: $('twoBytes').checked };
    const sheetKey = JSON.stringify(card);
    const simulatedKey = JSON.stringify({ ...card, chosen });
    try {
        if (bringUp.simulatedKey !== simulatedKey) {
            const { png } = await asked({ kind: 'simulate', options: { ...card, panelFix: chosen } }, generation);
            if (generation !== bringUp.generation)
                return;
            showImage($('simulated'), png, 2);
            $('simulated').dataset.faults = chosen.join(',');
            $('simulated').dataset.panel = panel.value;
            bringUp.simulatedKey = simulatedKey;
        }
        if (bringUp.sheetKey !== sheetKey) {
            const { png } = await asked({ kind: 'cardWiring', options: card }, generation);
            if (generation !== bringUp.generation)
                return;
            showImage($('wiring-sheet'), png);
            $('wiring-sheet').dataset.panel = panel.value;
            bringUp.sheetKey = sheetKey;
        }
        await showRefusals(panel, impossible, generation);
    } catch (error) {
        if (generation === bringUp.generation)
            status.textContent = error.message;
    }
}

// ---- wiring up
$('files').addEventListener('change', (event) => {
    takeFiles(event.target.files);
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
$('test-card').addEventListener('click', () => panelProblem() || makeTestCard());
$('panel-picker').append(...panelPickerControls());
$('panel-options').append(...turnControls());
$('fault-picker').append(faultGroup());
function optionsChanged(event) {
    const panel = matchControlsToPanel(event && event.target);
    // The pictures (or the card) shown are made again with the new options.
    if (job.redo && !panel.problem)
        job.redo();
    updateBringUp(panel);
}
$('options').addEventListener('change', optionsChanged);
$('fault-picker').addEventListener('change', optionsChanged);
$('options').addEventListener('submit', (event) => event.preventDefault());
updateBringUp(matchControlsToPanel(null));
})();
