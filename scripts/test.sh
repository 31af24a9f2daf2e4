#!/usr/bin/env bash
# Runs the whole test suite, installing packages and building first as needed.
# Unit and host-level tests run under ctest; the benchmark runs briefly after.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
source "$root/scripts/packages.sh"

quorvane_install_packages "${QUORVANE_BUILD_PACKAGES[@]}" "${QUORVANE_TEST_PACKAGES[@]}"
quorvane_configure_and_build "$root" "$build"

jobs="$(nproc)"
# Some tests open windows (hosted instruments' editors): give them a display.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$jobs"

# The fuzzers: a second build with clang and sanitizers, each run bounded.
bash "$root/scripts/fuzz.sh"

"$build/bench/QuorvaneBench" --benchmark_min_time=0.1 --benchmark_color=false 2>/dev/null | grep -E 'BM_|ratio'
