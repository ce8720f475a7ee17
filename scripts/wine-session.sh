# Sourced by the build and test scripts: a 32-bit Wine prefix of the build's
# own and, where needed, a headless X server for it.
#   wine_prefix_ready    creates the prefix on first use (fonts, virtual desktop)
#   start_headless_x     starts Xvfb on a free display and exports DISPLAY
#   stop_wine_session    stops this prefix's wineserver and our Xvfb

ZELVANE_ROOT=${ZELVANE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${WINEPREFIX:-$ZELVANE_ROOT/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: the machine cannot fetch them and we need neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="

ZELVANE_XVFB_PID=

start_headless_x() {
    local displayFile xvfbLog
    displayFile=$(mktemp)
    xvfbLog=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayFile" 2>"$xvfbLog" &
    ZELVANE_XVFB_PID=$!
    local waited=0
    until [ -s "$displayFile" ]; do
        sleep 0.1
        waited=$((waited + 1))
        if [ $waited -gt 100 ] || ! kill -0 "$ZELVANE_XVFB_PID" 2>/dev/null; then
            echo "Xvfb did not start:" >&2
            cat "$xvfbLog" >&2
            rm -f "$displayFile" "$xvfbLog"
            return 1
        fi
    done
    export DISPLAY=:$(cat "$displayFile")
    rm -f "$displayFile" "$xvfbLog"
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
