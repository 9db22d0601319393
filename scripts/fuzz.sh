#!/usr/bin/env bash
# Runs the fuzz targets for longer than ./test.sh does (which only replays their saved corpora),
# each on several cores, and prints a table: inputs run, inputs a second, coverage, findings.
#
# Usage: scripts/fuzz.sh [--seconds S | --runs N] [--jobs J] [TARGET...]
#   --seconds S  run each target for S seconds (default 300)
#   --runs N     run each target for N inputs in all, shared among the jobs
#   --jobs J     processes per target, side by side (default: the number of cores)
# Builds them with clang in build-fuzz/; new inputs found go to build-fuzz/corpus/<target>/,
# crashes to build-fuzz/crashes/<target>-*, each job's log to build-fuzz/logs/. Copy an input
# worth keeping into fuzz/corpus/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=300
runs=0
jobs=$(nproc)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    [0-9]*) seconds=$1; shift ;;   # the old form: a number of seconds first
    *) targets+=("$1"); shift ;;
  esac
done
build="$here/build-fuzz"
CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON -DMODE13_TESTS=OFF \
  -DMODE13_BENCH=OFF -DMODE13_REALTIME=OFF >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
mkdir -p "$build/crashes" "$build/logs"

# One stat of a job's log ("stat::number_of_executed_units: 123"), 0 when missing.
stat_of() { sed -n "s/^stat::$2: *//p" "$1" | tail -1 | grep . || echo 0; }

status=0
printf '%-18s %12s %10s %8s %9s %8s\n' target inputs "inputs/s" cov features findings
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  before=$(ls "$build/crashes" | grep -c "^$target-" || true)
  limit=(-max_total_time="$seconds")
  [ "$runs" -gt 0 ] && limit=(-runs=$(((runs + jobs - 1) / jobs)))
  start=$(date +%s.%N)
  pids=()
  for job in $(seq 1 "$jobs"); do
    "$build/bin/$target" "${limit[@]}" -max_len=70000 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target-" "$build/corpus/$target" "$here/fuzz/corpus/$target" \
      >"$build/logs/$target-$job.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  total=0 cov=0 ft=0
  for job in $(seq 1 "$jobs"); do
    log="$build/logs/$target-$job.log"
    total=$((total + $(stat_of "$log" number_of_executed_units)))
    c=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
    f=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
    [ "$c" -gt "$cov" ] && cov=$c
    [ "$f" -gt "$ft" ] && ft=$f
  done
  after=$(ls "$build/crashes" | grep -c "^$target-" || true)
  printf '%-18s %12d %10.0f %8d %9d %8d\n' "$target" "$total" "$(awk -v n="$total" -v t="$wall" 'BEGIN { print n / t }')" "$cov" "$ft" \
    $((after - before))
done
exit $status
