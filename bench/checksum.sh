#!/usr/bin/env bash
# Times vindra --checksum against the tools people use for hash inventories, side by side in one run,
# on a tree with real content (bench/make_tree.py --content), and checks the goals:
#   warm:  --checksum xxh128  at most 1.3x  cat over the same files,  sha256  at most 1.5x  that cat;
#   warm and cold (cache dropped: COLD=1, as root; it empties the page cache of the whole machine):  --checksum sha256  at most 0.8x
#          find | xargs -P4 sha256sum  and  hashdeep -c sha256 -r -j4 (Debian package hashdeep).
# The listing without --checksum on the sparse trees is compare.sh's, unchanged.
#
# usage: [COLD=1] bench/checksum.sh TREE [RUNS]      (VINDRA=path/to/vindra, default build/vindra)
set -euo pipefail

die() {
    echo "checksum.sh: $*" >&2
    exit 1
}

[[ $# -ge 1 && $# -le 2 ]] || die "usage: checksum.sh TREE [RUNS]"
tree=${1%/}
runs=${2:-3}
vindra=${VINDRA:-build/vindra}
[[ -d $tree ]] || die "$tree is not a directory"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"
[[ -x $vindra ]] || die "no vindra at $vindra (build it, or set VINDRA)"
export LC_ALL=C.UTF-8
have_hashdeep=1
command -v hashdeep >/dev/null || { have_hashdeep=0; echo "hashdeep is missing (Debian package hashdeep): skipped" >&2; }
can_drop=0
[[ ${COLD:-0} == 1 && $EUID -eq 0 && -w /proc/sys/vm/drop_caches ]] && can_drop=1

# The best of RUNS wall-clock times, in seconds; cold: the cache dropped before each.
best() {
    local cold=$1 t best=
    shift
    for ((i = 0; i < runs; i++)); do
        if ((cold)); then
            sync
            echo 3 >/proc/sys/vm/drop_caches
        fi
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
    done
    printf '%.3f' "$best"
}

cat_all() { find "$tree" -type f -print0 | xargs -0 cat >/dev/null; }
sha_all() { find "$tree" -type f -print0 | xargs -0 -P4 -n64 sha256sum >/dev/null; }
hashdeep_all() { hashdeep -c sha256 -r -j4 "$tree" >/dev/null; }
vindra_sum() { "$vindra" -r -q --checksum "$1" --format csv -o /dev/null "$tree"; }

bytes=$(du -sb --apparent-size "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)
echo "tree: $tree, $files files, $bytes bytes; best of $runs"
cat_all # warm the cache
status=0
ratio() { echo "scale=2; $1 / $2" | bc -l; }
check() {
    local what=$1 value=$2 goal=$3
    if (($(echo "$value <= $goal" | bc -l))); then
        echo "  ok   $what: ${value}x (goal <= ${goal}x)"
    else
        echo "  MISS $what: ${value}x (goal <= ${goal}x)"
        status=1
    fi
}
for mode in warm cold; do
    cold=0
    if [[ $mode == cold ]]; then
        ((can_drop)) || { echo "cold: skipped (COLD=1 as root drops the cache)"; break; }
        cold=1
    fi
    t_cat=$(best $cold cat_all)
    t_xxh=$(best $cold vindra_sum xxh128)
    t_sha=$(best $cold vindra_sum sha256)
    t_shasum=$(best $cold sha_all)
    echo "$mode: cat ${t_cat}s, vindra xxh128 ${t_xxh}s, vindra sha256 ${t_sha}s, xargs -P4 sha256sum ${t_shasum}s"
    if [[ $mode == warm ]]; then
        check "xxh128 against cat" "$(ratio "$t_xxh" "$t_cat")" 1.3
        check "sha256 against cat" "$(ratio "$t_sha" "$t_cat")" 1.5
    fi
    check "sha256 against xargs -P4 sha256sum ($mode)" "$(ratio "$t_sha" "$t_shasum")" 0.8
    if ((have_hashdeep)); then
        t_hd=$(best $cold hashdeep_all)
        echo "$mode: hashdeep -j4 ${t_hd}s"
        check "sha256 against hashdeep -j4 ($mode)" "$(ratio "$t_sha" "$t_hd")" 0.8
    fi
done
exit $status
