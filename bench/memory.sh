#!/usr/bin/env bash
# Memory of the table job, and what bounding it costs, on the same tree in one run:
#   in memory (no spilling): peak at most 1.5x the table file;
#   --memory 64M: peak at most 64 MiB + 48 MiB, time at most 1.25x the in-memory time, the same bytes;
#   LARGE=TREE10M (a tree ten times larger): with the default budget it finishes, peaks at most the
#   budget + 64 MiB and takes at most 11x the time of TREE.
#
# usage: bench/memory.sh TREE [RUNS]      (VINDRA=path/to/vindra, default build/vindra; LARGE=TREE)
# Trees: python3 bench/make_tree.py --files 1000000 --depth 5 --fanout 8 TREE
#        python3 bench/make_tree.py --files 10000000 --depth 6 --fanout 8 TREE10M   (about 10M inodes)
set -euo pipefail

die() {
    echo "memory.sh: $*" >&2
    exit 1
}

[[ $# -ge 1 && $# -le 2 ]] || die "usage: memory.sh TREE [RUNS]"
tree=${1%/}
runs=${2:-3}
vindra=${VINDRA:-build/vindra}
large=${LARGE:-}
[[ -d $tree ]] || die "$tree is not a directory"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"
[[ -x $vindra ]] || die "no vindra at $vindra (build it, or set VINDRA)"
[[ -z $large || -d $large ]] || die "LARGE=$large is not a directory"
[[ -x /usr/bin/time ]] || die "GNU time is missing (Debian package time)"
# The collation the other benchmarks use; C would skip the collation keys, a large part of the memory.
export LC_ALL=en_US.UTF-8
locale -a 2>/dev/null | grep -ix 'en_US\.utf-\?8' >/dev/null || die "the en_US.UTF-8 locale is missing (see compare.sh)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "wall-seconds peak-KiB" of one run listing $1 into $2, the rest being vindra's options.
measure() {
    local from=$1 out=$2
    shift 2
    /usr/bin/time -f '%e %M' -o "$work/time" "$vindra" -q -r -b "$@" -o "$out" "$from" >/dev/null 2>"$work/err" \
        || { cat "$work/err" >&2; die "vindra $* failed"; }
    cat "$work/time"
}

# Best wall time and highest peak of RUNS runs of measure: "seconds KiB".
best() {
    local from=$1 out=$2 t=0 m=0 line
    shift 2
    for ((i = 0; i < runs; i++)); do
        line=$(measure "$from" "$out" "$@")
        read -r s k <<<"$line"
        if [[ $t == 0 ]] || awk -v a="$s" -v b="$t" 'BEGIN { exit !(a < b) }'; then t=$s; fi
        ((k > m)) && m=$k
    done
    echo "$t $m"
}

fail=0
check() { # description, condition for awk
    if awk "BEGIN { exit !($2) }"; then echo "  ok    $1"; else echo "  FAIL  $1"; fail=1; fi
}

budget_kib=$(awk '/MemTotal/ { q = int($2 / 4); print (q < 1048576 ? q : 1048576) }' /proc/meminfo)
echo "tree $tree, $runs runs each, load $(cut -d' ' -f1 /proc/loadavg), default budget $((budget_kib / 1024)) MiB"

read -r mem_s mem_k <<<"$(best "$tree" "$work/in-memory.txt")"
table=$(stat -c %s "$work/in-memory.txt")
read -r spill_s spill_k <<<"$(best "$tree" "$work/spilled.txt" --memory 64M)"
printf '  %-22s %8s s  peak %7d MiB  table %d MiB\n' "in memory" "$mem_s" $((mem_k / 1024)) $((table / 1048576))
printf '  %-22s %8s s  peak %7d MiB\n' "--memory 64M" "$spill_s" $((spill_k / 1024))
check "in memory: peak $((mem_k / 1024)) MiB <= 1.5x the table" "$mem_k * 1024 <= 1.5 * $table"
check "--memory 64M: peak $((spill_k / 1024)) MiB <= 112 MiB" "$spill_k <= 112 * 1024"
check "--memory 64M: $spill_s s <= 1.25x $mem_s s" "$spill_s <= 1.25 * $mem_s"
if cmp -s "$work/in-memory.txt" "$work/spilled.txt"; then echo "  ok    --memory 64M: the same bytes"; else
    echo "  FAIL  --memory 64M: the tables differ"
    fail=1
fi

if [[ -n $large ]]; then
    rm -f "$work"/*.txt
    read -r big_s big_k <<<"$(runs=1 best "$large" "$work/large.txt")"
    printf '  %-22s %8s s  peak %7d MiB  table %d MiB\n' "LARGE, default budget" "$big_s" $((big_k / 1024)) \
        $(($(stat -c %s "$work/large.txt") / 1048576))
    check "LARGE: peak $((big_k / 1024)) MiB <= budget + 64 MiB" "$big_k <= $budget_kib + 64 * 1024"
    check "LARGE: $big_s s <= 11x $mem_s s" "$big_s <= 11 * $mem_s"
fi
exit $fail
