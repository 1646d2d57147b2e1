#!/usr/bin/env bash
# Builds the Debian package from a configured build folder, lints it, installs it on this machine, runs
# what it installed and removes it again. Run as root after the build, e.g. from .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export DEBIAN_FRONTEND=noninteractive

rm -f "$build"/vindra_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/vindra_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || {
    echo "check-package: expected one vindra_*.deb in $build" >&2
    exit 1
}
deb=$(realpath -- "${debs[0]}")
echo "check-package: $deb"
dpkg-deb -f "$deb" Package Version Depends Recommends

# The man page points to these; they are looked for in the package, since a minimal image may tell dpkg
# to leave /usr/share/doc out.
contents=$(dpkg-deb -c "$deb")
manpage=$(sed 's/\\-/-/g' docs/vindra.1)
for doc in json-listing.md compare.md; do
    grep -q " \./usr/share/doc/vindra/$doc\$" <<<"$contents" || {
        echo "check-package: /usr/share/doc/vindra/$doc is not in the package" >&2
        exit 1
    }
    grep -qF "/usr/share/doc/vindra/$doc" <<<"$manpage" || {
        echo "check-package: docs/vindra.1 does not name /usr/share/doc/vindra/$doc" >&2
        exit 1
    }
done
[[ $(dpkg-deb -f "$deb" Recommends) == *bash-completion* ]] || {
    echo "check-package: the package does not recommend bash-completion" >&2
    exit 1
}

# The package's version is project()'s. The man page, the AppStream entry and the changelog are written
# by hand, since a new version needs new text in each; this is where one left behind is caught.
version=$(dpkg-deb -f "$deb" Version)
stale=()
[[ $(head -n 1 packaging/changelog) == "vindra ($version) "* ]] || stale+=(packaging/changelog)
[[ $(grep -m 1 -o '<release version="[^"]*"' packaging/se.vindra.Vindra.metainfo.xml) == "<release version=\"$version\"" ]] ||
    stale+=(packaging/se.vindra.Vindra.metainfo.xml)
[[ $(grep -m 1 '^\.TH ' docs/vindra.1) == *" \"Vindra $version\" "* ]] || stale+=(docs/vindra.1)
((${#stale[@]} == 0)) || {
    echo "check-package: not at version $version (the newest entry first): ${stale[*]}" >&2
    exit 1
}

# What lintian still notes, and why, is in cmake/Packaging.cmake; an error or a warning fails the run.
lintian --fail-on error,warning --tag-display-limit 0 "$deb"

scratch=$(mktemp -d)
installed=false
cleanup()
{
    rm -rf "$scratch"
    if $installed; then apt-get remove -y -qq vindra >/dev/null; fi
}
trap cleanup EXIT

apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
installed=true

mkdir -p "$scratch/tree/sub"
printf 'abc' >"$scratch/tree/a.txt"
printf 'hello' >"$scratch/tree/sub/b.txt"
table=$(LC_ALL=C /usr/bin/vindra -r -o - "$scratch/tree")
grep -qE '^a\.txt +3 B$' <<<"$table"
grep -qE '^sub/b\.txt +5 B$' <<<"$table"
grep -q '^Total - Files  *2 #' <<<"$table"
[[ $(/usr/bin/vindra --version) == "vindra $version" ]] || {
    echo "check-package: /usr/bin/vindra --version does not say $version" >&2
    exit 1
}

# The window is a module the program loads when the window opens. Opened, it runs until stopped; a
# module that cannot be loaded ends it at once with status 1 and says why.
window=0
XDG_CONFIG_HOME=$scratch/config timeout 5 /usr/bin/vindra -platform offscreen >/dev/null 2>"$scratch/window.err" ||
    window=$?
((window == 124)) || {
    echo "check-package: the installed window did not open (status $window):" >&2
    cat "$scratch/window.err" >&2
    exit 1
}

# A minimal image may tell dpkg to drop man pages (path-exclude in /etc/dpkg/dpkg.cfg.d); the package
# still holds the page then, which is checked from the package itself.
if man -w vindra >/dev/null 2>&1; then
    man -w vindra
    page=$(man -w vindra)
else
    echo "check-package: man -w vindra finds nothing; dpkg excludes man pages here:" >&2
    grep -rh '^path-exclude.*man' /etc/dpkg/dpkg.cfg.d/ >&2 || true
    dpkg-deb -x "$deb" "$scratch/unpacked"
    page=$scratch/unpacked/usr/share/man/man1/vindra.1.gz
fi
mandoc -T lint -W style "$page"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep 'EXIT STATUS' >/dev/null

for f in /usr/share/bash-completion/completions/vindra /usr/share/zsh/vendor-completions/_vindra \
    /usr/share/fish/vendor_completions.d/vindra.fish /usr/share/icons/hicolor/scalable/apps/vindra.svg \
    /usr/share/icons/hicolor/256x256/apps/vindra.png; do
    [[ -s $f ]] || {
        echo "check-package: $f is missing" >&2
        exit 1
    }
done
bash -c 'source /usr/share/bash-completion/completions/vindra && complete -p vindra' >/dev/null
desktop-file-validate /usr/share/applications/vindra.desktop
appstreamcli validate --no-net /usr/share/metainfo/se.vindra.Vindra.metainfo.xml

apt-get remove -y -qq vindra >/dev/null
installed=false
[[ ! -e /usr/bin/vindra ]]
echo "check-package: vindra installs, runs and removes cleanly"
