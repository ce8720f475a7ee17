#!/usr/bin/env bash
# Runs the end-to-end driver under Wine. Needs DISPLAY (an X server such as
# Xvfb) and WINEPREFIX (a ready prefix) set by the caller, as scripts/test.sh
# does. Makes the JPEG fixtures and the immutable file, takes the screenshots
# the driver asks for, and returns the driver's exit code.
#
#   run_e2e.sh --app EXE --driver EXE --probe DLL --work DIR --shots DIR
#              [--help-file CHM] [--zlvconvert EXE] [--only TEXT] [--except TEXT]
#              [--every K/N] [--sweep-dir DIR] [--sweep-shard K/N]
#
# With --zlvconvert the command-line converter is copied beside the program,
# and the driver compares its output with the dialog's. --only, --except,
# --every and --sweep-shard choose this run's share of the scenarios and of
# the sweep's files (e2e_driver.cpp); the sweep opens the corpus in
# --sweep-dir, or one made here when the sweep is chosen and none is given.
set -uo pipefail

app= driver= probe= work= shots= helpFile= zlvconvert= only= except= every= sweepDir= sweepShard=
while [ $# -gt 0 ]; do
    case "$1" in
        --app) app=$2 ;;
        --driver) driver=$2 ;;
        --probe) probe=$2 ;;
        --work) work=$2 ;;
        --shots) shots=$2 ;;
        --help-file) helpFile=$2 ;;
        --zlvconvert) zlvconvert=$2 ;;
        --only) only=$2 ;;
        --except) except=$2 ;;
        --every) every=$2 ;;
        --sweep-dir) sweepDir=$2 ;;
        --sweep-shard) sweepShard=$2 ;;
        *) echo "run_e2e.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
for required in app driver probe work shots; do
    if [ -z "${!required}" ]; then echo "run_e2e.sh: --$required is required" >&2; exit 2; fi
done
if [ -z "${DISPLAY:-}" ]; then
    echo "run_e2e.sh: DISPLAY is not set; start an X server first (scripts/wine-session.sh: start_headless_x)" >&2
    exit 2
fi
if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "run_e2e.sh: WINEPREFIX is not set to a ready Wine prefix (scripts/wine-session.sh: wine_prefix_ready)" >&2
    exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No crash debugger: a crashing program must end, not wait for a debugger's
# dialog (the driver notices the end and reports it).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winedbg.exe=d"

# Unix path -> the same path on Wine's Z: drive.
winpath() { local p; p=$(readlink -f "$1"); printf 'Z:%s' "${p//\//\\}"; }

locked="$work/locked/immutable.zlv"
cleanup() {
    [ -e "$locked" ] && chattr -i "$locked" 2>/dev/null
    return 0
}
trap cleanup EXIT

cleanup
rm -rf "$work"
mkdir -p "$work/app" "$work/app-no-help" "$work/fixtures" "$work/shots" "$work/locked" "$shots"
cp "$app" "$work/app/Zelvane_Photo.exe"
cp "$app" "$work/app-no-help/Zelvane_Photo.exe"
if [ -n "$helpFile" ] && [ -f "$helpFile" ]; then
    cp "$helpFile" "$work/app/Zelvane_Photo.chm"
fi
converterArgs=()
if [ -n "$zlvconvert" ]; then
    if [ -f "$zlvconvert" ]; then
        cp "$zlvconvert" "$work/app/zlvconvert.exe"
        converterArgs=(--zlvconvert "$(winpath "$work/app/zlvconvert.exe")")
    else
        echo "note: $zlvconvert is missing; the zlvconvert scenario will be skipped"
    fi
fi

# A lossy fixture from an independent encoder: the four quadrant colours the
# driver's own fixtures use.
if command -v convert >/dev/null; then
    convert \( -size 320x240 xc:'#F42713' xc:'#2AE645' +append \) \
            \( -size 320x240 xc:'#3851D9' xc:'#C7B26E' +append \) -append \
            -quality 92 "$work/fixtures/quadrants_640x480.jpg"
    convert \( -size 320x240 xc:'#F42713' xc:'#2AE645' +append \) \
            \( -size 320x240 xc:'#3851D9' xc:'#C7B26E' +append \) -append \
            -compress lzw "$work/fixtures/quadrants_640x480.tif"
    # Cut inside the headers, before any scan data.
    head -c 150 "$work/fixtures/quadrants_640x480.jpg" > "$work/fixtures/truncated.jpg"
else
    echo "note: ImageMagick's convert is missing; the JPEG scenarios will fail or skip"
fi

# A target that refuses writing even to root: immutable, undone by the trap.
immutableArgs=()
printf 'an immutable file that saving must leave alone\n' > "$locked"
if chattr +i "$locked" 2>/dev/null; then
    immutableArgs=(--immutable "$(winpath "$locked")")
else
    echo "note: chattr +i is not possible here; the read-only scenario will be skipped"
fi

# Every picture of the shared corpus must be shown or refused, never crash.
# The corpus is made only for a run that has the sweep among its scenarios.
sweepName=sweep-every-corpus-file-shown-or-refused-no-crash-no-hang
sweepArgs=()
if [ -n "$sweepDir" ]; then
    sweepArgs=(--sweep "$(winpath "$sweepDir")")
elif [[ -z $only || $sweepName == *"$only"* ]] && [[ -z $except || $sweepName != *"$except"* ]]; then
    if bash "$(dirname "${BASH_SOURCE[0]}")/../corpus/make_corpus.sh" "$work/sweep" >/dev/null; then
        sweepArgs=(--sweep "$(winpath "$work/sweep")")
    else
        echo "note: no corpus of source pictures; the sweep scenario will be skipped"
    fi
fi
[ -n "$sweepShard" ] && sweepArgs+=(--sweep-shard "$sweepShard")

onlyArgs=()
[ -n "$only" ] && onlyArgs+=(--only "$only")
[ -n "$except" ] && onlyArgs+=(--except "$except")
[ -n "$every" ] && onlyArgs+=(--every "$every")

wine "$driver" --app "$(winpath "$work/app/Zelvane_Photo.exe")" \
     --app-no-help "$(winpath "$work/app-no-help/Zelvane_Photo.exe")" \
     --work "$(winpath "$work")" --probe "$(winpath "$probe")" \
     "${immutableArgs[@]}" "${converterArgs[@]}" "${sweepArgs[@]}" "${onlyArgs[@]}" 2> "$work/driver-stderr.txt" |
while IFS= read -r line; do
    line=${line%$'\r'}
    case "$line" in
        "SCREENSHOT "*)
            name=${line#SCREENSHOT }
            if import -window root "$shots/$name.png" 2>/dev/null; then
                echo "screenshot: $shots/$name.png"
            else
                echo "note: screenshot $name failed"
            fi
            touch "$work/shots/$name.done"
            ;;
        *) echo "$line" ;;
    esac
done
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && [ -s "$work/driver-stderr.txt" ]; then
    echo "driver stderr (filtered):"
    grep -v 'Read access denied for device' "$work/driver-stderr.txt" | tail -20
fi
exit "$status"
