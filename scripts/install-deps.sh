#!/usr/bin/env bash
# Installs what Vindra needs to build, test and benchmark on Debian 12. Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libicu-dev libsimpleini-dev googletest libgtest-dev
    libbenchmark-dev libsimdjson-dev libxxhash-dev libssl-dev locales util-linux clang-format fonts-dejavu-core
    # Fonts that change what fontconfig picks, so the window's tests meet them as users' machines do.
    fonts-noto-mono fonts-urw-base35
    # The Debian package: building it, its one hand-named dependency, and scripts/check-package.sh.
    dpkg-dev file qt6-translations-l10n lintian desktop-file-utils appstream mandoc man-db groff-base
    # The HTML report's tests: Debian's browser, driven from node.
    chromium nodejs)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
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
