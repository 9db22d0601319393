#!/usr/bin/env bash
# Runs the fuzz targets for longer than ./test.sh does (which only replays their saved corpora).
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]   (default 300 s, every target)
# Builds them with clang in build-fuzz/; new inputs found go to build-fuzz/corpus/<target>/,
# crashes to build-fuzz/crashes/. Copy an input worth keeping into fuzz/corpus/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
shift || true
build="$here/build-fuzz"
CXX=clang++ cmake -S "$here" -B "$build" -DMODE13_FUZZ=ON -DMODE13_TESTS=OFF -DMODE13_BENCH=OFF \
  -DMODE13_REALTIME=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
make -C "$build" -j"$(nproc)" "${targets[@]}" >/dev/null
mkdir -p "$build/crashes"
status=0
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  echo "== $target: $seconds s" >&2
  "$build/bin/$target" -max_total_time="$seconds" -max_len=70000 -artifact_prefix="$build/crashes/$target-" \
    "$build/corpus/$target" "$here/fuzz/corpus/$target" || status=1
done
exit $status
