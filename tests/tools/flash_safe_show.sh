#!/usr/bin/env bash
# The flash-safe promise by the project's own counter: the whole show in the flash-safe mode on
# both cards, captured losslessly and counted by scripts/count-flashes.sh over every one-second
# window, has no second with more than three flashes (general or red).
# Usage: tests/tools/flash_safe_show.sh BIN_DIR
set -euo pipefail
bin=${1:?usage: tests/tools/flash_safe_show.sh BIN_DIR}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for device in sb gus; do
  "$bin/mode13-capture" --quiet --device "$device" --safe-flashes --lossless --video "$work/$device.mkv" \
    >"$work/$device.log" 2>&1 || { cat "$work/$device.log"; exit 1; }
  if ! "$here/scripts/count-flashes.sh" "$work/$device.mkv" --check >"$work/$device.count"; then
    echo "flash-safe show on $device: more than three flashes in a second:"
    cat "$work/$device.count"
    exit 1
  fi
  echo "$device: $(tail -1 "$work/$device.count")"
  rm -f "$work/$device.mkv"
done
