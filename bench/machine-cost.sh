#!/usr/bin/env bash
# The cost of each part of a module render in instructions a sample (a frame of the card's
# output), counted by callgrind: the difference of a long and a short render of the same
# module, so that loading, start-up and the end fall out and what is left is the steady
# playing. Callgrind counts instructions, which a loaded host does not disturb.
#   the machine   the machine's loop to the timer's edge, the interrupt's entry and exit, the
#                 other event sources (Machine::RunUntil, FindNextEvent, the timer, the VGA)
#   the mix       the mixer's arithmetic and the sequencer's tick (MixOneSample, sequencer.cpp)
#   the ports     the port accesses themselves: the time sync, the lookup, the bus's dispatch
#                 (pc.h's and pc.cpp's PortIn8/PortOut8, bus.h)
#   the devices   what the accessed devices do: the DSP's command and status, the DAC
#                 stream's render, the interrupt controller, the port DAC's idle source
#   the handler   the show's interrupt handler's own code (its ready loops, the calls)
#   the Gravis    the Gravis card and its driver (on --device gus)
#   the player    mode13-modplay round the handler: the row watch, the heard song
#                 position, the WAV writer (and the C library's writes under it)
# With --peers, the peers' renders of the same module the same way (libopenmpt mono
# 22050 Hz without interpolation, libxmp stereo 44100 Hz linear), for the ratio.
# Usage: bench/machine-cost.sh [--device sb|dac|gus] [--module FILE] [--short S] [--long S]
#                              [--peers] [--top N] [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
device=sb
module=""
short=30
long=60
peers=0
top=0
build=$here/build
while [ $# -gt 0 ]; do
  case "$1" in
    --device) device=${2:?--device needs sb, dac or gus}; shift ;;
    --module) module=${2:?--module needs a file}; shift ;;
    --short) short=${2:?--short needs seconds}; shift ;;
    --long) long=${2:?--long needs seconds}; shift ;;
    --peers) peers=1 ;;
    --top) top=${2:?--top needs a number}; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build=$1 ;;
  esac
  shift
done
command -v valgrind >/dev/null || { echo "machine-cost: valgrind is not installed" >&2; exit 1; }
bin=$(cd "$build" && pwd)/bin
[ -x "$bin/mode13-modplay" ] || { echo "machine-cost: no $bin/mode13-modplay (build first)" >&2; exit 1; }
module=${module:-$bin/data/demomod.mod}
[ -f "$module" ] || { echo "machine-cost: no module $module" >&2; exit 1; }
[ "$long" -gt "$short" ] || { echo "machine-cost: --long must be longer than --short" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# profile NAME COMMAND...: the command's instructions by function (self cost), "count name".
profile() {
  local name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/$name.out" "$@" >/dev/null 2>"$tmp/$name.err" ||
    { echo "machine-cost: failed: $* ($(tail -3 "$tmp/$name.err"))" >&2; exit 1; }
  callgrind_annotate --auto=no --inclusive=no --threshold=100 "$tmp/$name.out" |
    sed -n 's/^ *\([0-9,]*\) ([^)]*)  *\(.*\)$/\1 \2/p' | sed 's/ \[[^]]*\]$//' | tr -d ',' |
    awk '$2 != "PROGRAM" { print }' >"$tmp/$name.txt"
}

# The sample rate of the card's output: from the header of a short render's WAV.
"$bin/mode13-modplay" --quiet --device "$device" --seconds 1 --wav "$tmp/rate.wav" "$module" >/dev/null 2>&1 ||
  { echo "machine-cost: mode13-modplay refused $module on $device" >&2; exit 1; }
rate=$(od -An -tu4 -j24 -N4 "$tmp/rate.wav" | tr -d ' ')
for s in "$short" "$long"; do
  profile "ours-$s" "$bin/mode13-modplay" --quiet --device "$device" --seconds "$s" --wav /dev/null "$module"
done

# per_sample SHORT LONG FRAMES: each function's difference over the frames, grouped.
per_sample() {
  awk -v frames="$3" -v top="$top" '
    function group(f) {
      if (f ~ /platform\/pc\.h:/) return "the ports";
      if (f ~ /Port(In|Out)(8|16)|Port(In|Out)8Fully|FindPort|\/bus\.(h|cpp):/) return "the ports";
      if (f ~ /cards\/(sound_blaster|dac_stream|port_dac)|\/pic\.cpp:|SourceMoved|DacStream|SoundBlaster|PortDac/) return "the devices";
      if (f ~ /gus/) return "the Gravis";
      if (f ~ /MixOneSample|sequencer|SampleEnded|Mix(StartSample|ApplyPeriod|SetSampleOffset|SetTempo)|device_ops|effects/) return "the mix";
      if (f ~ /SbMixHandler|DacMixHandler|DspWrite/) return "the handler";
      if (f ~ /modplay|song_state|wav\.|Wav|std_function|libio|libc/) return "the player";
      if (f ~ /machine\.(h|cpp)|\/pit\.|\/pic\.h|vga|virtual_backend|events/) return "the machine";
      return "the rest";
    }
    { name = substr($0, index($0, " ") + 1) }
    FNR == NR { shortCount[name] += $1; next }
    { longCount[name] += $1 }
    END {
      for (f in longCount) names[f] = 1
      for (f in shortCount) names[f] = 1
      for (f in names) {
        d = (longCount[f] - shortCount[f]) / frames
        g = group(f)
        sum[g] += d
        total += d
        if (top > 0) printf "fn %10.2f  %s  %s\n", d, g, f
      }
      for (g in sum) printf "group %10.1f  %s\n", sum[g], g
      printf "total %10.1f\n", total
    }' "$1" "$2"
}
frames=$(( (long - short) * rate ))
per_sample "$tmp/ours-$short.txt" "$tmp/ours-$long.txt" "$frames" >"$tmp/result"
echo "mode13-modplay --device $device, $(basename "$module"), ${long} s minus ${short} s, $rate frames a second:"
echo "instructions a frame, by part:"
grep '^group' "$tmp/result" | sort -k2 -g -r | sed 's/^group/ /'
sed -n 's/^total/  all/p' "$tmp/result"
if [ "$top" -gt 0 ]; then
  echo "the $top costliest functions:"
  grep '^fn' "$tmp/result" | sort -k2 -g -r | head -n "$top" | sed 's/^fn/ /'
fi

if [ "$peers" = 1 ]; then
  [ -x "$bin/mode13-peer-render" ] || { echo "machine-cost: no $bin/mode13-peer-render" >&2; exit 1; }
  for peer in "openmpt 22050 1 none" "xmp 44100 2 linear"; do
    read -r name hz channels interpolation <<<"$peer"
    for s in "$short" "$long"; do
      profile "$name-$s" "$bin/mode13-peer-render" "$name" "$module" "$s" "$hz" "$channels" "$interpolation"
    done
    per_sample "$tmp/$name-$short.txt" "$tmp/$name-$long.txt" $(((long - short) * hz)) >"$tmp/$name.result"
    echo "the peer lib$name ($hz Hz, $channels channels, $interpolation interpolation):" \
      "$(sed -n 's/^total *//p' "$tmp/$name.result") instructions a frame"
  done
fi
