#!/bin/sh
# Start-up: vindra against find and fd on an empty folder, then the JSON listing of a large folder
# against ncdu's export and find, interleaved in one run. A start is too short for one run's clock,
# so each figure is the wall time of RUNS starts in a row, divided; peak memory is of one run.
#
#     bench/startup.sh [FOLDER] [RUNS]      # FOLDER default /usr/share; VINDRA=path/to/vindra, default build/vindra
set -eu

folder=${1:-/usr/share}
runs=${2:-200}
vindra=${VINDRA:-build/vindra}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"
export LC_ALL=${LC_ALL:-C.UTF-8}
fd=$(command -v fd || command -v fdfind || true)
ncdu=$(command -v ncdu || true)

# Milliseconds per start of the command, over RUNS starts in a row.
per_start() {
    n=$1
    shift
    start=$(date +%s%N)
    i=0
    while [ "$i" -lt "$n" ]; do
        "$@" >/dev/null 2>&1 || true
        i=$((i + 1))
    done
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" -v n="$n" 'BEGIN { printf "%.2f", (e - s) / n / 1e6 }'
}

peak() {
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || true
    awk '{ printf "%.1f", $1 / 1024 }' "$work/peak"
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs starts a figure, interleaved 3 rounds"
echo
echo "empty folder, ms a start (peak MiB):"
: >"$work/empty.txt"
for round in 1 2 3; do
    echo "vindra $(per_start "$runs" "$vindra" -o /dev/null "$work/empty")" >>"$work/empty.txt"
    echo "find $(per_start "$runs" find "$work/empty")" >>"$work/empty.txt"
    [ -z "$fd" ] || echo "fd $(per_start "$runs" "$fd" -u . "$work/empty")" >>"$work/empty.txt"
done
median() { grep "^$1 " "$2" | cut -d' ' -f2 | sort -n | sed -n 2p; }
echo "  vindra $(median vindra "$work/empty.txt") ms ($(peak "$vindra" -o /dev/null "$work/empty") MiB)"
echo "  find   $(median find "$work/empty.txt") ms ($(peak find "$work/empty") MiB)"
if [ -n "$fd" ]; then
    echo "  fd     $(median fd "$work/empty.txt") ms ($(peak "$fd" -u . "$work/empty") MiB)"
else
    echo "  fd     not installed (Debian: fd-find)"
fi
awk -v v="$(median vindra "$work/empty.txt")" -v f="$(median find "$work/empty.txt")" 'BEGIN {
    printf "  vindra / find %.2f (goal: at most 3; peak at most 12 MiB)\n", v / f }'

echo
echo "$folder, warm, ms a run, median of 3 interleaved:"
big=$((runs / 40 > 0 ? runs / 40 : 1))
"$vindra" -r -o /dev/null --format json "$folder" >/dev/null 2>&1 || true # warms the cache
: >"$work/big.txt"
for round in 1 2 3; do
    echo "vindra $(per_start "$big" "$vindra" -r -q --format json -o /dev/null "$folder")" >>"$work/big.txt"
    echo "find $(per_start "$big" find "$folder" -printf '%s %p\n')" >>"$work/big.txt"
    [ -z "$ncdu" ] || echo "ncdu $(per_start "$big" "$ncdu" -0 -o /dev/null "$folder")" >>"$work/big.txt"
done
echo "  vindra --format json $(median vindra "$work/big.txt") ms"
echo "  find -printf         $(median find "$work/big.txt") ms"
if [ -n "$ncdu" ]; then
    echo "  ncdu -0 -o           $(median ncdu "$work/big.txt") ms (goal: vindra at most this)"
else
    echo "  ncdu                 not installed"
fi
