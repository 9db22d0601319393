#!/usr/bin/env bash
# Checks the installation as a user gets it: `cmake --install` into a fresh prefix, the
# installed mode13-capture and mode13-modplay run from another folder (finding their data in
# share/mode13), and the Debian package made by cpack holding every file in its place.
# Usage: scripts/install-check.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "install-check: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "install-check: ok: $*"; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/mode13 bin/mode13-capture bin/mode13-modplay bin/mode13-modc share/mode13/demomod.mod \
         share/mode13/brutal.mod share/mode13/mess.tga share/man/man6/mode13.6.gz share/man/man1/mode13-capture.1.gz \
         share/man/man1/mode13-modplay.1.gz share/applications/mode13.desktop share/icons/hicolor/64x64/apps/mode13.png \
         share/doc/mode13/copyright share/doc/mode13/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "the installation has no $f"
done

mkdir "$work/elsewhere"
cd "$work/elsewhere"
if "$prefix/bin/mode13-capture" --quiet --key 1 --wav show.wav --trace show.jsonl 2>capture.err &&
   [ -s show.wav ] && grep -q '"event":"exit","time":[0-9.]*,"ticks":[0-9]*,"frame":[0-9]*,"code":0' show.jsonl; then
  pass "the installed mode13-capture recorded the show from another folder"
else
  fail "the installed mode13-capture: $(cat capture.err)"
fi
if "$prefix/bin/mode13-modplay" --quiet --seconds 2 --wav song.wav "$prefix/share/mode13/demomod.mod" 2>modplay.err &&
   [ "$(stat -c %s song.wav)" -gt 80000 ]; then
  pass "the installed mode13-modplay rendered a module from another folder"
else
  fail "the installed mode13-modplay: $(cat modplay.err)"
fi

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/mode13 ./usr/bin/mode13-capture ./usr/bin/mode13-modplay ./usr/share/mode13/demomod.mod \
         ./usr/share/man/man6/mode13.6.gz ./usr/share/applications/mode13.desktop ./usr/share/doc/mode13/copyright \
         ./usr/share/icons/hicolor/64x64/apps/mode13.png; do
  grep -q " $f\$" <<<"$listing" || fail "the package has no $f"
done
if dpkg-deb -f "$deb" Package Version Depends | grep -q "libsdl2"; then
  pass "the package $(basename "$deb") holds the programs, the data, the man pages, the desktop entry and the icon"
else
  fail "the package's control fields: $(dpkg-deb -f "$deb")"
fi
# Debian's own checks: lintian with no error and no warning (its informational notes aside),
# and the desktop entry as the desktop reads it.
if lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1 | grep -v "running with root privileges"); [ -z "$lintian_out" ]; then
  pass "lintian finds nothing to say of the package ($(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KB)"
else
  fail "lintian: $lintian_out"
fi
if dpkg-deb -f "$deb" Depends | grep -q "libsdl2-2.0-0 (>="; then
  pass "the package depends on the versions it was built against ($(dpkg-deb -f "$deb" Depends))"
else
  fail "the package's dependencies carry no versions: $(dpkg-deb -f "$deb" Depends)"
fi
if desktop_out=$(desktop-file-validate "$here/docs/mode13.desktop" 2>&1) && [ -z "$desktop_out" ]; then
  pass "desktop-file-validate finds nothing to say of the desktop entry"
else
  fail "desktop-file-validate: $desktop_out"
fi
# What the package unpacks runs as it is (unpacked into a folder, not onto this machine).
dpkg-deb -x "$deb" "$work/root"
if (cd "$work/elsewhere" && "$work/root/usr/bin/mode13-capture" --quiet --key 1 2>unpacked.err); then
  pass "the packaged mode13-capture runs the show with the packaged data"
else
  fail "the packaged mode13-capture: $(cat "$work/elsewhere/unpacked.err")"
fi
[ "$failures" = 0 ] && echo "install-check: all passed" || { echo "install-check: $failures failed" >&2; exit 1; }
