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
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # Qt draws no text in line edits without Tahoma, which a new prefix lacks.
  local f
  for f in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
    [ -f "$f" ] && cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
  done
  wineserver -p
  # Start Wine's own services now, detached from any output: started by the first test program,
  # they would keep its output pipe open and ctest would wait for them.
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  log "Wine prefix ready in $((SECONDS - t0)) s"
}
stop_wine() {
  [ -n "$WINE_TMP" ] || return 0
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
  ctest --test-dir "$build" --output-on-failure
}

# ---- the Windows build's tests and the desk's first window ---------------------------------
run_full() {
  local app=${1:?build tree} dist=${2:?program folder}
  install_packages wine wine64 xvfb xauth imagemagick
  start_wine
  log "Windows tests of $app"
  ctest --test-dir "$app" --output-on-failure --timeout 300
  # Console and window programs do not share a wineserver well: let the console run's end.
  wineserver -k || true
  wineserver -w || true
  desk_window "$dist"
}

# Starts the desk under Xvfb and waits for its first window; a screenshot of it is kept.
desk_window() {
  local dist=$1 shot=$ARTIFACTS/desk-under-wine.png
  mkdir -p "$ARTIFACTS"
  rm -f "$shot"
  log "the desk's first window under Wine"
  DURORAZ_DIST=$dist DURORAZ_SHOT=$shot xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    wineserver -p
    cd "$DURORAZ_DIST"
    wine ./duroraz-desk.exe >"$DURORAZ_SHOT.log" 2>&1 &
    desk=$!
    # The first window has a title with the program name in it.
    for _ in $(seq 1 120); do
      if xwininfo -root -tree 2>/dev/null | grep -qi "duroraz\|visit"; then
        sleep 3
        import -window root "$DURORAZ_SHOT"
        break
      fi
      kill -0 $desk 2>/dev/null || break
      sleep 1
    done
    wineserver -k 2>/dev/null
    wait $desk 2>/dev/null
    true'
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
