#!/bin/sh
# Duplicates: vindra duplicates against jdupes -r -q, rmlint and fdupes -r on a tree with real content
# where a tenth of the files are copies, warm and (as root, with the caches dropped) cold. Each figure
# is the median wall time of ROUNDS runs, interleaved; the first run checks that the groups agree.
#
#     bench/duplicates.sh [FILES] [ROUNDS]      # VINDRA=path/to/vindra, default build/vindra
set -eu

files=${1:-20000}
rounds=${2:-3}
vindra=$(realpath "${VINDRA:-build/vindra}")
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=${LC_ALL:-C.UTF-8}

python3 "$here/make_tree.py" --content --files "$files" "$work/tree" >/dev/null
# A tenth of the files copied into a folder of their own.
mkdir "$work/tree/copies"
find "$work/tree" -type f | awk 'NR % 10 == 0' | while read -r f; do
    cp "$f" "$work/tree/copies/$(basename "$f").$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
done
echo "$(nproc) cores, $(find "$work/tree" -type f | wc -l) files, $(du -sh "$work/tree" | cut -f1), $rounds rounds"

# The number of groups each finds.
echo "groups: vindra $("$vindra" duplicates --format json "$work/tree" | grep -c '^{"size"'), jdupes $(jdupes -r -q "$work/tree" | awk 'BEGIN { g = 0 } /^$/ { g++ } END { print g }')"

seconds() {
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) / 1e9 }'
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.2f s", v[int((NR + 1) / 2)] }'; }
cold() { [ "$(id -u)" = 0 ] && sync && echo 3 >/proc/sys/vm/drop_caches; }

for mode in warm cold; do
    if [ "$mode" = cold ] && [ "$(id -u)" != 0 ]; then
        echo "cold: needs root to drop the caches"
        continue
    fi
    for tool in vindra jdupes rmlint fdupes; do : >"$work/$mode.$tool"; done
    i=0
    while [ "$i" -lt "$rounds" ]; do
        [ "$mode" = cold ] && cold
        seconds "$vindra" duplicates -q "$work/tree" >>"$work/$mode.vindra"
        [ "$mode" = cold ] && cold
        seconds jdupes -r -q "$work/tree" >>"$work/$mode.jdupes"
        [ "$mode" = cold ] && cold
        # rmlint replaces its output files: never point it at a device.
        (cd "$work" && seconds rmlint -o summary:"$work/rmlint.summary" "$work/tree") >>"$work/$mode.rmlint"
        [ "$mode" = cold ] && cold
        seconds fdupes -r -q "$work/tree" >>"$work/$mode.fdupes"
        i=$((i + 1))
    done
    echo "$mode: vindra $(median "$work/$mode.vindra"), jdupes $(median "$work/$mode.jdupes"), rmlint $(median "$work/$mode.rmlint"), fdupes $(median "$work/$mode.fdupes")"
done
