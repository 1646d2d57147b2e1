#!/usr/bin/env bash
# Every option the program's help lists is in the man page and in each shell's completion, each
# shell offers exactly the options and formats of the table's help and, after `compare`, of the
# comparison's, and the man page is clean roff.
set -uo pipefail
vindra=$1 manpage=$2 completions=$3
failures=0
fail()
{
    printf 'FAIL: %s\n' "$1"
    failures=$((failures + 1))
}
# The options a help names, sorted; the language switches too.
help_options()
{
    LC_ALL=C "$vindra" "$@" --help | grep -oE '(^|[ ,])(--?[a-zA-Z0-9][-a-z]*|/[A-Z]+)' | tr -d ' ,' | LC_ALL=C sort -u
}
options=$(help_options)
compare_options=$(help_options compare)
[[ -n $options && -n $compare_options ]] || {
    echo 'FAIL: no options found in --help or compare --help'
    exit 1
}
for option in $options; do
    roff=${option//-/\\-}
    grep -qF -- "$roff" "$manpage" || fail "$option missing from $manpage"
    for file in vindra.bash _vindra vindra.fish; do
        case $file:$option in
        vindra.fish:--*) pattern="-l ${option#--}" ;;
        vindra.fish:-?) pattern="-s ${option#-}" ;;
        _vindra:--*) pattern="$option" ;;
        *) pattern=$option ;;
        esac
        grep -qF -- "$pattern" "$completions/$file" || fail "$option missing from $file"
    done
done
for option in $compare_options; do
    grep -qxF -- "$option" <<<"$options" || fail "compare --help names $option, which the table's help does not"
done

# What a shell should offer for an option, and after --format: the help's options without the
# language switches (offered among the folders), and the formats the usage error names.
switches_out() { grep -v '^/' <<<"$1"; }
want_options=$(switches_out "$options")
want_compare_options=$(switches_out "$compare_options")
want_formats=$(LC_ALL=C "$vindra" --format=none . 2>&1 | sed -n "s/.*; choose //p" | tr -d ' ' | tr ',' '\n' | LC_ALL=C sort)
want_compare_formats=$'csv\njson\ntext'
[[ -n $want_formats ]] || fail 'no formats named by the usage error of an unknown format'

# shell name, what is completed, what it offers, what it should
check()
{
    [[ $3 == "$4" ]] || fail "$1 offers for '$2': $(tr '\n' ' ' <<<"$3"); wants: $(tr '\n' ' ' <<<"$4")"
}

bash_offers()
{
    (
        # shellcheck source=/dev/null
        source "$completions/vindra.bash"
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _vindra vindra "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort -u
    )
}
check bash 'vindra -' "$(bash_offers vindra -)" "$want_options"
check bash 'vindra compare -' "$(bash_offers vindra compare -)" "$want_compare_options"
check bash 'vindra --format' "$(bash_offers vindra --format '')" "$want_formats"
check bash 'vindra compare --format' "$(bash_offers vindra compare --format '')" "$want_compare_formats"

if command -v fish >/dev/null; then
    fish_offers()
    {
        fish --no-config -c "source '$completions/vindra.fish'; complete -C '$1'" | cut -f1 | LC_ALL=C sort -u
    }
    check fish 'vindra -' "$(fish_offers 'vindra -')" "$want_options"
    check fish 'vindra compare -' "$(fish_offers 'vindra compare -')" "$want_compare_options"
    check fish 'vindra --format' "$(fish_offers 'vindra --format ')" "$want_formats"
    check fish 'vindra compare --format' "$(fish_offers 'vindra compare --format ')" "$want_compare_formats"
else
    echo 'skipped fish: not installed'
fi

if command -v zsh >/dev/null; then
    # zsh's _arguments is left out: the specs the function hands it name the options and formats.
    zsh_offers()
    {
        local what=$1
        shift
        zsh -f -c '
            _arguments() { local spec; for spec in "$@"; do [[ $spec == -[sS] ]] || print -r -- "$spec"; done }
            _vindra() { source "$1/_vindra" }
            completions=$1
            shift
            words=("$@" "") CURRENT=$(( $# + 1 ))
            _vindra "$completions"' zsh "$completions" "$@" |
            if [[ $what == options ]]; then
                sed -nE 's/^\*?(\([^)]*\))?(-[-a-z]*[a-zA-Z0-9]).*/\2/p'
            else
                sed -nE 's/^--format=\[.*:\(([^)]*)\)$/\1/p' | tr ' ' '\n'
            fi | LC_ALL=C sort -u
    }
    check zsh 'vindra' "$(zsh_offers options vindra)" "$want_options"
    check zsh 'vindra /swedish compare' "$(zsh_offers options vindra /swedish compare)" "$want_compare_options"
    check zsh 'vindra --format' "$(zsh_offers formats vindra)" "$want_formats"
    check zsh 'vindra compare --format' "$(zsh_offers formats vindra compare)" "$want_compare_formats"
else
    echo 'skipped zsh: not installed'
fi

lint=$(LC_ALL=C groff -ww -z -man "$manpage" 2>&1)
[[ -z $lint ]] || fail "groff warns on the man page:"$'\n'"$lint"
((failures == 0)) && echo "$(wc -w <<<"$options") options documented and completed"
exit $((failures > 0))
