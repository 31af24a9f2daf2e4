#!/usr/bin/env bash
# Figures of an open editor, measured with the test host under a display with
# a window manager (aims, not tests):
#   idle       process CPU over 10 s with the editor open minus without
#              (transport stopped, empty input, mouse still); "whole run"
#              counts the editor's opening and closing in, "steady" samples
#              /proc over 10 s once the editor has shown and settled
#   playing    the message thread's CPU while a dense list plays: over the
#              whole run (the host's own figure) and steady over 10 s
#   callgrind  instructions per audio block with the editor open and closed;
#              the message thread's instructions over 10 s of playing, editor
#              open and closed, with the 10 ms clock's ticks they held (1000
#              when callgrind's slower message thread kept up: fewer, and the
#              count is short of what a real machine runs) and the
#              instructions per tick, which compare across such runs
#   memory     resident memory added by the open editor, and its growth over
#              50 open-and-close cycles after the first
#
#   scripts/with-display.sh bench/editor-figures.sh [build-dir] [VST3|VST2]...
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
formats=("${@:-VST3 VST2}")
host="$build/tools/QuorvaneTestHost"
dense="$root/tests/fixtures/events/dense.events"
work="$(mktemp -d /tmp/quorvane-editor-figures-XXXXXX)"
trap 'rm -rf "$work"' EXIT
: > "$work/empty.events"

field() { sed -n "s/.*$1 \([0-9]*\).*/\1/p" | head -n 1; }

# utime + stime of a /proc stat file, in ms (the name field may hold spaces).
hz="$(getconf CLK_TCK)"
cpums() { sed 's/.*) //' "$1" | awk -v hz="$hz" '{ print int(($12 + $13) * 1000 / hz) }'; }

# Waits until FILE holds a line matching READY, looking every STEP seconds at
# most TRIES times; gives up, stopping PID, with a message naming WHO.
awaitLine() {
    local file="$1" ready="$2" pid="$3" step="$4" tries="$5" who="$6" waited=0
    until grep -q "$ready" "$file"; do
        sleep "$step"; waited=$((waited + 1))
        [ "$waited" -lt "$tries" ] || { kill "$pid"; echo "no '$ready' from $who" >&2; exit 1; }
    done
}

# Runs the host in the background, waits for a line of its output and 2 s
# more to settle, then prints the CPU ms of the process and of its main
# (message) thread over the next 10 s.
steady() {
    local ready="$1"; shift
    "$host" "$@" > "$work/steady.out" 2>&1 &
    local pid=$!
    awaitLine "$work/steady.out" "$ready" "$pid" 0.1 300 "the host"
    sleep 2
    local p0 t0 p1 t1
    p0="$(cpums /proc/$pid/stat)"; t0="$(cpums /proc/$pid/task/$pid/stat)"
    sleep 10
    p1="$(cpums /proc/$pid/stat)"; t1="$(cpums /proc/$pid/task/$pid/stat)"
    wait "$pid"
    echo "$(( p1 - p0 )) $(( t1 - t0 ))"
}
percent() { awk "BEGIN { printf \"%.2f\", $1 / 100 }"; }

# Runs the host under callgrind while the dense list plays, waits for a line of
# its output and 5 s more, then prints the message thread's instructions over
# the next 10 s and the ticks of the 10 ms clock among them. Instructions,
# unlike CPU time, are the same on a loaded machine.
messageInstructions() {
    local ready="$1"; shift
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/message.cg" \
        "$host" editor "$plugin" "$@" --seconds 60 --realtime --events "$dense" > "$work/message.out" 2> /dev/null &
    local pid=$!
    awaitLine "$work/message.out" "$ready" "$pid" 0.5 240 "the host under callgrind"
    sleep 5
    callgrind_control -z "$pid" > /dev/null 2>&1
    sleep 10
    callgrind_control -d "$pid" > /dev/null 2>&1
    kill "$pid"; wait "$pid" || true
    local dump="$work/message.cg.1-01" # the first dump's first thread: the message thread
    local total ticks
    total="$(sed -n 's/^summary: //p' "$dump")"
    ticks="$(callgrind_annotate --inclusive=yes --tree=calling "$dump" 2> /dev/null \
        | sed -n 's/.*> .*MessageThreadClock::timerCallback() (\([0-9,]*\)x).*/\1/p' | head -n 1 | tr -d ,)"
    rm -f "$work"/message.cg*
    echo "${total:-0} ${ticks:-0}"
}

