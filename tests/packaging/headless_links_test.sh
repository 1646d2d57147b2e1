#!/usr/bin/env bash
# The command line starts without the window's libraries: the program itself loads no Qt GUI, widget,
# X11, Wayland or OpenGL library, not even through another library, and the window module does; nor
# libcrypto, which only --checksum sha256 opens. Neither carries a library search path: every library
# is in the system's folders, and an empty entry would search the current folder.
set -uo pipefail
vindra=$1 module=$2
window='libQt6(Gui|Widgets|XcbQpa|WaylandClient|OpenGL)|libX11|libxcb|libwayland|libEGL|libGL|libfontconfig|libfreetype'
failures=0
loaded=$(ldd "$vindra") || {
    echo "FAIL: ldd cannot read $vindra"
    exit 1
}
if grep -E "$window" <<<"$loaded"; then
    echo "FAIL: $vindra loads the window's libraries above at start"
    failures=$((failures + 1))
fi
if grep -E 'libcrypto' <<<"$loaded"; then
    echo "FAIL: $vindra loads libcrypto at start"
    failures=$((failures + 1))
fi
for binary in "$vindra" "$module"; do
    if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)'; then
        echo "FAIL: $binary carries a library search path"
        failures=$((failures + 1))
    fi
done
# So the pattern is known to catch them where they are.
grep -qE 'libQt6Widgets' <<<"$(ldd "$module")" || {
    echo "FAIL: $module does not link Qt Widgets: the check above proves nothing"
    failures=$((failures + 1))
}
exit $((failures > 0))
