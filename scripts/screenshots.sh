#!/bin/sh
# Starts the window under a virtual X server, once in Swedish and once in English, and saves a picture of
# each as docs/window-sv.png and docs/window-en.png.
#
# Usage: scripts/screenshots.sh [path to the vindra executable]   (default: build/vindra)
# Needs: Xvfb (Debian: xvfb), xwininfo (x11-utils) and import (imagemagick).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-"$root/build/vindra"}
[ -x "$program" ] || { echo "screenshots.sh: no executable at $program; build first" >&2; exit 1; }
for tool in Xvfb xwininfo import; do
    command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
server=
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A copy of its own, so that the settings file beside it starts empty and the window shows its defaults.
cp "$program" "$work/vindra"
# The window is a module the program finds beside itself (a build folder) or where it installs.
module=$(dirname "$program")/vindra-window.so
[ -e "$module" ] || module=$(find "$(dirname "$program")/../lib" -path '*/vindra/vindra-window.so' 2>/dev/null | head -n 1)
[ -n "$module" ] || { echo "screenshots.sh: no vindra-window.so for $program" >&2; exit 1; }
cp "$module" "$work/"

# -displayfd picks a free display and writes its number once the server is ready.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "screenshots.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

mkdir -p "$root/docs"
shoot() { # switch, window title, picture
    env -u QT_QPA_PLATFORM "$work/vindra" "$1" >"$work/app.log" 2>&1 &
    app=$!
    tries=0
    until window=$(xwininfo -name "$2" 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p') \
        && [ -n "$window" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$app" 2>/dev/null; then
            echo "screenshots.sh: no window titled \"$2\"" >&2
            cat "$work/app.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    sleep 1 # let it paint
    import -window "$window" "$3"
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=
    echo "wrote $3"
}
# The titles carry the version, which the program knows.
version=$("$work/vindra" --version | cut -d ' ' -f 2)
shoot /SWEDISH "Vindra $version" "$root/docs/window-sv.png"
shoot /ENGLISH "KV-Vindra $version" "$root/docs/window-en.png"
