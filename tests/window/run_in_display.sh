#!/bin/sh
# Runs a command inside a private session bus and a virtual X display with
# a window manager (needed for minimize and maximize).
#   run_in_display.sh COMMAND [ARGS...]
# VESPER_TEST_SCREEN sets the screen (WIDTHxHEIGHTxDEPTH, 1280x800x24 by default).
set -eu
# No accessibility bus in tests: it only adds noise.
export NO_AT_BRIDGE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 ${VESPER_TEST_SCREEN:-1280x800x24}" sh -c '
    if command -v openbox >/dev/null 2>&1; then
        openbox >/dev/null 2>&1 &
        wm=$!
        i=0
        while [ $i -lt 50 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
            sleep 0.1; i=$((i + 1))
        done
        export VESPER_TEST_WM=openbox
    fi
    status=0
    "$@" || status=$?
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
    exit $status
' run_in_display "$@"
