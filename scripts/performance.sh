#!/usr/bin/env bash
# The speed figures of docs/performance.md, from one run: every command timed as a whole
# process (user + system CPU, GNU time), pinned to one core, the commands of each round in
# turn (ours and the peers' interleaved, so that a slower moment of the machine falls on
# both), the median of the rounds.
#   - the Sound Blaster and port DAC paths: mode13-modplay --device sb|dac --wav /dev/null
#     beside libopenmpt rendering the same module mono at 22050 Hz without interpolation;
#   - the Gravis path: mode13-modplay --device gus beside libxmp at stereo 44100 Hz with
#     linear interpolation;
#   - each path's median over the modules (the show's two and those given with --module);
#   - the capture with no outputs, the whole show on each card, against real time;
#   - with --video, the capture to MP4 at 1600 x 1200 (once a card: minutes each);
#   - with --live, the live window's CPU over the whole show (scripts/measure-live-cpu.sh),
#     and the page's in Chromium where it is built (build-web/);
#   - with --av, the window's picture against its sound at the audio server and the sound's
#     delay (scripts/measure-av.sh), and the page's where it is built.
# Usage: scripts/performance.sh [--rounds N] [--module FILE]... [--video] [--live] [--av] [--before BUILD]
#                               [--write] [build folder]
#   --module FILE times a further module beside the show's two (demomod.mod, brutal.mod);
#   --before BUILD times that build's programs too, in the same rounds (a "before" column);
#   --write puts the table in docs/performance.md (otherwise it is printed only).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
video=0
live=0
av=0
write=0
before=""
extra=()
build=$here/build
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --module)
      [ -f "${2:?--module needs a file}" ] || { echo "performance: no module $2" >&2; exit 1; }
      extra+=("$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"); shift ;;
    --video) video=1 ;;
    --live) live=1 ;;
    --av) av=1 ;;
    --write) write=1 ;;
    --before) before=$(cd "${2:?--before needs a build folder}" && pwd); shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
seconds=1200                     # of sound a render of ours
peer_seconds=6000                # of the peers' (they are faster: a longer run times better)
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

declare -A command amount
# add KEY LABEL AMOUNT COMMAND...: a command to time, and the seconds of sound (or show) it makes.
add() { local key=$1; amount[$key]=$3; shift 3; command[$key]="$*"; }
names=()
# ours KEY LABEL AMOUNT PROGRAM ARGS...: one of our commands, and the same of the --before build.
ours() {
  local key=$1 what=$2 much=$3 program=$4
  shift 4
  add "$key" "$what" "$much" "$bin/$program" "$@"
  names+=("$key")
  if [ -n "$before" ]; then
    add "before-$key" "$what" "$much" "$before/bin/$program" "$@"
    names+=("before-$key")
  fi
}
# The modules by name (their file name without .mod), and where each is.
declare -A module
modules=(demomod brutal)
module[demomod]=$data/demomod.mod
module[brutal]=$data/brutal.mod
for f in "${extra[@]}"; do
  m=$(basename "$f" .mod)
  [ -n "${module[$m]:-}" ] && continue
  modules+=("$m")
  module[$m]=$f
done
for m in "${modules[@]}"; do
  f=${module[$m]}
  ours "sb-$m" "$m.mod, Sound Blaster" "$seconds" mode13-modplay --device sb --seconds "$seconds" --wav /dev/null "$f"
  ours "dac-$m" "$m.mod, port DAC" "$seconds" mode13-modplay --device dac --seconds "$seconds" --wav /dev/null "$f"
  add "openmpt-$m" "$m.mod, libopenmpt mono 22050 Hz, no interpolation" "$peer_seconds" "$bin/mode13-peer-render" openmpt "$f" "$peer_seconds" 22050 1 none
  names+=("openmpt-$m")
  ours "gus-$m" "$m.mod, Gravis Ultrasound" "$seconds" mode13-modplay --device gus --seconds "$seconds" --wav /dev/null "$f"
  add "xmp-$m" "$m.mod, libxmp stereo 44100 Hz, linear" "$peer_seconds" "$bin/mode13-peer-render" xmp "$f" "$peer_seconds" 44100 2 linear
  names+=("xmp-$m")
done
for card in sb gus; do
  length=$("$bin/mode13-capture" --quiet --device "$card" 2>&1 | sed -n 's/.*; \([0-9.]*\) s of machine time.*/\1/p')
  ours "capture-$card" "the whole show, $card, no outputs" "$length" mode13-capture --quiet --device "$card" --data "$data"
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

