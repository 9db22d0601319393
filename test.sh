#!/usr/bin/env bash
# Runs every test of mode13 on this machine: installs what the tests need (Debian 12, as
# root), checks the house style, builds, runs the unit, device and whole-show tests, the same
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the real-time back end's tests
# under ThreadSanitizer, each fuzz target over its saved corpus, the installation and its
# Debian package, the window check under Xvfb, and the web pages (built with emscripten) in
# Chromium.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test

jobs=$(nproc)
step() { printf '\n== %s\n' "$*"; }

step "The house style"
scripts/format-check.sh

step "Build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 900

step "Build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_SANITIZE=ON \
      -DMODE13_TESTS=ON -DMODE13_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --timeout 1800

step "The real-time back end's tests under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_TSAN=ON \
      -DMODE13_TESTS=ON -DMODE13_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target realtime_test
# The test picks SDL's dummy video and audio drivers itself.
# Running ahead is one thread playing the whole show's first minute and a half: nothing for
# ThreadSanitizer to see, and minutes under it; the other builds run it.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 timeout -s KILL 300 build-tsan/bin/realtime_test \
  --gtest_filter=-Cards/RealtimeRunAhead.*

if [ -f fuzz/CMakeLists.txt ]; then
  step "Fuzz targets over their saved corpora"
  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON \
      -DMODE13_TESTS=OFF -DMODE13_BENCH=OFF -DMODE13_REALTIME=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  ctest --test-dir build-fuzz/fuzz -j"$jobs" --output-on-failure
fi

step "The installation and the Debian package"
scripts/install-check.sh build

if [ -x scripts/window-check.sh ]; then
  step "The window under Xvfb"
  scripts/window-check.sh build
fi

step "The web pages in Chromium under Xvfb"
scripts/web-check.sh build

step "All tests passed"
