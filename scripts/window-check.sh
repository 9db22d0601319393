#!/usr/bin/env bash
# Checks the window as a user sees it, on a virtual X display (Xvfb):
#   1. mode13 opens its window with the dialog: a screenshot (dialog.png) must show its text;
#      keys typed with xdotool answer it, one more key runs the show through to its end, and
#      the program ends with exit code 0.
#   2. A mode 13h picture in a window of a size that is not 4:3 (1000 x 500) is shown
#      letterboxed at 4:3 (letterbox.png), and so after Alt+Enter with no window manager
#      (fullscreen.png) and back (windowed-again.png); window keys (F11, Alt+Enter) and a bare Shift do
#      not reach the program, the next key does, and it ends with exit code 0.
#   3. A termination signal closes the window and ends the program at once.
#   4. mode13's options: the dialog answered in advance, full screen from the start, scaling.
#   5. The host's keys: Pause freezes the picture until the next press; F12 writes screenshots;
#      F7 shows the volume for a moment.
#   6. With no display, mode13 says so, points at mode13-capture and ends with exit code 1.
#   7. Under a sound server (PulseAudio's null sink), the sound's delay is the server's own
#      report (mode13 --sound-report says "as it says") and small.
# Every condition on the screen is polled (a screenshot every 0.1 s or so, up to a deadline of
# some seconds), never waited for with a fixed sleep; only what must last a while on screen
# (the pause held for a second) is watched for that long.
# Usage: scripts/window-check.sh [build folder] [folder for the screenshots]
# Needs xvfb-run, xdotool and ImageMagick (scripts/install-deps.sh test).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$build/window-check}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "window-check: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
[ -x "$build/bin/mode13" ] || { echo "window-check: no $build/bin/mode13 (build first)" >&2; exit 1; }
[ -x "$build/bin/mode13-window-pattern" ] || { echo "window-check: no $build/bin/mode13-window-pattern" >&2; exit 1; }

if [ -z "${WINDOW_CHECK_INSIDE:-}" ]; then
  export WINDOW_CHECK_INSIDE=1
  # -noreset: an X server resets when its last client goes, and a program that connects
  # during the reset finds no display (one program ends here just before the next starts).
  exec timeout -s KILL 180 xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' "$0" "$build" "$out"
