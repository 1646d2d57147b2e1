#!/usr/bin/env bash
# The HTML report against the plain table on one tree, and the page in headless chromium:
#   writing --format html  at most 1.2x  the table's time,  the page at most 0.4x the table file,
#   the first rows and the tree shown within 2 s of opening,  a search answered within 150 ms,
#   the root's treemap within 1 s,  a folder selected within 200 ms.
# The page's own performance.now() marks (window.vindraTimes) give the browser's figures.
#
# usage: bench/html.sh TREE [RUNS]      (VINDRA=path/to/vindra, default build/vindra)
# Needs chromium and the browser tests' module: (cd tests/browser && npm ci).
set -euo pipefail

die() {
    echo "html.sh: $*" >&2
    exit 1
}

[[ $# -ge 1 && $# -le 2 ]] || die "usage: html.sh TREE [RUNS]"
tree=${1%/}
runs=${2:-5}
vindra=${VINDRA:-build/vindra}
here=$(cd "$(dirname "$0")" && pwd)
[[ -d $tree ]] || die "$tree is not a directory"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"
[[ -x $vindra ]] || die "no vindra at $vindra (build it, or set VINDRA)"
[[ -x /usr/bin/time ]] || die "GNU time is missing (Debian package time)"
export LC_ALL=en_US.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The best of RUNS wall times, each run after the other's, so both see a warm cache alike.
best() {
    local best= t
    for ((k = 0; k < runs; ++k)); do
        /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
        t=$(cat "$work/time")
        if [[ -z $best ]] || (($(echo "$t < $best" | bc))); then best=$t; fi
    done
    echo "$best"
}

"$vindra" -r -o "$work/table.txt" "$tree" # warms the cache
table=$(best "$vindra" -r -o "$work/table.txt" "$tree")
html=$(best "$vindra" -r --format html -o "$work/report.html" "$tree")
table_bytes=$(stat -c %s "$work/table.txt")
html_bytes=$(stat -c %s "$work/report.html")
ratio=$(echo "scale=2; $html / $table" | bc)
echo "writing: table ${table}s, html ${html}s (${ratio}x, goal <= 1.2x)"
size_ratio=$(echo "scale=2; $html_bytes / $table_bytes" | bc)
echo "size: table $table_bytes bytes, html $html_bytes bytes (${size_ratio}x, goal <= 0.4x)"

node "$here/html-page.mjs" "$work/report.html"
