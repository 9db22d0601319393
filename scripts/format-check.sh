#!/usr/bin/env bash
# Checks that the C++ sources keep the house style (.clang-format), with Debian 12's
# clang-format 14 (another version formats some lines otherwise). With --fix it formats them.
# Usage: scripts/format-check.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$tool" ]; then
  echo "format-check: clang-format is not installed (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi
mapfile -t files < <(find platform control music gfx scenes tools data web tests bench fuzz \
                          -name '*.cpp' -o -name '*.h' | sort)
if [ "${1:-}" = --fix ]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
if ! "$tool" --dry-run --Werror "${files[@]}" 2>/tmp/mode13-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/mode13-format.$$ | sed 's/: error: code should be clang-formatted.*//' | sort -u | head -20 >&2
  rm -f /tmp/mode13-format.$$
  echo "format-check: the files above differ from the house style; scripts/format-check.sh --fix formats them" >&2
  exit 1
fi
rm -f /tmp/mode13-format.$$
echo "format-check: ${#files[@]} files keep the house style"
