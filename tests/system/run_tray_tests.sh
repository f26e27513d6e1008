#!/usr/bin/env bash
# Runs tests that need a real X server on a display of their own: Xvfb with openbox and a private
# session bus. The tray tests start and stop trayer themselves. Exits 77 (skipped) when a tool is missing.
# With --second-screen the server has two screens and the tests run on the second one; with
# --wm NAME another window manager (icewm, xfwm4, kwin_x11, metacity, fluxbox) stands in for openbox.
set -u
screens=(-screen 0 1024x768x24)
screen=0
wm=openbox
while [[ ${1:-} == --* ]]; do
  case $1 in
    --second-screen) screens=(-screen 0 640x480x24 -screen 1 1024x768x24); screen=1; shift ;;
    --wm) wm=$2; shift 2 ;;
    *) break ;;
  esac
done
bin=$1
shift

for tool in Xvfb "$wm" trayer xdotool xwininfo xprop dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
pids=()
# Last started, first ended: the window manager goes while its server still runs (fluxbox told
# to end after its server has gone hangs for ever), and one that does not end goes by force.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to ten seconds for a command to succeed.
wait_until() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# -noreset: by default the server resets whenever its last client leaves, and a client that
# connects meanwhile (the window manager, while a look with xprop ends) is turned away.
Xvfb -displayfd 3 "${screens[@]}" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
if ! wait_until test -s "$work/display"; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=:$(head -n1 "$work/display").$screen

# The tests' own home and runtime folders; nothing of the user's is touched.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"

"$wm" >"$work/wm.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! wait_until wm_running; then
  echo "$wm did not announce itself:"; cat "$work/wm.log"
  exit 1
fi

QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= LC_ALL=C.UTF-8 dbus-run-session -- "$bin" "$@"
