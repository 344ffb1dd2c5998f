#!/usr/bin/env bash
# ./nivlet demo: Nivlet and a remote played by nivlet-remote, without a phone. The remote
# reads this computer's information over Bluetooth (a stand-in for BlueZ on a private
# system bus), then over sealed Wi-Fi datagrams draws a circle with the pointer, turns
# the big pointer on and types a line into a window of its own.
#   tools/demo.sh BUILD-DIR OUT-DIR
# On the user's display after asking; otherwise on a private Xvfb, with a screenshot in
# OUT-DIR/nivlet-demo.png.
set -euo pipefail
bin=$(readlink -f "$1")
out=$(readlink -f "$2")
mkdir -p "$out"
work=$(mktemp -d /tmp/nivlet-demo-XXXXXX)
chmod 700 "$work"
pids=()

cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (at most $3 tenths of a second) until file $1 holds a line matching $2.
wait_for() {
  local n
  for ((n = 0; n < $3; n++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: gave up waiting for \"$2\" in ${1##*/}:" >&2
  tail -n 5 "$1" >&2 || true
  return 1
}

on_own_display=no
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && [ -t 0 ]; then
  echo "The demo moves your pointer in a circle, shows the big pointer and types a line"
  read -r -p "into a new window on this display ($DISPLAY). Go on? [y/N] " answer
  case "$answer" in y | Y | yes) on_own_display=yes ;; esac
fi
if [ "$on_own_display" = no ]; then
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 5>"$work/display" \
    >/dev/null 2>&1 &
  pids+=($!)
  wait_for "$work/display" '[0-9]' 100
  export DISPLAY=":$(head -n 1 "$work/display")"
  # The big pointer is drawn with transparency, which takes a compositing manager.
  if command -v xcompmgr >/dev/null; then
    xcompmgr >/dev/null 2>&1 &
    pids+=($!)
  fi
  echo "Private display $DISPLAY (1280x800)."
fi

"$bin/bench/bench_bluez_stand_in" >"$work/bus" 2>"$work/bus.err" &
pids+=($!)
wait_for "$work/bus" '^BUS ' 100
export DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 's/^BUS //p' "$work/bus")

# A settings folder and a runtime folder of the demo's own: the user's copy of Nivlet, if
# one runs, is not disturbed, the guide stays closed, and the feed it would check is a
# closed port on this machine (the demo shows input, not updates).
mkdir -p "$work/config/nivlet" "$work/runtime"
chmod 700 "$work/runtime"
echo '{"guideShown": true, "updateSite": "https://127.0.0.1:9"}' >"$work/config/nivlet/settings.json"
XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime "$bin/nivlet" >"$work/agent" 2>&1 &
pids+=($!)
wait_for "$work/agent" '^Advertising' 200
echo "Nivlet runs: $(grep '^Listening for Wi-Fi' "$work/agent")"

"$bin/nivlet-demo-pad" >"$work/pad" 2>/dev/null &
pids+=($!)
wait_for "$work/pad" '^READY' 100
pad=$(sed -n 's/^READY //p' "$work/pad")

# A circle of radius 160 points in 48 glides, then the big pointer in a bright halo.
circle=$(awk 'BEGIN { r = 160; n = 48; px = r; py = 0
  for (i = 1; i <= n; i++) { a = 2 * 3.14159265 * i / n; x = r * cos(a); y = r * sin(a)
    printf "move %.1f %.1f\n", x - px, y - py; px = x; py = y } }')
commands=()
while read -r cmd dx dy; do commands+=("$cmd" "$dx" "$dy"); done <<<"$circle"
line="Hello from Nivlet!"
echo "The remote draws a circle and turns the big pointer on..."
"$bin/nivlet-remote" --via wifi --log "$work/remote" --timeout 20 \
  "${commands[@]}" \
  look '{"on":true,"style":"halo","size":5,"color":"FFD60A"}' wait 1 \
  mark typing wait 0.5 type "$line" key 36 wait 4 >/dev/null 2>&1 &
remote=$!
pids+=($remote)
wait_for "$work/remote" '"typing"' 300
# The text goes to the focused window: the demo's pad.
xdotool windowfocus --sync "$pad" 2>/dev/null || xdotool windowfocus "$pad"
wait_for "$work/pad" '^LINE ' 150
typed=$(sed -n 's/^LINE //p' "$work/pad" | head -n 1)
echo "Typed into the demo window: $typed"
if [ "$on_own_display" = no ]; then
  import -window root "$out/nivlet-demo.png"
  echo "Screenshot: $out/nivlet-demo.png"
fi
wait "$remote" || { echo "demo: nivlet-remote failed, its log:" >&2; tail -n 5 "$work/remote" >&2; exit 1; }
[ "$typed" = "$line" ] || { echo "demo: the window got \"$typed\", not \"$line\"" >&2; exit 1; }
echo "Demo done: pointer, big pointer and typing all work."
