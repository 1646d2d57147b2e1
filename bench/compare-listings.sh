#!/usr/bin/env bash
# Times `vindra compare` on two JSON listings of one tree, against writing one such listing, and checks
# its goals: compared in at most 1.5 times the time it takes to write one listing, with peak memory at
# most the two listings' size on disk.
#
# usage: bench/compare-listings.sh [FILES] [RUNS]   (default 100000 files, 3 runs)
# VINDRA=path/to/vindra (default build/vindra); WORK=folder for the tree and listings (default a new
# temporary folder, removed at the end; a WORK given is kept, and its tree reused).
# The new listing is the old one edited: 1% of the rows removed, 1% grown by one byte and 1% added
# under new names, so both listings are made at the same moment and differ by exactly that.
set -euo pipefail

die() {
    echo "compare-listings.sh: $*" >&2
    exit 1
}

files=${1:-100000}
runs=${2:-3}
vindra=${VINDRA:-build/vindra}
here=$(cd "$(dirname "$0")" && pwd)
[[ $files =~ ^[1-9][0-9]*$ ]] || die "FILES must be a positive number"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"
[[ -x $vindra ]] || die "no vindra at $vindra (build it, or set VINDRA)"
if [[ -n ${WORK:-} ]]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
export LC_ALL=en_US.UTF-8

tree=$work/tree
[[ -d $tree ]] || python3 "$here/make_tree.py" --files "$files" "$tree" >/dev/null

write_listing() { "$vindra" -r -t --format json -o "$work/old.json" "$tree"; }
# Exit status 1: the listings differ, as they should.
compare_listings() { "$vindra" compare -o /dev/null "$work/old.json" "$work/new.json" || [[ $? -eq 1 ]]; }

write_listing
python3 - "$work/old.json" "$work/new.json" <<'EOF'
import sys
# One row a line, as vindra writes them: every 100th row removed, the next grown, the next doubled
# under a new name.
with open(sys.argv[1], "rb") as old, open(sys.argv[2], "wb") as new:
    n = 0
    for line in old:
        if not line.startswith(b'{"path":'):
            new.write(line)
            continue
        n += 1
        body = line.rstrip(b",\n")
        ending = line[len(body):]
        if n % 100 == 0:
            if ending != b",\n":  # the last row keeps the array's end
                new.write(body + ending)
            continue
        if n % 100 == 1:
            head, _, rest = body.partition(b'"size":')
            digits = rest.split(b",")[0].rstrip(b"}")
            body = head + b'"size":' + str(int(digits) + 1).encode() + rest[len(digits):]
        if n % 100 == 2:
            new.write(body.replace(b'{"path":"', b'{"path":"added-', 1).replace(b'"path_base64":"', b'"path_base64_x":"', 1) + b",\n")
        new.write(body + ending)
EOF

measure() {
    local TIMEFORMAT='%3R %3U %3S'
    { time "$@" 2>/dev/null; } 2>&1
}
: >"$work/write.t"
: >"$work/compare.t"
for ((i = 1; i <= runs; i++)); do
    measure write_listing >>"$work/write.t"
    measure compare_listings >>"$work/compare.t"
done
# Best wall seconds, or with "cpu" best user + system seconds: on a shared machine the CPU time tells more.
best() { if [[ ${2:-} == cpu ]]; then awk '{ print $2 + $3 }' "$1"; else awk '{ print $1 }' "$1"; fi | sort -g | head -n 1; }
w_best=$(best "$work/write.t")
c_best=$(best "$work/compare.t")
w_cpu=$(best "$work/write.t" cpu)
c_cpu=$(best "$work/compare.t" cpu)
ratio=$(awk -v a="$c_best" -v b="$w_best" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
cpu_ratio=$(awk -v a="$c_cpu" -v b="$w_cpu" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')

/usr/bin/time -o "$work/compare.res" -f '%M' "$vindra" compare -o /dev/null "$work/old.json" "$work/new.json" || true
peak=$(($(tail -n 1 "$work/compare.res") * 1024))
old_bytes=$(stat -c %s "$work/old.json")
new_bytes=$(stat -c %s "$work/new.json")
sum=$((old_bytes + new_bytes))
# What the program takes before it reads a row (Qt, ICU): two empty listings compared.
printf '{"format":"vindra-listing","version":1,"filters":["*"],"recursive":true,"files":[]}\n' >"$work/empty.json"
/usr/bin/time -o "$work/empty.res" -f '%M' "$vindra" compare -o /dev/null "$work/empty.json" "$work/empty.json"
idle=$(($(tail -n 1 "$work/empty.res") * 1024))
# Every row a difference: the old listing against an empty one. The text table measures its columns
# in a pass of its own rather than holding its lines, so it peaks about where CSV, which holds
# nothing, does.
peak_of() {
    /usr/bin/time -o "$work/all.res" -f '%M' "$vindra" compare --format "$1" -o /dev/null "$work/old.json" \
        "$work/empty.json" || true
    echo $(($(tail -n 1 "$work/all.res") * 1024))
}
all_text=$(peak_of text)
all_csv=$(peak_of csv)
changes=$({ "$vindra" compare --format csv "$work/old.json" "$work/new.json" || true; } | tail -n +2 | cut -d, -f1 | sort | uniq -c | tr -s ' ' | paste -sd ';')

printf 'rows: %s files; differences: %s\n' "$files" "$changes"
printf 'write one listing (vindra -r -t --format json): best %s s of %s\n' "$w_best" "$runs"
printf 'compare the two listings:                     best %s s, %sx  (goal <= 1.5x) %s\n' "$c_best" "$ratio" \
    "$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5) ? "ok" : "MISSED" }')"
printf '  CPU (user + system): write %s s, compare %s s, %sx\n' "$w_cpu" "$c_cpu" "$cpu_ratio"
printf 'peak memory of compare: %s bytes; listings on disk: %s + %s = %s bytes  (goal <=) %s\n' \
    "$peak" "$old_bytes" "$new_bytes" "$sum" "$([[ $peak -le $sum ]] && echo ok || echo MISSED)"
printf '  of which the program before any row: %s bytes; the rest: %s bytes (%s)\n' "$idle" "$((peak - idle))" \
    "$([[ $((peak - idle)) -le $sum ]] && echo "within the listings' size" || echo "above the listings' size")"
printf 'every row a difference (old listing against an empty one): peak text %s, csv %s bytes  (goal text <= 1.1x csv) %s\n' \
    "$all_text" "$all_csv" "$(awk -v t="$all_text" -v c="$all_csv" 'BEGIN { print (t <= 1.1 * c) ? "ok" : "MISSED" }')"
