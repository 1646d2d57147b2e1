#!/usr/bin/env bash
# Peak memory where it must not grow with a tree's depth or a listing's size, each against its goal:
#   a chain of 2,000 folders with 250-byte names (paths up to 500 KB, one file in each): the HTML report
#     with --memory 16M peaks at most 16 MiB + 32 MiB (the text table's peak is printed beside it);
#   the report of that chain with 2,000 more files at its bottom, compared with itself: under 64 MiB;
#     and against an empty folder with --memory 64M, every row a difference (2 GB of output, keys of
#     up to 1 MB each): at most 64 MiB + 32 MiB;
#   two JSON listings of ROWS files (10,000 of them changed) compared with --memory 64M: at most 64 MiB
#     + 32 MiB, and the same for listings twice as large: the peak does not grow with them (what does
#     vary is the part of each side still in memory when the last run went to disk, up to a quarter of
#     the budget a side; the differences, held until they are ordered, stay the same).
#
# usage: bench/memory-bounds.sh [ROWS]     (default 1500000 rows, about 100 MB a listing)
# VINDRA=path/to/vindra (default build/vindra); WORK=folder for the trees and listings (default a new
# temporary folder, removed at the end). Needs about 6 times ROWS x 70 bytes of disk.
set -euo pipefail

die() {
    echo "memory-bounds.sh: $*" >&2
    exit 1
}

rows=${1:-1500000}
vindra=${VINDRA:-build/vindra}
[[ $rows =~ ^[1-9][0-9]*$ ]] || die "ROWS must be a positive number"
[[ -x $vindra ]] || die "no vindra at $vindra (build it, or set VINDRA)"
[[ -x /usr/bin/time ]] || die "GNU time is missing (Debian package time)"
if [[ -n ${WORK:-} ]]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# A chain of DEPTH folders below ROOT, each name NAME bytes long with a file beside it, and BOTTOM files
# in the deepest; made through descriptors, as its paths are far past PATH_MAX.
chain() {
    python3 - "$@" <<'EOF'
import os, sys
root, depth, length, bottom = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
os.makedirs(root)
fd = os.open(root, os.O_DIRECTORY)
for d in range(depth):
    name = ('d%05d' % d).ljust(length, 'x')
    os.mkdir(name, dir_fd=fd)
    os.close(os.open('f%05d.txt' % d, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
    below = os.open(name, os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = below
for k in range(bottom):
    os.close(os.open('b%06d' % k, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
os.close(fd)
EOF
}

# A JSON listing of ROWS files in a few thousand folders; CHANGED=1 grows every hundredth of the first
# million files by a byte.
listing() {
    python3 - "$@" <<'EOF'
import sys
out, rows, changed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(out, 'w') as f:
    f.write('{"format":"vindra-listing","version":1,"directory":"/data","filters":["*"],"recursive":true,'
            '"listing":"files","files":[\n')
    for k in range(rows):
        size = (k * 2654435761) % 1000000 + (1 if changed and k % 100 == 0 and k < 1000000 else 0)
        f.write('%s{"path":"folder-%04d/sub-%03d/file-%09d-name.dat","size":%d}\n'
                % (',' if k else '', k // 100000, (k // 1000) % 100, k, size))
    f.write(']}\n')
EOF
}

# The peak in KiB of a vindra run; exit status 1 (a comparison that differs) counts as success.
peak() {
    /usr/bin/time -f '%M' -o "$work/peak" "$vindra" "$@" >/dev/null 2>"$work/err" || [[ $? -eq 1 ]] \
        || { cat "$work/err" >&2; die "vindra $* failed"; }
    tail -n 1 "$work/peak"
}

fail=0
check() { # description, peak in KiB, limit in KiB
    if (($2 <= $3)); then echo "  ok    $1: $(($2 / 1024)) MiB (at most $(($3 / 1024)))"; else
        echo "  FAIL  $1: $(($2 / 1024)) MiB (at most $(($3 / 1024)))"
        fail=1
    fi
}

echo "A chain of 2,000 folders with 250-byte names:"
[[ -d $work/chain ]] || chain "$work/chain" 2000 250 0
text=$(peak -q -r --memory 16M --format text -o /dev/null "$work/chain")
echo "        the text table with --memory 16M: $((text / 1024)) MiB"
check "the HTML report with --memory 16M" "$(peak -q -r --memory 16M --format html -o "$work/chain.html" "$work/chain")" \
    $(((16 + 32) * 1024))

echo "Its report with 2,000 files at the bottom, compared with itself:"
[[ -d $work/bottom ]] || chain "$work/bottom" 2000 250 2000
"$vindra" -q -r --format html -o "$work/bottom.html" "$work/bottom"
echo "        report: $(($(stat -c %s "$work/bottom.html") / 1024)) KiB"
check "compared" "$(peak compare -o /dev/null "$work/bottom.html" "$work/bottom.html")" $((64 * 1024))
mkdir -p "$work/empty"
check "against an empty folder, --memory 64M" \
    "$(peak compare --memory 64M -o /dev/null "$work/bottom.html" "$work/empty")" $(((64 + 32) * 1024))

echo "Two JSON listings of $rows and of $((2 * rows)) files, 10,000 changed, compared with --memory 64M:"
for n in "$rows" $((2 * rows)); do
    [[ -f $work/old-$n.json ]] || listing "$work/old-$n.json" "$n" 0
    [[ -f $work/new-$n.json ]] || listing "$work/new-$n.json" "$n" 1
done
one=$(peak compare --memory 64M -o /dev/null "$work/old-$rows.json" "$work/new-$rows.json")
check "$rows rows, $(($(stat -c %s "$work/old-$rows.json") / 1048576)) MB a listing" "$one" $(((64 + 32) * 1024))
two=$(peak compare --memory 64M -o /dev/null "$work/old-$((2 * rows)).json" "$work/new-$((2 * rows)).json")
check "$((2 * rows)) rows, $(($(stat -c %s "$work/old-$((2 * rows)).json") / 1048576)) MB a listing" "$two" \
    $(((64 + 32) * 1024))
exit $fail
