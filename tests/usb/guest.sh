#!/bin/bash
# Runs inside the virtual machine, as root, in the host's root: starts an X server, runs each
# suite of the real USB path and leaves NAME.txt (its output) and NAME.rc (its exit code) in
# $RESULTS, then the figures, then "done". The suites start their gadgets themselves; the one
# on access drops to the unprivileged user nobody once its gadget is up.
set -u
usb=$BUILD_DIR/tests/usb
export TALVORA_USB_FIGURES=$RESULTS/figures.txt
export XDG_RUNTIME_DIR=/tmp/runtime-root
export HOME=/tmp/home
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
: >"$TALVORA_USB_FIGURES"
# The no-access suite adds its figure as the user nobody.
chmod 666 "$TALVORA_USB_FIGURES"

# Whether a suite is to run: all of them, unless TALVORA_USB_SUITES names some.
wanted() {
    [ -z "${TALVORA_USB_SUITES:-}" ] || [[ " $TALVORA_USB_SUITES " == *" $1 "* ]]
}

# A suite's output and exit code; a suite that hangs is stopped after its limit.
suite() {
    local name=$1 limit=$2
    shift 2
    wanted "$name" || return 0
    local start=$SECONDS
    timeout --kill-after=5 "$limit" "$@" >"$RESULTS/$name.txt" 2>&1
    local status=$?
    echo "$status" >"$RESULTS/$name.rc"
    echo "usb vm: $name ended with $status after $((SECONDS - start)) s" >/dev/console
}

# The windows draw on an X server of their own, as on a desk.
Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$RESULTS/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do
    [ -S /tmp/.X11-unix/X7 ] && break
    sleep 0.1
done
export DISPLAY=:7 QT_QPA_PLATFORM=xcb

suite cli 300 "$usb/usb_suite_cli"
suite window 300 "$usb/usb_suite_window"
suite two_communicators 300 "$usb/usb_suite_two_communicators"
suite no_access 300 "$usb/usb_suite_no_access"
# Last: udevd, once started, applies the distribution's rules to every node that comes.
suite udev_rule 300 "$usb/usb_suite_udev_rule"
if wanted figures; then
    timeout 300 "$usb/talvora-usb-figures" >>"$TALVORA_USB_FIGURES" 2>"$RESULTS/figures.err" ||
        echo "the figures program failed: $(tail -3 "$RESULTS/figures.err")" >>"$TALVORA_USB_FIGURES"
fi
kill "$xvfb" 2>/dev/null
touch "$RESULTS/done"
