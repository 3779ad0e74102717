#!/usr/bin/env bash
# Reports one suite that vm.sh ran inside the virtual machine: prints its output and ends with
# its exit code. A suite that left no result did not run, and fails.
# usage: result.sh RESULTS SUITE
results=$1
suite=$2
if [ ! -f "$results/$suite.rc" ]; then
    echo "the suite $suite did not run in the virtual machine; see usb_vm and $results/console.log" >&2
    exit 1
fi
cat "$results/$suite.txt"
exit "$(cat "$results/$suite.rc")"
