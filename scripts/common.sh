# shellcheck shell=bash
# Shared by run.sh and test.sh: installs what the build needs and builds one configuration.
# Build folders are named from OV_BUILD_PREFIX (default "build"): build (run.sh), and
# build-test, build-asan and build-fuzz (test.sh).

OV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OV_BUILD_PREFIX="${OV_BUILD_PREFIX:-build}"
OV_JOBS=8
OV_PACKAGES=(
    build-essential g++ cmake pkg-config
    zlib1g-dev libdeflate-dev libgmime-3.0-dev
    libgtest-dev libgmock-dev googletest
    clang libclang-rt-14-dev
    libwxgtk3.2-dev libwxgtk-webview3.2-dev xvfb xauth
    openbox  # a window manager, to test the window with the frames and title bars of a desktop
    at-spi2-core dbus-daemon libatspi2.0-dev  # the accessibility bus the window tests read
    fonts-ipafont-gothic  # Japanese text in the window tests' pictures
    chromium
    pst-utils pff-tools  # other readers of the format, to check the builder's stores
)

ov_install_missing() {
    if ! command -v dpkg-query >/dev/null; then
        echo "error: this set-up needs a Debian-based system (dpkg and apt-get)" >&2
        return 1
    fi
    local missing=() package
    for package in "${OV_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0

    local asRoot=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "error: installing ${missing[*]} needs root; run as root or install sudo" >&2
            return 1
        fi
        asRoot=(sudo)
    fi
    echo "== installing: ${missing[*]}"
    "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# ov_build <build folder> [cmake options...]
ov_build() {
    local dir="$1"
    shift
    echo "== building $dir"
    cmake -S "$OV_ROOT" -B "$OV_ROOT/$dir" "$@"
    cmake --build "$OV_ROOT/$dir" -j"$OV_JOBS"
}

# Starts a virtual X display for the window tests (stopped when the calling script ends)
# and exports DISPLAY; does nothing when one is already set.
ov_start_virtual_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    local display
    for display in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        OV_XVFB_PID=$!
        trap 'kill "$OV_XVFB_PID" 2>/dev/null || true' EXIT
        local waited
        for waited in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X$display" ] && break
            sleep 0.1
        done
        export DISPLAY=":$display"
        return 0
    done
    echo "error: no free display number for Xvfb" >&2
    return 1
}
