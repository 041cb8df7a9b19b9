#!/usr/bin/env bash
# Installs what is missing, builds Vantelorix (Release) and starts it with the given arguments.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vantelorix -j "$jobs"
exec "$build/src/vantelorix" "$@"
