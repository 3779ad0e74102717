#!/usr/bin/env bash
# Boots a small virtual machine on Debian's own kernel, in which the programs of this build talk
# to a communicator on the kernel's virtual USB bus (dummy_hcd and a configfs HID gadget), and
# runs every suite of the real USB path in it once. The machine shares this machine's root
# read-only and runs the build's programs and libraries as they are; the suites write their
# results into RESULTS, a writable share, one NAME.txt and NAME.rc each, which the usb_* tests
# then report. Prints the figures measured inside and the machine's wall time.
#
# The kernel package is fetched once with apt-get download and kept, unpacked, in
# $TALVORA_USB_CACHE (default ~/.cache/talvora-gprs/usb-vm). TALVORA_USB_SUITES="cli window"
# runs only those suites (and "figures" the figures). Fails, and says why, when the machine
# cannot be made or started. It skips (exit 77, which CTest reports as skipped) only in a build
# whose programs for the machine were not built: a plain build and ctest, where
# scripts/test --full builds them first (target talvora_usb_vm).
#
# usage: vm.sh SOURCE_DIR BUILD_DIR RESULTS
set -euo pipefail

source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
results=$3
here=$source_dir/tests/usb
cache=${TALVORA_USB_CACHE:-$HOME/.cache/talvora-gprs/usb-vm}
# Emulated, the machine boots in about 10 s and runs the suites in about a minute; the limit is
# for a machine that hangs.
limit=${TALVORA_USB_TIMEOUT:-900}
start=$SECONDS

fail() {
    echo "usb vm: $*" >&2
    exit 1
}

if [ ! -x "$build_dir/tests/usb/talvora-usb-gadget" ]; then
    echo "usb vm: skipped: talvora-usb-gadget is not built (cmake --build $build_dir --target talvora_usb_vm builds what the machine runs)"
    exit 77
fi

for tool in qemu-system-x86_64 cpio depmod modprobe python3 apt-get dpkg; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing: scripts/deps qemu-system-x86 busybox-static cpio kmod python3 installs what the machine needs"
done
# The initramfs holds no C library, so its busybox must be the static one.
busybox=/bin/busybox
dpkg-query -W -f='${Status}' busybox-static 2>/dev/null | grep -q 'install ok installed' ||
    fail "no static busybox: scripts/deps busybox-static"

for program in talvora-usb-gadget talvora-usb-figures usb_suite_cli usb_suite_window \
    usb_suite_two_communicators usb_suite_no_access usb_suite_udev_rule; do
    [ -x "$build_dir/tests/usb/$program" ] ||
        fail "$program is not built: cmake --build $build_dir --target talvora_usb_vm"
done

