#!/usr/bin/env bash
# Prints the hashes that a change which keeps the show's behaviour must leave as they are:
# every module (the show's two and those of the folder given) rendered by mode13-modplay on
# each of the three cards, and the whole show's --hashes on both cards (the frames the VGA
# scanned out and the cards' sound). Diff the output of two builds to see what changed.
# Usage: scripts/pinned-hashes.sh [BUILD_DIR [MODULE_FOLDER]]
#   (defaults: build and ../shared/oracle/mods where it exists)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mods=${2:-$here/../shared/oracle/mods}
bin="$build/bin"
for program in mode13-modplay mode13-capture; do
  [ -x "$bin/$program" ] || { echo "pinned-hashes: no $bin/$program (build first)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
modules=("$bin/data/demomod.mod" "$bin/data/brutal.mod")
[ -d "$mods" ] && while IFS= read -r m; do modules+=("$m"); done < <(find "$mods" -name '*.mod' | sort)
# Each render is its own process; as many at once as there are cores.
render() {   # module device
  local out
  out="$3/$(basename "$1" .mod)-$2.wav"
  "$4/mode13-modplay" --quiet --device "$2" --wav "$out" "$1" >/dev/null 2>&1 || true
  if [ -f "$out" ]; then
    printf '%s %s %s\n' "$(basename "$1")" "$2" "$(sha256sum <"$out" | cut -c1-64)"
  else
    printf '%s %s refused\n' "$(basename "$1")" "$2"
  fi
}
export -f render
for m in "${modules[@]}"; do
  for device in sb dac gus; do printf '%s\0%s\0' "$m" "$device"; done
done | xargs -0 -n2 -P"$(nproc)" bash -c 'render "$2" "$3" "$0" "$1"' "$work" "$bin" |
  sort
for device in sb gus; do
  "$bin/mode13-capture" --quiet --device "$device" --hashes "$work/show-$device.json" >/dev/null 2>&1
  printf 'show %s %s\n' "$device" "$(sha256sum <"$work/show-$device.json" | cut -c1-64)"
done
