#!/bin/sh
# A cold walk: vindra with its default reading threads and with --threads pinned against find (one
# request at a time), a parallel stat walker and fd with 8 and 16 threads (when installed), the page
# cache dropped before each command; then the warm walk: the default against one thread, against an
# older vindra when given, and against find -printf, best of RUNS.
#
#     bench/cold-walk.sh TREE [RUNS]        # VINDRA=path/to/vindra, default build/vindra
#     OLD=path/to/older/vindra PINNED="4 16 32" PWALK="8 16 32" bench/cold-walk.sh TREE 3
set -eu

tree=${1:?usage: cold-walk.sh TREE [RUNS]}
runs=${2:-5}
vindra=${VINDRA:-build/vindra}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same rule as DefaultWalkThreads(): 8 with four cores or more, else 4; a cold walk grows to 32.
threads=${THREADS:-$( [ "$(nproc)" -ge 4 ] && echo 8 || echo 4 )}
pinned=${PINNED:-4 16 32}
pwalks=${PWALK:-8 16 32}
old=${OLD:-}
cc -O2 -pthread -o "$work/pwalk" "$here/pwalk.c"
# fd (Debian: fd-find) with 8 and 16 threads, when installed.
fd=$(command -v fd || command -v fdfind || true)
fdjobs=
[ -z "$fd" ] || fdjobs="8 16"
export LC_ALL=${LC_ALL:-C.UTF-8}

if [ "$(id -u)" -eq 0 ] && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    cold=yes
else
    cold=no
    echo "the page cache cannot be dropped (not root, or not allowed here): the cold block below is warm"
fi
drop() { [ "$cold" = yes ] && sync && echo 3 >/proc/sys/vm/drop_caches || true; }

# Wall seconds of one run of the command; its output goes to a file, not the terminal.
timed() {
    /usr/bin/time -f %e -o "$work/time" "$@" >"$work/out" 2>"$work/err" || { echo failed; return; }
    cat "$work/time"
}

echo "tree $tree, $(nproc) cores, $threads threads at first, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "cold (cache dropped before each command), interleaved, $runs rounds:"
: >"$work/cold"
i=0
while [ "$i" -lt "$runs" ]; do
    drop; echo "vindra $(timed "$vindra" -r -b -o /dev/null "$tree")" >>"$work/cold"
    for j in $pinned; do
        drop; echo "vindra-t$j $(timed "$vindra" --threads "$j" -r -b -o /dev/null "$tree")" >>"$work/cold"
    done
    drop; echo "find $(timed find "$tree" -type f -printf '%s %p\n')" >>"$work/cold"
    for j in $pwalks; do
        drop; echo "pwalk-$j $(timed "$work/pwalk" "$j" "$tree")" >>"$work/cold"
    done
    # A size filter no file fails makes fd stat every file, as vindra does.
    for j in $fdjobs; do
        drop; echo "fd-j$j $(timed "$fd" -u -t f -S -100000t -j "$j" . "$tree")" >>"$work/cold"
    done
    i=$((i + 1))
done
names="vindra $(for j in $pinned; do echo "vindra-t$j"; done) find $(for j in $pwalks; do echo "pwalk-$j"; done)"
for name in $names $(for j in $fdjobs; do echo "fd-j$j"; done); do
    grep "^$name " "$work/cold" | cut -d' ' -f2 | sort -n | awk -v n="$name" '
        { t[NR] = $1 } END { printf "  %-10s best %6.2f s  median %6.2f s\n", n, t[1], t[int((NR + 1) / 2)] }'
done
best() { grep "^$1 " "$work/cold" | cut -d' ' -f2 | sort -n | head -1; }
for j in $pwalks; do
    awk -v v="$(best vindra)" -v p="$(best "pwalk-$j")" -v n="$j" 'BEGIN {
        printf "  vindra / pwalk with %s threads %.2f\n", n, v / p }'
done
awk -v v="$(best vindra)" -v f="$(best find)" 'BEGIN { printf "  vindra / find %.2f\n", v / f }'
[ -z "$fdjobs" ] || awk -v v="$(best vindra)" -v d="$(best fd-j8)" 'BEGIN {
    printf "  vindra / fd -j8 %.2f (goal: at most 0.75)\n", v / d }'

echo
echo "warm, threads 1 against the default ($threads), best of $runs:"
"$vindra" -r -b -o /dev/null "$tree" >/dev/null 2>&1 # warms the cache
if ! "$vindra" --threads 1 -r -b -o /dev/null "$tree" >/dev/null 2>"$work/err"; then
    echo "  skipped: this vindra takes no --threads: $(head -1 "$work/err")"
    exit 0
fi
: >"$work/warm"
i=0
while [ "$i" -lt "$runs" ]; do
    echo "one $(timed "$vindra" --threads 1 -r -b -o /dev/null "$tree")" >>"$work/warm"
    echo "default $(timed "$vindra" -r -b -o /dev/null "$tree")" >>"$work/warm"
    i=$((i + 1))
done
one=$(grep '^one ' "$work/warm" | cut -d' ' -f2 | sort -n | head -1)
default=$(grep '^default ' "$work/warm" | cut -d' ' -f2 | sort -n | head -1)
awk -v o="$one" -v d="$default" 'BEGIN {
    printf "  one thread %.2f s, default %.2f s: %.3f times (goal: at most 1.05)\n", o, d, d / o }'

echo
echo "warm, the default against ${old:-no older vindra (OLD=)} and find -printf, interleaved, best of $runs:"
: >"$work/warm2"
i=0
while [ "$i" -lt "$runs" ]; do
    echo "default $(timed "$vindra" -r -b -o /dev/null "$tree")" >>"$work/warm2"
    [ -z "$old" ] || echo "old $(timed "$old" -r -b -o /dev/null "$tree")" >>"$work/warm2"
    echo "find $(timed find "$tree" -type f -printf '%s %p\n')" >>"$work/warm2"
    i=$((i + 1))
done
wbest() { grep "^$1 " "$work/warm2" | cut -d' ' -f2 | sort -n | head -1; }
wmedian() { grep "^$1 " "$work/warm2" | cut -d' ' -f2 | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
for name in default $( [ -z "$old" ] || echo old ) find; do
    printf "  %-8s best %6.2f s  median %6.2f s\n" "$name" "$(wbest "$name")" "$(wmedian "$name")"
done
[ -z "$old" ] || awk -v d="$(wbest default)" -v o="$(wbest old)" 'BEGIN {
    printf "  default / older %.3f (goal: at most 1.02)\n", d / o }'
awk -v d="$(wbest default)" -v f="$(wbest find)" 'BEGIN { printf "  default / find -printf %.2f (goal: at most 0.7)\n", d / f }'
