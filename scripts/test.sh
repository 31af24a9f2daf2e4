#!/usr/bin/env bash
# Runs the whole test suite, installing packages and building first as needed.
# The benchmark runs briefly, the fuzzers for a bounded time, then ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
source "$root/scripts/packages.sh"

quorvane_install_packages "${QUORVANE_BUILD_PACKAGES[@]}" "${QUORVANE_TEST_PACKAGES[@]}"
quorvane_configure_and_build "$root" "$build"

# The benchmark's ratio to the MIDI pass-through, briefly.
"$build/bench/QuorvaneBench" --benchmark_min_time=0.1 --benchmark_color=false 2>/dev/null | grep -E 'BM_|ratio'

# The fuzzers: a second build with clang and sanitizers, each run bounded.
bash "$root/scripts/fuzz.sh"

# The cross-thread tests ("*Threads") under ASan/UBSan and under TSan.
bash "$root/scripts/sanitizers.sh"

# Unit, GUI and host-level tests last, so their summary closes the run. The
# editor tests and hosted editors open windows: one virtual display with a
# window manager for the whole run, stopped by its pids afterwards.
source "$root/scripts/with-display.sh"
trap quorvane_stop_display EXIT
quorvane_start_display

# The independent checkers (pluginval, Steinberg's validator) when they are there.
checkers=0
bash "$root/scripts/checkers.sh" || checkers=$?

jobs="$(nproc)"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs"
if [ "$checkers" -ne 0 ]; then
    echo "The plug-in checkers failed (see above)." >&2
    exit "$checkers"
fi
