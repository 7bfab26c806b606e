#!/usr/bin/env bash
# Installs what is missing, checks the engine's layer rules, then builds and runs every test: the normal build, the
# sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and a 60-second fuzz run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

NORMAL="$OV_BUILD_PREFIX-test"
ASAN="$OV_BUILD_PREFIX-asan"
FUZZ="$OV_BUILD_PREFIX-fuzz"

ov_install_missing

# The e-mail module and its libraries are loaded with dlopen. The sanitizer runtime's record of
# their dynamic thread-local storage can hold a bogus range, and the leak check at exit then dies
# reading it ("Tracer caught signal 11"). Our own code's thread-local storage is static and is
# still scanned.
SANITIZER_OPTIONS="halt_on_error=1:detect_leaks=1:intercept_tls_get_addr=0"

echo "== [0/3] layer check"
bash "$OV_ROOT/scripts/check_layers.sh"

echo "== [1/3] normal build and tests (the window tests on a virtual display, with an accessibility bus)"
ov_build "$NORMAL" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_WERROR=ON
ov_start_virtual_display
# A private session bus for the run: the window's accessibility bus is started through it.
dbus-run-session -- ctest --test-dir "$OV_ROOT/$NORMAL" -j"$OV_JOBS" --output-on-failure
echo "window test screenshots: $OV_ROOT/$NORMAL/tests/gui-output (with a window manager: gui-output/window-manager)"

echo "== [2/3] sanitizer build and tests"
# The shell's decisions are tested here too; the widgets only in the normal build.
ov_build "$ASAN" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON -DOV_WERROR=ON -DOV_BUILD_GUI=OFF
ASAN_OPTIONS="$SANITIZER_OPTIONS" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$OV_ROOT/$ASAN" -j"$OV_JOBS" --output-on-failure

echo "== [3/3] fuzzing the store reader for 60 seconds"
ov_build "$FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_FUZZ=ON -DOV_SANITIZE=ON -DOV_WERROR=ON \
    -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF -DOV_BUILD_GUI=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
bash "$OV_ROOT/scripts/fuzz_seeds.sh" "$OV_ROOT/$FUZZ/seeds" "$OV_ROOT/$NORMAL/bench/ovbench"
mkdir -p "$OV_ROOT/$FUZZ/corpus" "$OV_ROOT/$FUZZ/artifacts"
ASAN_OPTIONS="$SANITIZER_OPTIONS" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$OV_ROOT/$FUZZ/fuzz/ovfuzz" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$OV_ROOT/$FUZZ/artifacts/" -print_final_stats=1 \
    "$OV_ROOT/$FUZZ/corpus" "$OV_ROOT/$FUZZ/seeds"

echo "== all tests passed"
