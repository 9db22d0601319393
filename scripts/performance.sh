#!/usr/bin/env bash
# The speed figures of docs/performance.md, from one run: every command timed as a whole
# process (user + system CPU, GNU time), pinned to one core, the commands of each round in
# turn (ours and the peers' interleaved, so that a slower moment of the machine falls on
# both), the median of the rounds.
#   - the Sound Blaster path: mode13-modplay --device sb --wav /dev/null beside libopenmpt
#     rendering the same module mono at 22050 Hz without interpolation;
#   - the Gravis path: mode13-modplay --device gus beside libxmp at stereo 44100 Hz with
#     linear interpolation;
#   - the capture with no outputs, the whole show on each card, against real time;
#   - with --video, the capture to MP4 at 1600 x 1200 (once a card: minutes each);
#   - with --live, the live window's CPU over the whole show (scripts/measure-live-cpu.sh).
# Usage: scripts/performance.sh [--rounds N] [--video] [--live] [--write] [build folder]
#   --write puts the table in docs/performance.md (otherwise it is printed only).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
video=0
live=0
write=0
build=$here/build
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --video) video=1 ;;
    --live) live=1 ;;
    --write) write=1 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
bin=$build/bin
for p in mode13-modplay mode13-capture mode13-peer-render; do
  [ -x "$bin/$p" ] || { echo "performance: no $bin/$p (build first)" >&2; exit 1; }
done
data=$bin/data
seconds=600                      # of sound a render of ours
peer_seconds=3000                # of the peers' (they are faster: a longer run times better)
core=${PERF_CORE:-1}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# cpu COMMAND...: the command's user + system seconds, pinned to the core.
cpu() {
  /usr/bin/time -f "%U %S" -o "$tmp/time" taskset -c "$core" "$@" >/dev/null 2>"$tmp/err" ||
    { echo "performance: failed: $* ($(cat "$tmp/err"))" >&2; exit 1; }
  awk '{ printf "%.4f\n", $1 + $2 }' "$tmp/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A label command amount
add() { local key=$1; label[$key]=$2; amount[$key]=$3; shift 3; command[$key]="$*"; }
names=()
for m in demomod brutal; do
  add "sb-$m" "$m.mod, Sound Blaster" "$seconds" "$bin/mode13-modplay" --device sb --seconds "$seconds" --wav /dev/null "$data/$m.mod"
  add "openmpt-$m" "$m.mod, libopenmpt mono 22050 Hz, no interpolation" "$peer_seconds" "$bin/mode13-peer-render" openmpt "$data/$m.mod" "$peer_seconds" 22050 1 none
  add "gus-$m" "$m.mod, Gravis Ultrasound" "$seconds" "$bin/mode13-modplay" --device gus --seconds "$seconds" --wav /dev/null "$data/$m.mod"
  add "xmp-$m" "$m.mod, libxmp stereo 44100 Hz, linear" "$peer_seconds" "$bin/mode13-peer-render" xmp "$data/$m.mod" "$peer_seconds" 44100 2 linear
  names+=("sb-$m" "openmpt-$m" "gus-$m" "xmp-$m")
done
for card in sb gus; do
  length=$("$bin/mode13-capture" --quiet --device "$card" 2>&1 | sed -n 's/.*frames, \([0-9.]*\) s of machine time.*/\1/p')
  add "capture-$card" "the whole show, $card, no outputs" "$length" "$bin/mode13-capture" --quiet --device "$card"
  names+=("capture-$card")
done

echo "performance: $rounds rounds of ${#names[@]} commands on core $core" >&2
for ((r = 1; r <= rounds; ++r)); do
  for n in "${names[@]}"; do
    # shellcheck disable=SC2086
    cpu ${command[$n]} >>"$tmp/$n"
  done
  echo "performance: round $r done" >&2
done
declare -A rate
for n in "${names[@]}"; do
  rate[$n]=$(median <"$tmp/$n" | awk -v a="${amount[$n]}" '{ printf "%.0f", a / $1 }')
done

{
  echo "| what | ours | the peer | ours / peer | command |"
  echo "|---|---|---|---|---|"
  for m in demomod brutal; do
    echo "| Sound Blaster path, $m.mod (seconds of sound a CPU second) | ${rate[sb-$m]} | ${rate[openmpt-$m]} (libopenmpt mono 22050 Hz, no interpolation) | $(awk -v a="${rate[sb-$m]}" -v b="${rate[openmpt-$m]}" 'BEGIN { printf "%.2f", a / b }') | \`mode13-modplay --device sb --seconds $seconds --wav /dev/null $m.mod\` |"
    echo "| Gravis path, $m.mod (seconds of sound a CPU second) | ${rate[gus-$m]} | ${rate[xmp-$m]} (libxmp stereo 44100 Hz, linear) | $(awk -v a="${rate[gus-$m]}" -v b="${rate[xmp-$m]}" 'BEGIN { printf "%.2f", a / b }') | \`mode13-modplay --device gus --seconds $seconds --wav /dev/null $m.mod\` |"
  done
  for card in sb gus; do
    echo "| the whole show, $card, no outputs (times real time) | ${rate[capture-$card]}x | | | \`mode13-capture --quiet --device $card\` |"
  done
} >"$tmp/table"

if [ "$video" = 1 ]; then
  for card in sb gus; do
    start=$(date +%s.%N)
    "$bin/mode13-capture" --quiet --device "$card" --video "$tmp/show.mp4" >"$tmp/video.log" 2>&1
    wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
    length=$(sed -n 's/.*frames, \([0-9.]*\) s of machine time.*/\1/p' "$tmp/video.log")
    echo "| the whole show, $card, --video MP4 1600 x 1200 (wall time / show length) | $(awk -v w="$wall" -v l="$length" 'BEGIN { printf "%.2f", w / l }') | | | \`mode13-capture --device $card --video show.mp4\` |" >>"$tmp/table"
  done
fi
if [ "$live" = 1 ]; then
  share=$("$here/scripts/measure-live-cpu.sh" --card sb "$build" | sed -n 's/^| whole show *| *\([0-9.%]*\).*/\1/p')
  echo "| the live window, whole show, sb (share of one core, Xvfb and Mesa's software renderer) | $share | | | \`scripts/measure-live-cpu.sh\` |" >>"$tmp/table"
fi

cat "$tmp/table"
if [ "$write" = 1 ]; then
  {
    echo "# Performance"
    echo
    echo "Made by \`scripts/performance.sh$( [ "$video" = 1 ] && echo " --video")$( [ "$live" = 1 ] && echo " --live") --write\` on $(date -u +%Y-%m-%d),"
    echo "$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')). Whole-process CPU (user + system),"
    echo "pinned to one core, $rounds rounds with ours and the peers' commands in turn, medians. Every"
    echo "output is bit for bit what the tests pin."
    echo
    cat "$tmp/table"
  } >"$here/docs/performance.md"
  echo "performance: wrote docs/performance.md" >&2
fi
