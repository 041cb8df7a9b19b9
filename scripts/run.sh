#!/usr/bin/env bash
# Installs what is missing, builds Vantelorix (Release), installs the bundled recognition models
# and starts it with the given arguments.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vantelorix -j "$build_jobs"
# The recognition models that come with the sources, into the model folder when it has none; the
# program still starts without them (it then offers the download).
"$build/src/vantelorix" --install-ocr-models "$root/resources/ocr-models" ||
  echo "Starting without the bundled recognition models" >&2
exec "$build/src/vantelorix" "$@"
