#!/usr/bin/env bash
# What creating the first instance of a process and restoring a state cost,
# Quorvane against the fixture that lists as many parameters and does nothing
# else, in both formats:
#   create ms     median over QUORVANE_STARTUP_RUNS (5) fresh processes
#   create instr  instructions inside the creation, counted by callgrind
#   restore ms    mean of QUORVANE_STARTUP_RESTORES (20) restores of the instance's own state
#   restore instr instructions per restore, callgrind; for Quorvane as VST2
#                 until its apply on its message thread is announced
#   16 instr      instructions of creating QUORVANE_STARTUP_INSTANCES (16)
#                 instances one after another in one process, all kept, callgrind
#   16/first      that over the instance count times the first's: 1.00 when
#                 each later instance costs what the first did, less when
#                 they share what the first built
# and, for each format whose plug-in and fixture both ran, the plug-in's
# create and restore over the fixture's, in instructions and milliseconds.
# Without DISPLAY it runs on a virtual display (scripts/with-display.sh), as a
# host's process has one.
#
#   bench/startup-figures.sh [build-dir] [plug-in...]
#
# The plug-ins are quorvane-vst3, empty-vst3, quorvane-vst2 and empty-vst2 (the
# build's) unless plug-in files are given, such as copies of an earlier build.
#
# The build needs QuorvaneStartupBench (cmake --build build --target QuorvaneStartupBench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift $(( $# > 0 ? 1 : 0 ))
plugins=("$@")
[ ${#plugins[@]} -gt 0 ] || plugins=(quorvane-vst3 empty-vst3 quorvane-vst2 empty-vst2)
bench="$build/bench/QuorvaneStartupBench"
[ -x "$bench" ] || { echo "no $bench: build the QuorvaneStartupBench target first" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is missing" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec "$root/scripts/with-display.sh" "$0" "$build" "${plugins[@]}"
fi

runs="${QUORVANE_STARTUP_RUNS:-5}"
restores="${QUORVANE_STARTUP_RESTORES:-20}"
instances="${QUORVANE_STARTUP_INSTANCES:-16}"
out="$(mktemp -d /tmp/quorvane-startup-XXXXXX)"
echo "files: $out"

# Instructions that callgrind counted inside the program's measured sections.
collected() {
    local file="$1"
    shift
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$file" "$@" > "$file.log" 2>&1 \
        || { echo "callgrind failed, see $file.log" >&2; echo 0; return; }
    awk '/^totals:/ { print $2 }' "$file"
}

printf '%-14s %10s %9s %14s %11s %14s %15s %9s\n' plug-in parameters create-ms create-instr restore-ms restore-instr \
    "$instances-instr" "$instances/first"
declare -A figures=()
for plugin in "${plugins[@]}"; do
    label="$(basename "$plugin")"
    description="$out/$label.xml"
    "$bench" describe "$plugin" "$description" > "$out/$label.describe.log" 2>&1 \
        || { echo "$label: no description, see $out/$label.describe.log" >&2; continue; }

    times=()
    parameters=0
    for ((i = 0; i < runs; i++)); do
        read -r _ ms _ parameters < <("$bench" create "$description" 2>> "$out/$label.create.log" | grep '^create-ms')
        times+=("$ms")
    done
    median="$(printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
    read -r _ restoreMs _ _ < <("$bench" restore "$description" "$restores" 2>> "$out/$label.restore.log" | grep '^restore-ms')

    createInstr="$(collected "$out/$label.create.callgrind" "$bench" create "$description")"
    restoreTotal="$(collected "$out/$label.restore.callgrind" "$bench" restore "$description" "$restores")"
    instancesInstr="$(collected "$out/$label.instances.callgrind" "$bench" create "$description" "$instances")"
    printf '%-14s %10s %9.1f %14s %11.3f %14s %15s %9.2f\n' "$label" "$parameters" "$median" "$createInstr" "$restoreMs" \
        "$((restoreTotal / restores))" "$instancesInstr" \
        "$(awk -v a="$instancesInstr" -v b="$createInstr" -v n="$instances" 'BEGIN { print (b > 0 ? a / (n * b) : 0) }')"
    figures[$label]="$median $createInstr $restoreMs $((restoreTotal / restores))"
done

for format in vst3 vst2; do
    [ -n "${figures[quorvane-$format]:-}" ] && [ -n "${figures[empty-$format]:-}" ] || continue
    read -r ams ai arms ari <<< "${figures[quorvane-$format]}"
    read -r bms bi brms bri <<< "${figures[empty-$format]}"
    awk -v f="$format" -v ams="$ams" -v ai="$ai" -v arms="$arms" -v ari="$ari" \
        -v bms="$bms" -v bi="$bi" -v brms="$brms" -v bri="$bri" \
        'function r(a, b) { return b > 0 ? a / b : 0 }
         BEGIN { printf "%s over empty-%s: create %.2fx instr, %.2fx ms; restore %.2fx instr, %.2fx ms\n", "quorvane-" f, f, r(ai, bi), r(ams, bms), r(ari, bri), r(arms, brms) }'
done
