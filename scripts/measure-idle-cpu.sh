#!/usr/bin/env bash
# Measures the CPU the show uses while it only waits, on a virtual X display (Xvfb): mode13
# at its dialog (text mode, waiting for a key, the cursor blinking) and the window fixture
# waiting for a key in mode 13h. The figure is user + system time of the whole process (all
# its threads) over the measured seconds, as a share of one core; the goal is under 5%.
# Usage: scripts/measure-idle-cpu.sh [build folder] [seconds, default 10]
# Set SDL_AUDIODRIVER (default dummy; pulseaudio when a server runs) to measure with sound.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-10}
if [ -z "${IDLE_CPU_INSIDE:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "measure-idle-cpu: xvfb-run is missing (scripts/install-deps.sh test)" >&2; exit 1; }
  export IDLE_CPU_INSIDE=1
  exec timeout -s KILL $((seconds * 2 + 60)) xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' "$0" "$build" "$seconds"
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
hz=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

over=0
measure() {   # name, program
  local name=$1 program=$2 pid before after share
  (cd "$build/bin" && exec "./$program" 2>/dev/null) &
  pid=$!
  sleep 3   # the window is up and the program waits
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  share=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }')
  echo "idle CPU, $name: $share% of one core over $seconds s (audio driver $SDL_AUDIODRIVER)"
  awk -v p="$share" 'BEGIN { exit !(p < 5) }' || over=1
}
measure "mode13 at its dialog (text mode)" mode13
measure "a mode 13h picture waiting for a key" mode13-window-pattern
[ "$over" = 0 ] || { echo "measure-idle-cpu: over 5% of one core" >&2; exit 1; }
