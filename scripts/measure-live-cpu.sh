#!/usr/bin/env bash
# Measures the CPU the live show uses, scene by scene, on a virtual X display (Xvfb): the
# whole show in the window (mode13, the dialog answered by its options), or with --web in
# the web page in Chromium. The scenes' times come from the capture's trace of the same
# card (the window's show keeps the capture's timing within a few frames); the web page
# reports its scenes itself. Figures are user + system time over wall time, as a share of
# one core: of the mode13 process (all its threads, Mesa's software renderer among them),
# or of all Chromium's processes; the X server's own share is given beside it.
# With --web, also the browser's own floor for what the page needs of it (a page with a silent
# AudioWorklet, one with a canvas of the show's picture drawn at every display frame, one with
# both) and the window's show, and at the end the page's whole show, the floor, the page above
# the floor and the window's whole show side by side.
# With --player MOD, the module player's page instead, playing MOD for 30 s with its views.
# Usage: scripts/measure-live-cpu.sh [--web [--player MOD]] [--card sb|gus] [build folder]
# (--web needs the pages built: scripts/web.sh --build-only.)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
web=0
card=sb
build=$here/build
player=""
while [ $# -gt 0 ]; do
  case "$1" in
    --web) web=1 ;;
    --card) card=${2:?--card needs sb or gus}; shift ;;
    --player) player=$(realpath "${2:?--player needs a module}"); web=1; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
if [ -z "${LIVE_CPU_INSIDE:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "measure-live-cpu: xvfb-run is missing (scripts/install-deps.sh test)" >&2; exit 1; }
  export LIVE_CPU_INSIDE=1
  args=(--card "$card" "$build")
  [ "$web" = 1 ] && args=(--web "${args[@]}")
  [ -n "$player" ] && args=(--player "$player" "${args[@]}")
  exec timeout -s KILL 1000 xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' "$0" "${args[@]}"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
xvfb=$(pgrep -n Xvfb || true)

# The window's show, scene by scene; its whole show's share is left in $out/window-whole.
window_cpu() {
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  "$build/bin/mode13-capture" --quiet --device "$card" --port 220 --trace "$out/trace" >/dev/null
  hz=$(getconf CLK_TCK)
  ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
  start=$(date +%s.%N)
  (cd "$build/bin" && exec ./mode13 --device "$card" --port 220 2>/dev/null) &
  pid=$!
  end=$(grep '"end-scroller"' "$out/trace" | grep -o '"time":[0-9.]*' | head -1 | cut -d: -f2)
  end=$(awk -v e="$end" 'BEGIN { print e + 10 }')
  : >"$out/samples"
  while kill -0 "$pid" 2>/dev/null; do
    now=$(date +%s.%N)
    t=$(awk -v n="$now" -v s="$start" 'BEGIN { print n - s }')
    echo "$t $(ticks "$pid") $( [ -n "$xvfb" ] && ticks "$xvfb" || echo 0)" >>"$out/samples"
    awk -v t="$t" -v e="$end" 'BEGIN { exit !(t > e) }' && break
    sleep 0.25
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Scene by scene: the samples between one scene's start and the next's.
  grep '"scene-start"' "$out/trace" | sed 's/.*"name":"\([^"]*\)".*"time":\([0-9.]*\).*/\1 \2/' >"$out/scenes"
  awk -v hz="$hz" -v card="$card" -v end="$end" '
    BEGIN { n = 0; m = 0 }
    FNR == NR { name[n] = $1; at[n++] = $2; next }
    { t[m] = $1; p[m] = $2; x[m++] = $3 }
    function share(a, b, col,   i, j) {   # CPU share between times a and b
      for (i = 0; i < m && t[i] < a; ++i) {}
      for (j = i; j < m && t[j] < b; ++j) {}
      if (j >= m) j = m - 1
      if (j <= i) return "-"
      return sprintf("%.1f%%", 100 * ((col ? x[j] - x[i] : p[j] - p[i]) / hz) / (t[j] - t[i]))
    }
    END {
      printf "The window (mode13 --device %s), CPU as a share of one core:\n", card
      printf "| %-24s | %8s | %8s |\n", "scene", "mode13", "Xvfb"
      printf "|%s|%s|%s|\n", "--------------------------", "----------", "----------"
      for (k = 0; k < n; ++k) {
        b = k + 1 < n ? at[k + 1] : end
        printf "| %-24s | %8s | %8s |\n", name[k], share(at[k], b, 0), share(at[k], b, 1)
      }
      printf "| %-24s | %8s | %8s |\n", "whole show", share(0, end, 0), share(0, end, 1)
    }' "$out/scenes" "$out/samples" | tee "$out/window"
  grep '^| whole show' "$out/window" | cut -d'|' -f3 | tr -d ' %' >"$out/window-whole"
}

if [ "$web" = 1 ]; then
  (cd "$here/tests/web" && [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$here/build-web/site" >/dev/null 2>&1 &
  server=$!
  trap 'kill $server 2>/dev/null || true; rm -rf "$out"' EXIT
  sleep 1
  if [ -n "$player" ]; then
    node "$here/tests/web/measure_cpu.mjs" "http://127.0.0.1:$port" "$card" "$xvfb" "$player"
    exit
  fi
  node "$here/tests/web/measure_cpu.mjs" "http://127.0.0.1:$port" "$card" "$xvfb" | tee "$out/page"
  echo
  echo "The browser's floor here (Chromium, as a share of one core over 20 s each):"
  node "$here/tests/web/measure_cpu.mjs" "http://127.0.0.1:$port" floor "$xvfb" | tee "$out/floor" | sed 's/^/  /'
  echo
  window_cpu
  page=$(grep '^| whole show' "$out/page" | cut -d'|' -f3 | tr -d ' %')
  floor=$(grep '^floor both:' "$out/floor" | awk '{ print $3 }' | tr -d '%')
  window=$(cat "$out/window-whole")
  echo
  echo "The whole show, CPU as a share of one core:"
  echo "| page (Chromium) | floor (worklet and canvas) | page above the floor | window (mode13) |"
  echo "|---|---|---|---|"
  awk -v p="$page" -v f="$floor" -v w="$window" 'BEGIN { printf "| %.1f%% | %.1f%% | %.1f%% | %.1f%% |\n", p, f, p - f, w }'
  exit
fi
window_cpu
