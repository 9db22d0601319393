#!/usr/bin/env bash
# Counts the flashes of a recording second by second, by the usual definition for general
# flashes: a pair of opposing changes of relative luminance of at least a tenth of the
# maximum, where the darker picture is below 0.8, over at least a quarter of the screen. The
# count is the recording's own (decoded by ffmpeg), independent of the show's flash-safe mode.
#
# Usage: scripts/count-flashes.sh VIDEO [--table]
#   prints the seconds with more than three flashes and a summary; --table prints every second
# A recording to count: build/bin/mode13-capture --video show.mkv --lossless [--safe-flashes]
set -euo pipefail
video=${1:?usage: scripts/count-flashes.sh VIDEO [--table]}
table=${2:-}
command -v ffmpeg >/dev/null || { echo "count-flashes: needs ffmpeg" >&2; exit 1; }
# The stream's own rate: an MP4 or WebM at the VGA's rate leaves out the frames that repeat
# the last one, and the decoding puts them back at that rate.
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$video")
# Each frame at 80 x 50 (area averages of 4 x 4 pixels of 320 x 200), as raw RGB.
ffmpeg -nostdin -v error -i "$video" -vf "fps=$rate,scale=80:50:flags=area" -f rawvideo -pix_fmt rgb24 - |
  python3 -c '
import sys
rate_text, table = sys.argv[1], sys.argv[2] == "--table"
num, _, den = rate_text.partition("/")
rate = float(num) / float(den or 1)
W, H = 80, 50
N = W * H
def lin(v):
    c = v / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
L = [lin(v) for v in range(256)]
frame_bytes = N * 3
prev = None
last_dir = 0
open_pair = False
per_second = {}
times = []
frames = 0
src = sys.stdin.buffer
while True:
    b = src.read(frame_bytes)
    if len(b) < frame_bytes:
        break
    lum = [0.2126 * L[b[i]] + 0.7152 * L[b[i + 1]] + 0.0722 * L[b[i + 2]] for i in range(0, frame_bytes, 3)]
    if prev is not None:
        up = down = 0
        for a, c in zip(prev, lum):
            if min(a, c) >= 0.8:
                continue
            if c - a >= 0.1:
                up += 1
            elif a - c >= 0.1:
                down += 1
        d = 1 if up >= N / 4 else -1 if down >= N / 4 else 0
        if d != 0 and d != last_dir:
            if open_pair:
                second = int(frames / rate)
                per_second[second] = per_second.get(second, 0) + 1
                times.append(frames / rate)
            open_pair = not open_pair
            last_dir = d
    prev = lum
    frames += 1
seconds = int(frames / rate) + 1
over = [s for s in range(seconds) if per_second.get(s, 0) > 3]
for s in range(seconds):
    n = per_second.get(s, 0)
    if table or n > 3:
        print(f"{s:5d} s  {n:2d} flashes" + ("  (more than 3)" if n > 3 else ""))
total = sum(per_second.values())
most = max(per_second.values()) if per_second else 0
# The most in any one second, not only in the seconds counted from the start.
window = 0
j = 0
for i, t in enumerate(times):
    while times[j] <= t - 1.0:
        j += 1
    window = max(window, i - j + 1)
print(f"count-flashes: {frames} frames, {seconds} s: {total} flashes, at most {most} in a counted second and "
      f"{window} in any one second; {len(over)} seconds with more than 3")
' "$rate" "$table"
