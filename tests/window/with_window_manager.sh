#!/usr/bin/env bash
# Runs a command on a virtual display of its own (1680 x 1050, room for the largest desktop the
# window tests try) on which the openbox window manager draws frames and title bars, as on a desktop.
# Without Xvfb or openbox it says so and runs nothing.
set -euo pipefail
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
    echo "skipped: Xvfb and openbox are needed to run the window under a window manager"
    exit 0
fi

work="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

display=""
for number in $(seq 140 200); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
    display="$number"
    break
done
if [ -z "$display" ]; then
    echo "error: no free display number for Xvfb" >&2
    exit 1
fi
Xvfb ":$display" -screen 0 1680x1050x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
export DISPLAY=":$display"

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $work/managing" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -e "$work/managing" ] && break
    sleep 0.1
done
if [ ! -e "$work/managing" ]; then
    echo "error: openbox did not start on $DISPLAY" >&2
    exit 1
fi
OV_EXPECT_WINDOW_MANAGER=1 "$@"
