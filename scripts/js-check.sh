#!/usr/bin/env bash
# Checks the JavaScript of the pages (web/*.js) and of their tests and measurements
# (tests/web/*.mjs, scripts/*.mjs) with ESLint: its recommended rules (undeclared and unused
# names, unreachable code, ...) and the house's few (semicolons, === , const where nothing is
# reassigned, no var). The configuration is tests/web/eslintrc.json, ESLint itself the
# version tests/web/package-lock.json pins (installed there by npm ci, as the page tests'
# puppeteer-core is). ./test.sh runs it with the house style.
# Usage: scripts/js-check.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v npm >/dev/null || { echo "js-check: npm is missing (scripts/install-deps.sh test)" >&2; exit 1; }
eslint=tests/web/node_modules/.bin/eslint
if [ ! -x "$eslint" ]; then
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
files=(web/*.js tests/web/*.mjs scripts/*.mjs)
"$eslint" --no-eslintrc -c tests/web/eslintrc.json --max-warnings 0 "$@" "${files[@]}"
echo "js-check: ${#files[@]} files keep the rules"
