#!/usr/bin/env bash
# Drives the bash completion as bash would: COMP_WORDS and COMP_CWORD in, COMPREPLY out.
set -uo pipefail
script=$(realpath -- "$1") || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p alpha/inner beta
touch afile bfile
# compopt only works inside a real completion; outside one it must not break the script.
# shellcheck source=/dev/null
source "$script" || exit 1

failures=0
# expect 'vindra words... ^' 'replies sorted, one per line'  (^ marks the word being completed)
expect()
{
    local line=$1 want=$2 word
    COMP_WORDS=()
    COMP_CWORD=-1
    for word in $line; do
        if [[ $word == '^'* ]]; then
            COMP_CWORD=${#COMP_WORDS[@]}
            word=${word#^}
        fi
        COMP_WORDS+=("$word")
    done
    COMPREPLY=()
    _vindra vindra "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort)
    if [[ $got != "$want" ]]; then
        printf 'FAIL: %s\n  want: %s\n  got:  %s\n' "$line" "${want//$'\n'/ }" "${got//$'\n'/ }"
        failures=$((failures + 1))
    fi
}

n=$'\n'
# Long options by prefix; the short ones and a bare dash.
expect 'vindra ^--re' "--recursive$n--reverse"
expect 'vindra -r ^--ou' '--output'
expect 'vindra ^-' "--bom$n--bytes$n--checksum$n--exclude$n--exclude-from$n--filter$n--folder-depth$n--folders$n--format$n--help$n--larger$n--links$n--max-depth$n--memory$n--newer$n--no-follow$n--null$n--older$n--one-file-system$n--output$n--quiet$n--recursive$n--reverse$n--size$n--smaller$n--sort$n--threads$n--time$n--top$n--version$n-0$n-E$n-P$n-b$n-d$n-f$n-h$n-o$n-q$n-r$n-t$n-x"
expect 'vindra ^--ex' "--exclude$n--exclude-from"
expect 'vindra ^--fo' "--folder-depth$n--folders$n--format"
# A format is one of six names.
expect 'vindra --format ^' "csv${n}html${n}json${n}jsonl${n}paths${n}sha256sum${n}table${n}text"
expect 'vindra -r --format ^t' "table${n}text"
expect 'vindra --checksum ^' "none${n}sha256${n}xxh128"
expect 'vindra --links ^' "follow${n}inside${n}self${n}skip"
expect 'vindra --size ^' "allocated${n}apparent"
expect 'vindra --sort ^' "name${n}size${n}time"
# The directory argument is a folder, never a file.
expect 'vindra -r ^' "alpha${n}beta"
expect 'vindra -r ^al' 'alpha'
expect 'vindra ^alpha/' 'alpha/inner'
# The output is any file, or - for standard output, also after a bundle.
expect 'vindra -o ^' "-${n}afile${n}alpha${n}beta${n}bfile"
expect 'vindra --output ^a' "afile${n}alpha"
expect 'vindra -rbo ^b' "beta${n}bfile"
expect 'vindra -rto ^b' "beta${n}bfile"
expect 'vindra -o ^-' '-'
# Nothing after a filter: the pattern is typed, not chosen.
expect 'vindra -f ^' ''
expect 'vindra --filter ^a' ''
expect 'vindra -rf ^' ''
# Nor after an exclude pattern or a depth; an exclude list is a file.
expect 'vindra -E ^' ''
expect 'vindra -rxE ^a' ''
expect 'vindra --max-depth ^' ''
expect 'vindra --memory ^' ''
expect 'vindra -r --threads ^' ''
expect 'vindra -Pd ^' ''
expect 'vindra --exclude-from ^a' "afile${n}alpha"
expect 'vindra -xPo ^b' "beta${n}bfile"
# The comparison: its sides are files or folders, its options and formats its own, also after a
# language switch; the table's alone (--bom, -q, --version, html, table) are not offered.
expect 'vindra ^co' 'compare'
expect 'vindra ^du' 'duplicates'
expect 'vindra duplicates ^--v' '--verify'
expect 'vindra duplicates --verify ^' 'bytes'
expect 'vindra duplicates --format ^' "csv${n}html${n}json${n}paths${n}text"
expect 'vindra /swedish ^co' 'compare'
expect 'vindra -r ^co' ''
expect 'vindra compare ^a' "afile${n}alpha"
expect 'vindra compare -r old.json ^b' "beta${n}bfile"
expect 'vindra compare ^-' "--bytes$n--checksum$n--exclude$n--exclude-from$n--filter$n--folder-depth$n--folders$n--format$n--help$n--larger$n--links$n--max-depth$n--memory$n--newer$n--no-follow$n--older$n--one-file-system$n--output$n--recursive$n--size$n--smaller$n--threads$n--time$n-E$n-P$n-b$n-d$n-f$n-h$n-o$n-r$n-t$n-x"
expect 'vindra /ENGLISH compare -r ^--b' '--bytes'
expect 'vindra compare ^--q' ''
expect 'vindra compare --format ^' "csv${n}json${n}text"
expect 'vindra compare -rb --format ^t' 'text'
expect 'vindra compare -o ^b' "beta${n}bfile"
expect 'vindra compare -rf ^' ''
expect 'vindra ^/SW' '/SWEDISH'
expect 'vindra -r ^/EN' '/ENGLISH'

# The installed file names the function for the command.
[[ $(complete -p vindra) == 'complete -F _vindra vindra' ]] || {
    echo 'FAIL: complete -p vindra'
    failures=$((failures + 1))
}

((failures == 0)) && echo 'all bash completion cases pass'
exit $((failures > 0))
