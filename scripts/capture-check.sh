#!/usr/bin/env bash
# Records the show as users do and checks the videos with ffprobe:
#   show-sb.mp4    --device sb  --port 220, power-on to the end of the point helix
#   show-gus.webm  --device gus --port 240, the tunnel warp
#   show-60.mp4    --device sb  --port 220 --fps 60, a key 20 s in (the show then runs
#                  straight to its end)
# (with --whole, the first two are the whole show, as ./run.sh records it with no display).
# Each must have the frame rate of mode 13h (125875/1796, or 60/1), 1600 x 1200 pixels, a
# duration within a tenth of a second of the part of the show the capture says it recorded,
# and a sound stream of that length. Sampled frames are written as PNG beside the videos, to
# be looked at. ./test.sh runs it.
# Usage: scripts/capture-check.sh [--whole] [build folder] [output folder]
#   (needs ffmpeg and ffprobe)
set -euo pipefail
whole=0
if [ "${1:-}" = --whole ]; then whole=1; shift; fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$build/capture-check}
capture="$build/bin/mode13-capture"
for tool in ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "capture-check: $tool is missing (apt-get install ffmpeg)" >&2; exit 1; }
done
[[ -x "$capture" ]] || { echo "capture-check: no $capture (build first)" >&2; exit 1; }
mkdir -p "$out"
failures=0

probe() {   # file stream entry
  ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1" | head -1
}

check() {   # name rate args...
  local name=$1 rate=$2
  shift 2
  local file="$out/$name"
  echo "== $capture $* --video $file"
  local output summary
  output=$("$capture" --quiet "$@" --video "$file" 2>&1)
  echo "$output" >&2
  summary=$(head -1 <<<"$output")
  local machine
  machine=$(sed -n 's/^[^,]*, \([0-9.]*\) s of the show.*/\1/p' <<<"$summary")
  local got_rate size vdur adur
  got_rate=$(probe "$file" v:0 r_frame_rate)
  size="$(probe "$file" v:0 width)x$(probe "$file" v:0 height)"
  vdur=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file")
  adur=$(ffmpeg -v error -i "$file" -map 0:a -f null - -stats 2>&1 | sed -n 's/.*time=\([0-9:.]*\).*/\1/p' | tail -1 |
         awk -F: '{ print $1 * 3600 + $2 * 60 + $3 }')
  echo "   rate $got_rate, size $size, duration $vdur s (the part recorded $machine s), sound $adur s"
  [[ "$got_rate" == "$rate" ]] || { echo "   FAIL: frame rate $got_rate, not $rate"; failures=$((failures + 1)); }
  [[ "$size" == 1600x1200 ]] || { echo "   FAIL: size $size"; failures=$((failures + 1)); }
  awk -v v="$vdur" -v m="$machine" -v a="$adur" 'BEGIN { exit !(v - m < 0.1 && m - v < 0.1 && a - v < 0.1 && v - a < 0.1) }' ||
    { echo "   FAIL: durations differ"; failures=$((failures + 1)); }
  for t in 10 25 40 80 100 125 150 157; do
    awk -v t="$t" -v v="$vdur" 'BEGIN { exit !(t < v) }' || continue
    ffmpeg -v error -y -ss "$t" -i "$file" -frames:v 1 "$out/${name%.*}-$t.png"
  done
}

if (( whole )); then
  check show-sb.mp4 125875/1796 --device sb --port 220
  # WebM keeps times in milliseconds: ffprobe gives the nearest fraction to the rate.
  check show-gus.webm 23549/336 --device gus --port 240
else
  check show-sb.mp4 125875/1796 --device sb --port 220 --to point-helix
  check show-gus.webm 23549/336 --device gus --port 240 --from tunnel-warp --to tunnel-warp
fi
check show-60.mp4 60/1 --device sb --port 220 --fps 60 --key 20
echo "sampled frames: $out/*.png"
if (( failures )); then echo "capture-check: $failures check(s) failed" >&2; exit 1; fi
echo "capture-check: all videos as expected"
