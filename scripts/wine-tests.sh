#!/usr/bin/env bash
# Runs the Windows tests under Wine, in a new Wine prefix that is removed afterwards.
#
#   bash scripts/wine-tests.sh layers          the Qt-free Win32 layers (registry, service manager):
#                                              cross-built with mingw-w64 and run; no Windows Qt needed
#   bash scripts/wine-tests.sh full APP DIST   the Windows build's own tests (APP: its build tree,
#                                              from build-windows.sh --tests) and the desk's first
#                                              window from the folder DIST, shown under Xvfb
#
# Build trees live in DURORAZ_WINDOWS_CACHE (as in build-windows.sh), outside the checkout. The
# desk's screenshot is written to DURORAZ_ARTIFACTS (default: that cache's artifacts folder).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${DURORAZ_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/duroraz-windows}
JOBS=${DURORAZ_JOBS:-$(nproc)}
ARTIFACTS=${DURORAZ_ARTIFACTS:-$CACHE/artifacts}
mode=${1:-}

log() { printf '== %s: %s\n' "$(date +%H:%M:%S)" "$*"; }

install_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# ---- a Wine prefix for this run ------------------------------------------------------------
# A new prefix takes 10 to 30 s. The services must have started (wineserver -w) before anything
# else runs; one persistent wineserver then serves the whole run, so each test program starts
# in a fraction of a second rather than seconds.
WINE_TMP=""
start_wine() {
  WINE_TMP=$(mktemp -d "${TMPDIR:-/tmp}/duroraz-wine.XXXXXX")
  export WINEPREFIX=$WINE_TMP/prefix WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko installers: nothing here needs .NET or a browser engine.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  trap stop_wine EXIT
  log "new Wine prefix"
  local t0=$SECONDS
  # Bounded, so a Wine that hangs fails the run instead of holding CI.
  timeout 300 wineboot -i >/dev/null 2>&1
  timeout 300 wineserver -w
  # Qt draws no text in line edits without Tahoma, which a new prefix lacks.
  local f
  for f in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
    [ -f "$f" ] && cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
  wineserver -p
  # Start Wine's own services now, detached from any output: started by the first test program,
  # they would keep its output pipe open and ctest would wait for them.
  timeout 120 wine cmd /c exit >/dev/null 2>&1 </dev/null
  log "Wine prefix ready in $((SECONDS - t0)) s"
}
stop_wine() {
  [ -n "$WINE_TMP" ] || return 0
  stop_servers
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINE_TMP"
  WINE_TMP=""
}

# ---- the Win32 layers on their own ----------------------------------------------------------
run_layers() {
  install_packages cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libgtest-dev wine wine64
  local build=$CACHE/win32-layers-$(printf '%s' "$ROOT" | sha256sum | cut -c1-12)
  log "Win32 layers in $build"
  cmake -S "$ROOT/tests/win32" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
  nice -n "${DURORAZ_NICE:-0}" cmake --build "$build" -j "$JOBS"
  start_wine
  ctest --test-dir "$build" --output-on-failure --timeout 300
}

# ---- the Windows build's tests and the desk's first window ---------------------------------
run_full() {
  local app=${1:?build tree} dist=${2:?program folder}
  install_packages wine wine64 fonts-wine xvfb xauth x11-utils imagemagick openssl
  start_wine
  # The test programs load the same DLLs as the desk, from its folder.
  export WINEPATH="Z:${dist//\//\\}"
  log "Windows tests of $app"
  ctest --test-dir "$app" --output-on-failure --timeout 300
  desk_window "$dist"
}

# Starts the desk under Xvfb and waits for its first window; a screenshot of it is kept. With
# the Linux build's local servers at hand (DURORAZ_LINUX_BUILD, default build/default), the desk
# is set up against them over HTTP on loopback, as scripts/run-desk.sh does, and shows its visits.
SERVER_PIDS=()
stop_servers() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SERVER_PIDS=()
}
# start_server DIR NAME COMMAND...: sets $port from the server's "listening on" line.
start_server() {
  local dir=$1 name=$2
  shift 2
  "$@" >"$dir/$name.out" 2>"$dir/$name.log" &
  SERVER_PIDS+=("$!")
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's|^listening on https\?://[^:]*:\([0-9]\+\).*|\1|p' "$dir/$name.out" | head -n 1)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "$name did not start:" >&2
  cat "$dir/$name.log" >&2
  return 1
}
# A Unix path as Wine's programs see it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

