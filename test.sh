#!/usr/bin/env bash
# Runs every test of mode13 on this machine: installs what the tests need (Debian 12, as
# root), checks the house style, builds, runs the unit, device, whole-show and program tests,
# the same again under AddressSanitizer and UndefinedBehaviorSanitizer, the real-time back
# end's tests under ThreadSanitizer, each fuzz target over its saved corpus, the installation
# and its Debian package, the capture's videos, the window under Xvfb and the web pages in
# three browsers.
#
# Every stage runs even when an earlier one failed (but for the stages that need a build
# that failed), and the run ends with a table: each stage, passed or failed, its seconds and
# its log. The exit code is 0 only when every stage passed.
#
# Usage: ./test.sh              every stage (what CI runs)
#        ./test.sh --quick      the house style, the build and the quick tests (every ctest
#                               label but programs): the developers' own loop
#        ./test.sh STAGE...     only these stages (./test.sh --list names them)
set -uo pipefail
cd "$(dirname "$0")"
here=$(pwd)
logs="$here/build/test-logs"
jobs=$(nproc)

# name|what it runs|the stage it needs (a build whose failure makes it pointless)
stages=(
  "deps|The packages the tests need|"
  "style|The house style (C++ and JavaScript)|"
  "build|Build|"
  "tests|The unit, device, whole-show and program tests|build"
  "sanitize|The tests under AddressSanitizer and UndefinedBehaviorSanitizer|"
  "tsan|The real-time back end's tests under ThreadSanitizer|"
  "fuzz|Fuzz targets over their saved corpora|"
  "install|The installation and the Debian package|build"
  "capture|The capture's videos (ffprobe)|build"
  "window|The window under Xvfb|build"
  "web|The web pages in Chromium, Firefox and WebKitGTK under Xvfb|build"
)
quick_stages=(style build quick)

stage_deps() { scripts/install-deps.sh test; }
stage_style() { scripts/format-check.sh && scripts/js-check.sh; }
stage_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_TESTS=ON >/dev/null &&
    cmake --build build -j"$jobs"
}
stage_tests() { ctest --test-dir build -j"$jobs" --output-on-failure --timeout 900; }
stage_quick() { ctest --test-dir build -j"$jobs" --output-on-failure --timeout 300 -LE programs; }
stage_sanitize() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_SANITIZE=ON \
        -DMODE13_TESTS=ON -DMODE13_BENCH=OFF >/dev/null &&
    cmake --build build-sanitize -j"$jobs" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --timeout 1800
}
stage_tsan() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_TSAN=ON \
        -DMODE13_TESTS=ON -DMODE13_BENCH=OFF >/dev/null &&
    cmake --build build-tsan -j"$jobs" --target realtime_test &&
    # The test picks SDL's dummy video and audio drivers itself. Running ahead is one thread
    # playing the whole show's first minute and a half: nothing for ThreadSanitizer to see,
    # and minutes under it; the other builds run it.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 timeout -s KILL 300 \
      build-tsan/bin/realtime_test --gtest_filter=-Cards/RealtimeRunAhead.*
}
stage_fuzz() {
  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON \
      -DMODE13_TESTS=OFF -DMODE13_BENCH=OFF -DMODE13_REALTIME=OFF >/dev/null &&
    cmake --build build-fuzz -j"$jobs" &&
    ctest --test-dir build-fuzz/fuzz -j"$jobs" --output-on-failure
}
stage_install() { scripts/install-check.sh build; }
stage_capture() { scripts/capture-check.sh build; }
stage_window() { scripts/window-check.sh build; }
stage_web() { scripts/web-check.sh build; }

field() { local IFS='|'; read -r -a parts <<<"$1"; printf '%s' "${parts[$2]:-}"; }
title_of() {
  [ "$1" = quick ] && { printf 'The quick tests (ctest -LE programs)'; return; }
  for s in "${stages[@]}"; do [ "$(field "$s" 0)" = "$1" ] && { field "$s" 1; return; }; done
}
needs_of() { for s in "${stages[@]}"; do [ "$(field "$s" 0)" = "$1" ] && field "$s" 2; done; }

case "${1:-}" in
  --help | -h)
    sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
  --list)
    for s in "${stages[@]}"; do printf '%-9s %s\n' "$(field "$s" 0)" "$(field "$s" 1)"; done
    printf '%-9s %s\n' quick "$(title_of quick) (with --quick)"
    exit 0
    ;;
  --quick) selected=(deps "${quick_stages[@]}") ;;
  "") selected=(); for s in "${stages[@]}"; do selected+=("$(field "$s" 0)"); done ;;
  *)
    selected=("$@")
    for name in "${selected[@]}"; do
      [ -n "$(title_of "$name")" ] || { echo "test.sh: no stage '$name' (./test.sh --list)" >&2; exit 2; }
    done
    ;;
esac

mkdir -p "$logs"
declare -A result seconds
for name in "${selected[@]}"; do
  need=$(needs_of "$name")
  [ "$name" = quick ] && need=build
  if [ -n "$need" ] && [ "${result[$need]:-}" = failed ]; then
    result[$name]=skipped
    seconds[$name]=0
    printf '\n== %s: skipped (the %s stage failed)\n' "$(title_of "$name")" "$need"
    continue
  fi
  printf '\n== %s\n' "$(title_of "$name")"
  start=$SECONDS
  # The stage's output goes to the terminal and to its log; a stage is a subshell of its
  # own, so that its failure ends only it.
  ( set -euo pipefail; "stage_$name" ) 2>&1 | tee "$logs/$name.log"
  status=${PIPESTATUS[0]}
  seconds[$name]=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then result[$name]=passed; else result[$name]=failed; fi
  printf '== %s: %s in %d s\n' "$(title_of "$name")" "${result[$name]}" "${seconds[$name]}"
done

failed=0
printf '\n%-9s %-8s %7s  %s\n' stage result seconds log
for name in "${selected[@]}"; do
  printf '%-9s %-8s %7d  %s\n' "$name" "${result[$name]}" "${seconds[$name]}" \
         "${logs#"$here"/}/$name.log"
  [ "${result[$name]}" = passed ] || failed=$((failed + 1))
done
total=0
for name in "${selected[@]}"; do total=$((total + seconds[$name])); done
if [ "$failed" -eq 0 ]; then
  printf '\nAll %d stages passed in %d s.\n' "${#selected[@]}" "$total"
  exit 0
fi
printf '\n%d of %d stages did not pass (%d s in all); read their logs above.\n' \
       "$failed" "${#selected[@]}" "$total" >&2
exit 1
