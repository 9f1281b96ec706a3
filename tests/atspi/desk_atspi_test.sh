#!/usr/bin/env bash
# The desk driven over AT-SPI, as a screen reader would drive it.
#   desk_atspi_test.sh BUILD_DIR
# Starts a private X server (Xvfb) and a private D-Bus session (the accessibility bus is started
# from it on demand), the bundled biostar2-sim and visit-service on free ports, and the desk logged
# in to them; desk_atspi.py then finds the visits page's controls by role and name and adds and
# saves a visit through them, and the visit service's report must hold that visit.
# Every process it starts ends with it, on failure too.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "${1:?usage: desk_atspi_test.sh BUILD_DIR}" && pwd)
# Debian's interpreter: pyatspi comes as a Debian package, not from another Python on the PATH.
python=/usr/bin/python3

fail() {
  echo "desk_atspi_test: $*" >&2
  exit 1
}

if [ "${2:-}" != "--inner" ]; then
  for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher "$python"; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
  done
  "$python" -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing: run scripts/install-deps.sh"

  tmp=$(mktemp -d)
  xvfb_pid=""
  # What this test's D-Bus session started on demand (its bus, the accessibility bus's launcher,
  # bus and registry) would outlive it by a few seconds: found by the runtime folder they inherit.
  stop_session_leftovers() {
    local f pid alive pids=()
    for f in /proc/[0-9]*/environ; do
      pid=${f#/proc/}
      pid=${pid%/environ}
      if [ "$pid" != "$$" ] && grep -qzx "XDG_RUNTIME_DIR=$tmp/runtime" "$f" 2>/dev/null; then
        pids+=("$pid")
      fi
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill "${pids[@]}" 2>/dev/null
    for _ in $(seq 1 50); do
      alive=()
      for pid in "${pids[@]}"; do
        # an ended process waiting to be reaped counts as stopped
        if grep -qv '^State:.*Z' <(grep '^State:' "/proc/$pid/status" 2>/dev/null); then alive+=("$pid"); fi
      done
      [ ${#alive[@]} -eq 0 ] && return 0
      sleep 0.1
    done
    echo "desk_atspi_test: processes ${alive[*]} of the test's D-Bus session did not stop" >&2
  }
  cleanup_outer() {
    set +e # every step runs, whatever failed before
    stop_session_leftovers
    if [ -n "$xvfb_pid" ]; then
      kill "$xvfb_pid" 2>/dev/null
      wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$tmp"
  }
  trap cleanup_outer EXIT
  trap 'exit 130' INT TERM

  # Xvfb picks a free display itself and writes its number: no race with other X servers.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$tmp/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [ -s "$tmp/display" ] || fail "Xvfb did not report its display within 10 seconds"
  export DISPLAY=":$(tr -d '\n' < "$tmp/display")"

  # Nothing of the caller's desktop session: this test's own session and accessibility buses.
  unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS XAUTHORITY
  export XDG_RUNTIME_DIR="$tmp/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # Below CTest's own limit, so that this script's clean-up still runs.
  limit=90
  status=0
  timeout -k 5 "$limit" dbus-run-session -- bash "$0" "$bin" --inner "$tmp" || status=$?
  if [ "$status" -eq 124 ]; then
    echo "desk_atspi_test: stopped after $limit seconds" >&2
  fi
  exit "$status"
fi

# ---- Inside the private X display and D-Bus session ---------------------------------------------
tmp=$3
run="$tmp/run"
source "$root/scripts/local-services.sh"
desk_pid=""
cleanup_inner() {
  set +e # every step runs, whatever failed before
  if [ -n "$desk_pid" ]; then
    kill "$desk_pid" 2>/dev/null
    wait "$desk_pid" 2>/dev/null
  fi
  local_services_stop
}
trap cleanup_inner EXIT
trap 'exit 130' INT TERM

local_services_prepare
local_services_start
local_services_configure

# Qt's bridge to the accessibility bus, whether or not a screen reader announced itself.
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
# The controls are found by their English names: the desk follows the system's language, so the
# desk's own environment names none it speaks but English, whatever the machine's is.
env -u LANGUAGE -u LC_MESSAGES LC_ALL=C.UTF-8 LANG=C.UTF-8 "$bin/src/duroraz-desk" > "$run/desk.log" 2>&1 &
desk_pid=$!

show_logs() {
  for f in desk.log biostar2-sim.log visit-service.log; do
    [ -s "$run/$f" ] && { echo "---- $f (last lines)" >&2; tail -n 20 "$run/$f" >&2; }
  done
  return 0
}

visitor="AT-SPI Visitor $$"
if ! "$python" "$here/desk_atspi.py" --pid "$desk_pid" --visitor "$visitor" --timeout 20; then
  show_logs
  fail "driving the desk over AT-SPI failed"
fi

# The visit service holds the saved visit under that name, once.
"$bin/src/admin/duroraz-admin" report --from 2000-01-01 --to 2099-12-31 --csv "$run/visits.csv" >/dev/null ||
  fail "duroraz-admin report could not read the visits"
count=$(grep -c -F -- "$visitor" "$run/visits.csv" || true)
if [ "$count" != 1 ]; then
  echo "---- visits.csv" >&2
  cat "$run/visits.csv" >&2
  fail "the visit service holds $count visits named \"$visitor\", expected 1"
fi
echo "the visit service holds the visit of \"$visitor\""
echo "desk_atspi_test: passed"
