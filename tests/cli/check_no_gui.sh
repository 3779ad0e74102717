#!/usr/bin/env bash
# Fails when one of the programs given loads Qt's Gui or Widgets library, directly or through
# another library: the command-line tool must run where no display libraries are installed.
set -euo pipefail
fail=0
for program in "$@"; do
    libraries=$(ldd "$program")
    grep -q 'libQt6Core' <<<"$libraries" || { echo "$program: ldd shows no Qt Core"; fail=1; }
    if grep -E 'libQt6(Gui|Widgets|OpenGL)' <<<"$libraries"; then
        echo "$program loads Qt's GUI libraries"
        fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "no Qt GUI library in: $*"
exit "$fail"
