#!/usr/bin/env bash
# The browser build against the Linux zlvconvert: the module under node over
# the whole corpus (module_test.mjs), or the page in headless Chromium
# (page_test.py). Makes the corpus first, hostile files included.
# Fails, naming the build to make, when the browser build or the sources
# its libraries were built from (the corpus's pictures) are missing.
# Usage: run_web_tests.sh module|page DIST_WEB ZLVCONVERT HOSTILE_FILES SOURCES [SCREENSHOTS]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kind=$1 dist=$2 zlvconvert=$3 hostile=$4 sources=$5 shots=${6:-}
[ -f "$dist/zelvane.mjs" ] || { echo "FAIL: no browser build in $dist: build it first (bash scripts/build-web.sh)"; exit 1; }
work=$(mktemp -d /tmp/zelvane-web-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
ZELVANE_HOSTILE_FILES=$hostile bash "$here/../corpus/make_corpus.sh" "$work/corpus" "$sources" >/dev/null
status=$?
[ $status -eq 77 ] && { echo "FAIL: no corpus pictures in $sources: build the browser's libraries first (bash scripts/wasm-libraries.sh)"; exit 1; }
[ $status -ne 0 ] && { echo "FAIL: cannot make the corpus"; exit 1; }
case $kind in
    module)
        node --no-experimental-fetch "$here/module_test.mjs" "$dist" "$zlvconvert" "$work/corpus" || exit 1
        # The npm package, installed as a user installs it, gives the same test card.
        package=$(ls "$dist"/../zelvane-*.tgz 2>/dev/null | head -1)
        [ -n "$package" ] || { echo "FAIL: no npm package beside $dist"; exit 1; }
        mkdir -p "$work/user" && cd "$work/user" && echo '{"type": "module"}' >package.json
        npm install --no-save --no-audit --no-fund --loglevel=error "$package" >/dev/null || exit 1
        "$zlvconvert" -q --test-card --two-bytes -o expected.zlv || exit 1
        node -e "import('zelvane').then(async ({ convert }) => {
            const { bytes } = await convert(null, { testCard: true, twoBytes: true });
            const expected = require('fs').readFileSync('expected.zlv');
            if (Buffer.compare(Buffer.from(bytes), expected) !== 0) { console.log('FAIL: npm package'); process.exit(1); }
            console.log('npm package: PASS');
        })" ;;
    page)
        [ -n "$shots" ] && mkdir -p "$shots"
        /usr/bin/python3 "$here/page_test.py" "$dist" "$zlvconvert" "$work/corpus" $shots ;;
esac
