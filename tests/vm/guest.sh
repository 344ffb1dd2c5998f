#!/usr/bin/env bash
# Runs inside the VM (started by tests/vm/run): loads the modules, then the kernel tests.
# Each test adds a line to $NIVLET_VM_RESULTS/results; "done" there means we got to the end.
#   guest.sh BUILD_DIR
set -uo pipefail

build=$1
results=${NIVLET_VM_RESULTS:?}
program=$build/tests/vm/vm_tests
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

record() { echo "$*" >>"$results/results"; }

# check NAME COMMAND...: a test that is one command.
check() {
    local name=$1
    shift
    if "$@"; then record passed "$name"; else record failed "$name"; fi
}

# group NAME FILTER: the C++ tests matching FILTER. Each records its own line; a crash or a
# hang that leaves no failed line fails the group as a whole.
group() {
    local name=$1 filter=$2 before after rc
    echo "=== $name"
    before=$(grep -c '^failed ' "$results/results" 2>/dev/null)
    timeout -k 5 120 "$program" --gtest_filter="$filter" --gtest_color=no
    rc=$?
    after=$(grep -c '^failed ' "$results/results" 2>/dev/null)
    if [ "$rc" -ne 0 ] && [ "${after:-0}" -eq "${before:-0}" ]; then
        record failed "$name (exit $rc)"
    fi
}

: >"$results/results"
echo "kernel $(uname -r), $(nproc) CPUs"

# Loopback only: the VM has no network device at all.
ip link set lo up 2>/dev/null || busybox ip link set lo up

check kernel.input_modules modprobe -a evdev uinput uhid hid_generic
group raw_uinput 'RawUinput.*'
group uhid 'UhidGamepad.*:VirtualPadOnTheKernel.*'
group uinput 'UinputSinkOnKernel.*:UinputAgent.*'

touch "$results/done"
