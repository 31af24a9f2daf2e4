#!/usr/bin/env bash
# Builds the fuzz targets in a second, clang build with sanitizers and runs
# each for a bounded time (QUORVANE_FUZZ_SECONDS, 60 by default) as ctest
# tests labelled "fuzz". Needs clang-14 and libclang-rt-14-dev.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${QUORVANE_FUZZ_SECONDS:-60}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQUORVANE_FUZZ=ON -DQUORVANE_FUZZ_SECONDS="$seconds"
cmake --build "$build" --target QuorvaneFuzzers "$@"

# Settings and the processor open no window, but the framework's GUI side
# wants a display when it starts.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build" -L fuzz --output-on-failure -j 3
