#!/usr/bin/env bash
# Renders the show's two modules through our own player (mode13-modplay, emulated Sound
# Blaster) into WAV files for listening, and prints their levels (sox stat) when sox is there.
# Usage: scripts/render-modules.sh [BUILD_DIR [OUT_DIR]]   (defaults: build, out/music)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-out/music}
player="$build/bin/mode13-modplay"
data="$build/bin/data"
if [ ! -x "$player" ] || [ ! -f "$data/demomod.mod" ]; then
  echo "render-modules: build first (cmake -S . -B $build && cmake --build $build)" >&2
  exit 1
fi
mkdir -p "$out"
for name in demomod brutal; do
  "$player" --quiet --wav "$out/$name.wav" "$data/$name.mod"
  echo "$out/$name.wav"
  if command -v sox >/dev/null; then
    sox "$out/$name.wav" -n stats 2>&1 | grep -E "Pk lev dB|RMS lev dB|Length s" | sed 's/^/  /'
  fi
done