fi

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export SDL_RENDER_VSYNC=0
failures=0
fail() { echo "window-check: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "window-check: ok: $*"; }

# Waits for a window named $1 to be mapped and prints its id.
window_of() {
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Waits up to $2 seconds for process $1 to end; sets `code` to its exit code.
wait_for() {
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then kill -KILL "$1"; code=timeout; wait "$1" 2>/dev/null || true; return; fi
  code=0
  wait "$1" || code=$?
}
# Fails for a program ($1) whose window did not come, saying whether it still runs and what it
# wrote on standard error (file $2); uses `pid`.
no_window() {
  local state=ended
  kill -0 "$pid" 2>/dev/null && state="still running"
  fail "$1 opened no window in 10 s ($state; stderr: $(grep -v ALSA "$2" 2>/dev/null | head -3 | tr '\n' ' '))"
}
# The fraction of a picture's pixels brighter than mid-grey.
bright_fraction() { convert "$1" -colorspace Gray -threshold 50% -format '%[fx:mean]' info:; }
# The number of pixels that differ between two pictures.
differ() { local d; d=$(compare -metric AE "$1" "$2" null: 2>&1 || true); echo "${d%% *}"; }
# The white pixels in the top left corner of a picture, where the window writes its messages
# (the scene's name, the volume).
white() { convert "$1" -crop 400x80+0+0 +repage -fill black +opaque white -fill white -opaque white -format '%[fx:round(mean*w*h)]' info:; }
# Polls: takes a screenshot of window $1 into $2 every 0.1 s or so until `$4... $2` succeeds,
# for at most $3 whole seconds; fails when the deadline passes (the last screenshot stays).
shot_until() {
  local wid=$1 file=$2 deadline=$(($(date +%s%N) + $3 * 1000000000))
  shift 3
  rm -f "$file.before.png"
  while :; do
    import -window "$wid" "$file" 2>/dev/null && "$@" "$file" && return 0
    [ "$(date +%s%N)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
# Conditions for shot_until (the picture is the last argument).
lit_over() { awk -v f="$(bright_fraction "$2")" -v min="$1" 'BEGIN { exit !(f > min) }'; }
differs_from() { [ "$(differ "$1" "$3")" -gt "$2" ]; }
named() { local w; w=$(white "$1"); [ "$w" -gt 500 ] && [ "$w" -lt 20000 ]; }
unnamed() { [ "$(white "$1")" -lt 100 ]; }
# The picture stands still: the screenshot before was the same but for $1 pixels (a cursor).
settled() {
  local before="$2.before.png" still=1
  [ -f "$before" ] && [ "$(differ "$before" "$2")" -le "$1" ] && still=0
  cp "$2" "$before"
  [ "$still" = 0 ] && rm -f "$before"
  return "$still"
}

# Whether picture $3 is $1 x $2 with the picture 4:3 (within a pixel), as high or as wide as
# the window allows, and centred; says what it found in `found`.
letterboxed() {
  local size trimmed pw ph px py ww wh
  size=$(convert "$3" -format '%w %h' info:)
  trimmed=$(convert "$3" -bordercolor black -border 1 -fuzz 3% -trim -format '%w %h %X %Y' info:)
  read -r pw ph px py <<<"$trimmed"
  read -r ww wh <<<"$size"
  px=${px#+}; py=${py#+}; px=$((px - 1)); py=$((py - 1))
  local rx=$((ww - pw - px)) ry=$((wh - ph - py))
  found="window ${ww} x ${wh}, a ${pw} x ${ph} picture at $px,$py"
  [ "$ww" = "$1" ] && [ "$wh" = "$2" ] && [ $((pw * 3 - ph * 4)) -le 4 ] && [ $((ph * 4 - pw * 3)) -le 4 ] &&
    { [ "$ph" -ge $((wh - 2)) ] || [ "$pw" -ge $((ww - 2)) ]; } &&
    [ $((px - rx)) -le 2 ] && [ $((rx - px)) -le 2 ] && [ $((py - ry)) -le 2 ] && [ $((ry - py)) -le 2 ]
}
# Polls screenshots of window $1 into $2 until it is $3 x $4 with a centred 4:3 picture (for at
# most 5 s); $5 says what.
check_letterbox() {
  found=""
  if shot_until "$1" "$2" 5 letterboxed "$3" "$4"; then pass "$5: $found, letterboxed ($2)"
  else fail "$5: $found (want $3 x $4 with a centred 4:3 picture; $2)"; fi
}

# ---- 1. The dialog --------------------------------------------------------------------------
cd "$build/bin"
./mode13 2>"$out/mode13.stderr" &
pid=$!
if wid=$(window_of mode13); then
  xdotool mousemove --window "$wid" 100 100
  # Started without answers, the photosensitivity warning stands over the dialog until a key,
  # which answers nothing (3 would not anyway).
  { shot_until "$wid" "$out/warning.png" 10 lit_over 0.01 && shot_until "$wid" "$out/warning.png" 5 settled 500; } || true
  xdotool key --window "$wid" 3
  shot_until "$wid" "$out/dialog.png" 5 differs_from "$out/warning.png" 5000 || true
  gone=$(differ "$out/warning.png" "$out/dialog.png")
  if [ "$gone" -gt 5000 ]; then pass "the warning stood over the dialog until the first key ($gone pixels went, $out/warning.png)"
  else fail "the warning: the first key changed $gone pixels of $out/warning.png"; fi
  # F1's help over the text mode: an opaque box, so the dialog's text does not show through
  # (only the box's colour, its frame and white glyphs are in it).
  help_colours() { convert "$1" -crop 640x300+24+24 +repage -unique-colors -format '%w' info:; }
  help_box() { [ "$(help_colours "$1")" -le 3 ]; }
  xdotool key --window "$wid" F1
  shot_until "$wid" "$out/dialog-help.png" 5 help_box || true
  xdotool key --window "$wid" F1
  colours=$(help_colours "$out/dialog-help.png")
  if [ "$colours" -le 3 ]; then pass "F1's help covers the dialog with an opaque box ($colours colours in it, $out/dialog-help.png)"
  else fail "F1's help over the dialog: $colours colours in its box ($out/dialog-help.png)"; fi
  lit=$(bright_fraction "$out/dialog.png")
  # Three lines of text light up roughly 1% of the window; an empty or a white window does not.
  if awk -v f="$lit" 'BEGIN { exit !(f > 0.001 && f < 0.05) }'; then
    pass "the dialog shows its text (lit fraction $lit, $out/dialog.png)"
  else
    fail "the dialog screenshot shows no text (lit fraction $lit, $out/dialog.png)"
  fi
  shot_until "$wid" "$out/dialog-help-gone.png" 5 differs_from "$out/dialog-help.png" 5000 || true
  xdotool key --window "$wid" a 1        # a is ignored, 1 answers the first question
  shot_until "$wid" "$out/dialog-port.png" 5 differs_from "$out/dialog-help-gone.png" 500 || true
  xdotool key --window "$wid" 9 2        # 9 is ignored, 2 answers the second
  # Once the show runs (the opening on the screen), one key ends every scene after a frame:
  # the show runs through to its end and the shutdown.
  shot_until "$wid" "$out/dialog-answered.png" 10 lit_over 0.05 || true
  kill -0 "$pid" 2>/dev/null && xdotool key --window "$wid" space
  wait_for "$pid" 60
  if [ "$code" = 0 ]; then pass "xdotool answered the dialog and ended the show; mode13 ended with exit code 0"
  else fail "mode13 ended with exit code $code after the dialog (see $out/mode13.stderr)"; fi
else
  no_window "mode13" "$out/mode13.stderr"
  kill -KILL "$pid" 2>/dev/null || true
fi

# ---- 2. Mode 13h letterboxed at 4:3 ---------------------------------------------------------
./mode13-window-pattern 2>"$out/pattern.stderr" &
pid=$!
if wid=$(window_of mode13-window-pattern); then
  xdotool windowsize "$wid" 1000 500
  check_letterbox "$wid" "$out/letterbox.png" 1000 500 "mode 13h in a 1000 x 500 window"
  # With no window manager (as here) the window itself is made to cover the display, and the
  # picture fills it as before; the second press puts the window back.
  xdotool key --window "$wid" alt+Return
  check_letterbox "$wid" "$out/fullscreen.png" 1280 1024 "Alt+Enter with no window manager"
  xdotool key --window "$wid" alt+Return
  check_letterbox "$wid" "$out/windowed-again.png" 1000 500 "Alt+Enter again"
  # Full screen and back twice (each found as it should be before the next key), then bare
  # modifiers and x, the key the fixture ends on.
  xdotool key --window "$wid" F11
  check_letterbox "$wid" "$out/f11.png" 1280 1024 "F11 with no window manager"
  xdotool key --window "$wid" F11
  check_letterbox "$wid" "$out/f11-again.png" 1000 500 "F11 again"
  xdotool key --window "$wid" alt+Return
  check_letterbox "$wid" "$out/fullscreen-again.png" 1280 1024 "Alt+Enter once more"
  xdotool key --window "$wid" alt+Return shift ctrl x
  wait_for "$pid" 10
  if [ "$code" = 0 ]; then pass "F11, Alt+Enter and bare modifiers did not reach the program; x did"
  else fail "the window fixture ended with $code: a window key reached the program ($(cat "$out/pattern.stderr"))"; fi
else
  no_window "the window fixture" "$out/pattern.stderr"
  kill -KILL "$pid" 2>/dev/null || true
fi

# ---- 3. Ending from outside -----------------------------------------------------------------
./mode13 2>"$out/sigterm.stderr" &
pid=$!
if window_of mode13 >/dev/null; then
  start=$(date +%s%N)
  kill -TERM "$pid"
  wait_for "$pid" 5
  ms=$((($(date +%s%N) - start) / 1000000))
  if [ "$code" = 143 ]; then pass "SIGTERM closed the window and ended mode13 in $ms ms (exit code 143)"
  else fail "SIGTERM: mode13 ended with $code"; fi
else
  no_window "mode13" "$out/sigterm.stderr"
  kill -KILL "$pid" 2>/dev/null || true
fi

# ---- 4. The show's options ------------------------------------------------------------------
# The dialog answered in advance (the opening sweep, a mode 13h picture, is on the screen, not
# the dialog's text), full screen from the start, pixel-for-pixel scaling.
./mode13 --device gus --port 240 --fullscreen --scale nearest 2>"$out/options.stderr" &
pid=$!
if wid=$(window_of mode13); then
  shot_until "$wid" "$out/options.png" 10 lit_over 0.05 || true
  check_letterbox "$wid" "$out/options.png" 1280 1024 "--device gus --port 240 --fullscreen --scale nearest"
  lit=$(bright_fraction "$out/options.png")
  if awk -v f="$lit" 'BEGIN { exit !(f > 0.05) }'; then pass "the dialog was answered: the opening is shown (lit fraction $lit)"
  else fail "with the dialog answered the screen shows no opening (lit fraction $lit, $out/options.png)"; fi
  kill -TERM "$pid"
  wait_for "$pid" 5
else
  no_window "mode13 with options" "$out/options.stderr"
  kill -KILL "$pid" 2>/dev/null || true
fi

# --scene runs the show ahead from power-on: at the end scroller within seconds, where a key
# ends the show (three minutes in when played through).
start=$(date +%s)
./mode13 --device sb --port 220 --scene end-scroller 2>"$out/scene.stderr" &
pid=$!
if wid=$(window_of mode13); then
  # Landed: the scene's name shows.
  shot_until "$wid" "$out/scene-start.png" 15 named || true
  xdotool key --window "$wid" x
  wait_for "$pid" 15
  took=$(($(date +%s) - start))
  if [ "$code" = 0 ] && [ "$took" -lt 30 ]; then pass "--scene end-scroller: the key ended the show $took s after the start (exit code 0)"
  else fail "--scene end-scroller: exit code $code after $took s ($(grep -v ALSA "$out/scene.stderr" | head -3))"; fi
else
  no_window "mode13 --scene" "$out/scene.stderr"
  kill -KILL "$pid" 2>/dev/null || true
fi

# ---- 5. The host's keys ------------------------------------------------------------------------
# Pause stops the picture (two screenshots a second apart are the same) until the next press;
# F12 writes the exact picture and its 4:3 enlargement as PNG; F1 shows the help over it.
shots="$out/shots"
rm -rf "$shots"
mkdir -p "$shots"
(cd "$shots" && exec "$build/bin/mode13" --device sb --port 220 2>"$out/keys.stderr") &
pid=$!
if wid=$(window_of mode13); then
  shot_until "$wid" "$out/opening.png" 10 lit_over 0.05 || true
  xdotool key --window "$wid" Pause
  # Paused: the picture stands still, and stays so for a second (every screenshot in it the
  # same as the first).
  shot_until "$wid" "$out/paused-1.png" 5 settled 0 || true
  still=0
  until_ns=$(($(date +%s%N) + 1000000000))
  while [ "$(date +%s%N)" -lt "$until_ns" ]; do
    import -window "$wid" "$out/paused-2.png"
    d=$(differ "$out/paused-1.png" "$out/paused-2.png")
    [ "$d" -gt "$still" ] && still=$d
    sleep 0.1
  done
  xdotool key --window "$wid" F12
  screenshot_written() { ls "$shots"/mode13-*-4x3.png >/dev/null 2>&1; }
  for _ in $(seq 50); do screenshot_written && break; sleep 0.1; done
  xdotool key --window "$wid" Pause
  shot_until "$wid" "$out/going-on.png" 5 differs_from "$out/paused-2.png" 1000 || true
  # (F12's message gone from the corner: no white text in it.)
  shot_until "$wid" "$out/going-on.png" 5 unnamed || true
  # F7 shows the volume over the top left corner of the picture (the opening's sky there does
  # not move) for a moment.
  corner() { convert "$1" -crop 400x80+0+0 +repage "$2"; }
  corner "$out/going-on.png" "$out/corner-0.png"
  corner_differs() { corner "$2" "$2.corner.png"; [ "$(differ "$out/corner-0.png" "$2.corner.png")" -gt "$1" ]; }
  corner_same() { corner "$2" "$2.corner.png"; [ "$(differ "$out/corner-0.png" "$2.corner.png")" -lt "$1" ]; }
  xdotool key --window "$wid" F7
  shot_until "$wid" "$out/volume.png" 5 corner_differs 1000 || true
  shot_until "$wid" "$out/volume-gone.png" 5 corner_same 100 || true
  shown=$(differ "$out/corner-0.png" "$out/volume.png.corner.png")
  gone=$(differ "$out/corner-0.png" "$out/volume-gone.png.corner.png")
  if [ "$shown" -gt 1000 ] && [ "$gone" -lt 100 ]; then pass "F7 showed the volume for a moment ($shown pixels, then $gone)"
  else fail "F7: the corner changed by $shown pixels with the volume shown and $gone after"; fi
  moved=$(differ "$out/paused-2.png" "$out/going-on.png")
  if [ "$still" = 0 ] && [ "$moved" -gt 1000 ]; then pass "Pause held the picture still for a second ($still pixels changed), the next press went on ($moved changed)"
  else fail "Pause: $still pixels changed while paused, $moved after going on"; fi
  exact=$(ls "$shots"/mode13-*.png 2>/dev/null | grep -v -- "-4x3.png" | head -1)
  if [ -n "$exact" ] && [ "$(identify -format '%w %h' "$exact")" = "320 200" ] &&
     [ "$(identify -format '%w %h' "${exact%.png}-4x3.png")" = "1600 1200" ] &&
     [ "$(identify -format "%x %y" "$exact")" = "6 5" ]; then
    pass "F12 wrote $(basename "$exact") (320 x 200, pixels 5:6) and its 1600 x 1200 enlargement"
  else
    fail "F12: no screenshot of the right sizes in $shots ($(cat "$out/keys.stderr"))"
  fi
  # Page Down runs ahead to the next scene and names it for a moment (a screenshot just
  # before the key, as a user's tool might take one).
  import -window "$wid" "$out/scene-before.png"
  start=$(date +%s%N)
  xdotool key --window "$wid" Next
  shot_until "$wid" "$out/scene-named.png" 5 named || true
  ms=$((($(date +%s%N) - start) / 1000000))
  shot_until "$wid" "$out/scene-unnamed.png" 6 unnamed || true
  named=$(white "$out/scene-named.png"); unnamed=$(white "$out/scene-unnamed.png")
  if awk -v a="$named" -v b="$unnamed" 'BEGIN { exit !(a > 500 && a > 4 * b) }'; then
    pass "Page Down named the scene it landed on for a moment, $ms ms after the key ($named white pixels, then $unnamed; $out/scene-named.png)"
  else
    fail "Page Down: $named white pixels in the corner, then $unnamed ($out/scene-named.png)"
  fi
  # Page Up runs the show again from power-on to the scene before (the first scene's own start
  # in the first): the opening's name shows, and the show goes on.
  import -window "$wid" "$out/scene-before-previous.png"
  start=$(date +%s%N)
  xdotool key --window "$wid" Prior
  shot_until "$wid" "$out/scene-previous.png" 5 named || true
  ms=$((($(date +%s%N) - start) / 1000000))
  previous=$(white "$out/scene-previous.png")
  if kill -0 "$pid" 2>/dev/null && awk -v a="$previous" 'BEGIN { exit !(a > 500) }'; then
    pass "Page Up ran the show again to the scene before and named it, $ms ms after the key ($previous white pixels; $out/scene-previous.png)"
  else
    fail "Page Up: $previous white pixels in the corner, the show $(kill -0 "$pid" 2>/dev/null && echo runs || echo ended) ($out/keys.stderr)"
  fi
  kill -TERM "$pid"
  wait_for "$pid" 5
else
  no_window "mode13 for the host keys" "$out/keys.stderr"
  kill -KILL "$pid" 2>/dev/null || true
fi

# ---- 6. No display --------------------------------------------------------------------------
said=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout -s KILL 10 ./mode13 2>&1 </dev/null) && code=0 || code=$?
if [ "$code" = 1 ] && grep -q "no display" <<<"$said" && grep -q "mode13-capture" <<<"$said"; then
  pass "with no display mode13 says so, points at mode13-capture and ends with exit code 1"
else
  fail "with no display mode13 ended with $code: $said"
fi

# ---- 7. The sound server's own delay --------------------------------------------------------
if command -v pulseaudio >/dev/null && command -v pactl >/dev/null && command -v parec >/dev/null; then
  pulse=$(mktemp -d)
  (
    export XDG_RUNTIME_DIR=$pulse
    # shellcheck source=scripts/null-sink.sh
    . "$here/scripts/null-sink.sh"
    start_null_sink "$pulse/log"
    server=$!
    # A low-latency reader first: a new stream on a sink at its idle latency stalls.
    parec -d nullsink.monitor --latency-msec=5 >/dev/null &
    reader=$!
    # The reader's low latency takes the server a moment to settle (not a state it says), and
    # the delay the show reports is measured over some seconds of its sound: both are waited
    # out, as they cannot be polled.
    sleep 3
    SDL_AUDIODRIVER=pulseaudio timeout -s KILL 20 ./mode13 --device sb --port 220 --scene point-helix \
      --sound-report 2>"$out/sound.stderr" &
    show=$!
    sleep 6
    kill -TERM "$show" 2>/dev/null || true
    wait "$show" 2>/dev/null || true
    kill "$reader" "$server" 2>/dev/null || true
    wait 2>/dev/null || true
  )
  rm -rf "$pulse"
  report=$(grep '^mode13: sound on' "$out/sound.stderr" || true)
  total=$(sed -n 's/.*, \([0-9.]*\) ms from the machine to the loudspeaker.*/\1/p' <<<"$report")
  if grep -q "pulseaudio.*(as it says)" <<<"$report" && awk -v t="$total" 'BEGIN { exit !(t > 0 && t < 60) }'; then
    pass "under PulseAudio the sound's delay is the server's own report, $total ms to the loudspeaker ($report)"
  else
    fail "under PulseAudio: ${report:-no sound report} ($out/sound.stderr)"
  fi
else
  echo "window-check: skipped: the sound server's report (no pulseaudio)"
fi

[ "$failures" = 0 ] && echo "window-check: all passed" || { echo "window-check: $failures failed" >&2; exit 1; }
