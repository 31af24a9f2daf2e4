# Debian packages the project needs, shared by setup.sh and test.sh.
# Sourced, not run.

QUORVANE_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source fst-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev
    libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev
)

# What the test suite needs besides the build: GoogleTest and Google Benchmark,
# real Linux VST2 instruments that nobody here built, a MIDI file reader, a
# memory checker, a virtual display with a window manager for tests that open
# windows (ImageMagick's import captures it, xdotool drives it by hand), and
# clang with libFuzzer for the fuzz build.
QUORVANE_TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    amsynth dpf-plugins-vst
    python3 python3-mido valgrind
    xvfb xauth openbox imagemagick xdotool
    clang-14 libclang-rt-14-dev
)

# Installs whatever of the given packages is missing (apt-get update once first).
quorvane_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

quorvane_configure_and_build() {
    local source_dir="$1" build_dir="$2"
    shift 2
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$build_dir" "$@"
}
