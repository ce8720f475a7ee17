#!/usr/bin/env bash
# Runs a test's command in the Wine slot CTest handed it (RESOURCE_GROUPS
# wine:1, with scripts/wine-session.sh's resource file): that slot's own
# prefix and X display, so tests run side by side. Run without CTest's
# resources, the command gets the caller's WINEPREFIX and DISPLAY.
#   wine-slot.sh COMMAND [ARGS...]
if [ -n "${CTEST_RESOURCE_GROUP_COUNT:-}" ] && [ -n "${CTEST_RESOURCE_GROUP_0_WINE:-}" ]; then
    id=${CTEST_RESOURCE_GROUP_0_WINE#id:}
    id=${id%%,*}
    slot=${ZELVANE_WINE_SLOTS:?ZELVANE_WINE_SLOTS names no slots (scripts/wine-session.sh: start_wine_slots)}/$id
    export WINEPREFIX=$slot/prefix
    DISPLAY=$(cat "$slot/display") || exit 1
    export DISPLAY
fi
exec "$@"
