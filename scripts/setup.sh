#!/usr/bin/env bash
# Fresh Debian 12 machine to installed plug-ins: installs the Debian packages,
# builds everything and installs the VST3 bundle into ~/.vst3 and the VST2
# into ~/.vst, with a link to it in ~/.lxvst (Linux hosts search one or the
# other).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
source "$root/scripts/packages.sh"

quorvane_install_packages "${QUORVANE_BUILD_PACKAGES[@]}" "${QUORVANE_TEST_PACKAGES[@]}"
quorvane_configure_and_build "$root" "$build"

artefacts="$build/Quorvane_artefacts/RelWithDebInfo"
mkdir -p "$HOME/.vst3" "$HOME/.vst" "$HOME/.lxvst"
rm -rf "$HOME/.vst3/Quorvane.vst3"
cp -R "$artefacts/VST3/Quorvane.vst3" "$HOME/.vst3/"
# Renamed into place: a host that has the old file loaded keeps its copy.
cp "$artefacts/VST/Quorvane.so" "$HOME/.vst/.Quorvane.so.tmp"
mv -f "$HOME/.vst/.Quorvane.so.tmp" "$HOME/.vst/Quorvane.so"
# The user guide page goes beside each plug-in, where its Help button looks.
mkdir -p "$HOME/.vst3/Quorvane.vst3/Contents/Resources/guide" "$HOME/.vst/Quorvane Guide"
cp "$root/resources/guide/index.html" "$HOME/.vst3/Quorvane.vst3/Contents/Resources/guide/"
cp "$root/resources/guide/index.html" "$HOME/.vst/Quorvane Guide/"
echo "Installed VST3: $HOME/.vst3/Quorvane.vst3"
echo "Installed VST2: $HOME/.vst/Quorvane.so"

# One copy, found from both folders. Where ~/.lxvst already is ~/.vst (a
# link), the copy is there and a link would replace it with itself.
if [ "$(cd "$HOME/.lxvst" && pwd -P)" != "$(cd "$HOME/.vst" && pwd -P)" ]; then
    ln -sfn "$HOME/.vst/Quorvane.so" "$HOME/.lxvst/Quorvane.so"
    ln -sfn "$HOME/.vst/Quorvane Guide" "$HOME/.lxvst/Quorvane Guide" # the guide beside it there too
    echo "Linked VST2: $HOME/.lxvst/Quorvane.so -> $HOME/.vst/Quorvane.so"
fi

# The scanner goes where the plug-in looks for it: its application-data folder.
scanner="$(find "$build" -name 'Torvisk32.exe' -type f 2>/dev/null | head -n 1)"
if [ -n "$scanner" ]; then
    appdata="${XDG_CONFIG_HOME:-$HOME/.config}/Quorvane"
    mkdir -p "$appdata"
    cp "$scanner" "$appdata/Torvisk32.exe"
    echo "Installed Torvisk: $appdata/Torvisk32.exe"
fi
