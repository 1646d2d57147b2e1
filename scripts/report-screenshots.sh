#!/bin/sh
# Writes the HTML report of docs/example in English and in Swedish and saves a picture of each, as
# Debian's chromium shows it, as docs/report-en.png and docs/report-sv.png, and one of the English
# page's treemap as docs/report-map-en.png.
#
# Usage: scripts/report-screenshots.sh [path to the vindra executable]   (default: build/vindra)
# Needs: chromium, node, and the browser tests' module: (cd tests/browser && npm ci).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$root/build/vindra"}
[ -x "$program" ] || { echo "report-screenshots.sh: no executable at $program; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

cd "$root/docs"
for language in en sv; do
    switch=/ENGLISH
    [ "$language" = sv ] && switch=/SWEDISH
    LC_ALL=en_US.UTF-8 "$program" "$switch" -r --format html -o "$work/report-$language.html" example
    node "$root/tests/browser/screenshot.mjs" "$work/report-$language.html" "$root/docs/report-$language.png"
done
node "$root/tests/browser/screenshot.mjs" "$work/report-en.html" "$root/docs/report-map-en.png" map
echo "docs/report-en.png, docs/report-sv.png and docs/report-map-en.png written"
