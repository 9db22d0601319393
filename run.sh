#!/usr/bin/env bash
# Builds what the show needs (installing its packages on Debian 12 when run as root), then
# runs it in a window. On a machine with no display it records the show to a video instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cmake --build build -j"$(nproc)" --target mode13
  exec build/bin/mode13 "$@"
fi

video=${MODE13_VIDEO:-$PWD/mode13-show.mp4}
echo "run.sh: there is no display here, so the show is recorded instead of shown:" >&2
echo "        Sound Blaster at 220h, the end scroller for 30 seconds, into $video" >&2
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "run.sh: recording a video needs ffmpeg; install it with: sudo apt-get install ffmpeg" >&2
  exit 1
fi
cmake --build build -j"$(nproc)" --target mode13-capture
build/bin/mode13-capture --device sb --port 220 --scroller-key 30 --video "$video"
echo "run.sh: the show is in $video" >&2
