// Writes worker-offline.js: the page's worker (worker.mjs), the module
// (zelvane.mjs) and the core built as a classic script with the wasm inlined
// (zelvane_core_offline.js), as one script held in a string,
// self.zelvaneOfflineWorker, for the page opened from disk to start as a
// Blob worker. The module's imports and exports are its only ES module
// syntax; they are taken out here, and the build fails if any is left.
// Usage: node make_offline_worker.mjs CORE_JS ZELVANE_MJS WORKER_MJS OUT_JS
import { readFileSync, writeFileSync } from 'node:fs';

const [core, module, worker, out] = process.argv.slice(2);

function replaced(text, from, to, file) {
    if (!text.includes(from))
        throw new Error(`${file}: no "${from}" to take out; update make_offline_worker.mjs`);
    return text.split(from).join(to);
}

let moduleText = readFileSync(module, 'utf8');
moduleText = replaced(moduleText, "import createZelvaneCore from './zelvane-core.mjs';", '', module);
// The inlined wasm needs no address.
moduleText = replaced(moduleText, "new URL('./zelvane-core.wasm', import.meta.url)", 'null', module);
moduleText = replaced(moduleText, 'export async function', 'async function', module);
let workerText = readFileSync(worker, 'utf8');
workerText = replaced(workerText, "import { convert, encode, ready } from './zelvane.mjs';", '', worker);
for (const [name, text] of [[module, moduleText], [worker, workerText]])
    if (/^\s*(import|export)\s/m.test(text))
        throw new Error(`${name}: ES module syntax left for the offline worker`);

const source = [readFileSync(core, 'utf8'), moduleText, workerText].join('\n;\n');
writeFileSync(out, `// Made by make_offline_worker.mjs; the page's worker when opened from disk.\n` +
                   `self.zelvaneOfflineWorker = ${JSON.stringify(source)};\n`);
