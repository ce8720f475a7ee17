#!/usr/bin/env bash
# Builds the browser version into dist/web/ (the page, its worker, the
# module zelvane.mjs and its WebAssembly core, the zip writer) and packs the
# module for npm as dist/zelvane-VERSION.tgz. The picture libraries come from
# scripts/wasm-libraries.sh; the zip writer (fflate) from npm, as
# web/package-lock.json pins it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
build=$root/build/wasm
out=$root/dist/web

# Emscripten's tools run on node, which must find Debian's acorn; CMake's
# size checks run on node without the flag emcmake would add (see
# scripts/wasm-libraries.sh).
export NODE_PATH=/usr/share/nodejs

"$root/scripts/wasm-libraries.sh" "$root"
emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" >/dev/null
cmake --build "$build" -j"$jobs"

(cd "$root/web" && npm ci --no-fund --no-audit --loglevel=error >/dev/null)

rm -rf "$out"
mkdir -p "$out"
# The loader names the wasm it was linked with; the module hands it the file's new name.
cp "$build/web/zelvane_core.mjs" "$out/zelvane-core.mjs"
cp "$build/web/zelvane_core.wasm" "$out/zelvane-core.wasm"
cp "$root/web/module/zelvane.mjs" "$root/web/module/zelvane.d.ts" "$out/"
cp "$root/web/page/"*.html "$root/web/page/"*.css "$root/web/page/"*.js "$root/web/page/worker.mjs" "$out/"
cp "$root/web/node_modules/fflate/umd/index.js" "$out/fflate.js"
node "$root/web/page/make_offline_worker.mjs" "$build/web/zelvane_core_offline.js" "$root/web/module/zelvane.mjs" \
     "$root/web/page/worker.mjs" "$out/worker-offline.js"
cp "$root/web/node_modules/fflate/LICENSE" "$out/fflate-LICENSE.txt"

# The npm package: the module, its core and its declarations.
package=$root/build/web-package
rm -rf "$package"
mkdir -p "$package"
cp "$out/zelvane.mjs" "$out/zelvane-core.mjs" "$out/zelvane-core.wasm" "$out/zelvane.d.ts" "$root/web/module/package.json" \
   "$root/web/module/README.md" "$package/"
rm -f "$root"/dist/zelvane-*.tgz
(cd "$package" && npm pack --pack-destination "$root/dist" --loglevel=error >/dev/null)
echo "web: $(ls "$root"/dist/zelvane-*.tgz) and $out"
