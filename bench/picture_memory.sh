#!/usr/bin/env bash
# What one large picture costs in the running program: the resident memory of the program with
# a GIF of a 31481 x 2052 screen open (64.6 million pixels), less that of the program with no
# file, as a multiple of the picture's 4 bytes a pixel. Peak and settled figures, median of runs
# that alternate the two starts. Runs on a private Xvfb display.
# Usage: bench/picture_memory.sh [PROGRAM] [RUNS]    (default build/src/vantelorix, 3)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=${1:-$root/build/src/vantelorix}
runs=${2:-3}
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }

source "$root/scripts/env.sh"
scratch=$(mktemp -d)
start_private_xvfb 160
xvfb=$xvfb_pid
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$scratch"' EXIT

width=31481 height=2052
/usr/bin/python3 - "$scratch/big.gif" "$width" "$height" <<'EOF'
import struct, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# A logical screen of w x h holding one 1 x 1 image: the picture is the whole screen.
data = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
data += b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + bytes([2, 2, 0x4C, 0x01, 0]) + b";"
open(path, "wb").write(data)
EOF

# Starts the program on $1 (or nothing), waits until its resident size holds still for two
# seconds (at most 60 s), prints "peak settled" in kB, and ends it.
measure() {
  local home="$scratch/home-$RANDOM"
  mkdir -p "$home/config" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    "$program" "$@" >"$home/log" 2>&1 &
  local pid=$! last=0 still=0 rss=0 hwm=0
  for _ in $(seq 1 120); do
    sleep 0.5
    [ -r "/proc/$pid/status" ] || { echo "the program ended early:" >&2; cat "$home/log" >&2; exit 1; }
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
    if [ "$rss" -gt 0 ] && [ $((rss > last ? rss - last : last - rss)) -lt 2048 ]; then
      still=$((still + 1))
      [ "$still" -ge 4 ] && break
    else
      still=0
    fi
    last=$rss
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$hwm $rss"
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

peaks=() settled=() empty_peaks=() empty_settled=()
for _ in $(seq 1 "$runs"); do
  read -r p s < <(measure)
  empty_peaks+=("$p") empty_settled+=("$s")
  read -r p s < <(measure "$scratch/big.gif")
  peaks+=("$p") settled+=("$s")
done
pixels_kb=$((width * height * 4 / 1024))
ep=$(printf '%s\n' "${empty_peaks[@]}" | median)
es=$(printf '%s\n' "${empty_settled[@]}" | median)
bp=$(printf '%s\n' "${peaks[@]}" | median)
bs=$(printf '%s\n' "${settled[@]}" | median)
awk -v ep="$ep" -v es="$es" -v bp="$bp" -v bs="$bs" -v px="$pixels_kb" 'BEGIN {
  printf "picture 31481x2052 (%.0f MB of pixels)\n", px / 1024
  printf "no file: peak %.0f MB, settled %.0f MB\n", ep / 1024, es / 1024
  printf "with the picture: peak %.0f MB, settled %.0f MB\n", bp / 1024, bs / 1024
  printf "picture costs: peak %.2f x its pixels, settled %.2f x\n", (bp - ep) / px, (bs - es) / px
}'
