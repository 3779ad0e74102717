#!/usr/bin/env bash
# Makes the .deb from a configured and built tree and checks it: the files each program brings,
# the metadata, the verdicts of Debian's checkers (lintian, desktop-file-validate, appstreamcli),
# and that each program, unpacked, answers --version without a display, using only libraries of
# the system's packages. Prints the package's name and each verdict; with a second argument the
# package is also copied into that folder.
#
#   check_deb.sh BUILD_DIR [KEEP_DIR]
set -euo pipefail
build=$(realpath "$1")
keep=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian desktop-file-validate \
    appstreamcli readelf; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps"; exit 1; }
done

fail=0
problem() {
    echo "FAIL: $*"
    fail=1
}

if ! (cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    exit 1
fi
deb=$(ls "$work"/cpack/talvora-gprs_*.deb)
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb")"
echo "depends: $(dpkg-deb -f "$deb" Depends)"
if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp "$deb" "$keep/"
fi

# The programs are listed by the build (package-programs.txt): a program whose target exists
# must be in the package with its manual page.
mapfile -t programs <"$build/package-programs.txt"
listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
expected=(
    ./usr/share/applications/talvora-gprs.desktop
    ./usr/share/metainfo/com.talvora.gprs.metainfo.xml
    ./usr/share/mime/packages/talvora-gprs.xml
    ./usr/share/icons/hicolor/scalable/apps/talvora-gprs.svg
    ./usr/lib/udev/rules.d/70-talvora-gprs.rules
    "./usr/share/doc/$package/copyright"
    "./usr/share/doc/$package/changelog.gz"
)
for size in 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x$size/apps/talvora-gprs.png")
done
for program in "${programs[@]}"; do
    expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
# The command line's bash completion, made from its command table as its manual page is.
if printf '%s\n' "${programs[@]}" | grep -qx talvora-gprs-cli; then
    expected+=(./usr/share/bash-completion/completions/talvora-gprs-cli)
fi
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$listing" || problem "missing from the package: $path"
done

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libhidapi-hidraw0; do
    grep -q "\b$library\b" <<<"$depends" || problem "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
rule=$root/usr/lib/udev/rules.d/70-talvora-gprs.rules
for product in 003f 0061; do
    grep -q "ATTRS{idVendor}==\"04d8\", ATTRS{idProduct}==\"$product\", TAG+=\"uaccess\"" "$rule" ||
        problem "udev rule lacks product $product"
done
desktop=$root/usr/share/applications/talvora-gprs.desktop
metainfo=$root/usr/share/metainfo/com.talvora.gprs.metainfo.xml
grep -q '^Exec=talvora-gprs %f$' "$desktop" || problem "desktop entry does not start talvora-gprs with a file"
grep -q '^MimeType=application/x-talvora-kt5;$' "$desktop" || problem "desktop entry does not open .kt5 files"
grep -q '<glob pattern="\*.kt5"/>' "$root/usr/share/mime/packages/talvora-gprs.xml" ||
    problem "the settings files' type does not name .kt5"
grep -q -- '-demo' <<<"$listing" && problem "a demo program is in the package"

# The version is written in three places besides the build: all must agree.
zcat "$root/usr/share/doc/$package/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
    problem "changelog's latest entry is $changelog_version, the package $version"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d '"' -f 2)
[ "$release" = "$version" ] || problem "metainfo's latest release is $release, the package $version"

# Checkers. lintian runs with its default profile; its only line on standard error when run as
# root is a notice about that.
lintian "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || true
grep -v '^running with root privileges is not recommended!$' "$work/lintian.err" >&2 || true
if [ -s "$work/lintian.out" ]; then
    problem "lintian:"
    cat "$work/lintian.out"
else
    echo "lintian: no errors, no warnings"
fi
if desktop-file-validate "$desktop" >"$work/desktop.out" 2>&1 && [ ! -s "$work/desktop.out" ]; then
    echo "desktop-file-validate: clean"
else
    problem "desktop-file-validate:"
    cat "$work/desktop.out"
fi
# --no-net: the homepage and the screenshot are on a placeholder host, and these machines reach
# no web host anyway. --strict fails on any hint above pedantic.
if appstreamcli validate --no-net --strict "$metainfo" >"$work/appstream.out" 2>&1 &&
    appstreamcli validate-tree --no-net --strict "$root" >>"$work/appstream.out" 2>&1; then
    echo "appstreamcli validate: clean (metainfo, and the tree with its desktop entry)"
else
    problem "appstreamcli validate:"
    cat "$work/appstream.out"
fi

# The libraries a program loads, each as the path the loader found.
libraries_of() {
    env -i ldd "$1" | awk '$2 == "=>" { print $3; next } $1 ~ /^\// { print $1 }'
}
# Whether a Debian package owns the file; dpkg may know it under /usr or without it.
owned_by_package() {
    local path=$1
    dpkg-query -S "$path" >/dev/null 2>&1 && return 0
    case $path in
    /usr/*) dpkg-query -S "${path#/usr}" >/dev/null 2>&1 ;;
    *) dpkg-query -S "/usr$path" >/dev/null 2>&1 ;;
    esac
}

# Each program unpacked, with an empty environment: no display, no library path.
for program in "${programs[@]}"; do
    exe=$root/usr/bin/$program
    [ -x "$exe" ] || {
        problem "$program is not executable"
        continue
    }
    if readelf -d "$exe" | grep -qE '\((RPATH|RUNPATH)\)'; then
        problem "$program carries a library search path: $(readelf -d "$exe" | grep -E 'R(UN)?PATH')"
    fi
    if env -i ldd "$exe" | grep -q 'not found'; then
        problem "$program lacks libraries: $(env -i ldd "$exe" | grep 'not found')"
    fi
    while read -r library; do
        owned_by_package "$library" || problem "$program loads $library, which no package owns"
    done < <(libraries_of "$exe")
    if answer=$(env -i "$exe" --version 2>&1) && [ "$answer" = "$program $version" ]; then
        echo "$program --version: $answer (unpacked, no display, the system's libraries only)"
    else
        problem "$program --version answered: $answer"
    fi
done

# The window's program: --help answers without a display too, and anything else is refused with
# one line on standard error.
exe=$root/usr/bin/talvora-gprs
env -i "$exe" --help >"$work/help.out" 2>&1 && grep -q '^Usage: talvora-gprs' "$work/help.out" ||
    problem "talvora-gprs --help: $(cat "$work/help.out")"
status=0
env -i "$exe" --frobnicate >"$work/refused.out" 2>"$work/refused.err" || status=$?
[ "$status" -eq 1 ] && [ ! -s "$work/refused.out" ] && [ "$(wc -l <"$work/refused.err")" -eq 1 ] ||
    problem "talvora-gprs --frobnicate: exit $status, said: $(cat "$work/refused.out" "$work/refused.err")"

if [ "$fail" -eq 0 ]; then
    echo "package ok: $(basename "$deb")"
else
    echo "package FAILED: $(basename "$deb")"
fi
exit "$fail"
