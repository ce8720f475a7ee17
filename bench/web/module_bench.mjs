// The module under node, each figure from a fresh node process, medians of
// RUNS, side by side for two builds when a second is given (e.g. the build
// before a change):
// - the longest the event loop was blocked while convert() ran (a 1 ms
//   interval's longest gap, and monitorEventLoopDelay's maximum), for a
//   24 MP JPEG and a 96 MP progressive JPEG;
// - the wasm memory (memoryBytes()) and the process's resident memory after
//   the 96 MP JPEG, once garbage is collected;
// - the process's peak resident memory converting a 557 MB 16-bit PNG and
//   a 288 MB BMP (12000 x 8000), given as bytes read first and, where the
//   build takes one, as a path; native zlvconvert's peak beside them.
// Prints figures, never fails.
//
// Usage: node module_bench.mjs DIST_WEB [OTHER_DIST_WEB] [RUNS]
//   ZELVANE_BENCH_DIR: where the pictures are made once (default /tmp/zelvane-module-bench)
//   ZLVCONVERT: the native program (default dist/zlvconvert beside DIST_WEB)
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { monitorEventLoopDelay } from 'node:perf_hooks';

const here = dirname(fileURLToPath(import.meta.url));

// ---- one measurement, in this (child) process: prints one JSON line.
async function measure(kind, dist, picture) {
    const { convert, memoryBytes, ready } = await import(pathToFileURL(join(dist, 'zelvane.mjs')).href);
    if (kind === 'block') {
        const bytes = readFileSync(picture);
        await ready();
        await convert(readFileSync(join(dirname(picture), 'photo24.jpg')));  // warm-up
        let last = performance.now(), longest = 0;
        const probe = setInterval(() => {
            const now = performance.now();
            longest = Math.max(longest, now - last);
            last = now;
        }, 1);
        const histogram = monitorEventLoopDelay({ resolution: 1 });
        histogram.enable();
        last = performance.now();
        const start = performance.now();
        await convert(bytes, { name: 'photo.jpg' });
        const total = performance.now() - start;
        histogram.disable();
        clearInterval(probe);
        longest = Math.max(longest, performance.now() - last);
        return { longestGapMs: longest, delayMaxMs: histogram.max / 1e6, convertMs: total };
    }
    if (kind === 'held') {
        global.gc();
        const before = process.memoryUsage().rss;
        await convert(readFileSync(picture), { name: 'photo.jpg' });
        await new Promise((done) => setTimeout(done, 100));
        global.gc();
        return { memoryBytes: await memoryBytes(), rssBefore: before, rssAfter: process.memoryUsage().rss };
    }
    // peak: the input as bytes (read first, as the caller holds them) or as a path.
    const input = kind === 'peak-bytes' ? readFileSync(picture) : picture;
    await convert(input, { name: picture });
    return { maxRssBytes: process.resourceUsage().maxRSS * 1024 };
}

if (process.argv[2] === '--measure') {
    const [kind, dist, picture] = process.argv.slice(3);
    try {
        console.log(JSON.stringify(await measure(kind, dist, picture)));
    } catch (e) {
        console.log(JSON.stringify({ error: e.message }));
    }
    process.exit(0);
}

// ---- the driver.
const [distArg, otherArg, runsArg] = process.argv.slice(2);
const dists = [distArg, otherArg].filter((d) => d && !/^\d+$/.test(d)).map((d) => resolve(d));
const runs = Number(/^\d+$/.test(otherArg ?? '') ? otherArg : runsArg ?? 3);
const folder = process.env.ZELVANE_BENCH_DIR ?? '/tmp/zelvane-module-bench';
const zlvconvert = process.env.ZLVCONVERT ?? join(dists[0], '..', 'zlvconvert');

