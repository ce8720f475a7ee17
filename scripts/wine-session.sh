# Sourced by the build and test scripts: a 32-bit Wine prefix of the build's
# own and, where needed, a headless X server for it.
#   wine_prefix_ready    creates the prefix on first use (fonts, virtual desktop)
#   start_headless_x     starts Xvfb on a free display and exports DISPLAY
#   stop_wine_session    stops this prefix's wineserver and our Xvfb
#   prepare_wine_slots N the prefix, made on a headless X server of its own
#                        when it is not ready, and N copies of it under
#                        build/wine-slots/<i>/prefix (scripts/test.sh runs this
#                        from the start, beside the builds)
#   start_wine_slots N   for tests side by side: the N copies (prepared when
#                        they are not), each with an Xvfb of its own, and the
#                        CTest resource file that hands them out
#                        ($ZELVANE_WINE_SLOTS/resources.json; scripts/wine-slot.sh
#                        puts a test in the slot it was given)
#   stop_wine_slots      stops every slot's wineserver and Xvfb

ZELVANE_ROOT=${ZELVANE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${WINEPREFIX:-$ZELVANE_ROOT/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: the machine cannot fetch them and we need neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="

ZELVANE_XVFB_PID=
ZELVANE_SLOT_XVFB_PIDS=()

# Starts Xvfb on a free display and prints ":DISPLAY PID".
launch_xvfb() {
    local displayFile xvfbLog pid
    displayFile=$(mktemp)
    xvfbLog=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayFile" >/dev/null 2>"$xvfbLog" &
    pid=$!
    local waited=0
    until [ -s "$displayFile" ]; do
        sleep 0.1
        waited=$((waited + 1))
        if [ $waited -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "Xvfb did not start:" >&2
            cat "$xvfbLog" >&2
            rm -f "$displayFile" "$xvfbLog"
            return 1
        fi
    done
    echo ":$(cat "$displayFile") $pid"
    rm -f "$displayFile" "$xvfbLog"
}

start_headless_x() {
    local started
    started=$(launch_xvfb) || return 1
    ZELVANE_XVFB_PID=${started#* }
    export DISPLAY=${started% *}
}

wine_prefix_ready() {
    if [ -f "$WINEPREFIX/.zelvane-ready" ]; then
        return 0
    fi
    echo "Creating the Wine prefix in $WINEPREFIX (once, about half a minute)..."
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    # Without the real fonts every face falls back and caption buttons draw as letters.
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # A virtual desktop gives windows their frames and makes closing them fast.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.zelvane-ready"
}

stop_wine_session() {
    timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true
    if [ -n "$ZELVANE_XVFB_PID" ]; then
        kill "$ZELVANE_XVFB_PID" 2>/dev/null || true
        wait "$ZELVANE_XVFB_PID" 2>/dev/null || true
        ZELVANE_XVFB_PID=
    fi
}

# Copies renewed when the prefix is newer than them.
copy_wine_prefix_to_slots() {
    local count=$1 i slot copying=() pid failed=0
    for ((i = 1; i <= count; i++)); do
        slot=$ZELVANE_WINE_SLOTS/$i
        mkdir -p "$slot"
        if [ ! -f "$slot/prefix/.zelvane-ready" ] || [ "$WINEPREFIX/.zelvane-ready" -nt "$slot/prefix/.zelvane-ready" ]; then
            rm -rf "$slot/prefix"
            cp -a "$WINEPREFIX" "$slot/prefix" &
            copying+=($!)
        fi
    done
    for pid in "${copying[@]}"; do wait "$pid" || failed=1; done
    [ $failed -eq 0 ] || { echo "copying the Wine prefix into the slots under $ZELVANE_WINE_SLOTS failed" >&2; return 1; }
}

prepare_wine_slots() {
    local count=$1
    export ZELVANE_WINE_SLOTS=$ZELVANE_ROOT/build/wine-slots
    if [ ! -f "$WINEPREFIX/.zelvane-ready" ]; then
        start_headless_x || return 1
        wine_prefix_ready || { stop_wine_session; return 1; }
        stop_wine_session
    fi
    copy_wine_prefix_to_slots "$count"
}

start_wine_slots() {
    local count=$1 i slot started
    export ZELVANE_WINE_SLOTS=$ZELVANE_ROOT/build/wine-slots
    mkdir -p "$ZELVANE_WINE_SLOTS"
    for ((i = 1; i <= count; i++)); do
        slot=$ZELVANE_WINE_SLOTS/$i
        mkdir -p "$slot"
        started=$(launch_xvfb) || return 1
        ZELVANE_SLOT_XVFB_PIDS+=("${started#* }")
        echo "${started% *}" >"$slot/display"
    done
    # The first prefix is made once; the slots are copies of it, renewed when it is.
    (export DISPLAY=$(cat "$ZELVANE_WINE_SLOTS/1/display") && wine_prefix_ready) || return 1
    copy_wine_prefix_to_slots "$count"
    {
        printf '{ "version": { "major": 1, "minor": 0 },\n  "local": [ { "wine": ['
        for ((i = 1; i <= count; i++)); do
            printf '%s{ "id": "%d", "slots": 1 }' "$([ "$i" -gt 1 ] && echo ', ')" "$i"
        done
        printf '] } ] }\n'
    } >"$ZELVANE_WINE_SLOTS/resources.json"
}

stop_wine_slots() {
    local slot pid
    # The tests have ended; what still runs in a slot is Wine's own services
    # and desktop, which would linger for half a minute. All slots at once.
    local stopping=()
    for slot in "${ZELVANE_WINE_SLOTS:-/nonexistent}"/*/prefix; do
        [ -d "$slot" ] || continue
        (WINEPREFIX=$slot wineserver -k 2>/dev/null; WINEPREFIX=$slot timeout 10 wineserver -w 2>/dev/null) &
        stopping+=($!)
    done
    for pid in "${stopping[@]}"; do wait "$pid" || true; done
    for pid in "${ZELVANE_SLOT_XVFB_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    ZELVANE_SLOT_XVFB_PIDS=()
}
