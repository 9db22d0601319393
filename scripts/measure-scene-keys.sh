#!/usr/bin/env bash
# Measures, in the window on a virtual X display (Xvfb), how long Page Down and Page Up take
# from the key to the next scene's name on the screen, from every scene: mode13 starts at the
# scene (--scene), and once the name it lands with is gone, a screenshot is taken (as a check
# would), the key pressed, and the window's top left corner grabbed as fast as it can be
# until the name ("Scene: ...", white) is there. Prints one line a scene and key, in ms (the
# grabs come about every 30 to 100 ms: that is the resolution).
# With --page SITE_FOLDER (a build-web/site of scripts/web.sh --build-only): the same in the
# show's page in Chromium, from the key to the next scene's start the program reports
# (measure-scene-keys-page.mjs; the node packages of tests/web).
# Usage: scripts/measure-scene-keys.sh [build folder] | --page SITE_FOLDER
#   (needs xvfb-run, xdotool, ImageMagick; for the page Chromium and node)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --page ]; then
  site=$(cd "$2" && pwd)
  # shellcheck source=scripts/serve-site.sh
  source "$here/scripts/serve-site.sh"
  trap 'kill ${server:-} 2>/dev/null || true' EXIT
  serve_site "$site" /dev/null
  xvfb-run -a -s '-screen 0 1280x1024x24' node "$here/scripts/measure-scene-keys-page.mjs" "http://127.0.0.1:$port"
  exit
fi
build=$(cd "${1:-$here/build}" && pwd)
if [ -z "${MEASURE_INSIDE:-}" ]; then
  export MEASURE_INSIDE=1
  exec xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' "$0" "$build"
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} SDL_RENDER_VSYNC=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scenes="opening-sweep point-helix shaded-cube starfield-words tunnel-warp tunnel-warp-transposed sphere-warp-1
  sphere-warp-2 starfield-greetings rolling-ball end-card end-scroller"
# The white pixels in the window's top left corner, where the name is written ("" when the
# window could not be grabbed).
white() {
  import -window "$1" -crop 400x80+0+0 +repage png:- 2>/dev/null |
    convert png:- -fill black +opaque white -fill white -opaque white -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || true
}
# The name is on the screen: enough white, but not a whole white corner (a flash).
named() { [ -n "$1" ] && [ "$1" -gt 500 ] && [ "$1" -lt 20000 ]; }
# Waits up to $2 seconds for the name to show in window $1 (or, with $3 = gone, to go).
wait_name() {
  local deadline=$(($(date +%s%N) + $2 * 1000000000)) w
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    w=$(white "$1")
    if [ "${3:-}" = gone ]; then [ -n "$w" ] && ! named "$w" && return 0
    else named "$w" && return 0; fi
    sleep 0.02
  done
  return 1
}
printf '%-24s %-10s %s\n' scene key ms
# The opening's Page Down at five moments of its one-second steps, the other keys once.
for scene in $scenes; do
  for key in Next Prior; do
    [ "$scene" = end-scroller ] && [ "$key" = Next ] && continue  # the last scene is not skipped
    moments=0.4
    [ "$scene" = opening-sweep ] && [ "$key" = Next ] && moments="0.0 0.2 0.4 0.6 0.8"
    for moment in $moments; do
    "$build/bin/mode13" --device sb --port 220 --scene "$scene" 2>"$work/stderr" &
    pid=$!
    wid=""
    for _ in $(seq 100); do
      wid=$(xdotool search --onlyvisible --name '^mode13$' 2>/dev/null | head -1 || true)
      [ -n "$wid" ] && break
      sleep 0.1
    done
    result="no window"
    if [ -n "$wid" ] && wait_name "$wid" 20 && wait_name "$wid" 10 gone; then
      # In the opening, well into its one-second steps; elsewhere as soon as the name is gone.
      [ "$scene" = opening-sweep ] && sleep "3${moment#0}"
      [ "$scene" = end-card ] && sleep 1.5
      import -window "$wid" "$work/before.png"
      start=$(date +%s%N)
      xdotool key --window "$wid" "$key"
      if wait_name "$wid" 10; then result=$((($(date +%s%N) - start) / 1000000))
      else result="no name in 10 s"; fi
    fi
    printf '%-24s %-10s %s\n' "$scene$([ "$moments" != 0.4 ] && echo " +$moment")" "$([ "$key" = Next ] && echo "Page Down" || echo "Page Up")" "$result"
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    done
  done
done
