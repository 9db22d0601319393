#!/usr/bin/env bash
# How fast mode13-capture runs the whole show without a video: machine seconds per wall
# second, for the Sound Blaster and the Gravis Ultrasound (the goal is 50x real time or more).
#   scripts/capture-speed.sh [--profile] [build folder]      (default: build)
# Prints the command, the wall time and the factor for each card; with --profile it also
# runs the Sound Blaster capture under callgrind and prints what dominates.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
profile=0
if [[ "${1:-}" == --profile ]]; then profile=1; shift; fi
build="${1:-$here/build}"
capture="$build/bin/mode13-capture"
[[ -x "$capture" ]] || { echo "capture-speed: $capture is not built (cmake --build $build)" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

for card in "sb 220" "gus 240"; do
  set -- $card
  cmd=("$capture" --quiet --device "$1" --port "$2" --trace "$out/trace.jsonl" --wav "$out/sound.wav")
  start=$(date +%s.%N)
  summary=$("${cmd[@]}" 2>&1 | head -1)
  end=$(date +%s.%N)
  machine=$(sed -n 's/.*; \([0-9.]*\) s of machine time.*/\1/p' <<<"$summary")
  awk -v m="$machine" -v s="$start" -v e="$end" -v c="${cmd[*]}" 'BEGIN {
    w = e - s; printf "%s\n  %.1f s of machine time in %.2f s: %.0fx real time\n", c, m, w, m / w }'
done

if (( profile )); then
  command -v valgrind >/dev/null || { echo "capture-speed: --profile needs valgrind" >&2; exit 1; }
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" "$capture" --quiet --scroller-key 5 \
    >/dev/null 2>&1
  callgrind_annotate "$out/callgrind.out" 2>/dev/null | head -30
fi
