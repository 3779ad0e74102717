#!/usr/bin/env bash
# Builds the .deb from a configured and built tree and checks that it installs the tool, its
# desktop entry, its icon, the udev rule for both product identifiers, and the command-line tool
# with its manual page.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/talvora-gprs_*.deb)
listing=$(dpkg-deb -c "$deb")

fail=0
for path in ./usr/bin/talvora-gprs ./usr/share/applications/talvora-gprs.desktop \
            ./usr/share/icons/hicolor/64x64/apps/talvora-gprs.png \
            ./usr/lib/udev/rules.d/70-talvora-gprs.rules ./usr/bin/talvora-gprs-cli \
            ./usr/share/man/man1/talvora-gprs-cli.1; do
    grep -q " $path\$" <<<"$listing" || { echo "missing from the package: $path"; fail=1; }
done

dpkg-deb -x "$deb" "$work/root"
rule="$work/root/usr/lib/udev/rules.d/70-talvora-gprs.rules"
for product in 003f 0061; do
    grep -q "ATTRS{idVendor}==\"04d8\", ATTRS{idProduct}==\"$product\", TAG+=\"uaccess\"" "$rule" ||
        { echo "udev rule lacks product $product"; fail=1; }
done
grep -q '^Exec=talvora-gprs$' "$work/root/usr/share/applications/talvora-gprs.desktop" ||
    { echo "desktop entry does not start talvora-gprs"; fail=1; }
[ -x "$work/root/usr/bin/talvora-gprs" ] || { echo "executable is not executable"; fail=1; }
[ -x "$work/root/usr/bin/talvora-gprs-cli" ] || { echo "talvora-gprs-cli is not executable"; fail=1; }
grep -q -- '-demo' <<<"$listing" && { echo "a demo program is in the package"; fail=1; }
dpkg-deb -f "$deb" Depends | grep -q libhidapi-hidraw0 || { echo "no hidapi dependency"; fail=1; }

[ "$fail" -eq 0 ] && echo "package ok: $(basename "$deb")"
exit "$fail"
