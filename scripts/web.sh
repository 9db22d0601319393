#!/usr/bin/env bash
# Builds the show's page and the module player's page with Debian's emscripten into
# build-web/site/, and serves them on 127.0.0.1. --package also writes the static site as
# build-web/mode13-web-VERSION.zip, with a note on hosting it, and then serves only when a
# --port is given.
# Usage: scripts/web.sh [--build-only] [--package] [--port N]   (default port 8000)
# The data files are made natively first (the data makers run on this machine, not in the
# browser), in build/ unless MODE13_NATIVE_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
package=0
port=8000 port_given=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) build_only=1 ;;
    --package) package=1 ;;
    --port)
      port=${2:-}
      [[ $port =~ ^[0-9]+$ && $port -ge 1 && $port -le 65535 ]] ||
        { echo "web.sh: --port takes a port number, 1 to 65535, not \"$port\"" >&2; exit 2; }
      port_given=1
      shift ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option $1 (see scripts/web.sh --help)" >&2; exit 2 ;;
  esac
  shift
done
scripts/install-deps.sh web
native=$(mkdir -p "${MODE13_NATIVE_BUILD:-build}" && cd "${MODE13_NATIVE_BUILD:-build}" && pwd)
jobs=$(nproc)
if [ ! -f "$native/bin/data/demomod.mod" ] || [ ! -x "$native/bin/mode13-icon" ]; then
  echo "== Making the data files and the icon natively in $native/"
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$native" -j"$jobs" --target mode13_data mode13-icon
fi
# Debian's emscripten runs its JavaScript tools with the system's acorn.
export NODE_PATH=/usr/share/nodejs
echo "== Building the pages in build-web/"
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DMODE13_WEB_DATA="$native/bin/data" >/dev/null
cmake --build build-web -j"$jobs"
site=build-web/site
# The app's icons, from the show's texture; then the service worker's cache name takes a hash
# of every file it keeps, so that a new build replaces what an installed page kept.
"$native/bin/mode13-icon" "$native/bin/data/mess.tga" "$site/icon-64.png" 64
"$native/bin/mode13-icon" "$native/bin/data/mess.tga" "$site/icon-256.png" 256
hash=$(cd "$site" && cat $(ls | grep -v '^sw\.js$' | sort) | sha256sum | cut -c1-12)
sed -i "s/SITE_HASH/$hash/" "$site/sw.js"
echo "== Built in $site: $(cd "$site" && ls | tr "\n" " ")"
if [ "$package" = 1 ]; then
  version=$(sed -n 's/.*project(mode13 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  zip=build-web/mode13-web-$version.zip
  cp docs/web-hosting.txt "$site/HOSTING.txt"
  rm -f "$zip"
  python3 - "$site" "$zip" "mode13-web-$version" <<'PY'
import os, sys, zipfile
site, out, top = sys.argv[1:]
with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(site)):
        z.write(os.path.join(site, name), top + "/" + name)
os.replace(out + ".part", out)
PY
  rm -f "$site/HOSTING.txt"
  echo "== Packed $zip ($(du -h "$zip" | cut -f1))"
fi
[ "$build_only" = 1 ] && exit 0
[ "$package" = 1 ] && [ "$port_given" = 0 ] && exit 0
echo "The show:        http://127.0.0.1:$port/"
echo "The player:      http://127.0.0.1:$port/player.html"
echo "(Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
