#!/usr/bin/env bash
# Measures how far apart the picture and the sound are where the user meets them: the live
# show (the window's mode13, or with --web the page in Chromium) on a virtual X display with
# its sound on PulseAudio's null sink. The sink's monitor (what the server plays) and the
# screen are recorded together by mode13-av-probe; each of the show's white flashes is then
# matched to its sound: the capture's own sound of the flash's frame, found in the recording.
# Prints each flash's offset (picture minus sound, ms; positive: the picture is late), the
# median and the range.
# Usage: scripts/measure-av.sh [--web [--page-thread]] [--card sb|gus] [--keep DIR] [build folder]
#   --keep DIR: the recordings, the capture and the show's messages are left in DIR
#   --page-thread: the page's machine on the page's own thread (?thread=page), not its Worker
# (needs pulseaudio, pulseaudio-utils, xvfb, the probe built in BUILD/bin; --web needs the
# pages built: scripts/web.sh --build-only)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
web=0
thread=""
card=sb
keep=""
build=$here/build
while [ $# -gt 0 ]; do
  case "$1" in
    --web) web=1 ;;
    --page-thread) web=1; thread=page ;;
    --card) card=${2:?--card needs sb or gus}; shift ;;
    --keep) keep=${2:?--keep needs a folder}; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
for tool in pulseaudio pactl parec xvfb-run; do
  command -v "$tool" >/dev/null || { echo "measure-av: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
# The probe of this build, or of the checkout's own build (to measure an older build).
probe=$build/bin/mode13-av-probe
[ -x "$probe" ] || probe=$here/build/bin/mode13-av-probe
[ -x "$probe" ] ||
  { echo "measure-av: mode13-av-probe is not built (it needs libx11-dev, libxext-dev, libpulse-dev)" >&2; exit 1; }
if [ "$web" = 1 ] && [ ! -f "$here/build-web/site/index.html" ]; then
  echo "measure-av: the pages are not built (scripts/web.sh --build-only)" >&2
  exit 1
fi
if [ -z "${MEASURE_AV_INSIDE:-}" ]; then
  export MEASURE_AV_INSIDE=1
  args=(--card "$card" "$build")
  [ -n "$keep" ] && args=(--keep "$(realpath -m "$keep")" "${args[@]}")
  [ "$web" = 1 ] && args=(--web "${args[@]}")
  [ -n "$thread" ] && args=(--page-thread "${args[@]}")
  exec timeout -s KILL 600 xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' "$0" "${args[@]}"
fi
work=$(mktemp -d)
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp -r "$work"/. "$keep"/
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The capture's sound and trace up to the last flash's scene.
echo "measure-av: capturing the show's reference sound ($card)" >&2
"$build/bin/mode13-capture" --quiet --device "$card" --port 220 --to starfield-greetings \
  --wav "$work/capture.wav" --trace "$work/trace" >/dev/null
last=$(grep '"event":"flash"' "$work/trace" | tail -1 | grep -o '"time":[0-9.]*' | cut -d: -f2)
seconds=$(awk -v t="$last" 'BEGIN { printf "%d", t + 6 }')

export XDG_RUNTIME_DIR=$work/xdg
mkdir -p "$XDG_RUNTIME_DIR"
# shellcheck source=scripts/null-sink.sh
. "$here/scripts/null-sink.sh"
start_null_sink "$work/pulse.log"
# A low-latency reader first, until the sink runs at low latency (else a new stream stalls).
parec -d nullsink.monitor --latency-msec=5 >/dev/null &
sleep 3

if [ "$web" = 1 ]; then
  (cd "$here/tests/web" && [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$here/build-web/site" >/dev/null 2>&1 &
  sleep 1
  node "$here/tests/web/measure_av.mjs" "http://127.0.0.1:$port" "$card" ${thread:+"$thread"} >"$work/page.out" 2>&1 &
  for _ in $(seq 300); do grep -q '^centre ' "$work/page.out" && break; sleep 0.1; done
  read -r _ x y < <(grep '^centre ' "$work/page.out") || { cat "$work/page.out" >&2; exit 1; }
  what="the page in Chromium"
else
  # The show's account of its sound, where the build has it.
  report=$("$build/bin/mode13" --help | grep -q -- --sound-report && echo --sound-report || true)
  (cd "$build/bin" && SDL_AUDIODRIVER=pulseaudio exec ./mode13 --device "$card" --port 220 $report \
     2>"$work/mode13.err") &
  show=$!
  wid=$(timeout 20 xdotool search --sync --name '^mode13' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  x=$((X + WIDTH / 2)) y=$((Y + HEIGHT / 2))
  what="the window (mode13)"
fi
echo "measure-av: recording $seconds s of $what on $card, the picture's centre at $x,$y" >&2
"$probe" record "$seconds" nullsink.monitor "$work/live" $((x - 24)) $((y - 24)) 48
if [ "$web" = 0 ]; then
  kill -TERM "$show" 2>/dev/null || true
  wait "$show" 2>/dev/null || true
fi
echo "Picture and sound at the audio server: $what, $card"
"$probe" analyse "$work/capture.wav" "$work/trace" "$work/live"
# The show's own account of its sound: the delays and the underruns.
if [ "$web" = 0 ]; then
  grep '^mode13: sound on' "$work/mode13.err" || echo "mode13 gave no sound report"
else
  grep '^sound in the page' "$work/page.out" | tail -1 || echo "the page gave no sound report"
fi
