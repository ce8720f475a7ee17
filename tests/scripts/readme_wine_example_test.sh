#!/usr/bin/env bash
# The README's Wine example, run as a newcomer first runs it: a Wine prefix
# that does not exist yet, no display. Its output is Wine's two lines about
# making the prefix and the conversion's own line; none of Wine's errors.
# Usage: readme_wine_example_test.sh README ZLVCONVERT_EXE
set -u
readme=$1
exe=$2
command -v wine >/dev/null || { echo "SKIP: no wine"; exit 77; }
work=$(mktemp -d /tmp/zelvane-readme-wine-XXXXXX)
trap 'WINEPREFIX=$work/prefix timeout 30 wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../tools/cli_checks.sh"

# The README's line, as printed: `...wine dist/zlvconvert.exe photo.jpg -o photo.zlv`.
example=$(grep -o '`[^`]*wine dist/zlvconvert\.exe photo\.jpg -o photo\.zlv`' "$readme" | head -n 1 | tr -d '`')
[ -n "$example" ] || { echo "FAIL: the README has no Wine example for zlvconvert.exe"; exit 1; }
echo "the README's example: $example"

mkdir -p "$work/dist"
cp "$exe" "$work/dist/zlvconvert.exe"
# A photo.jpg as a user has one: a JPEG, 6 x 5, half blue, half red.
/usr/bin/python3 - "$work/photo.jpg" <<'PY' || { echo "SKIP: no Pillow (python3-pil) to write the photo"; exit 77; }
import sys
from PIL import Image
picture = Image.new("RGB", (6, 5), (0, 0, 255))
picture.paste((255, 0, 0), (3, 0, 6, 5))
picture.save(sys.argv[1], quality=90)
PY

runs_clean() {
    (cd "$work" && env -u DISPLAY -u WINEDEBUG -u WINEDLLOVERRIDES -u WINEARCH WINEPREFIX="$work/prefix" \
        timeout -k 5 240 bash -c "$example" >"$work/output.txt" 2>&1)
    local status=$?
    sed 's/^/  output: /' "$work/output.txt"
    [ "$status" -eq 0 ] || { echo "  exit $status (124: not done within 240 s)"; return 1; }
    [ -s "$work/photo.zlv" ] || { echo "  no photo.zlv written"; return 1; }
    ! grep -q 'err:\|fixme:\|warn:' "$work/output.txt" || { echo "  Wine's diagnostics in the output"; return 1; }
    has '^\[1/1\] photo.jpg -> photo.zlv ' "$work/output.txt"
}
check "the first run, no display: only the conversion's line and Wine's note of the new prefix" runs_clean
rm -f "$work/photo.zlv"
check "the second run" runs_clean
finish scripts_readme_wine_example
