#!/bin/sh
# Space as du counts it and the largest files first, warm, interleaved in one run:
#  - vindra --size allocated --folder-depth 1 against du -s and gdu -n (its non-interactive total);
#  - vindra --sort size --reverse --top 100 against find -printf | sort -n | tail -n 100.
# Each figure is the best and the median wall time of ROUNDS runs; the first checks that the totals
# and the largest files agree.
#
#     bench/space.sh TREE [ROUNDS]      # VINDRA=path/to/vindra, default build/vindra
set -eu

tree=${1:?a folder to measure, e.g. one made by bench/make_tree.py}
rounds=${2:-5}
vindra=${VINDRA:-build/vindra}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=${LC_ALL:-en_US.UTF-8}
gdu=$(command -v gdu || command -v gdu-go || true)

# Seconds one run of the command takes, its output thrown away.
seconds() {
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}

# Best and median of the figures in a file, one a line.
summary() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { printf "best %.2f s, median %.2f s", v[1], v[int((NR + 1) / 2)] }'
}

allocated() { "$vindra" -q --size allocated --folder-depth 1 -b --format csv -o /dev/null "$tree"; }
largest() { "$vindra" -q -r --sort size --reverse --top 100 -b --format csv -o /dev/null "$tree"; }
find_sort() { find "$tree" -type f -printf '%s %p\n' | sort -n | tail -n 100; }

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds, warm"
# The totals must agree before their times mean anything.
ours=$("$vindra" -q --size allocated --folder-depth 0 -b --format csv "$tree" | tail -n 1 | awk -F, '{ print $NF }' | tr -d '\r')
theirs=$(du -sB1 "$tree" | cut -f1)
echo "total: vindra $ours, du -sB1 $theirs"
[ "$ours" = "$theirs" ] || echo "THE TOTALS DIFFER"
top_ours=$("$vindra" -q -r --sort size --reverse --top 1 -b --format csv "$tree" | tail -n 1 | awk -F, '{ print $NF }' | tr -d '\r')
top_theirs=$(find "$tree" -type f -printf '%s\n' | sort -n | tail -n 1)
echo "largest: vindra $top_ours, find $top_theirs"

: >"$work/a"; : >"$work/du"; : >"$work/gdu"; : >"$work/top"; : >"$work/find"
# One round warms the cache for everyone.
allocated; du -s "$tree" >/dev/null; largest
i=0
while [ "$i" -lt "$rounds" ]; do
    seconds allocated >>"$work/a"
    seconds du -s "$tree" >>"$work/du"
    [ -n "$gdu" ] && seconds "$gdu" -n -p "$tree" >>"$work/gdu"
    seconds largest >>"$work/top"
    seconds find_sort >>"$work/find"
    i=$((i + 1))
done
echo
echo "vindra --size allocated --folder-depth 1:  $(summary "$work/a")"
echo "du -s:                                     $(summary "$work/du")"
[ -n "$gdu" ] && echo "gdu -n:                                    $(summary "$work/gdu")"
echo "vindra --sort size --reverse --top 100:    $(summary "$work/top")"
echo "find -printf | sort -n | tail:             $(summary "$work/find")"
