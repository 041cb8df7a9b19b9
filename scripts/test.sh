#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests and runs them all. GUI tests run
# on a private Xvfb display that this script starts and stops. Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/install-deps.sh"
build="${VX_BUILD_DIR:-$root/build/test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_TESTS=ON \
  >/dev/null
cmake --build "$build" -j "$build_jobs"

# A display of our own: the first free number from 90 on.
start_private_xvfb 90
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":$display"
# Software OpenGL: CI machines have no GPU.
export LIBGL_ALWAYS_SOFTWARE=1

# Tests never touch the user's own configuration.
scratch=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A hung test fails with its output after five minutes instead of stalling the whole run.
# The GUI tests drive real windows with xdotool and read the screen back; they run after the
# others, two at a time, so that a busy machine does not starve their frames.
status=0
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$test_jobs" -LE gui "$@" || status=$?
ctest --test-dir "$build" --output-on-failure --timeout 300 -j 2 -L gui "$@" || status=$?
exit "$status"
