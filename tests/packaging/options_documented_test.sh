#!/usr/bin/env bash
# Every option the program's help lists is in the man page and in each shell's completion, and the
# man page is clean roff.
set -uo pipefail
vindra=$1 manpage=$2 completions=$3
failures=0
options=$(LC_ALL=C "$vindra" --help | grep -oE '(^|[ ,])(--?[a-z]+|/[A-Z]+)' | tr -d ' ,' | sort -u)
[[ -n $options ]] || {
    echo 'FAIL: no options found in --help'
    exit 1
}
for option in $options; do
    roff=${option//-/\\-}
    grep -qF -- "$roff" "$manpage" || {
        echo "FAIL: $option missing from $manpage"
        failures=$((failures + 1))
    }
    for file in vindra.bash _vindra vindra.fish; do
        case $file:$option in
        vindra.fish:--*) pattern="-l ${option#--}" ;;
        vindra.fish:-?) pattern="-s ${option#-}" ;;
        _vindra:--*) pattern="$option" ;;
        *) pattern=$option ;;
        esac
        grep -qF -- "$pattern" "$completions/$file" || {
            echo "FAIL: $option missing from $file"
            failures=$((failures + 1))
        }
    done
done
lint=$(LC_ALL=C groff -ww -z -man "$manpage" 2>&1)
[[ -z $lint ]] || {
    printf 'FAIL: groff warns on the man page:\n%s\n' "$lint"
    failures=$((failures + 1))
}
((failures == 0)) && echo "$(wc -w <<<"$options") options documented and completed"
exit $((failures > 0))