for format in ${formats[@]}; do
    case "$format" in
        VST3) plugin="$build/Quorvane_artefacts/RelWithDebInfo/VST3/Quorvane.vst3" ;;
        VST2) plugin="$build/Quorvane_artefacts/RelWithDebInfo/VST/Quorvane.so" ;;
        *) echo "unknown format $format" >&2; exit 2 ;;
    esac
    echo "== $format"

    closed="$("$host" editor "$plugin" --cycles 0 --seconds 10 --stopped --realtime --events "$work/empty.events" | grep '^cpu:' | field process)"
    open="$("$host" editor "$plugin" --cycles 1 --seconds 10 --stopped --realtime --events "$work/empty.events" | grep '^cpu:' | field process)"
    echo "idle, whole run: process CPU over 10 s: editor open $open ms, closed $closed ms: $(( open - closed )) ms = $(percent $(( open - closed ))) % of a core"

    read -r closed _ <<< "$(steady '^start:' editor "$plugin" --cycles 0 --seconds 15 --stopped --realtime --events "$work/empty.events")"
    read -r open _ <<< "$(steady '^editor:' editor "$plugin" --cycles 1 --seconds 15 --stopped --realtime --events "$work/empty.events")"
    echo "idle, steady: process CPU over 10 s: editor open $open ms, closed $closed ms: $(( open - closed )) ms = $(percent $(( open - closed ))) % of a core"

    out="$("$host" editor "$plugin" --cycles 1 --seconds 10 --realtime --events "$dense")"
    echo "playing, whole run: $(grep '^cpu:' <<< "$out")"
    read -r process message <<< "$(steady '^editor:' editor "$plugin" --cycles 1 --seconds 15 --realtime --events "$dense")"
    echo "playing, steady: message thread $message ms = $(percent "$message") % of a core, process $process ms, over 10 s"

    for state in closed open; do
        cycles=1; [ "$state" = closed ] && cycles=0
        valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$state" --collect-atstart=no \
            --toggle-collect='TestHost::play*' "$host" editor "$plugin" --cycles "$cycles" --seconds 8 --realtime \
            --events "$dense" > "$work/out.$state" 2> /dev/null
        blocks="$(grep '^blocks:' "$work/out.$state" | field blocks:)"
        total="$(callgrind_annotate "$work/callgrind.$state" 2> /dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)"
        echo "callgrind: editor $state: $blocks blocks, $(( total / blocks )) instructions per block"
    done

    for state in closed open; do
        if [ "$state" = closed ]; then
            read -r total ticks <<< "$(messageInstructions '^start:' --cycles 0)"
        else
            read -r total ticks <<< "$(messageInstructions '^editor:' --cycles 1)"
        fi
        perTick="no"; [ "${ticks:-0}" -gt 0 ] && perTick="$(( total / ticks ))"
        echo "callgrind: playing, editor $state: message thread $(( total / 10 )) instructions per second over 10 s, $ticks clock ticks, $perTick per tick"
    done

    out="$("$host" editor "$plugin" --cycles 51 --seconds 0.2 --realtime --events "$dense")"
    start="$(grep '^start:' <<< "$out" | field rss)"
    firstShown="$(grep '^shown:' <<< "$out" | head -n 1 | field rss)"
    firstClosed="$(grep '^closed:' <<< "$out" | head -n 1 | field rss)"
    lastClosed="$(grep '^closed:' <<< "$out" | tail -n 1 | field rss)"
    echo "memory: start $start kB, first editor open $firstShown kB (+$(( firstShown - start )) kB), closed after the first $firstClosed kB, after 50 more cycles $lastClosed kB (+$(( lastClosed - firstClosed )) kB)"
done
