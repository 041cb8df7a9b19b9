# Shared by the build scripts: where things are, how many jobs the machine takes, and ccache set
# up so that fresh clones in other folders reuse each other's objects.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# pch_defines and time_macros let ccache cache the units built on a precompiled header.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# The peak memory of the heaviest translation unit compiled alone (RelWithDebInfo; about 1.1 GB,
# an application test) with a fifth more for headroom: scripts/heaviest-units.sh measures it.
# More compile jobs than the free memory holds of these get the compiler killed on a busy machine.
job_peak_mb=1280

processors=$(nproc 2>/dev/null || echo 2)
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || true)
build_jobs=$processors
if [ -n "$available_mb" ] && [ $((available_mb / job_peak_mb)) -lt "$build_jobs" ]; then
  build_jobs=$((available_mb / job_peak_mb))
fi
[ "$build_jobs" -ge 1 ] || build_jobs=1
# Tests need little memory: one a processor.
test_jobs=$processors

# Starts a private Xvfb on the first free display from $1 on (1920 x 1080) and waits until it
# listens; sets `display` and `xvfb_pid`. The caller ends it (a trap on EXIT).
start_private_xvfb() {
  display=$1
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
  done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
}
