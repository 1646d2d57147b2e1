#!/usr/bin/env bash
# Installs what Vindra needs on Debian 12. Run as root.
#
# Usage: scripts/install-deps.sh [--tests] [--list]
#   (none)    what building the program, its Debian package and running it need
#   --tests   that and what the tests, the benchmarks and CI need: test libraries, Debian's browser and
#             node with the browser tests' module, lintian and the other package checkers, more fonts,
#             the two locales the tests pin
#   --list    print the Debian packages the other options name, one a line, and install nothing
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libicu-dev libsimpleini-dev libsimdjson-dev
    libxxhash-dev libssl-dev
    # A font for the window where the machine has none.
    fonts-dejavu-core
    # The Debian package: dpkg-shlibdeps, CPack's look at the binary, its one hand-named dependency.
    dpkg-dev file qt6-translations-l10n)
test_packages=(googletest libgtest-dev libbenchmark-dev locales util-linux clang-format
    # Fonts that change what fontconfig picks, so the window's tests meet them as users' machines do.
    fonts-noto-mono fonts-urw-base35
    # scripts/check-package.sh.
    lintian desktop-file-utils appstream mandoc man-db groff-base
    # The HTML report's tests: Debian's browser, driven from node.
    chromium nodejs
    # The zsh and fish completions' tests (skipped without them).
    zsh fish)

tests=false list=false
for arg in "$@"; do
    case $arg in
    --tests) tests=true ;;
    --list) list=true ;;
    *)
        echo "usage: $0 [--tests] [--list]" >&2
        exit 2
        ;;
    esac
done
packages=("${build_packages[@]}")
if $tests; then packages+=("${test_packages[@]}"); fi
if $list; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
$tests || exit 0

# Some builds of nodejs carry npm; Debian's comes as a package of its own.
if ! command -v npm >/dev/null; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
# The browser tests' one module, exactly as locked; it must not fetch a browser of its own.
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$(dirname "$0")/../tests/browser" --no-audit --no-fund --loglevel=error
# The tests pin en_US and sv_SE; Qt warns on stderr when the C library lacks the locale.
for l in en_US sv_SE; do
    locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8$" || localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
