#!/usr/bin/env bash
# Writes the README's example tables from the real binary, so they cannot drift from what it prints.
# Each example is a block that starts with a line
#   <!-- example: VAR=value ... -- ARGUMENTS -->
# followed by a fenced block holding the table, which is replaced by the output of
# `env VAR=value ... vindra ARGUMENTS`, run from the repository's folder, line ends as LF and
# the classic table's Latin-1 shown as UTF-8.
#
# Usage: scripts/readme-examples.sh BINARY [--check] [README]
#   --check  change nothing; exit 1 and show the difference when an example is stale.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "$1")
shift
check=false
if [[ ${1:-} == --check ]]; then
    check=true
    shift
fi
readme=${1:-"$root/README.md"}

fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
skipping=false
while IFS= read -r line || [[ -n $line ]]; do
    if $skipping; then
        # The old table runs to the second fence after the marker.
        if [[ $line == '```' ]]; then
            fences=$((fences + 1))
            ((fences == 2)) && skipping=false
        fi
        continue
    fi
    printf '%s\n' "$line" >>"$fresh"
    if [[ $line =~ ^'<!-- example: '(.*)' -- '(.*)' -->'$ ]]; then
        read -r -a variables <<<"${BASH_REMATCH[1]}"
        eval "arguments=(${BASH_REMATCH[2]})"
        output=$(cd "$root" && env "${variables[@]}" "$binary" "${arguments[@]}" | tr -d '\r')
        # The README is UTF-8: the classic table's Latin-1 is shown as a reader's viewer would show it.
        iconv -f UTF-8 -t UTF-8 <<<"$output" >/dev/null 2>&1 || output=$(iconv -f ISO-8859-1 -t UTF-8 <<<"$output")
        printf '```\n%s\n```\n' "$output" >>"$fresh"
        skipping=true
        fences=0
    fi
done <"$readme"

if $check; then
    diff -u "$readme" "$fresh" || {
        echo "stale README examples: run scripts/readme-examples.sh $binary"
        exit 1
    }
    echo 'README examples match the binary'
else
    cat "$fresh" >"$readme"
fi