function makePictures() {
    execFileSync('mkdir', ['-p', folder]);
    const run = (...args) => execFileSync(args[0], args.slice(1), { cwd: folder, stdio: 'ignore' });
    run('node', join(here, 'make_large_pictures.mjs'), folder);
    const limits = ['-limit', 'memory', '3GiB', '-limit', 'map', '6GiB', '-limit', 'disk', '16GiB', '-limit', 'area', '3GiB'];
    if (!existsSync(join(folder, 'photo96p.jpg')))
        run('convert', ...limits, 'photo96.ppm', '-quality', '90', '-interlace', 'JPEG', 'photo96p.jpg');
    if (!existsSync(join(folder, 'photo24.jpg')))
        run('convert', ...limits, 'photo96.ppm', '-resize', '6000x4000!', '-quality', '90', 'photo24.jpg');
}

function child(kind, dist, picture) {
    const run = spawnSync(process.execPath, ['--no-experimental-fetch', '--expose-gc', fileURLToPath(import.meta.url),
                                             '--measure', kind, dist, picture], { encoding: 'utf8' });
    try {
        return JSON.parse(run.stdout.trim().split('\n').at(-1));
    } catch {
        return { error: (run.stderr || run.stdout).trim().split('\n').at(-1) };
    }
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// RUNS of each build, taken in turn (a, b, a, b, ...), so both see the same machine.
function paired(kind, picture, field) {
    const values = dists.map(() => []);
    const errors = dists.map(() => null);
    for (let r = 0; r < runs; ++r)
        dists.forEach((dist, i) => {
            const got = child(kind, dist, picture);
            if (got.error)
                errors[i] = got.error;
            else
                values[i].push(got);
        });
    return dists.map((_, i) => (values[i].length ? Object.fromEntries(Object.keys(values[i][0]).map(
        (key) => [key, median(values[i].map((v) => v[key]))])) : { error: errors[i] }));
}

const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;
const label = (i) => (dists.length > 1 ? `[${i === 0 ? 'A' : 'B'}] ` : '');

makePictures();
console.log(`module benchmark, medians of ${runs} fresh processes a build`);
dists.forEach((dist, i) => console.log(`${label(i)}${dist}`));

console.log('\nlongest event-loop block during one convert() (after a warm-up)');
for (const name of ['photo24.jpg', 'photo96p.jpg']) {
    paired('block', join(folder, name), 'longestGapMs').forEach((got, i) => console.log(
        got.error ? `  ${label(i)}${name}: ${got.error}` :
        `  ${label(i)}${name}: ${got.longestGapMs.toFixed(1)} ms longest gap (event-loop delay max ` +
        `${got.delayMaxMs.toFixed(1)} ms), convert() ${got.convertMs.toFixed(0)} ms`));
}

console.log('\nmemory held after the 96 MP progressive JPEG (garbage collected)');
paired('held', join(folder, 'photo96p.jpg')).forEach((got, i) => console.log(
    got.error ? `  ${label(i)}${got.error}` :
    `  ${label(i)}wasm memory ${mib(got.memoryBytes)}; process ${mib(got.rssBefore)} before, ${mib(got.rssAfter)} after`));

console.log('\npeak resident memory of the whole process, one conversion');
for (const name of ['big16.png', 'big.bmp']) {
    const picture = join(folder, name);
    const size = statSync(picture).size;
    const timed = spawnSync('/usr/bin/time', ['-f', '%M', zlvconvert, '-q', picture, '-o', '/dev/null'], { encoding: 'utf8' });
    const native = Number(timed.stderr.trim().split('\n').at(-1)) * 1024;
    console.log(`  ${name} (${mib(size)}): native zlvconvert ${Number.isFinite(native) ? mib(native) : timed.stderr.trim()}`);
    for (const kind of ['peak-bytes', 'peak-path'])
        paired(kind, picture).forEach((got, i) => console.log(
            `    ${label(i)}${kind === 'peak-bytes' ? 'bytes read first' : 'by its path'}: ` +
            (got.error ? got.error : `${mib(got.maxRssBytes)} (${mib(got.maxRssBytes - (kind === 'peak-bytes' ? size : 0))}` +
                                    ` beside the ${kind === 'peak-bytes' ? 'caller\'s bytes' : 'input'})`)));
}
