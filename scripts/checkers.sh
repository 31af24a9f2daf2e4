#!/usr/bin/env bash
# Runs the independent plug-in checkers kept beside the project
# (../shared/checkers) on the built plug-ins: pluginval at strictness 10 on
# both formats, without and with its GUI tests (on the display the caller
# started, with its window manager), and Steinberg's validator with its
# extensive tests on the VST3. Each run is bounded by a time limit; any failure
# fails the script. Without the folder the checks are skipped, with a message.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
checkers="${QUORVANE_CHECKERS_DIR:-$root/../shared/checkers}"
seconds="${QUORVANE_CHECKER_SECONDS:-600}"

if [ ! -x "$checkers/pluginval" ] || [ ! -x "$checkers/vst3-validator" ]; then
    echo "checkers: skipped: no pluginval and vst3-validator in $checkers"
    exit 0
fi

artefacts="$build/Quorvane_artefacts/RelWithDebInfo"
vst3="$artefacts/VST3/Quorvane.vst3"
vst2="$artefacts/VST/Quorvane.so"

# pluginval keeps its settings under HOME; the plug-in its own under the XDG
# folders: a scratch home each run, so no run sees another's.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quorvane-checkers.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

failed=0
check() {
    local name="$1" pass="$2"
    shift 2
    local home="$scratch/$name"
    mkdir -p "$home"
    local status=0
    HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout --kill-after=10 "$seconds" "$@" >"$home/log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] && grep -qE "$pass" "$home/log"; then
        echo "checkers: $name: passed"
    else
        [ "$status" -eq 124 ] && echo "checkers: $name: no result within $seconds s"
        echo "checkers: $name: FAILED (exit $status); the end of its output:"
        tail -n 80 "$home/log"
        failed=1
    fi
}

pluginval_passed='^SUCCESS'
for plugin in "$vst3" "$vst2"; do
    format="$([ "$plugin" = "$vst3" ] && echo VST3 || echo VST2)"
    check "pluginval-$format" "$pluginval_passed" \
        "$checkers/pluginval" --strictness-level 10 --skip-gui-tests --validate "$plugin"
    check "pluginval-$format-gui" "$pluginval_passed" \
        "$checkers/pluginval" --strictness-level 10 --validate "$plugin"
done
check "vst3-validator" 'Result: [0-9]+ tests passed, 0 tests failed' \
    "$checkers/vst3-validator" -e "$vst3"

exit "$failed"
