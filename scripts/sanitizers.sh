#!/usr/bin/env bash
# Runs the unit tests whose suite name ends in "Threads" under the address and
# undefined-behaviour sanitizers (in the fuzzers' clang build, build-fuzz) and
# under ThreadSanitizer (build-tsan). Only QuorvaneTests is built in each, and
# each run is bounded (QUORVANE_SANITIZER_SECONDS, 600 by default).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan_build="${QUORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
tsan_build="${QUORVANE_TSAN_BUILD_DIR:-$root/build-tsan}"
seconds="${QUORVANE_SANITIZER_SECONDS:-600}"
filter='*Threads.*'
clang=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)

cmake -S "$root" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" -DQUORVANE_FUZZ=ON
cmake --build "$asan_build" --target QuorvaneTests "$@"

cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" -DQUORVANE_TSAN=ON
cmake --build "$tsan_build" --target QuorvaneTests "$@"

run() {
    xvfb-run -a -s "-screen 0 1280x1024x24" timeout "$seconds" "$@" --gtest_filter="$filter"
}

ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run "$asan_build/tests/QuorvaneTests"

TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
    run "$tsan_build/tests/QuorvaneTests"
