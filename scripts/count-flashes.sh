#!/usr/bin/env bash
# Counts the flashes of a recording second by second, by the usual definitions:
# - a general flash is a pair of opposing changes of relative luminance of at least a tenth of
#   the maximum, where the darker picture is below 0.8, over at least a quarter of the screen;
# - a red flash is a pair of opposing changes to or from a saturated red (red at least 0.8 of
#   the sum of the linear components), each changing (R - G - B) x 320 by more than 20, over at
#   least a quarter of the screen.
# A change counts when it goes the other way from the last change of its kind; a flash is two
# changes, so a second holds more than three flashes when it holds more than six changes of
# one kind, however they pair. Each pixel of the 320 x 200 picture is judged by its own colour
# (a larger video is first averaged back to 320 x 200). The count is the recording's own
# (decoded by ffmpeg), independent of the show's flash-safe mode.
#
# Usage: scripts/count-flashes.sh VIDEO|- [--table] [--check]
#   prints the seconds with more than three flashes and a summary; --table prints every second;
#   --check exits with 1 when any one second (counted from any frame) holds more than three;
#   - reads raw frames from standard input instead: 320 x 200 RGB, 3 bytes a pixel, one frame
#   a refresh of mode 13h (as a test hands over the frames a screen shows)
# A recording to count: build/bin/mode13-capture --video show.mkv --lossless [--safe-flashes]
set -euo pipefail
usage="usage: scripts/count-flashes.sh VIDEO|- [--table] [--check]"
video=${1:?$usage}
shift
table=0 check=0
for a in "$@"; do
  case $a in
    --table) table=1 ;;
    --check) check=1 ;;
    *) echo "count-flashes: unknown option \"$a\" ($usage)" >&2; exit 2 ;;
  esac
done
[[ $video == - || (-r $video && -f $video) ]] || { echo "count-flashes: cannot read the video \"$video\"" >&2; exit 2; }
tools="cc"
[[ $video == - ]] || tools="ffmpeg ffprobe cc"
for tool in $tools; do
  command -v $tool >/dev/null || { echo "count-flashes: needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The count itself, in C: every pixel of every frame is too much for a script.
cat >"$work/count.c" <<'C'
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { W = 320, H = 200, N = W * H };

typedef struct {
  float lum, red;
  int sat;
} Light;

/* One kind of change: the way the last one went, and the frame of every change. */
typedef struct {
  int last;
  long *at;
  size_t n, cap;
} Kind;

static void Add(Kind *k, int dir, long frame) {
  if (dir == 0 || dir == k->last) return;
  k->last = dir;
  if (k->n == k->cap) {
    k->cap = k->cap ? 2 * k->cap : 256;
    k->at = realloc(k->at, k->cap * sizeof *k->at);
    if (!k->at) exit(2);
  }
  k->at[k->n++] = frame;
}

/* The most changes of `k` less than a second (`rate` frames) apart. */
static size_t MostInASecond(const Kind *k, double rate) {
  size_t most = 0, j = 0;
  for (size_t i = 0; i < k->n; ++i) {
    while ((double)(k->at[i] - k->at[j]) >= rate) ++j;
    if (i - j + 1 > most) most = i - j + 1;
  }
  return most;
}

static size_t InSecond(const Kind *k, double rate, long s) {
  size_t n = 0;
  for (size_t i = 0; i < k->n; ++i) n += (long)(k->at[i] / rate) == s;
  return n;
}

int main(int argc, char **argv) {
  const double rate = atof(argv[1]);
  const int table = atoi(argv[2]), check = atoi(argv[3]);
  float linear[256];
  for (int v = 0; v < 256; ++v) {
    const double c = v / 255.0;
    linear[v] = (float)(c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4));
  }
  static unsigned char rgb[N * 3];
  static Light a[N], b[N];
  Light *prev = a, *cur = b;
  Kind general = {0}, red = {0};
  long frames = 0;
  while (fread(rgb, 1, sizeof rgb, stdin) == sizeof rgb) {
    for (int p = 0; p < N; ++p) {
      const float r = linear[rgb[3 * p]], g = linear[rgb[3 * p + 1]], bl = linear[rgb[3 * p + 2]];
      cur[p].lum = 0.2126f * r + 0.7152f * g + 0.0722f * bl;
      cur[p].red = (r - g - bl) * 320.0f > 0 ? (r - g - bl) * 320.0f : 0;
      cur[p].sat = r + g + bl > 0 && r >= 0.8f * (r + g + bl);
    }
    if (frames > 0) {
      int up = 0, down = 0, redder = 0, less = 0;
      for (int p = 0; p < N; ++p) {
        const float l0 = prev[p].lum, l1 = cur[p].lum;
        if ((l0 < l1 ? l0 : l1) < 0.8f) {
          if (l1 - l0 >= 0.1f) ++up;
          else if (l0 - l1 >= 0.1f) ++down;
        }
        if (prev[p].sat || cur[p].sat) {
          if (cur[p].red - prev[p].red > 20.0f) ++redder;
          else if (prev[p].red - cur[p].red > 20.0f) ++less;
        }
      }
      Add(&general, up * 4 >= N ? 1 : down * 4 >= N ? -1 : 0, frames);
      Add(&red, redder * 4 >= N ? 1 : less * 4 >= N ? -1 : 0, frames);
    }
    Light *t = prev;
    prev = cur;
    cur = t;
    ++frames;
  }
  const long seconds = (long)(frames / rate) + 1;
  int over = 0;
  for (long s = 0; s < seconds; ++s) {
    const size_t g = InSecond(&general, rate, s), r = InSecond(&red, rate, s);
    const int more = g > 6 || r > 6;
    over += more;
    if (table || more)
      printf("%5ld s  %4.1f flashes  %4.1f red%s\n", s, g / 2.0, r / 2.0, more ? "  (more than 3)" : "");
  }
  const size_t mostGeneral = MostInASecond(&general, rate), mostRed = MostInASecond(&red, rate);
  printf("count-flashes: %ld frames, %ld s: %.1f flashes and %.1f red flashes (%zu and %zu opposing "
         "changes); at most %.1f and %.1f red in any one second; %d counted seconds with more than 3\n",
         frames, seconds, general.n / 2.0, red.n / 2.0, general.n, red.n, mostGeneral / 2.0, mostRed / 2.0, over);
  return check && (mostGeneral > 6 || mostRed > 6) ? 1 : 0;
}
C
cc -O2 -o "$work/count" "$work/count.c" -lm
if [[ $video == - ]]; then
  # Raw frames at the refresh rate of mode 13h: 25175000 / (800 x 449) frames a second.
  status=0
  "$work/count" "$(awk 'BEGIN { printf "%.9f", 125875 / 1796 }')" "$table" "$check" || status=$?
  exit "$status"
fi
# The stream's own rate: an MP4 or WebM at the VGA's rate leaves out the frames that repeat
# the last one, and the decoding puts them back at that rate.
fraction=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$video")
rate=$(awk -v r="$fraction" 'BEGIN { split(r, p, "/"); printf "%.9f", p[1] / (p[2] ? p[2] : 1) }')
set +e
ffmpeg -nostdin -v error -i "$video" -vf "fps=$fraction,scale=320:200:flags=area" -f rawvideo -pix_fmt rgb24 - |
  "$work/count" "$rate" "$table" "$check"
status=("${PIPESTATUS[@]}")
set -e
[[ ${status[0]} == 0 ]] || { echo "count-flashes: ffmpeg could not decode \"$video\"" >&2; exit 2; }
exit "${status[1]}"
