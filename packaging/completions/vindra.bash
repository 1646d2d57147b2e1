# bash completion for vindra; plain compgen, so it works without the bash-completion package.
_vindra()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'
    COMPREPLY=()
    # The command is the first word after the language switches; compare takes fewer options and formats.
    local i=1 compare=false duplicates=false
    while ((i < COMP_CWORD)) && [[ ${COMP_WORDS[i]^^} == /SWEDISH || ${COMP_WORDS[i]^^} == /ENGLISH ]]; do
        i=$((i + 1))
    done
    ((i < COMP_CWORD)) && [[ ${COMP_WORDS[i]} == compare ]] && compare=true
    ((i < COMP_CWORD)) && [[ ${COMP_WORDS[i]} == duplicates ]] && duplicates=true
    if [[ $prev == --verify ]] && $duplicates; then
        COMPREPLY=($(compgen -W bytes -- "$cur"))
        return 0
    fi
    # A bundle such as -rbf or -rbo ends with the option that takes the next word.
    if [[ $prev == --filter || $prev == --exclude || $prev == --max-depth || $prev == --memory || $prev == --threads || $prev == --larger || $prev == --smaller || $prev == --folder-depth || $prev == --top || $prev =~ ^-[rbqhtPx0]*[fEd]$ ]]; then
        # A pattern or a depth is the user's to type; file names would only mislead.
        return 0
    fi
    if [[ $prev == --exclude-from || $prev == --newer || $prev == --older ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi
    if [[ $prev == --format ]]; then
        if $compare; then
            COMPREPLY=($(compgen -W $'text\ncsv\njson' -- "$cur"))
        elif $duplicates; then
            COMPREPLY=($(compgen -W $'text\ncsv\njson\nhtml\npaths' -- "$cur"))
        else
            COMPREPLY=($(compgen -W $'table\ntext\ncsv\njson\nhtml\nsha256sum\npaths\njsonl' -- "$cur"))
        fi
        return 0
    fi
    if [[ $prev == --links ]]; then
        COMPREPLY=($(compgen -W $'follow\ninside\nself\nskip' -- "$cur"))
        return 0
    fi
    if [[ $prev == --size ]]; then
        COMPREPLY=($(compgen -W $'apparent\nallocated' -- "$cur"))
        return 0
    fi
    if [[ $prev == --sort ]]; then
        COMPREPLY=($(compgen -W $'name\nsize\ntime' -- "$cur"))
        return 0
    fi
    if [[ $prev == --checksum ]]; then
        COMPREPLY=($(compgen -W $'xxh128\nsha256\nnone' -- "$cur"))
        return 0
    fi
    if [[ $prev == --output || $prev =~ ^-[rbqhtPx0]*o$ ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
        return 0
    fi
    if [[ $cur == -* ]] && $duplicates; then
        COMPREPLY=($(compgen -W $'-f\n--filter\n-E\n--exclude\n--exclude-from\n--links\n--larger\n--smaller\n--newer\n--older\n-x\n--one-file-system\n-d\n--max-depth\n--verify\n--empty\n-b\n--bytes\n--format\n-0\n--null\n-o\n--output\n--threads\n-q\n--quiet\n-h\n--help' -- "$cur"))
        return 0
    fi
    if [[ $cur == -* ]]; then
        local options=$'-r\n--recursive\n-f\n--filter\n-E\n--exclude\n--exclude-from\n--links\n--larger\n--smaller\n--newer\n--older\n-P\n--no-follow\n-x\n--one-file-system\n-d\n--max-depth\n-t\n--time\n--folders\n--folder-depth\n--size\n--checksum\n-b\n--bytes\n--format\n-o\n--output\n--memory\n--threads\n-h\n--help'
        $compare || options+=$'\n--sort\n--reverse\n--top\n--bom\n-0\n--null\n-q\n--quiet\n--version'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi
    compopt -o filenames 2>/dev/null
    # A side of compare is a listing, a report or a folder.
    if $compare; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi
    COMPREPLY=($(compgen -d -- "$cur"))
    ((i == COMP_CWORD)) && COMPREPLY+=($(compgen -W $'compare\nduplicates' -- "$cur"))
    # The language switches look like folders at the root; offer both.
    [[ $cur =~ ^/[A-Za-z]*$ ]] && COMPREPLY+=($(compgen -W $'/SWEDISH\n/ENGLISH' -- "$cur"))
    return 0
}
complete -F _vindra vindra
