#!/usr/bin/env bash
# Measures how well the song position the scenes read meets the sound in real time: plays a
# module of one click per row through mode13-modplay (live, on PulseAudio's null sink), logs
# the host time of every change of the published row (--seen-log), captures the sink with
# parec and time-stamps the captured frames as they arrive, then compares each row seen with
# its click heard. Prints the offsets (seen minus heard) in milliseconds.
# Usage: scripts/measure-sync.sh [BUILD_DIR] [SECONDS]   (needs pulseaudio, parec, python3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
seconds=${2:-12}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/xdg
mkdir -p "$XDG_RUNTIME_DIR"

# One click per row: a short burst on channel 0 at every row, speed 6, tempo 125.
python3 - "$work/clicks.mod" <<'PY'
import struct, sys
b = bytearray(b'clicks'.ljust(20, b'\0'))
burst = bytes([100] * 8 + [156] * 8) * 8 + bytes(128)
for i in range(31):
    b += (b'click'.ljust(22, b'\0') + struct.pack('>HBBHH', len(burst) // 2, 0, 64, 0, 1)) if i == 0 else bytes(30)
b += bytes([1, 127]) + bytes(128) + b'M.K.'
pat = bytearray(1024)
for row in range(64):
    pat[16 * row:16 * row + 4] = bytes([0x00, 214, 0x10, 0])
b += pat + burst
open(sys.argv[1], 'wb').write(b)
PY

# shellcheck source=scripts/null-sink.sh
. "$here/scripts/null-sink.sh"
start_null_sink "$work/pulse.log"
# The capture first, until the sink runs at low latency (else a new stream stalls).
parec -d nullsink.monitor --latency-msec=5 --raw --format=s16le --rate=44100 --channels=1 |
  python3 -c '
import sys, time, struct
out = open(sys.argv[1], "wb"); frames = 0
while True:
    chunk = sys.stdin.buffer.read1(4096)
    if not chunk: break
    now = time.time_ns(); frames += len(chunk) // 2
    out.write(struct.pack("<qq", now, frames)); out.write(chunk); out.flush()
' "$work/capture.bin" &
sleep 3
SDL_AUDIODRIVER=pulseaudio timeout -s KILL $((seconds + 10)) "$build/bin/mode13-modplay" --quiet \
  --seconds "$seconds" --seen-log "$work/seen.txt" "$work/clicks.mod"
sleep 1
python3 - "$work/capture.bin" "$work/seen.txt" <<'PY'
import struct, sys, statistics
data = open(sys.argv[1], 'rb').read()
samples = bytearray(); stamps = []; at = 0
while at + 16 <= len(data):
    t, frames = struct.unpack_from('<qq', data, at); at += 16
    n = (frames * 2) - len(samples)
    samples += data[at:at + n]; at += n
    stamps.append((t, frames))
rate = 44100
# The capture's time base: the chunks that arrived soonest after their last frames, one a
# second, and the straight line through them (the server's clock may run at its own rate:
# the null sink ran 850 ppm fast of the host's here).
lowest = {}
for t, f in stamps:
    k = f // rate
    if k not in lowest or t - f * 1e9 / rate < lowest[k][1]: lowest[k] = (f, t - f * 1e9 / rate)
pts = list(lowest.values())
n = len(pts); sx = sum(f for f, _ in pts); sy = sum(b for _, b in pts)
sxx = sum(f * f for f, _ in pts); sxy = sum(f * b for f, b in pts)
slope = (n * sxy - sx * sy) / (n * sxx - sx * sx) if n > 1 and n * sxx != sx * sx else 0
intercept = (sy - slope * sx) / n
def frame_ns(i): return intercept + slope * i + i * 1e9 / rate
pcm = struct.unpack('<%dh' % (len(samples) // 2), bytes(samples))
onsets = []; quiet = 0
for i, v in enumerate(pcm):
    if abs(v) > 2000:
        if quiet > 2000: onsets.append(frame_ns(i))
        quiet = 0
    else:
        quiet += 1
lines = open(sys.argv[2]).read().splitlines()
seen = [int(l.split()[0]) for l in lines if l.strip() and not l.startswith('#')]
for l in lines:
    if l.startswith('#'): print(l[2:])
offsets = []
for s in seen[1:]:
    h = min(onsets, key=lambda o: abs(o - s)) if onsets else None
    if h is not None and abs(h - s) < 60e6: offsets.append((s - h) / 1e6)
if not offsets:
    print("no rows matched (%d seen, %d clicks heard)" % (len(seen), len(onsets))); sys.exit(1)
print("rows matched: %d of %d seen, %d clicks heard" % (len(offsets), len(seen), len(onsets)))
print("seen - heard (ms): median %.1f, mean %.1f, min %.1f, max %.1f" % (
    statistics.median(offsets), statistics.mean(offsets), min(offsets), max(offsets)))
PY
