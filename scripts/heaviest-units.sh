#!/usr/bin/env bash
# Compiles every translation unit of a configured build alone, without ccache, and prints the
# heaviest by compile time and by peak memory, so that a header that makes many files slow or large
# is seen before it kills a compiler on a small machine. Exits 1 when a unit is over a limit.
#
# Usage: scripts/heaviest-units.sh [-B BUILD] [-j N] [-n ROWS] [REGEX]
#   -B BUILD  the build folder holding compile_commands.json (default: build)
#   -j N      units compiled at once (default 1; more skews the times of each)
# Time is the compiler's processor time (user + system), which a busy machine changes less than
# the wall time shown beside it.
#   -n ROWS   rows of each table (default 10)
#   REGEX     only the units whose source path matches (Python regular expression)
# The limits come from VX_UNIT_MAX_SECONDS (12) and VX_UNIT_MAX_MB (600).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="$root/build"
parallel=1
rows=10
while getopts "B:j:n:" opt; do
  case $opt in
    B) build=$OPTARG ;;
    j) parallel=$OPTARG ;;
    n) rows=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first" >&2
  exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$build/compile_commands.json" "$scratch" "$parallel" "$rows" "${1:-}" \
  "${VX_UNIT_MAX_SECONDS:-12}" "${VX_UNIT_MAX_MB:-600}" "$root" <<'EOF'
import concurrent.futures, json, os, re, shlex, subprocess, sys

db, scratch, parallel, rows, pattern, max_s, max_mb, root = sys.argv[1:]
parallel, rows, max_s, max_mb = int(parallel), int(rows), float(max_s), float(max_mb)

def command_of(entry, out):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    kept, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD"):
            continue
        kept.append(a)
    return kept + ["-o", out]

entries = [e for e in json.load(open(db)) if not pattern or re.search(pattern, e["file"])]
seen, units = set(), []
for e in entries:
    key = (e["file"], e.get("command", str(e.get("arguments"))))
    if key not in seen:
        seen.add(key)
        units.append(e)

def measure(index):
    e = units[index]
    out = os.path.join(scratch, f"{index}.o")
    stats = os.path.join(scratch, f"{index}.time")
    env = dict(os.environ, CCACHE_DISABLE="1")
    run = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", stats] + command_of(e, out),
                         cwd=e["directory"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    wall, user, system, kb = open(stats).read().split()[-4:]
    if os.path.exists(out):
        os.unlink(out)
    name = os.path.relpath(e["file"], root)
    if run.returncode != 0:
        print(f"failed: {name}\n{run.stderr}", file=sys.stderr)
    return name, float(user) + float(system), int(kb) / 1024, run.returncode == 0, float(wall)

results = []
with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
    for n, r in enumerate(pool.map(measure, range(len(units))), 1):
        results.append(r)
        print(f"\r{n}/{len(units)}", end="", file=sys.stderr, flush=True)
print(file=sys.stderr)

def over(r):
    return r[1] > max_s or r[2] > max_mb

def table(title, key):
    print(f"{title}\n{'seconds':>8} {'peak MB':>8} {'wall s':>7}  unit")
    for r in sorted(results, key=key, reverse=True)[:rows]:
        mark = "  OVER" if over(r) else ""
        print(f"{r[1]:8.1f} {r[2]:8.0f} {r[4]:7.1f}  {r[0]}{mark}")
    print()

table("Slowest units", lambda r: r[1])
table("Largest units", lambda r: r[2])
total = sum(r[1] for r in results)
bad = [r for r in results if over(r)]
failed = [r for r in results if not r[3]]
print(f"{len(results)} units, {total:.0f} s in all; limits {max_s:g} s and {max_mb:g} MB: "
      f"{len(bad)} over, {len(failed)} failed to compile")
sys.exit(1 if bad or failed else 0)
EOF
