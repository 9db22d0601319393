#!/usr/bin/env bash
# Builds what the show needs (installing its packages on Debian 12 when run as root), then
# runs it in a window with the arguments given. On a machine with no display it records the
# show to a video instead, with the same arguments where a recording has them.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build's log goes to a file: one line says what is being built, and a failure shows
# the log's end.
build() {
  local log=build/run-build.log
  echo "run.sh: building $1 (the log: $log) ..." >&2
  if ! cmake --build build -j"$(nproc)" --target "$1" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "run.sh: the build of $1 failed; the whole log is $log" >&2
    exit 1
  fi
}
show_only=0
for a in "$@"; do case "$a" in --help|-h|--version) show_only=1 ;; esac; done
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "$show_only" = 1 ]; then
  build mode13
  exec build/bin/mode13 "$@"
fi

# No display: mode13's options become the recording's (--scene NAME, which the capture takes
# as --from NAME, records from that scene);
# the window's own (--fullscreen, --scale, --volume) have nothing to do in a recording; any
# other option is mode13-capture's (--video FILE, --wav FILE, --key SECONDS, ...).
args=() device="" port="" video="" from=""
while [ $# -gt 0 ]; do
  case "$1" in
    --scene|--from) from=${2:-}; args+=("$1" "${2:-}"); shift ;;
    --device) device=${2:-}; shift ;;
    --port) port=${2:-}; shift ;;
    --video) video=${2:-}; shift ;;
    --fullscreen) echo "run.sh: --fullscreen has no meaning in a recording: left out" >&2 ;;
    --scale|--volume) echo "run.sh: $1 is the window's: left out of the recording" >&2; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done
device=${device:-sb} port=${port:-220}
video=${video:-${MODE13_VIDEO:-$PWD/mode13-show.mp4}}
if [ -n "$from" ]; then
  what="the show from $from on"
else
  what="the whole show (about 3 minutes 10 seconds)"
fi
echo "run.sh: there is no display here, so the show is recorded instead of shown: $what" >&2
echo "        with the $device card at ${port}h, the key that ends the endless end scroller" >&2
echo "        pressed 30 seconds after it starts, into $video" >&2
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "run.sh: recording a video needs ffmpeg; install it with: sudo apt-get install ffmpeg" >&2
  exit 1
fi
build mode13-capture
build/bin/mode13-capture --device "$device" --port "$port" --video "$video" ${args[@]+"${args[@]}"}
echo "run.sh: the show is in $video" >&2