# ratio OURS PEER: the median over the rounds of each round's own ratio of the two rates. The
# two commands of a round run seconds apart, so the ratio of a round keeps the host's speed of
# that moment out of it; the ratio of the two medians would not.
ratio() {
  paste "$tmp/$1" "$tmp/$2" |
    awk -v a="${amount[$1]}" -v b="${amount[$2]}" '{ printf "%.6f\n", (a / $1) / (b / $2) }' | median |
    awk '{ printf "%.2f", $1 }'
}
# over PATH PEER [before-]: the median over the modules of PATH's ratio to PEER (of the
# "before" build's commands with before-), and the range of the modules' ratios.
over() {
  for m in "${modules[@]}"; do ratio "${3:-}$1-$m" "$2-$m"; echo; done | sort -g |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f (%.2f to %.2f)", m, v[1], v[NR] }'
}
b() { if [ -n "$before" ]; then echo "${rate[before-$1]:-?}${2:-} | "; fi; }
{
  echo "| what | $( [ -n "$before" ] && echo "before | ")ours | the peer | ours / peer | command |"
  echo "|---|$( [ -n "$before" ] && echo "---|")---|---|---|---|"
  for m in "${modules[@]}"; do
    echo "| Sound Blaster path, $m.mod (seconds of sound a CPU second) | $(b "sb-$m")${rate[sb-$m]} | ${rate[openmpt-$m]} (libopenmpt mono 22050 Hz, no interpolation) | $(ratio "sb-$m" "openmpt-$m") | \`mode13-modplay --device sb --seconds $seconds --wav /dev/null $m.mod\` |"
    echo "| port DAC path, $m.mod (seconds of sound a CPU second) | $(b "dac-$m")${rate[dac-$m]} | ${rate[openmpt-$m]} (libopenmpt mono 22050 Hz, no interpolation) | $(ratio "dac-$m" "openmpt-$m") | \`mode13-modplay --device dac --seconds $seconds --wav /dev/null $m.mod\` |"
    echo "| Gravis path, $m.mod (seconds of sound a CPU second) | $(b "gus-$m")${rate[gus-$m]} | ${rate[xmp-$m]} (libxmp stereo 44100 Hz, linear) | $(ratio "gus-$m" "xmp-$m") | \`mode13-modplay --device gus --seconds $seconds --wav /dev/null $m.mod\` |"
  done
  if [ ${#modules[@]} -gt 2 ]; then
    # ob PATH PEER: the "before" build's median ratio, in the "before" column.
    ob() { if [ -n "$before" ]; then echo "$(over "$1" "$2" before-) | "; fi; }
    echo "| Sound Blaster path, median of the ${#modules[@]} modules' ratios (range) | $(ob sb openmpt)| | $(over sb openmpt) | |"
    echo "| port DAC path, median of the ${#modules[@]} modules' ratios (range) | $(ob dac openmpt)| | $(over dac openmpt) | |"
    echo "| Gravis path, median of the ${#modules[@]} modules' ratios (range) | $(ob gus xmp)| | $(over gus xmp) | |"
  fi
  for card in sb gus; do
    echo "| the whole show, $card, no outputs (times real time) | $(b capture-$card x)${rate[capture-$card]}x | | | \`mode13-capture --quiet --device $card\` |"
  done
} >"$tmp/table"

# video_share BUILD CARD: wall time of the whole show to MP4 over the show's length.
video_share() {
  local start wall length
  start=$(date +%s.%N)
  "$1/bin/mode13-capture" --quiet --device "$2" --data "$data" --video "$tmp/show.mp4" >"$tmp/video.log" 2>&1
  wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
  length=$(sed -n 's/.*; \([0-9.]*\) s of machine time.*/\1/p' "$tmp/video.log")
  awk -v w="$wall" -v l="$length" 'BEGIN { printf "%.2f", w / l }'
}
if [ "$video" = 1 ]; then
  for card in sb gus; do
    was=""
    [ -n "$before" ] && was="$(video_share "$before" "$card") | "
    echo "| the whole show, $card, --video MP4 1600 x 1200 (wall time / show length) | $was$(video_share "$build" "$card") | | | \`mode13-capture --device $card --video show.mp4\` |" >>"$tmp/table"
  done
fi
live_share() { "$here/scripts/measure-live-cpu.sh" --card sb "$1" | sed -n 's/^| whole show *| *\([0-9.%]*\).*/\1/p'; }
if [ "$live" = 1 ]; then
  was=""
  [ -n "$before" ] && was="$(live_share "$before") | "
  echo "| the live window, whole show, sb (share of one core, Xvfb and Mesa's software renderer) | $was$(live_share "$build") | | | \`scripts/measure-live-cpu.sh\` |" >>"$tmp/table"
  # The page is the one built in build-web/ (no "before" of it).
  if [ -f "$here/build-web/site/index.html" ]; then
    # (The page's table comes first; the window's, measured beside it, after.)
    page=$("$here/scripts/measure-live-cpu.sh" --web --card sb "$build" | sed -n 's/^| whole show *| *\([0-9.%]*\).*/\1/p' | head -1)
    echo "| the page in Chromium, whole show, sb (share of one core, all its processes, software rendering) | ${before:+- | }$page | | | \`scripts/measure-live-cpu.sh --web\` |" >>"$tmp/table"
  fi
fi
# One run of scripts/measure-av.sh a build: the flashes' median and range, and the show's
# own account of the sound's delay (where the build gives it).
av_run() { "$here/scripts/measure-av.sh" ${3:+"$3"} "$1" 2>/dev/null >"$tmp/av-$2" || true; }
av_offset() { sed -n 's/.*median \([-+0-9.]*\) ms, range \([-+0-9.]*\) to \([-+0-9.]*\) ms.*/\1 ms (\2 to \3)/p' "$tmp/av-$1"; }
av_delay() {
  sed -n 's/.*: \([0-9.]*\) ms from the machine to the server, .*, \([0-9.]*\) ms from the machine to the loudspeaker; ran out \([0-9]*\) times, caught up \([0-9]*\) times.*/\1 ms, \2 ms, \3, \4/p' \
    "$tmp/av-$1" | grep . || echo "-"
}
if [ "$av" = 1 ]; then
  av_run "$build" now
  was="" wasDelay=""
  if [ -n "$before" ]; then
    av_run "$before" before
    was="$(av_offset before) | " wasDelay="$(av_delay before) | "
  fi
  echo "| the live window, sb: picture minus sound at the audio server, median (range) of the 17 flashes | $was$(av_offset now) | | | \`scripts/measure-av.sh\` |" >>"$tmp/table"
  echo "| the live window, sb: the sound from the machine to the server, to the loudspeaker, underruns, catch-ups | $wasDelay$(av_delay now) | | | \`mode13 --sound-report\` (in \`scripts/measure-av.sh\`) |" >>"$tmp/table"
  if [ -f "$here/build-web/site/index.html" ]; then
    av_run "$build" page --web
    delay=$(sed -n 's/.*: \([0-9.]*\) ms made ahead, .*base latency \([0-9.]*\) ms.*, \([0-9.]*\) ms from the machine to the loudspeaker; \([0-9]*\) frames played, \([0-9]*\) too late.*/\1 \2 \3 \4 \5/p' "$tmp/av-page" |
      awk '{ printf "%.1f ms, %.1f ms, %d of %d frames", $1 + $2, $3, $5, $4 }')
    echo "| the page in Chromium, sb: picture minus sound at the audio server, median (range) of the 17 flashes | ${before:+- | }$(av_offset page) | | | \`scripts/measure-av.sh --web\` |" >>"$tmp/table"
    echo "| the page in Chromium, sb: the sound from the machine to the server (made ahead + the context's base latency), to the loudspeaker, frames too late | ${before:+- | }${delay:--} | | | \`scripts/measure-av.sh --web\` |" >>"$tmp/table"
  fi
fi

cat "$tmp/table"
if [ "$write" = 1 ]; then
  {
    echo "# Performance"
    echo
    echo "Made by \`scripts/performance.sh$( [ "$video" = 1 ] && echo " --video")$( [ "$live" = 1 ] && echo " --live")$( [ "$av" = 1 ] && echo " --av")$( [ -n "$before" ] && echo " --before OLD") --write\` on $(date -u +%Y-%m-%d),"
    echo "$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')). Whole-process CPU (user + system),"
    echo "pinned to one core, $rounds rounds with ours and the peers' commands in turn, medians. Every"
    echo "output is bit for bit what the tests pin."
    if [ -n "$before" ]; then
      src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$before/CMakeCache.txt" 2>/dev/null)
      rev=$(git -C "${src:-.}" log -1 --format='%h' 2>/dev/null)
      echo
      echo "\"before\" is the build of ${rev:+commit }${rev:-another tree}, timed in the same rounds (the same data, the same peers)."
    fi
    echo
    cat "$tmp/table"
    echo
    echo "The ratios to the peers are the figures to compare between runs: ours and the peer's are"
    echo "timed in turns, and a ratio is the median of the rounds' own ratios (each round's two"
    echo "commands run seconds apart). Times real time, wall-time shares and CPU shares follow the host's speed"
    echo "at the time of the run (a shared host's can change by half within an hour); compare those"
    echo "only with the \"before\" column of the same run."
  } >"$here/docs/performance.md"
  echo "performance: wrote docs/performance.md" >&2
fi
