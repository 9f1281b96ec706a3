#!/usr/bin/env bash
# Runs the Windows tests under Wine, in a new Wine prefix that is removed afterwards.
#
#   bash scripts/wine-tests.sh layers          the Qt-free Win32 layers (registry, service manager):
#                                              cross-built with mingw-w64 and run; no Windows Qt needed
#   bash scripts/wine-tests.sh full APP DIST MSI
#                                              the Windows build's own tests (APP: its build tree,
#                                              from build-windows.sh --tests); the programs of the
#                                              folder DIST: a missing deployment file, HTTPS by IP
#                                              address; the installer MSI: install, the installed
#                                              desk's first window under Xvfb, upgrade, uninstall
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
  # No menu entries in the build machine's desktop for the installer's shortcuts either.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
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

# ---- the Windows build's tests, its programs and its installer -----------------------------
run_full() {
  local app=${1:?build tree} dist=${2:?program folder} msi=${3:?installer}
  install_packages wine wine64 fonts-wine xvfb xauth x11-utils imagemagick openssl msitools wixl \
    binutils-mingw-w64-x86-64
  program_files "$dist"
  start_wine
  # The test programs load the same DLLs as the desk, from its folder.
  log "Windows tests of $app"
  WINEPATH="Z:${dist//\//\\}" ctest --test-dir "$app" --output-on-failure --timeout 300
  missing_deployment "$dist"
  acs_by_address "$dist" "$app/tests/windows/bin/duroraz_trust_root.exe"
  installer "$dist" "$msi"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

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
# The Unix path of a Windows folder named by an environment variable (LOCALAPPDATA, PROGRAMDATA).
wine_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null </dev/null | tr -d '\r')"; }
# admin DIR ARGS...: duroraz-admin.exe of the folder DIR, its output in $admin_out.
admin() {
  local dir=$1
  shift
  admin_rc=0
  admin_out=$(cd "$dir" && wine ./duroraz-admin.exe "$@" </dev/null 2>&1) || admin_rc=$?
  admin_out=${admin_out//$'\r'/}
}
SIM=""
VS=""
linux_servers() {
  local linux=${DURORAZ_LINUX_BUILD:-$ROOT/build/default}
  SIM=$linux/servers/biostar2-sim/biostar2-sim
  VS=$linux/servers/visit-service/visit-service
  [ -x "$SIM" ] && [ -x "$VS" ] ||
    fail "no local servers in $linux (build-windows.sh --tests builds them; DURORAZ_LINUX_BUILD names a build)"
}
security_string() { printf '%s\n' {A..Z} {a..z} {0..9} | shuf | head -n 16 | tr -d '\n'; }

# (No grep -q after a pipe here: it stops reading at the first match, and with pipefail the
# writer's broken pipe would count as a failure.)
# The shipped programs as Windows sees them: the desk a window program, the admin tool a
# console one, both with the icon and the version; every binary stripped and free of the build
# machine's paths; the texts with CRLF line ends.
program_files() {
  local dist=$1 version f
  version=$(sed -n 's/^project(Duroraz VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
  log "the programs' headers and resources"
  local pe=x86_64-w64-mingw32-objdump
  $pe -p "$dist/duroraz-desk.exe" | grep '^Subsystem.*(Windows GUI)' >/dev/null || fail "duroraz-desk.exe is not a window program"
  $pe -p "$dist/duroraz-admin.exe" | grep '^Subsystem.*(Windows CUI)' >/dev/null || fail "duroraz-admin.exe is not a console program"
  for f in duroraz-desk duroraz-admin; do
    $pe -h "$dist/$f.exe" | grep ' \.rsrc ' >/dev/null || fail "$f.exe has no resource section"
    # The version resource's texts are UTF-16.
    strings -a -el "$dist/$f.exe" | grep -x "$version" >/dev/null || fail "$f.exe has no version $version in its resources"
    strings -a -el "$dist/$f.exe" | grep -x "$f.exe" >/dev/null || fail "$f.exe has no original file name in its resources"
  done
  while IFS= read -r -d '' f; do
    $pe -h "$f" | grep ' \.debug_info ' >/dev/null && fail "not stripped: ${f#"$dist"/}"
    strings -a "$f" | grep -F -e "$ROOT" -e "$CACHE" >/dev/null && fail "${f#"$dist"/} names a folder of the build machine"
  done < <(find "$dist" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
  for f in README.txt deployment-example.ini; do
    grep -qv $'\r$' "$dist/$f" && fail "$f has a line without CRLF"
  done
  return 0
}

# Without a deployment file the admin tool says so, naming the per-user file as Windows writes paths.
missing_deployment() {
  local dist=$1
  log "no deployment file: the message"
  admin "$dist" acs login
  [ "$admin_rc" -ne 0 ] || fail "acs login without deployment settings succeeded"
  printf '%s\n' "$admin_out" |
    grep -E '^Deployment settings [A-Za-z]:\\.*\\AppData\\Local\\duroraz\\deployment\.ini: the file is missing( \(also looked for .*\))?$' >/dev/null ||
    fail "the missing deployment file was not reported as such: $admin_out"
}

# HTTPS to the access-control server named by its IP address, with certificates that name only
# an address: the deployment's authority accepts the right address and refuses another; without
# a ca-file the Windows store is asked, which knows the test authority only once it is trusted
# there.
acs_by_address() {
  local dist=$1 trust=$2 run=$WINE_TMP/tls
  linux_servers
  mkdir -p "$run"
  log "HTTPS by IP address"
  (
    cd "$run" && umask 077
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Duroraz Wine Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    for ip in 127.0.0.1 127.0.0.2; do
      openssl req -newkey rsa:2048 -nodes -keyout "$ip.key" -out "$ip.csr" -subj "/CN=access control server" 2>/dev/null
      printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$ip" >"$ip.ext"
      openssl x509 -req -in "$ip.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$ip.pem" -days 30 \
        -extfile "$ip.ext" 2>/dev/null
    done
    openssl rand -hex 12 >acs-password
  )
  local config
  config=$(wine_folder LOCALAPPDATA)/duroraz
  mkdir -p "$config"
  # The services are not reached here: only [acs] matters.
  local services
  services=$(printf '[visit-service]\nurl=http://127.0.0.1:9/visits\npassword=unused\n\n[app-service]\nurl=http://127.0.0.1:9\npassword=unused\n\n[security]\npwd-security-string=%s\n' "$(security_string)")
  # certificate | where the test authority is: the settings' ca-file, nowhere, or the Windows
  # store (no ca-file) | expected: "ok" or a text of the refusal
  local cases=(
    "127.0.0.1|ca-file|ok"
    "127.0.0.2|ca-file|no alternative certificate subject name matches target host name '127.0.0.1'"
    "127.0.0.1|nowhere|unable to get local issuer certificate"
    "127.0.0.1|store|ok"
    "127.0.0.2|store|no alternative certificate subject name matches target host name '127.0.0.1'"
  )
  local c cert ca expect trusted=no
  for c in "${cases[@]}"; do
    IFS='|' read -r cert ca expect <<<"$c"
    if [ "$ca" = store ] && [ "$trusted" = no ]; then
      wine "$trust" "$(winpath "$run/ca.pem")" </dev/null || fail "the test authority could not be trusted in the store"
      trusted=yes
    fi
    {
      printf '%s\n' "$services"
      if [ "$ca" = ca-file ]; then printf '\n[acs]\nca-file=%s\n' "$(winpath "$run/ca.pem")"; fi
    } >"$config/deployment.ini"
    start_server "$run" sim "$SIM" --host 127.0.0.1 --port 0 --password-file "$run/acs-password" \
      --state "$run/sim.json" --tls-cert "$run/$cert.pem" --tls-key "$run/$cert.key"
    admin "$dist" connection set --protocol https --ip 127.0.0.1 --port "$port" --user admin \
      --password-file "$(winpath "$run/acs-password")"
    [ "$admin_rc" -eq 0 ] || fail "connection set: $admin_out"
    admin "$dist" acs login
    stop_servers
    if [ "$expect" = ok ]; then
      [ "$admin_rc" -eq 0 ] || fail "login to https://127.0.0.1 with a certificate for $cert (authority: $ca): $admin_out"
    else
      [ "$admin_rc" -ne 0 ] || fail "login to https://127.0.0.1 with a certificate for $cert (authority: $ca) was not refused"
      [[ "$admin_out" == *"$expect"* ]] ||
        fail "login with a certificate for $cert (authority: $ca) refused for another reason: $admin_out"
    fi
    log "  certificate for $cert, test authority: $ca, expected: ${expect%%\'*}"
  done
  rm -f "$config/deployment.ini"
}

# Starts the local servers over HTTP on loopback, writes the machine's deployment settings (the
# services) and the user's (the security string) and stores the connection with the admin tool
# of the folder DIR, as a site's administrator would.
setup_desk() {
  local dir=$1 machine=$2 user=$3 run=$WINE_TMP/run
  linux_servers
  mkdir -p "$run"
  (umask 077 && openssl rand -hex 12 >"$run/acs-password" && openssl rand -hex 16 >"$run/service-password")
  start_server "$run" biostar2-sim "$SIM" --host 127.0.0.1 --port 0 --password-file "$run/acs-password" \
    --state "$run/sim.json"
  local acs_port=$port
  start_server "$run" visit-service "$VS" --host 127.0.0.1 --port 0 --db "$run/visits.db" \
    --password-file "$run/service-password" --demo --demo-client DEMO
  local service_url=http://127.0.0.1:$port
  {
    printf '[visit-service]\nurl=%s/api_services/acs_visitor/src/public\nuser=admin\npassword=%s\n\n' \
      "$service_url" "$(cat "$run/service-password")"
    printf '[app-service]\nurl=%s\nuser=admin\npassword=%s\n' "$service_url" "$(cat "$run/service-password")"
  } >"$machine"
  mkdir -p "$(dirname "$user")"
  printf '[security]\npwd-security-string=%s\n' "$(security_string)" >"$user"
  local step
  for step in "connection set --protocol http --ip 127.0.0.1 --port $acs_port --user admin --password-file $(winpath "$run/acs-password")" \
    "settings set Acs_Shared id-license DEMO" "settings set Acs_Duroraz version V.2.2.1"; do
    # shellcheck disable=SC2086 # the steps are words
    admin "$dir" $step
    [ "$admin_rc" -eq 0 ] || fail "duroraz-admin $step: $admin_out"
  done
  log "local servers: biostar2-sim on port $acs_port, visit-service on $service_url"
}

# Starts the desk of the folder DIR under Xvfb and waits for its first window, of which a
# screenshot is kept.
desk_window() {
  local dir=$1 shot=$ARTIFACTS/desk-under-wine.png
  mkdir -p "$ARTIFACTS"
  rm -f "$shot"
  # Console and window programs do not share a wineserver well: let the console runs end first.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  log "the installed desk's first window under Wine"
  DURORAZ_DIR=$dir DURORAZ_SHOT=$shot xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    wineserver -p
    cd "$DURORAZ_DIR"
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

# msiexec_run /i|/x MSI [PROPERTY=VALUE...]
msiexec_run() {
  local what=$1 msi=$2 rc=0
  shift 2
  timeout 600 wine msiexec "$what" "$(winpath "$msi")" /qn "$@" </dev/null >"$WINE_TMP/msiexec.log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$WINE_TMP/msiexec.log" >&2; fail "msiexec $what $(basename "$msi") exited with $rc"; }
}
# ini_value FILE SECTION KEY: the value as the desk reads it.
ini_value() {
  tr -d '\r' <"$1" | awk -v section="$2" -v key="$3" '
    /^[ \t]*\[/ { s = $0; gsub(/^[ \t]*\[[ \t]*|[ \t]*\][ \t]*$/, "", s); next }
    s == section && index($0, "=") {
      k = substr($0, 1, index($0, "=") - 1); v = substr($0, index($0, "=") + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", k); gsub(/^[ \t]+|[ \t]+$/, "", v)
      if (k == key) print v
    }'
}
# The "Apps & features" entries of Duroraz: "DisplayVersion" lines.
installed_versions() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ {key=$0; name=""} /DisplayName/ && /Duroraz/ {name=1} /DisplayVersion/ {v[key]=$NF}
         /UninstallString/ {u[key]=1} END {for (k in v) if (k in u) print v[k]}' | sort
}

# The installer: a silent per-machine install, the installed desk's first window, an upgrade to a
# higher version that keeps the machine's deployment settings, and an uninstall that removes the
# programs and the shortcut and leaves the settings and the registry values.
installer() {
  local dist=$1 msi=$2
  local c=$WINEPREFIX/drive_c
  local pf="$c/Program Files/Duroraz" machine=$c/ProgramData/duroraz/deployment.ini
  local user
  user=$(wine_folder LOCALAPPDATA)/duroraz/deployment.ini
  # Windows puts a per-machine install's shortcut in the common Start menu; Wine's installer
  # puts it in the user's.
  local lnk="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Duroraz desk.lnk"
  local lnk_user
  lnk_user="$(wine_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Duroraz desk.lnk"
  local version
  version=$(sed -n 's/^project(Duroraz VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")

  # The services' addresses given at install time (documentation addresses, never reached).
  local visit_url=https://192.0.2.10:8443/api_services/acs_visitor/src/public app_url=https://192.0.2.10:8443
  log "installer: msiexec /i $(basename "$msi") /qn VISIT_SERVICE_URL=... APP_SERVICE_URL=..."
  msiexec_run /i "$msi" "VISIT_SERVICE_URL=$visit_url" "APP_SERVICE_URL=$app_url"
  local f
  for f in duroraz-desk.exe duroraz-admin.exe platforms/qwindows.dll libcurl.dll README.txt \
    translations/qtbase_ca.qm translations/qtbase_es.qm; do
    [ -f "$pf/$f" ] || fail "not installed: Program Files\\Duroraz\\$f"
  done
  [ -f "$lnk" ] || lnk=$lnk_user
  [ -f "$lnk" ] || fail "no Start-menu shortcut"
  grep -qa 'duroraz-desk\.exe' "$lnk" || fail "the Start-menu shortcut does not start the desk"
  # The example, with the addresses given.
  [ "$(ini_value "$machine" visit-service url)" = "$visit_url" ] &&
    [ "$(ini_value "$machine" app-service url)" = "$app_url" ] ||
    fail "the addresses given at install time are not in the machine's deployment file"
  local key
  for key in visit-service:user visit-service:password app-service:password http:connect-timeout-ms; do
    [ "$(ini_value "$machine" "${key%%:*}" "${key#*:}")" = "$(ini_value "$dist/deployment-example.ini" "${key%%:*}" "${key#*:}")" ] ||
      fail "the machine's deployment file is not the example: [${key%%:*}] ${key#*:}"
  done
  [ "$(installed_versions)" = "$version" ] || fail "Apps & features shows '$(installed_versions)', not $version"

  setup_desk "$pf" "$machine" "$user"
  desk_window "$pf"
  cp "$machine" "$WINE_TMP/machine.ini"
  cp "$user" "$WINE_TMP/user.ini"

  local next=${version%.*}.$((${version##*.} + 1))
  log "installer: upgrade to $next"
  bash "$ROOT/packaging/windows/make-msi.sh" "$dist" "$next" "$WINE_TMP/upgrade.msi"
  msiexec_run /i "$WINE_TMP/upgrade.msi"
  [ "$(installed_versions)" = "$next" ] || fail "after the upgrade Apps & features shows '$(installed_versions)', not $next"
  [ -f "$pf/duroraz-desk.exe" ] || fail "the upgrade left no desk"
  cmp -s "$machine" "$WINE_TMP/machine.ini" || fail "the upgrade changed the machine's deployment file"

  log "installer: msiexec /x /qn"
  msiexec_run /x "$WINE_TMP/upgrade.msi"
  [ -z "$(installed_versions)" ] || fail "after the uninstall Apps & features shows '$(installed_versions)'"
  [ ! -e "$pf/duroraz-desk.exe" ] && [ ! -e "$pf/platforms/qwindows.dll" ] || fail "the uninstall left program files"
  [ ! -e "$lnk" ] || fail "the uninstall left the Start-menu shortcut"
  cmp -s "$machine" "$WINE_TMP/machine.ini" || fail "the uninstall changed or removed the machine's deployment file"
  cmp -s "$user" "$WINE_TMP/user.ini" || fail "the uninstall changed or removed the user's deployment file"
  wine reg query 'HKCU\SYSTEM\CurrentControlSet\Services\Acs_Duroraz' /v version </dev/null 2>/dev/null | tr -d '\r' |
    grep 'V\.2\.2\.1' >/dev/null || fail "the uninstall removed the user's registry values"
  log "installer: install, upgrade and uninstall as expected"
}

case "$mode" in
  layers) run_layers ;;
  full) shift; run_full "$@" ;;
  *) echo "usage: $0 layers | full APP DIST MSI" >&2; exit 2 ;;
esac
