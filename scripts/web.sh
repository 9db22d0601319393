#!/usr/bin/env bash
# Builds the show's page and the module player's page with Debian's emscripten into
# build-web/site/, and serves them on 127.0.0.1.
# Usage: scripts/web.sh [--build-only] [--port N]   (default port 8000)
# The data files are made natively first (the data makers run on this machine, not in the
# browser), in build/ unless MODE13_NATIVE_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
port=8000
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=1 ;;
    --port) port=${2:?--port needs a number}; shift ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option $1 (see scripts/web.sh --help)" >&2; exit 2 ;;
  esac
  shift
done
scripts/install-deps.sh web
native=$(mkdir -p "${MODE13_NATIVE_BUILD:-build}" && cd "${MODE13_NATIVE_BUILD:-build}" && pwd)
jobs=$(nproc)
if [ ! -f "$native/bin/data/demomod.mod" ]; then
  echo "== Making the data files natively in $native/"
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$native" -j"$jobs" --target mode13_data
fi
# Debian's emscripten runs its JavaScript tools with the system's acorn.
export NODE_PATH=/usr/share/nodejs
echo "== Building the pages in build-web/"
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DMODE13_WEB_DATA="$native/bin/data" >/dev/null
cmake --build build-web -j"$jobs"
site=build-web/site
echo "== Built in $site: $(cd "$site" && ls | tr "\n" " ")"
[ "$build_only" = 1 ] && exit 0
echo "The show:        http://127.0.0.1:$port/"
echo "The player:      http://127.0.0.1:$port/player.html"
echo "(Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
