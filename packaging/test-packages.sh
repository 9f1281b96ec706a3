#!/usr/bin/env bash
# Builds the Debian packages from a configured and built tree with cpack, unpacks them into a
# scratch root and checks what they install, then installs, upgrades, removes and purges them in
# a throwaway root (test-maintainer-scripts.sh; nothing is installed on this machine).
# Usage: test-packages.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=${1:?usage: test-packages.sh BUILD_DIR WORK_DIR VERSION}
work=$(realpath -m "${2:?usage: test-packages.sh BUILD_DIR WORK_DIR VERSION}")
version=${3:?usage: test-packages.sh BUILD_DIR WORK_DIR VERSION}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
mark=0
begin() { mark=$failures; }
done_section() { [ "$failures" -eq "$mark" ] && ok "$*"; return 0; }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }; }
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog desktop-file-validate appstreamcli lintian python3 readelf; do
  need "$tool"
done
here=$(dirname "$(realpath "$0")")

rm -rf "$work"
mkdir -p "$work/out" "$work/root"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi

arch=$(dpkg --print-architecture)
desk_deb=$work/out/duroraz-desk_${version}_${arch}.deb
svc_deb=$work/out/duroraz-visit-service_${version}_${arch}.deb
desk_dbg=$work/out/duroraz-desk-dbgsym_${version}_${arch}.ddeb
svc_dbg=$work/out/duroraz-visit-service-dbgsym_${version}_${arch}.ddeb
for deb in "$desk_deb" "$svc_deb" "$desk_dbg" "$svc_dbg"; do
  [ -f "$deb" ] || { ls -l "$work/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }
done
ok "built $(basename "$desk_deb"), $(basename "$svc_deb") and their -dbgsym packages"

root=$work/root
for deb in "$desk_deb" "$svc_deb" "$desk_dbg" "$svc_dbg"; do
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$work/control-$(dpkg-deb -f "$deb" Package)"
done

# --- control fields ---------------------------------------------------------------------------
begin
field() { dpkg-deb -f "$1" "$2"; }
depends_on() { # DEB REGEX: a package whose whole name matches REGEX appears in Depends
  field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (|].*//' | grep -qxE "$2"
}
for deb in "$desk_deb" "$svc_deb"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb"): Version $(field "$deb" Version), not $version"
done
# Dependencies come from the libraries linked (dpkg-shlibdeps), not from a hand-made list.
for dep in libc6 'libstdc\+\+6' libqt6core6 libqt6gui6 libqt6widgets6 'libcurl4.*' 'libxlsxwriter[0-9]+' qt6-translations-l10n; do
  depends_on "$desk_deb" "$dep" || fail "duroraz-desk does not depend on $dep: $(field "$desk_deb" Depends)"
done
# Qt's X11 and Wayland plugins are in libqt6gui6; qt6-qpa-plugins holds only others and pulls in
# the network module and libproxy.
if depends_on "$desk_deb" qt6-qpa-plugins; then fail "duroraz-desk depends on qt6-qpa-plugins"; fi
# Each -dbgsym package belongs to exactly its package's version.
for pair in "$desk_dbg:duroraz-desk" "$svc_dbg:duroraz-visit-service"; do
  dbg=${pair%%:*}
  [ "$(field "$dbg" Depends)" = "${pair#*:} (= $version)" ] || fail "$(basename "$dbg") depends on $(field "$dbg" Depends)"
done
for dep in libc6 libsqlite3-0 libpq5 'libssl3' adduser; do
  depends_on "$svc_deb" "$dep" || fail "duroraz-visit-service does not depend on $dep: $(field "$svc_deb" Depends)"
done
if depends_on "$svc_deb" libqt6widgets6; then fail "duroraz-visit-service depends on Qt Widgets"; fi
done_section "control fields"

# --- contents ---------------------------------------------------------------------------------
begin
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
for path in /usr/bin/duroraz-desk /usr/bin/duroraz-admin /usr/bin/duroraz-visit-service; do
  [ -x "$root$path" ] || fail "$path is not an installed program"
done
if contents "$desk_deb" | grep -q '^/etc/'; then
  fail "duroraz-desk ships files in /etc (the deployment settings are the administrator's): $(contents "$desk_deb" | grep '^/etc/')"
fi
for deb in "$desk_deb" "$svc_deb"; do
  if contents "$deb" | grep -q 'biostar2-sim'; then fail "$(basename "$deb") ships the development tool biostar2-sim"; fi
  if contents "$deb" | grep -qx '/usr/bin/visit-service'; then fail "$(basename "$deb") ships /usr/bin/visit-service"; fi
done
# --help names the program as installed, and the desk answers without a display.
for path in /usr/bin/duroraz-desk /usr/bin/duroraz-admin /usr/bin/duroraz-visit-service; do
  name=$(basename "$path")
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root$path" --help > "$work/help.txt" 2>&1 ||
    { cat "$work/help.txt" >&2; fail "$path --help"; }
  grep -q "^usage: $name " "$work/help.txt" || fail "$path --help does not name $name: $(head -n 1 "$work/help.txt")"
done
for path in /usr/bin/duroraz-desk /usr/bin/duroraz-admin; do
  got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root$path" --version 2>&1) || fail "$path --version: $got"
  [ "$got" = "$(basename "$path") V.${version%-*}" ] || fail "$path --version says: $got"
done
for pkg in duroraz-desk duroraz-visit-service; do
  for doc in copyright changelog.Debian.gz; do
    [ -f "$root/usr/share/doc/$pkg/$doc" ] || fail "no /usr/share/doc/$pkg/$doc"
  done
  # The changelog is the tree's own, its latest entry this version.
  changelog_version=$(zcat "$root/usr/share/doc/$pkg/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
  [ "$changelog_version" = "$version" ] || fail "the changelog's latest entry is $changelog_version, not $version"
done
if ! cmp -s <(zcat "$root/usr/share/doc/duroraz-desk/changelog.Debian.gz") "$here/changelog"; then
  fail "the packaged changelog is not packaging/changelog"
fi
# Every relative link of an installed Markdown document leads to an installed file.
while IFS= read -r md; do
  dir=$(dirname "$md")
  while IFS= read -r target; do
    [ -e "$dir/${target%%#*}" ] || fail "${md#"$root"} links to ${target%%#*}, which is not installed"
  done < <(grep -o '](\([^)#:]\+\)[)#]' "$md" | sed 's/^](//; s/.$//')
done < <(find "$root/usr/share/doc" -name '*.md')
# The example deployment names only files the administrator is told to make.
while IFS= read -r ca; do
  case $ca in /etc/xdg/duroraz/*) ;; *) fail "the example deployment's ca-file $ca is outside /etc/xdg/duroraz" ;; esac
done < <(sed -n 's/^ *;\{0,1\} *ca-file *= *//p' "$root/usr/share/doc/duroraz-desk/examples/deployment.ini")
# The debug information of each program, found by its build id.
for path in /usr/bin/duroraz-desk /usr/bin/duroraz-admin /usr/bin/duroraz-visit-service; do
  id=$(readelf -n "$root$path" 2>/dev/null | sed -n 's/^ *Build ID: //p')
  debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if [ -z "$id" ] || [ ! -f "$debug" ]; then
    fail "no debug information for $path (build id '${id}')"
  elif ! readelf -S "$debug" 2>/dev/null | grep -q '\.debug_info'; then
    fail "the debug file of $path holds no .debug_info"
  fi
  if readelf -S "$root$path" 2>/dev/null | grep -q '\.debug_info'; then fail "$path is not stripped"; fi
done
example=$root/usr/share/doc/duroraz-desk/examples/deployment.ini
if [ -f "$example" ]; then
  for section in visit-service app-service acs security http; do
    grep -q "^\[$section\]" "$example" || fail "the example deployment settings lack [$section]"
  done
else
  fail "no example deployment settings"
fi
done_section "programs and documents"

# --- desktop entry and icons ------------------------------------------------------------------
begin
desktop=$root/usr/share/applications/duroraz-desk.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
  grep -qx 'Categories=.*Office;.*' "$desktop" || fail "the desktop entry is not in the Office category"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry runs $exec_name, which the package does not install"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || { fail "no icon $png"; continue; }
    got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-png")' "$png")
    [ "$got" = "${size}x${size}" ] || fail "icon $png is $got"
  done
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
  metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null | head -n 1)
  if [ -z "$metainfo" ]; then
    fail "no AppStream metainfo in /usr/share/metainfo"
  else
    appstreamcli validate --no-net --pedantic "$metainfo" > "$work/appstream.log" 2>&1 ||
      { cat "$work/appstream.log" >&2; fail "appstreamcli validate $(basename "$metainfo")"; }
    grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
      fail "the metainfo does not launch $(basename "$desktop")"
    grep -q "<release version=\"${version%-*}\"" "$metainfo" || fail "the metainfo has no release ${version%-*}"
  fi
else
  fail "no desktop entry $desktop"
fi
done_section "desktop entry and icons"

# --- systemd unit -----------------------------------------------------------------------------
begin
unit=$root/lib/systemd/system/duroraz-visit-service.service
ctl=$work/control-duroraz-visit-service
if [ -f "$unit" ]; then
  exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  [ -x "$root$exec_start" ] || fail "the unit runs $exec_start, which the package does not install"
  env_file=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
  [ -f "$root$env_file" ] || fail "the unit reads $env_file, which the package does not install"
  grep -qx "$env_file" "$ctl/conffiles" 2>/dev/null || fail "$env_file is not a conffile (an upgrade would replace the administrator's settings)"
  for option in "User=duroraz-visit" "StateDirectory=duroraz-visit-service" "NoNewPrivileges=yes" \
                "PrivateTmp=yes" "ProtectSystem=strict"; do
    grep -qx "$option" "$unit" || fail "the unit lacks $option"
  done
  grep -q -- "--db /var/lib/duroraz-visit-service/" "$unit" || fail "the unit keeps its database outside its state folder"
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: systemd-analyze verify and security (systemd-analyze is not installed)"
  else
    # A copy whose ExecStart names the unpacked program, checked against this machine's units.
    mkdir -p "$work/unit"
    sed "s|^ExecStart=$exec_start|ExecStart=$root$exec_start|" "$unit" > "$work/unit/duroraz-visit-service.service"
    # verify exits 0 on unknown keys and unparsable values, so any remark about our unit fails.
    verify_rc=0
    systemd-analyze verify "$work/unit/duroraz-visit-service.service" > "$work/verify.log" 2>&1 || verify_rc=$?
    if grep -qiE 'Failed to (initialize|setup|set up|allocate|create) (the )?manager|Operation not permitted|Failed to determine|cgroup' "$work/verify.log" && [ "$verify_rc" -ne 0 ]; then
      echo "SKIPPED: systemd-analyze verify cannot run here: $(head -n 3 "$work/verify.log" | tr '\n' ' ')"
    elif [ "$verify_rc" -ne 0 ] || grep -q 'duroraz-visit-service' "$work/verify.log"; then
      cat "$work/verify.log" >&2
      fail "systemd-analyze verify"
    else
      ok "systemd-analyze verify"
    fi
    # The exposure of the sandbox, from 0 (locked down) to 10 (unprotected), as tenths: 2.0 or
    # less is rated "OK".
    if systemd-analyze security --offline=yes --root="$root" --threshold=20 \
         /lib/systemd/system/duroraz-visit-service.service > "$work/security.log" 2>&1; then
      ok "systemd-analyze security: $(tail -n 1 "$work/security.log")"
    else
      cat "$work/security.log" >&2
      fail "systemd-analyze security: exposure above 2"
    fi
  fi
else
  fail "no unit $unit"
fi
# The unit's command line, run as systemd would run it (credentials, state folder and address
# moved into the scratch folder): the options the unit passes must be ones the program takes.
if [ -f "$unit" ] && [ -f "$build/test-certs/server.pem" ]; then
  mkdir -p "$work/cred" "$work/state"
  cp "$build/test-certs/server.pem" "$build/test-certs/server.key" "$work/cred/"
  od -An -N16 -tx1 /dev/urandom | tr -d ' \n' > "$work/cred/password"
  cmdline=$(sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | sed 's/^ExecStart=//; s/\\$//' | tr '\n' ' ')
  cmdline=$(printf '%s' "$cmdline" | sed "s|%d|$work/cred|g; s|/var/lib/duroraz-visit-service|$work/state|g;
    s|\${VISIT_SERVICE_HOST}|127.0.0.1|; s|\${VISIT_SERVICE_PORT}|0|; s|\$VISIT_SERVICE_OPTIONS||; s|^ *|$root|")
  # shellcheck disable=SC2086 # the unit's words, split as systemd splits them
  $cmdline > "$work/service.out" 2> "$work/service.err" &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do grep -q '^listening on' "$work/service.out" && break; kill -0 "$service_pid" 2>/dev/null || break; sleep 0.1; done
  address=$(sed -n 's/^listening on //p' "$work/service.out")
  if [ -z "$address" ]; then
    cat "$work/service.err" >&2
    fail "the service does not start with the unit's command line: $cmdline"
  elif ! python3 - "$address" "$work/cred/password" "$build/test-certs/ca.pem" > "$work/request.log" 2>&1 <<'PY'
import base64, json, ssl, sys, urllib.request
address, password_file, ca = sys.argv[1:]
password = open(password_file).read().strip()
request = urllib.request.Request(address + "/ultima_versio", data=json.dumps({"aplicacio": "Duroraz"}).encode(),
    headers={"Content-Type": "application/json",
             "Authorization": "Basic " + base64.b64encode(("admin:" + password).encode()).decode()})
reply = json.load(urllib.request.urlopen(request, context=ssl.create_default_context(cafile=ca), timeout=10))
assert reply.get("result") is False and reply.get("status") == "NOT_FOUND", reply
PY
  then
    cat "$work/request.log" >&2
    fail "the service started by the unit's command line does not answer over HTTPS with the password file"
  elif [ ! -f "$work/state/visits.db" ]; then
    fail "the service keeps no database in its state folder"
  else
    ok "the unit's command line serves HTTPS ($address)"
  fi
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
fi
for script in postinst prerm postrm; do
  [ -x "$ctl/$script" ] || { fail "duroraz-visit-service has no executable $script"; continue; }
  sh -n "$ctl/$script" || fail "$script is not valid sh"
done
done_section "systemd unit and maintainer scripts"

# --- installation, upgrade, removal and purge in a throwaway root ------------------------------
bash "$here/test-maintainer-scripts.sh" "$work" "$svc_deb" "$desk_deb" || fail "the maintainer scripts in a throwaway root"

# --- lintian ----------------------------------------------------------------------------------
# No errors and no warnings, but that a package archive's first upload closes no bug report.
for deb in "$desk_deb" "$svc_deb" "$desk_dbg" "$svc_dbg"; do
  lintian_rc=0
  lintian --fail-on none --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || lintian_rc=$?
  if [ "$lintian_rc" -ne 0 ]; then
    cat "$work/lintian.log" >&2
    fail "lintian could not check $(basename "$deb") (exit $lintian_rc)"
  elif grep -E '^[EW]: ' "$work/lintian.log" | grep -qv ' initial-upload-closes-no-bugs'; then
    cat "$work/lintian.log" >&2
    fail "lintian reports errors or warnings in $(basename "$deb")"
  else
    ok "lintian $(basename "$deb"): no errors, no warnings beyond initial-upload-closes-no-bugs"
    sed 's/^/  /' "$work/lintian.log"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all package checks passed"
