#!/usr/bin/env bash
# Reports one suite that vm.sh ran inside the virtual machine: prints its output and ends with
# its exit code. A suite that left no result did not run, and fails; in a build without the
# machine's programs (GADGET missing) it is skipped, as vm.sh is (exit 77).
# usage: result.sh RESULTS SUITE GADGET
results=$1
suite=$2
gadget=$3
if [ ! -x "$gadget" ]; then
    echo "skipped: talvora-usb-gadget is not built (target talvora_usb_vm builds what the machine runs)"
    exit 77
fi
if [ ! -f "$results/$suite.rc" ]; then
    echo "the suite $suite did not run in the virtual machine; see usb_vm and $results/console.log" >&2
    exit 1
fi
cat "$results/$suite.txt"
rc=$(cat "$results/$suite.rc")
# 77 means skipped to CTest; a suite that ran never skips.
if [ "$rc" = 77 ]; then
    exit 1
fi
exit "$rc"
