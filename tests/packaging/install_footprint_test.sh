#!/usr/bin/env bash
# The README's first command builds and runs the program: what it installs holds no test tool. Its
# second command, the test command, installs them. Each command's call of scripts/install-deps.sh runs
# against stand-ins for apt-get, dpkg-query, npm and localedef that only note what they were asked.
set -uo pipefail
root=$1
failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The first line of each ```sh block, in order.
mapfile -t commands < <(awk '/^```sh$/ { getline; print }' "$root/README.md")
((${#commands[@]} >= 2)) || {
    echo "FAIL: README.md has fewer than two sh blocks"
    exit 1
}

stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get npm localedef; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$stubs" >"$stubs/$tool"
done
# Nothing is installed yet, and no locale is generated.
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$stubs/locale"
chmod +x "$stubs"/*

# What "bash scripts/install-deps.sh ARGS" in the given README command asks of the system.
calls_of()
{
    local call
    call=$(grep -oE 'bash scripts/install-deps\.sh( +--?[a-z-]+)*' <<<"$1") || {
        fail "README command does not run scripts/install-deps.sh: $1"
        return 1
    }
    rm -f "$stubs/calls"
    # shellcheck disable=SC2086 # the command's own arguments
    (cd "$root" && PATH="$stubs:$PATH" bash scripts/install-deps.sh ${call#bash scripts/install-deps.sh}) >/dev/null ||
        fail "$call failed"
    cat "$stubs/calls" 2>/dev/null
}

test_tools='chromium|nodejs|npm|node-[a-z0-9-]+|lintian|googletest|libgtest-dev|libgmock-dev|libbenchmark-dev|clang-format|clang|libclang-rt-[0-9]+-dev|fonts-noto-mono|fonts-urw-base35'

first=$(calls_of "${commands[0]}")
installs=$(grep '^apt-get install' <<<"$first" | tr ' ' '\n' | grep -v '^-')
[[ -n $installs ]] || fail "the first README command installs nothing: ${commands[0]}"
if found=$(grep -xE "$test_tools" <<<"$installs"); then
    fail "the first README command installs test tools:" $found
fi
grep -q '^npm' <<<"$first" && fail "the first README command runs npm: $(grep '^npm' <<<"$first")"

second=$(calls_of "${commands[1]}")
for tool in chromium lintian libgtest-dev; do
    grep -q "^apt-get install.* $tool\\b" <<<"$second" || fail "the test command does not install $tool"
done
grep -q '^npm ci' <<<"$second" || fail "the test command does not run npm ci"

((failures == 0)) && echo "install footprint: the build command installs no test tool"
exit $((failures > 0))
