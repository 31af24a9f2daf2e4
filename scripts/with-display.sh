#!/usr/bin/env bash
# Runs a command on a virtual display with a window manager, then stops both
# by their process ids. JUCE windows (dialogs, pop-up menus, editors) need a
# window manager's atoms under Xvfb, so a bare xvfb-run is not enough.
#   scripts/with-display.sh ctest --test-dir build -L gui
# Sourced, it only defines quorvane_start_display and quorvane_stop_display.
set -euo pipefail

quorvane_display_pids=()

# Starts Xvfb on a free display number and openbox on it; exports DISPLAY.
quorvane_start_display() {
    local workdir
    workdir="$(mktemp -d "${TMPDIR:-/tmp}/quorvane-display.XXXXXX")"
    quorvane_display_dir="$workdir"

    # -displayfd: the server picks a free number and writes it once it listens.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
    quorvane_display_pids+=("$!")
    local waited=0
    until [ -s "$workdir/display" ]; do
        if ! kill -0 "${quorvane_display_pids[0]}" 2>/dev/null || [ "$waited" -ge 100 ]; then
            echo "Xvfb did not start:" >&2
            cat "$workdir/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"

    # openbox runs --startup once it manages the screen: that is the signal.
    openbox --sm-disable --startup "touch $workdir/wm-ready" >"$workdir/openbox.log" 2>&1 &
    quorvane_display_pids+=("$!")
    waited=0
    until [ -e "$workdir/wm-ready" ]; do
        if ! kill -0 "${quorvane_display_pids[1]}" 2>/dev/null || [ "$waited" -ge 100 ]; then
            echo "openbox did not start:" >&2
            cat "$workdir/openbox.log" >&2
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    echo "Display $DISPLAY (Xvfb pid ${quorvane_display_pids[0]}, openbox pid ${quorvane_display_pids[1]})"
}

# Stops what quorvane_start_display started, window manager first.
quorvane_stop_display() {
    local index pid
    for ((index = ${#quorvane_display_pids[@]} - 1; index >= 0; index--)); do
        pid="${quorvane_display_pids[$index]}"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    quorvane_display_pids=()
    [ -n "${quorvane_display_dir:-}" ] && rm -rf "$quorvane_display_dir"
    quorvane_display_dir=""
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    if [ $# -eq 0 ]; then
        echo "usage: $0 COMMAND [ARGS...]" >&2
        exit 2
    fi
    trap quorvane_stop_display EXIT
    quorvane_start_display
    status=0
    "$@" || status=$?
    exit "$status"
fi
