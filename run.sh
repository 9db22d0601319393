#!/usr/bin/env bash
# Builds what the show needs (installing its packages on Debian 12 when run as root), then
# runs it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target mode13
exec build/bin/mode13 "$@"