setup_desk() {
  local dist=$1 linux=${DURORAZ_LINUX_BUILD:-$ROOT/build/default}
  local sim=$linux/servers/biostar2-sim/biostar2-sim vs=$linux/servers/visit-service/visit-service
  if [ ! -x "$sim" ] || [ ! -x "$vs" ]; then
    log "no local servers in $linux: the desk starts without its deployment settings"
    return 0
  fi
  local run=$WINE_TMP/run
  mkdir -p "$run"
  (umask 077 && openssl rand -hex 12 >"$run/acs-password" && openssl rand -hex 16 >"$run/service-password")
  start_server "$run" biostar2-sim "$sim" --host 127.0.0.1 --port 0 --password-file "$run/acs-password" \
    --state "$run/sim.json"
  local acs_port=$port
  start_server "$run" visit-service "$vs" --host 127.0.0.1 --port 0 --db "$run/visits.db" \
    --password-file "$run/service-password" --demo --demo-client DEMO
  local service_url=http://127.0.0.1:$port
  # The desk's per-user deployment settings: %LOCALAPPDATA%\duroraz\deployment.ini.
  local config
  config=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null </dev/null | tr -d '\r')")/duroraz
  mkdir -p "$config"
  {
    printf '[visit-service]\nurl=%s/api_services/acs_visitor/src/public\nuser=admin\npassword=%s\n\n' \
      "$service_url" "$(cat "$run/service-password")"
    printf '[app-service]\nurl=%s\nuser=admin\npassword=%s\n\n' "$service_url" "$(cat "$run/service-password")"
    printf '[security]\npwd-security-string=%s\n' \
      "$(printf '%s\n' {A..Z} {a..z} {0..9} | shuf | head -n 16 | tr -d '\n')"
  } >"$config/deployment.ini"
  (cd "$dist" &&
    wine ./duroraz-admin.exe connection set --protocol http --ip 127.0.0.1 --port "$acs_port" \
      --user admin --password-file "$(winpath "$run/acs-password")" &&
    wine ./duroraz-admin.exe settings set Acs_Shared id-license DEMO &&
    wine ./duroraz-admin.exe settings set Acs_Duroraz version V.2.2.1) </dev/null >"$run/admin.log" 2>&1 ||
    { cat "$run/admin.log" >&2; return 1; }
  log "local servers: biostar2-sim on port $acs_port, visit-service on $service_url"
}

desk_window() {
  local dist=$1 shot=$ARTIFACTS/desk-under-wine.png
  mkdir -p "$ARTIFACTS"
  rm -f "$shot"
  setup_desk "$dist"
  # Console and window programs do not share a wineserver well: let the console runs end first.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  log "the desk's first window under Wine"
  DURORAZ_DIST=$dist DURORAZ_SHOT=$shot xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    wineserver -p
    cd "$DURORAZ_DIST"
    wine ./duroraz-desk.exe >"$DURORAZ_SHOT.log" 2>&1 </dev/null &
    desk=$!
    # The first titled window of the desk of some size (not its input-method or helper windows).
    for _ in $(seq 1 120); do
      id=$(xwininfo -root -tree 2>/dev/null | grep "(\"duroraz-desk.exe\"" | grep -v "Default IME" |
           sed -n "s/^ *\(0x[0-9a-f]*\) \"[^\"]\{1,\}\":.*) *\([0-9]\{3,\}\)x\([0-9]\{3,\}\)+.*/\1/p" | head -n 1)
      if [ -n "$id" ]; then
        sleep 5 # its first page loads from the servers
        timeout 30 import -window "$id" "$DURORAZ_SHOT" || timeout 30 import -window root "$DURORAZ_SHOT"
        break
      fi
      kill -0 $desk 2>/dev/null || break
      sleep 1
    done
    wineserver -k 2>/dev/null
    wait $desk 2>/dev/null
    true'
  stop_servers
  if [ ! -s "$shot" ]; then
    echo "the desk showed no window under Wine; its output:" >&2
    cat "$shot.log" >&2 || true
    return 1
  fi
  log "screenshot: $shot"
}

case "$mode" in
  layers) run_layers ;;
  full) shift; run_full "$@" ;;
  *) echo "usage: $0 layers | full APP DIST" >&2; exit 2 ;;
esac
