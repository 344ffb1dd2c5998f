#!/usr/bin/env bash
# Runs inside the VM (started by tests/vm/run): loads the modules, then the kernel tests.
# Each test adds a line to $NIVLET_VM_RESULTS/results; "done" there means we got to the end.
#   guest.sh BUILD_DIR [GROUP,GROUP...]   (no groups: all of them)
set -uo pipefail

build=$1
only=${2:-}
results=${NIVLET_VM_RESULTS:?}
program=$build/tests/vm/vm_tests
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

record() { echo "$*" >>"$results/results"; }

# True when group NAME is to run.
wanted() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }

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
    wanted "$name" || return 0
    echo "=== $name (at $(cut -d' ' -f1 /proc/uptime) s of uptime)"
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

# Bluetooth LE: one system bus, two virtual LE controllers that reach each other (hci0
# for the agent, hci1 for the phone), and one bluetoothd serving both.
bluetooth_up() {
    modprobe -a bluetooth hci_vhci af_alg algif_hash algif_skcipher ecb cmac ecdh_generic ||
        return 1
    hostname nivlet-vm
    mkdir -p /run/dbus
    dbus-daemon --system --fork || return 1
    btvirt -L -l2 >/tmp/btvirt.log 2>&1 &
    for _ in $(seq 50); do [ -e /sys/class/bluetooth/hci1 ] && break; sleep 0.1; done
    [ -e /sys/class/bluetooth/hci1 ] || { cat /tmp/btvirt.log; return 1; }
    # One ATT channel: with EATT, discovery took half a minute and notifications never came.
    cat >/tmp/bluetooth.conf <<'CONF'
[General]
Name = nivlet-vm
# Keep devices that have not paired (yet): the test looks at them after a refusal.
TemporaryTimeout = 0
[Policy]
AutoEnable = true
[GATT]
Channels = 1
CONF
    /usr/libexec/bluetooth/bluetoothd -n -f /tmp/bluetooth.conf >/tmp/bluetoothd.log 2>&1 &
    for _ in $(seq 50); do
        dbus-send --system --print-reply --dest=org.bluez /org/bluez/hci1 \
            org.freedesktop.DBus.Properties.Get string:org.bluez.Adapter1 string:Powered \
            2>/dev/null | grep -q 'boolean true' && return 0
        sleep 0.1
    done
    cat /tmp/bluetoothd.log
    return 1
}

wanted bluetooth && echo "=== bluetooth set-up (at $(cut -d' ' -f1 /proc/uptime) s of uptime)"
if wanted bluetooth && check kernel.bluetooth bluetooth_up; then
    group bluetooth 'BluetoothLe.*'
fi
echo "--- bluetoothd"
cat /tmp/bluetoothd.log 2>/dev/null | tail -n 40

echo "=== done (at $(cut -d' ' -f1 /proc/uptime) s of uptime)"
touch "$results/done"
