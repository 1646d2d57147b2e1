#!/usr/bin/env bash
# Times vindra against find on the same tree, in one run, and checks its goals:
#   vindra -r -b  at most 1.3x  find -printf,  faster than  find -printf | sort,
#   peak memory at most 3x the table file,  one stat per entry (file or directory).
# Then times the other formats and columns against the plain table in the same way:
#   --format text|csv|json  at most 1.1x,  --time and --folders  at most 1.05x,  peak memory as the table's.
# Last, the choice of files: excluding a folder with a share S of the files (-E /NAME/) saves at least
# 0.9 S of the time and exactly that folder's system calls; four filters cost at most 1.05x one.
#
# usage: bench/compare.sh TREE [RUNS]      (VINDRA=path/to/vindra, default build/vindra)
# VARIANTS="--format csv;--time --format json" replaces the variants; each is passed to vindra as it
# stands (split at spaces), after -r -b. A variant this vindra does not take is reported and skipped.
# EXCLUDE=NAME: the top-level folder to exclude (default: the one nearest 10% of the files).
set -euo pipefail

die() {
    echo "compare.sh: $*" >&2
    exit 1
}

[[ $# -ge 1 && $# -le 2 ]] || die "usage: compare.sh TREE [RUNS]"
tree=${1%/}
tree=${tree:-/}
runs=${2:-5}
vindra=${VINDRA:-build/vindra}
[[ -d $tree ]] || die "$tree is not a directory"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "RUNS must be a positive number"
[[ -x $vindra ]] || die "no vindra at $vindra (build it, or set VINDRA)"

# find|sort and vindra must collate under the same locale, or the comparison is unfair.
have_locale() { locale -a 2>/dev/null | grep -ix 'en_US\.utf-\?8' >/dev/null; }
if ! have_locale; then
    if [[ $EUID -eq 0 ]] && command -v apt-get >/dev/null; then
        echo "generating the en_US.UTF-8 locale..." >&2
        if [[ ! -e /usr/share/i18n/locales/en_US ]]; then
            apt-get install -y locales >/dev/null || { apt-get update >/dev/null && apt-get install -y locales >/dev/null; }
        fi
        localedef -i en_US -f UTF-8 en_US.UTF-8
        # This shell looked up its locales when it started; a fresh one sees the new one.
        have_locale && exec bash "$0" "$@"
    fi
    have_locale || die "the en_US.UTF-8 locale is missing; as root: apt-get install -y locales &&" \
        "localedef -i en_US -f UTF-8 en_US.UTF-8"
fi
export LC_ALL=en_US.UTF-8

missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
command -v strace >/dev/null || missing+=(strace)
if [[ ${#missing[@]} -gt 0 && $EUID -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get install -y "${missing[@]}" >/dev/null
fi
[[ -x /usr/bin/time ]] || die "GNU time is missing (Debian package time)"
have_strace=1
command -v strace >/dev/null || { have_strace=0; echo "strace is missing: no system call counts" >&2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_vindra() { "$vindra" -r -b -o /dev/null "$tree"; }
run_find() { find "$tree" -type f -printf '%s %p\n' >/dev/null; }
run_find_sort() { find "$tree" -type f -printf '%s %p\n' | sort >/dev/null; }

files=$(find "$tree" ! -type d | wc -l)
dirs=$(find "$tree" -type d | wc -l)
[[ $files -gt 0 ]] || die "$tree holds no files"

load_before=$(cut -d' ' -f1 /proc/loadavg)

# Warm the cache, so every command meets the same hot dentries and inodes.
run_find
run_vindra 2>"$work/vindra.err" || { cat "$work/vindra.err" >&2; die "vindra failed"; }

# Wall, user and system seconds of one command; its own stderr is dropped (the warm-up showed it).
measure() {
    local TIMEFORMAT='%3R %3U %3S'
    { time "$@" 2>/dev/null; } 2>&1
}

# Interleaved, so drift on a shared machine hits all three alike.
: >"$work/vindra.t"
: >"$work/find.t"
: >"$work/sort.t"
for ((i = 1; i <= runs; i++)); do
    measure run_vindra >>"$work/vindra.t"
    measure run_find >>"$work/find.t"
    measure run_find_sort >>"$work/sort.t"
done

# Column 1 of a file of "wall user system" lines, or with "cpu" the sum of columns 2 and 3.
column() { if [[ ${2:-} == cpu ]]; then awk '{ print $2 + $3 }' "$1"; else awk '{ print $1 }' "$1"; fi; }
best() { column "$@" | sort -g | head -n 1; }
median() { column "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
verdict() { awk -v r="$1" -v lim="$2" -v op="$3" 'BEGIN { ok = (op == "<") ? r < lim : r <= lim; print ok ? "ok" : "MISSED" }'; }

v_best=$(best "$work/vindra.t")
f_best=$(best "$work/find.t")
s_best=$(best "$work/sort.t")
r_find=$(ratio "$v_best" "$f_best")
r_sort=$(ratio "$v_best" "$s_best")

# Peak memory and CPU of one run that writes a real table, whose size is the yardstick.
/usr/bin/time -o "$work/vindra.res" -f '%M %U %S %e' "$vindra" -r -b -o "$work/table.txt" "$tree" 2>/dev/null ||
    die "vindra failed writing the table"
read -r v_kib v_user v_sys v_wall <"$work/vindra.res"
/usr/bin/time -o "$work/find.res" -f '%M' find "$tree" -type f -printf '%s %p\n' >/dev/null
find "$tree" -type f -printf '%s %p\n' | /usr/bin/time -o "$work/sort.res" -f '%M' sort >/dev/null
table_bytes=$(stat -c %s "$work/table.txt")
peak_bytes=$((v_kib * 1024))
r_mem=$(ratio "$peak_bytes" "$table_bytes")
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }

printf '\ntree %s: %d files, %d directories; %d runs; LC_ALL=%s; %s\n' \
    "$tree" "$files" "$dirs" "$runs" "$LC_ALL" "$vindra"
# Other work on the machine takes the second core that vindra counts on; say so next to the numbers.
printf 'load average before: %s, after: %s (%s cores)\n' "$load_before" "$(cut -d' ' -f1 /proc/loadavg)" "$(nproc)"
if awk -v l="$load_before" 'BEGIN { exit !(l >= 1) }'; then
    echo "warning: the machine was busy; wall-time ratios are unreliable, compare the CPU columns"
fi
echo
# CPU time moves less than wall time when others load the machine; it also shows what the second core did.
row() {
    printf '%-38s %8s %9s %9s %10s %9s\n' "$1" "$(best "$2")" "$(median "$2")" "$(best "$2" cpu)" \
        "$(median "$2" cpu)" "$3"
}
printf '%-38s %8s %9s %9s %10s %9s\n' "command" "best s" "median s" "best cpu" "median cpu" "vindra/x"
row "vindra -r -b -o /dev/null" "$work/vindra.t" ""
row "find -type f -printf '%s %p\n'" "$work/find.t" "$r_find"
row "find -type f -printf '%s %p\n' | sort" "$work/sort.t" "$r_sort"
echo
printf 'vindra CPU: user %s s + system %s s in %s s wall (one run writing the table)\n' "$v_user" "$v_sys" "$v_wall"
printf 'peak memory: vindra %s, find %s, sort %s\n' "$(mib "$peak_bytes")" \
    "$(mib $(($(cat "$work/find.res") * 1024)))" "$(mib $(($(cat "$work/sort.res") * 1024)))"
printf 'table file: %s; vindra peak / table = %s\n' "$(mib "$table_bytes")" "$r_mem"

if [[ $have_strace -eq 1 ]]; then
    strace -c -f -o "$work/strace.txt" "$vindra" -r -b -o /dev/null "$tree" 2>/dev/null
    # Columns of strace -c: % time, seconds, usecs/call, calls, [errors,] syscall.
    calls() { awk -v name="$1" '$NF == name { print $4; exit }' "$work/strace.txt"; }
    echo
    printf '%-12s %10s %10s %10s\n' "syscall" "calls" "per file" "per dir"
    stat_total=0
    for sc in newfstatat fstatat64 statx lstat stat openat getdents64 read mmap brk; do
        n=$(calls "$sc")
        [[ -n $n ]] || continue
        case $sc in newfstatat | fstatat64 | statx | lstat | stat) stat_total=$((stat_total + n)) ;; esac
        printf '%-12s %10d %10s %10s\n' "$sc" "$n" "$(ratio "$n" "$files")" "$(ratio "$n" "$dirs")"
    done
    # Directories are entries too: the walk has to stat them to learn what they are.
    r_stat=$(ratio "$stat_total" $((files + dirs)))
fi

echo
echo "goals:"
printf '  vindra / find -printf          %5s  (<= 1.3)  %s\n' "$r_find" "$(verdict "$r_find" 1.3 "<=")"
printf '  vindra / find -printf | sort   %5s  (< 1)     %s\n' "$r_sort" "$(verdict "$r_sort" 1 "<")"
printf '  peak memory / table file       %5s  (<= 3)    %s\n' "$r_mem" "$(verdict "$r_mem" 3 "<=")"
if [[ $have_strace -eq 1 ]]; then
    printf '  stat calls per entry           %5s  (<= 1)    %s\n' "$r_stat" "$(verdict "$r_stat" 1 "<=")"
fi

# The formats and columns against the plain table, interleaved run by run.
variants=${VARIANTS:---format text;--format csv;--format json;--time;--folders}
IFS=';' read -r -a variant_list <<<"$variants"
echo
printf '%-38s %8s %9s %10s %9s %9s  %s\n' "variant (vindra -r -b ...)" "best s" "best cpu" "peak" "/table" "peak/tbl" "goal"
: >"$work/table.t"
declare -a usable=()
for ((v = 0; v < ${#variant_list[@]}; v++)); do
    read -r -a opts <<<"${variant_list[v]}"
    if "$vindra" -r -b "${opts[@]}" -o /dev/null "$tree" 2>"$work/variant.err"; then
        usable+=("$v")
        : >"$work/variant$v.t"
    else
        printf '%-38s skipped: %s\n' "${variant_list[v]}" "$(head -n 1 "$work/variant.err")"
    fi
done
run_table() { "$vindra" -r -b -o /dev/null "$tree"; }
for ((i = 1; i <= runs; i++)); do
    measure run_table >>"$work/table.t"
    for v in "${usable[@]}"; do
        read -r -a opts <<<"${variant_list[v]}"
        measure "$vindra" -r -b "${opts[@]}" -o /dev/null "$tree" >>"$work/variant$v.t"
    done
done
t_best=$(best "$work/table.t")
printf '%-38s %8s %9s %10s %9s %9s\n' "(the table)" "$t_best" "$(best "$work/table.t" cpu)" "$(mib "$peak_bytes")" "1.00" "1.00"
for v in "${usable[@]}"; do
    read -r -a opts <<<"${variant_list[v]}"
    /usr/bin/time -o "$work/variant.res" -f '%M' "$vindra" -r -b "${opts[@]}" -o /dev/null "$tree" 2>/dev/null
    kib=$(cat "$work/variant.res")
    r=$(ratio "$(best "$work/variant$v.t")" "$t_best")
    case ${variant_list[v]} in *--format*) limit=1.1 ;; *) limit=1.05 ;; esac
    printf '%-38s %8s %9s %10s %9s %9s  <= %s %s\n' "${variant_list[v]}" "$(best "$work/variant$v.t")" \
        "$(best "$work/variant$v.t" cpu)" "$(mib $((kib * 1024)))" "$r" "$(ratio $((kib * 1024)) "$peak_bytes")" \
        "$limit" "$(verdict "$r" "$limit" "<=")"
done

# Choosing the files: an excluded folder against the plain table, and several filters against one.
#   excluding a folder that holds a share S of the files saves at least 0.9 S of the time (9% for 10%),
#   and exactly the system calls that walking that folder alone makes;  several filters at most 1.05x one.
# EXCLUDE=NAME picks the folder (a name in the tree's top level); by default the one nearest 10% of the files.
echo
if [[ -n ${EXCLUDE:-} ]]; then
    excluded=$EXCLUDE
else
    excluded=$(for d in "$tree"/*/; do
        n=$(find "$d" ! -type d | wc -l)
        awk -v n="$n" -v all="$files" -v d="$(basename "$d")" 'BEGIN { x = n / all - 0.1; print (x < 0 ? -x : x), d }'
    done | sort -g | head -n 1 | cut -d' ' -f2-)
fi
[[ -n $excluded && -d $tree/$excluded ]] || die "no folder to exclude in $tree (set EXCLUDE)"
ex_files=$(find "$tree/$excluded" ! -type d | wc -l)
share=$(awk -v n="$ex_files" -v all="$files" 'BEGIN { printf "%.3f", n / all }')
# A leading "/" anchors the pattern at the base, a closing one matches the folder only.
ex_opts=(-E "/$excluded/")
one_filter=(-f '*e*')
several_filters=(-f '*e*' -f '*.none1' -f '*.none2' -f '*.none3')
if ! "$vindra" -r -b "${ex_opts[@]}" "${several_filters[@]}" -o /dev/null "$tree" 2>"$work/select.err"; then
    printf 'excludes and several filters: skipped: %s\n' "$(head -n 1 "$work/select.err")"
    exit 0
fi
: >"$work/plain.t"
: >"$work/excl.t"
: >"$work/one.t"
: >"$work/several.t"
for ((i = 1; i <= runs; i++)); do
    measure run_table >>"$work/plain.t"
    measure "$vindra" -r -b "${ex_opts[@]}" -o /dev/null "$tree" >>"$work/excl.t"
    measure "$vindra" -r -b "${one_filter[@]}" -o /dev/null "$tree" >>"$work/one.t"
    measure "$vindra" -r -b "${several_filters[@]}" -o /dev/null "$tree" >>"$work/several.t"
done
saved=$(awk -v a="$(best "$work/excl.t")" -v b="$(best "$work/plain.t")" 'BEGIN { printf "%.3f", 1 - a / b }')
want=$(awk -v s="$share" 'BEGIN { printf "%.3f", 0.9 * s }')
r_filters=$(ratio "$(best "$work/several.t")" "$(best "$work/one.t")")
printf 'exclude %s (%d files, share %s): best %s s against %s s; saved %s (>= %s) %s\n' "${ex_opts[*]}" \
    "$ex_files" "$share" "$(best "$work/excl.t")" "$(best "$work/plain.t")" "$saved" "$want" \
    "$(awk -v s="$saved" -v w="$want" 'BEGIN { print (s >= w) ? "ok" : "MISSED" }')"
printf 'several filters / one: %s (best cpu %s / %s)  (<= 1.05) %s\n' "$r_filters" "$(best "$work/several.t" cpu)" \
    "$(best "$work/one.t" cpu)" "$(verdict "$r_filters" 1.05 "<=")"
if [[ $have_strace -eq 1 ]]; then
    # Its own calls: a stat per file and per folder, an open and a close per folder, and the reads that
    # listing it alone takes (less a run's own: an empty folder's, whose two reads its own root makes too).
    ex_dirs=$(find "$tree/$excluded" -type d | wc -l)
    mkdir "$work/empty"
    count_calls() { strace -c -f -o "$work/$1.strace" "$vindra" -r -b "${@:3}" -o /dev/null "$2" 2>/dev/null || true; }
    count_calls plain "$tree"
    count_calls excl "$tree" "${ex_opts[@]}"
    count_calls alone "$tree/$excluded"
    count_calls empty "$work/empty"
    n() { awk -v name="$2" '$NF == name { print $4; found = 1; exit } END { if (!found) print 0 }' "$work/$1.strace"; }
    printf '%-12s %10s %10s\n' "syscall" "saved" "its own"
    for sc in newfstatat openat close getdents64; do
        s=$(($(n plain "$sc") - $(n excl "$sc")))
        case $sc in
        newfstatat) o=$((ex_files + ex_dirs)) ;;
        openat | close) o=$ex_dirs ;;
        getdents64) o=$(($(n alone "$sc") - $(n empty "$sc") + 2)) ;;
        esac
        printf '%-12s %10d %10d  %s\n' "$sc" "$s" "$o" "$([[ $s -eq $o ]] && echo ok || echo DIFFERS)"
    done
fi
