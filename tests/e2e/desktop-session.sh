#!/usr/bin/env bash
# Runs a test inside a small desktop on the current X display: a window manager that keeps
# windows off the panels' strips (openbox), a panel along the top and one along the bottom,
# and a tray host on the bottom strip. Started by ctest inside xvfb-run.
#
#   desktop-session.sh PANEL_PROGRAM TEST_PROGRAM [ARGS...]
#
# The panels' heights go to the test in ORVANTA_E2E_PANEL_TOP and ORVANTA_E2E_PANEL_BOTTOM;
# it checks them against the work area the window manager published on the root window.
set -uo pipefail

panel=$1
shift
if [ ! -x "$panel" ]; then
  echo "desktop-session: no panel program at '$panel'" >&2
  exit 1
fi
export ORVANTA_E2E_PANEL_TOP=${ORVANTA_E2E_PANEL_TOP:-28}
export ORVANTA_E2E_PANEL_BOTTOM=${ORVANTA_E2E_PANEL_BOTTOM:-40}
export ORVANTA_E2E_TRAY_WIDTH=${ORVANTA_E2E_TRAY_WIDTH:-160}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
}
trap cleanup EXIT

# Polls a condition every 0.1 s for up to $1 seconds.
wait_for() {
  local limit=$(( $1 * 10 ))
  shift
  for (( i = 0; i < limit; i++ )); do
    "$@" && return 0
    sleep 0.1
  done
  echo "desktop-session: timed out waiting for: $*" >&2
  return 1
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
work_area_is() { xprop -root _NET_WORKAREA 2>/dev/null | grep -q "= $1"; }
tray_host_up() { [ -n "$(xdotool search --onlyvisible --class trayer 2>/dev/null)" ]; }

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wait_for 20 wm_running || exit 1

read -r width height < <(xdotool getdisplaygeometry)
if [ -z "${width:-}" ] || [ -z "${height:-}" ]; then
  echo "desktop-session: cannot read the screen's size on $DISPLAY" >&2
  exit 1
fi
expected="0, $ORVANTA_E2E_PANEL_TOP, $width, $(( height - ORVANTA_E2E_PANEL_TOP - ORVANTA_E2E_PANEL_BOTTOM ))"
panel_log=$(mktemp)
panel_pids=()
start_panels() {
  "$panel" top "$ORVANTA_E2E_PANEL_TOP" 2>>"$panel_log" &
  panel_pids+=($!)
  "$panel" bottom "$ORVANTA_E2E_PANEL_BOTTOM" $(( width - ORVANTA_E2E_TRAY_WIDTH )) 2>>"$panel_log" &
  panel_pids+=($!)
  pids+=("${panel_pids[@]}")
}
# On a machine busy with other tests the panels have once not shown within the wait: say what
# became of them and start them once more before giving up.
start_panels
if ! wait_for 20 work_area_is "$expected"; then
  for pid in "${panel_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      echo "desktop-session: panel $pid is running" >&2
    else
      echo "desktop-session: panel $pid has ended" >&2
    fi
  done
  cat "$panel_log" >&2
  echo "desktop-session: panels mapped: $(xdotool search --onlyvisible --classname orvanta-e2e-panel | wc -l); starting them again" >&2
  for pid in "${panel_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  panel_pids=()
  start_panels
  if ! wait_for 20 work_area_is "$expected"; then
    echo "desktop-session: the work area is not '$expected' on $DISPLAY:" >&2
    xprop -root _NET_WORKAREA >&2
    cat "$panel_log" >&2
    echo "desktop-session: panels mapped: $(xdotool search --onlyvisible --classname orvanta-e2e-panel | wc -l)" >&2
    rm -f "$panel_log"
    exit 1
  fi
fi
rm -f "$panel_log"

# The tray host sits on the bottom strip beside the panel and reserves nothing itself.
trayer --edge bottom --align right --widthtype pixel --width "$ORVANTA_E2E_TRAY_WIDTH" \
       --heighttype pixel --height "$ORVANTA_E2E_PANEL_BOTTOM" --SetDockType true \
       --SetPartialStrut false --transparent false --tint 0x1f2d3a >/dev/null 2>&1 &
pids+=($!)
wait_for 20 tray_host_up || exit 1

"$@"
