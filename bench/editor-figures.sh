#!/usr/bin/env bash
# Figures of an open editor, measured with the test host under a display with
# a window manager (aims, not tests):
#   idle       process CPU over 10 s with the editor open minus without
#              (transport stopped, empty input, mouse still)
#   playing    the message thread's CPU over 10 s while a dense list plays
#   callgrind  instructions per audio block with the editor open and closed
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

for format in ${formats[@]}; do
    case "$format" in
        VST3) plugin="$build/Quorvane_artefacts/RelWithDebInfo/VST3/Quorvane.vst3" ;;
        VST2) plugin="$build/Quorvane_artefacts/RelWithDebInfo/VST/Quorvane.so" ;;
        *) echo "unknown format $format" >&2; exit 2 ;;
    esac
    echo "== $format"

    closed="$("$host" editor "$plugin" --cycles 0 --seconds 10 --stopped --realtime --events "$work/empty.events" | grep '^cpu:' | field process)"
    open="$("$host" editor "$plugin" --cycles 1 --seconds 10 --stopped --realtime --events "$work/empty.events" | grep '^cpu:' | field process)"
    echo "idle: process CPU over 10 s: editor open $open ms, closed $closed ms: $(( open - closed )) ms = $(awk "BEGIN { printf \"%.2f\", ($open - $closed) / 100 }") % of a core"

    out="$("$host" editor "$plugin" --cycles 1 --seconds 10 --realtime --events "$dense")"
    echo "playing: $(grep '^cpu:' <<< "$out")"

    for state in closed open; do
        cycles=1; [ "$state" = closed ] && cycles=0
        valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$state" --collect-atstart=no \
            --toggle-collect='TestHost::play*' "$host" editor "$plugin" --cycles "$cycles" --seconds 8 --realtime \
            --events "$dense" > "$work/out.$state" 2> /dev/null
        blocks="$(grep '^blocks:' "$work/out.$state" | field blocks:)"
        total="$(callgrind_annotate "$work/callgrind.$state" 2> /dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)"
        echo "callgrind: editor $state: $blocks blocks, $(( total / blocks )) instructions per block"
    done

    out="$("$host" editor "$plugin" --cycles 51 --seconds 0.2 --realtime --events "$dense")"
    start="$(grep '^start:' <<< "$out" | field rss)"
    firstShown="$(grep '^shown:' <<< "$out" | head -n 1 | field rss)"
    firstClosed="$(grep '^closed:' <<< "$out" | head -n 1 | field rss)"
    lastClosed="$(grep '^closed:' <<< "$out" | tail -n 1 | field rss)"
    echo "memory: start $start kB, first editor open $firstShown kB (+$(( firstShown - start )) kB), closed after the first $firstClosed kB, after 50 more cycles $lastClosed kB (+$(( lastClosed - firstClosed )) kB)"
done
