#!/usr/bin/env bash
# Installs the Debian packages that building and testing mode13 need.
# Usage: scripts/install-deps.sh run|web|test
#   run  : what ./run.sh needs (compiler, CMake, SDL2)
#   web  : what scripts/web.sh needs (adds emscripten)
#   test : everything ./test.sh needs (adds GoogleTest, the peer players, Xvfb, ffmpeg,
#          emscripten, Chromium, Firefox ESR, WebKitGTK and Node.js for the pages' tests,
#          strace for the check that outputs reach the disk, ...)
# As root it installs what is missing with apt-get; otherwise it prints the command to run.
set -euo pipefail
what=${1:-run}
pkgs=(g++ cmake make pkg-config libsdl2-dev libpng-dev)
if [ "$what" = web ] || [ "$what" = test ]; then
  pkgs+=(emscripten node-acorn python3)
fi
if [ "$what" = test ]; then
  pkgs+=(clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
         libopenmpt-dev libxmp-dev xvfb xauth xdotool imagemagick x11-apps sox ffmpeg
         pulseaudio pulseaudio-utils chromium firefox-esr webkit2gtk-driver nodejs lintian dpkg-dev
         desktop-file-utils strace valgrind)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "mode13 needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  sudo sh -c '$cmd'" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
