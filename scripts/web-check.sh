#!/usr/bin/env bash
# Checks the web pages: the sound's timeline alone (tests/web/timeline_test.mjs), then in a real
# browser: Chromium under Xvfb, driven by puppeteer-core (tests/web/pages_test.mjs says what is
# checked; tests/web/sw_update_test.mjs, a new build reaching a returning visitor), then
# Firefox ESR and WebKitGTK (tests/web/engines_test.mjs). Builds the pages and their package
# first (scripts/web.sh --package) and serves them on a free port of 127.0.0.1 while the check
# runs.
# Usage: scripts/web-check.sh [native build folder] [folder for the screenshots]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$here/build-web/web-check}
mods="$here/../shared/oracle/mods"
cd "$here"
for tool in xvfb-run chromium node npm python3; do
  command -v "$tool" >/dev/null || { echo "web-check: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
[ -x "$build/bin/mode13-capture" ] || { echo "web-check: no $build/bin/mode13-capture (build first)" >&2; exit 1; }
# The player is tried on modules of the collection beside the checkout when it is there, on
# the show's own otherwise.
[ -f "$mods/MANIFEST.md" ] || { echo "web-check: no module collection at $mods: the player is tried on the show's modules" >&2; mods=""; }
MODE13_NATIVE_BUILD="$build" scripts/web.sh --package
package=$(ls build-web/mode13-web-*.zip | tail -1)
# puppeteer-core as the lock file pins it (no browser is downloaded: the system's is used).
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
rm -rf "$out"
mkdir -p "$out"
# shellcheck source=scripts/serve-site.sh
source "$here/scripts/serve-site.sh"
trap 'kill ${server:-} 2>/dev/null || true' EXIT
serve_site build-web/site "$out/server.log"
status=0
# The sound's timeline without a browser: what it counts as played and as come too late.
node tests/web/timeline_test.mjs || status=1
timeout -s KILL 600 xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' \
  env WEB_PACKAGE="$here/$package" node tests/web/pages_test.mjs "http://127.0.0.1:$port" "$build/bin" "${mods:-none}" "$out" ||
  status=1
# A returning visitor after a new build: the new files run whole, an open page keeps its own.
timeout -s KILL 300 xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' \
  node tests/web/sw_update_test.mjs build-web/site "$out/service-worker" || status=1
# The other engines: Firefox ESR and WebKitGTK.
timeout -s KILL 1200 xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' \
  node tests/web/engines_test.mjs "http://127.0.0.1:$port" "$build/bin" "$out/engines" || status=1
exit $status
