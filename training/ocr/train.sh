#!/usr/bin/env bash
# Installs the training packages that are missing and trains both recognition models with
# Debian's own python3 (never another python3 found first on PATH). Arguments go to train.py;
# started again after an interruption it resumes from the last checkpoint in training/ocr/work.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/../../scripts/install-deps.sh" "$here/packages.txt"
exec /usr/bin/python3 "$here/train.py" "$@"