# The kernel: Debian 12's current one, as linux-image-amd64 names it, unless one is cached.
mkdir -p "$cache"
deb=$(ls -1 "$cache"/linux-image-6.1.0-*-amd64_*.deb 2>/dev/null | sort -V | tail -1 || true)
if [ -z "$deb" ]; then
    current() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-6/ {print $2; exit}'; }
    package=$(current)
    if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq >/dev/null 2>&1
        package=$(current)
    fi
    [ -n "$package" ] || fail "apt-cache does not know linux-image-amd64: run apt-get update"
    echo "usb vm: fetching $package into $cache"
    download=$(mktemp -d)
    chmod 755 "$download"
    (cd "$download" && apt-get download "$package") || fail "apt-get download $package failed"
    mv "$download"/*.deb "$cache"/
    rmdir "$download"
    deb=$(ls -1 "$cache"/linux-image-6.1.0-*-amd64_*.deb | sort -V | tail -1)
fi
unpacked=${deb%.deb}
if [ ! -f "$unpacked/vmlinux" ]; then
    rm -rf "$unpacked"
    dpkg -x "$deb" "$unpacked.part" || fail "cannot unpack $deb"
    version=$(ls "$unpacked.part/lib/modules")
    depmod -b "$unpacked.part" "$version" || fail "depmod failed on $deb"
    # The compressed kernel decompresses itself slowly under emulation; the bare ELF kernel
    # boots straight through its PVH entry, a few seconds sooner.
    python3 - "$unpacked.part/boot/vmlinuz-$version" "$unpacked.part/vmlinux" <<'EOF' ||
import lzma, sys
image = open(sys.argv[1], 'rb').read()
start = image.find(b'\xfd7zXZ\x00')
if start < 0:
    sys.exit('no xz stream in ' + sys.argv[1])
open(sys.argv[2], 'wb').write(lzma.LZMADecompressor().decompress(image[start:]))
EOF
        fail "cannot take the kernel out of $deb"
    mv "$unpacked.part" "$unpacked"
fi
version=$(ls "$unpacked/lib/modules")

# The initramfs: busybox, the modules in load order, the init script and what it needs to know.
initramfs=$build_dir/tests/usb/initramfs
rm -rf "$initramfs" "$initramfs.cpio"
mkdir -p "$initramfs/bin" "$initramfs/modules"
cp "$busybox" "$initramfs/bin/busybox"
for module in virtio_pci 9pnet_virtio 9p configfs dummy_hcd libcomposite usb_f_hid usbhid hid_generic; do
    modprobe -d "$unpacked" -S "$version" --show-depends "$module" ||
        fail "no module $module in $deb"
done | awk '$1 == "insmod" && !seen[$2]++ {print $2}' | while read -r module; do
    cp "$module" "$initramfs/modules/"
    basename "$module" >>"$initramfs/modules/order"
done
cp "$here/init" "$initramfs/init"
chmod 755 "$initramfs/init"
rm -rf "$results"
mkdir -p "$results"
results=$(realpath "$results")
{
    printf 'RESULTS=%q\n' "$results"
    printf 'GUEST=%q\n' "$here/guest.sh"
    printf 'SOURCE_DIR=%q\n' "$source_dir"
    printf 'BUILD_DIR=%q\n' "$build_dir"
    printf 'TALVORA_USB_SUITES=%q\n' "${TALVORA_USB_SUITES:-}"
} >"$initramfs/vm.env"
(cd "$initramfs" && find . | cpio -o -H newc --quiet) >"$initramfs.cpio"

echo "usb vm: booting Linux $version under emulation ($(nproc) host cores)"
console=$results/console.log
set +e
timeout --kill-after=10 "$limit" qemu-system-x86_64 -accel tcg -cpu max -smp 2 -m 2048 \
    -nodefaults -no-user-config -nographic -serial stdio -no-reboot \
    -kernel "$unpacked/vmlinux" -initrd "$initramfs.cpio" \
    -append "console=ttyS0 quiet panic=-1" \
    -virtfs local,path=/,mount_tag=host0,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$results,mount_tag=results,security_model=none,multidevs=remap" \
    </dev/null >"$console" 2>&1
status=$?
set -e
took=$((SECONDS - start))
if [ ! -f "$results/done" ]; then
    echo "usb vm: the machine did not run to its end (qemu exit $status, after ${took} s); its console:" >&2
    tail -n 60 "$console" >&2
    if ((status == 124)); then
        fail "stopped after $limit s"
    fi
    fail "see $console"
fi
{
    echo "usb vm: suites run in the machine:"
    for rc in "$results"/*.rc; do
        printf '  %-20s %s\n' "$(basename "$rc" .rc)" \
            "$([ "$(cat "$rc")" = 0 ] && echo passed || echo "FAILED (exit $(cat "$rc"))")"
    done
    if [ -s "$results/figures.txt" ]; then
        echo "usb vm: figures measured inside the machine (emulated: every part slowed, compare parts of one run)"
        sed 's/^/  /' "$results/figures.txt"
    fi
    echo "usb vm: wall time ${took} s, of which boot to the first suite about $(cat "$results/boot-seconds" 2>/dev/null || echo '?') s"
} | tee "$results/summary.txt"
