#!/usr/bin/env bash
# Installs, upgrades, removes and purges both packages with dpkg in a throwaway root and checks
# what their maintainer scripts leave: the unit's enabled state, the system user, the password,
# the state folder and the latest version registered in the database.
#
# The throwaway root is this machine's own file system under an overlay whose changes go to
# memory, in a mount namespace of its own: dpkg, adduser and the packages' libraries are the
# machine's, and every change (users, units, files) vanishes with the namespace. No daemon runs
# in it (its /run is empty), so the scripts take the path of a system that is not booted with
# systemd, as in a chroot. Needs root; run by test-packages.sh.
# Usage: test-maintainer-scripts.sh WORK_DIR SERVICE_DEB DESK_DEB
set -euo pipefail
work=${1:?usage: test-maintainer-scripts.sh WORK_DIR SERVICE_DEB DESK_DEB}
svc_deb=${2:?}
desk_deb=${3:?}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the maintainer scripts in a throwaway root (needs root)"
  exit 0
fi
if [ -z "${DURORAZ_IN_THROWAWAY_NAMESPACE:-}" ]; then
  # Every mount below belongs to the new namespace and goes with it, however the test ends.
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIPPED: the maintainer scripts in a throwaway root (no mount namespace here)"
    exit 0
  fi
  DURORAZ_IN_THROWAWAY_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

top=$work/throwaway
mkdir -p "$top/mem" "$top/root"
mount -t tmpfs -o size=1g,mode=0755 tmpfs "$top/mem"
mkdir -p "$top/mem/upper" "$top/mem/work"
if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$top/mem/upper,workdir=$top/mem/work" "$top/root" 2>"$top/mount.log"; then
  echo "SKIPPED: the maintainer scripts in a throwaway root (no overlay file system: $(cat "$top/mount.log"))"
  exit 0
fi
root=$top/root
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
mkdir -p "$root/run/debs"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
dpkg_in_root() { # ACTION... : dpkg's output kept for a failure
  if ! in_root dpkg --force-confold "$@" > "$top/dpkg.log" 2>&1; then
    cat "$top/dpkg.log" >&2
    fail "dpkg $*"
    return 1
  fi
}

unit=duroraz-visit-service.service
password=/etc/duroraz/visit-service/password
wants=/etc/systemd/system/multi-user.target.wants/$unit
db=/var/lib/duroraz-visit-service/visits.db
enabled() { [ -L "$root$wants" ]; }
latest() { # the "Duroraz" row of the database's latest-version table, or "none"
  python3 - "$root$db" <<'PY'
import sqlite3, sys
try:
    row = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True).execute(
        "SELECT version FROM ultima_versio WHERE aplicacio = 'Duroraz'").fetchone()
except sqlite3.Error:
    row = None
print(row[0] if row else "none")
PY
}

# A later version of the service package to upgrade to: the same files, the last number of the
# upstream version one higher (2.2.1-1 becomes 2.2.2-1).
version=$(dpkg-deb -f "$svc_deb" Version)
upstream=${version%-*}
next_upstream=${upstream%.*}.$((${upstream##*.} + 1))
next=${next_upstream}-${version##*-}
dpkg-deb -R "$svc_deb" "$top/next"
sed -i "s/^Version: .*/Version: $next/" "$top/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$top/next" "$root/run/debs/next.deb" >/dev/null
cp "$svc_deb" "$root/run/debs/service.deb"
cp "$desk_deb" "$root/run/debs/desk.deb"

# --- first installation ---------------------------------------------------------------------
if dpkg_in_root -i /run/debs/service.deb; then
  if enabled; then fail "the first installation enables the unit: $(grep -i symlink "$top/dpkg.log" || true)"; fi
  grep -qi 'created symlink' "$top/dpkg.log" && fail "the first installation prints: $(grep -i 'created symlink' "$top/dpkg.log")"
  in_root getent passwd duroraz-visit >/dev/null || fail "no system user duroraz-visit after installation"
  [ "$(stat -c %a "$root$password" 2>/dev/null)" = 600 ] || fail "no password of mode 0600 after installation"
  state=$(in_root stat -c '%U %a' /var/lib/duroraz-visit-service 2>&1 || true)
  [ "$state" = "duroraz-visit 750" ] || fail "the state folder is not made for duroraz-visit, mode 0750: $state"
  [ "$(latest)" = "V.$upstream" ] || fail "installation registers $(latest) as the latest version, not V.$upstream"
  [ "$(in_root stat -c '%U %a' "$db" 2>&1 || true)" = "duroraz-visit 600" ] || fail "the database is not the service user's, mode 0600"
  # The manual page's command, before the service ever started.
  if in_root runuser -u duroraz-visit -- duroraz-visit-service --db "$db" --set-latest-version V.0.0.1 > "$top/cmd.log" 2>&1; then
    [ "$(latest)" = V.0.0.1 ] || fail "the manual page's command did not store V.0.0.1: $(latest)"
  else
    fail "the manual page's command fails before the first start: $(cat "$top/cmd.log")"
  fi
  ok "first installation: not enabled, user, password, state folder, V.$upstream registered"
fi
password_sum=$(md5sum < "$root$password" 2>/dev/null || true)

# --- an administrator's enable, kept across an upgrade -----------------------------------------
in_root systemctl enable "$unit" > "$top/systemctl.log" 2>&1 || { cat "$top/systemctl.log" >&2; fail "systemctl enable in the throwaway root"; }
enabled || fail "systemctl enable made no link"
echo 'VISIT_SERVICE_PORT=9443' >> "$root/etc/default/duroraz-visit-service"
if dpkg_in_root -i /run/debs/next.deb; then
  enabled || fail "the upgrade to $next drops the administrator's enable"
  [ "$(latest)" = "V.$next_upstream" ] || fail "the upgrade leaves $(latest) as the latest version, not V.$next_upstream"
  grep -qx 'VISIT_SERVICE_PORT=9443' "$root/etc/default/duroraz-visit-service" || fail "the upgrade replaced the edited /etc/default file"
  [ "$(md5sum < "$root$password")" = "$password_sum" ] || fail "the upgrade replaced the password"
  ok "upgrade $version -> $next: still enabled, V.$next_upstream registered, settings and password kept"
fi

# --- an administrator's disable, kept across a reinstallation; a lower version never registered -
in_root systemctl disable "$unit" > "$top/systemctl.log" 2>&1 || { cat "$top/systemctl.log" >&2; fail "systemctl disable in the throwaway root"; }
if dpkg_in_root -i /run/debs/next.deb && dpkg_in_root -i /run/debs/service.deb; then
  if enabled; then fail "a reinstallation or downgrade enables the unit the administrator disabled"; fi
  [ "$(latest)" = "V.$next_upstream" ] || fail "installing $version lowers the latest version to $(latest)"
  ok "reinstallation and downgrade: still disabled, the latest version not lowered"
fi

# --- removal and purge ---------------------------------------------------------------------------
in_root systemctl enable "$unit" > /dev/null 2>&1 || true
if dpkg_in_root -r duroraz-visit-service; then
  [ -e "$root/lib/systemd/system/$unit" ] && fail "removal leaves the unit file"
  [ -f "$root$password" ] || fail "removal deletes the password"
  [ -f "$root$db" ] || fail "removal deletes the database"
  if dpkg_in_root -i /run/debs/service.deb; then
    enabled || fail "a reinstallation after removal drops the administrator's enable"
    [ -L "$root/etc/systemd/system/$unit" ] && fail "a reinstallation after removal leaves the unit masked"
  fi
  dpkg_in_root -r duroraz-visit-service || true
  ok "removal: unit gone, password, database and the enable kept for a reinstallation"
fi
if dpkg_in_root -P duroraz-visit-service; then
  [ -e "$root$password" ] && fail "purge leaves the generated password"
  [ -f "$root$db" ] || fail "purge deletes the database (the site's visits)"
  in_root getent passwd duroraz-visit >/dev/null || fail "purge deletes the system user (the database's owner)"
  if [ -L "$root$wants" ] || [ -L "$root/etc/systemd/system/$unit" ]; then fail "purge leaves links of the unit"; fi
  [ -e "$root/etc/default/duroraz-visit-service" ] && fail "purge leaves /etc/default/duroraz-visit-service"
  ok "purge: password, links and conffile gone; database and system user kept"
fi
if dpkg_in_root -i /run/debs/service.deb; then
  if enabled; then fail "installing again after a purge enables the unit"; fi
  [ -f "$root$password" ] || fail "installing again after a purge makes no password"
  ok "installation after purge: not enabled, a new password"
fi

# --- the desk ------------------------------------------------------------------------------------
if dpkg_in_root -i /run/debs/desk.deb; then
  # --help and --version answer without a display.
  for option in --help --version; do
    in_root duroraz-desk "$option" > "$top/desk.log" 2>&1 || fail "duroraz-desk $option without a display: $(cat "$top/desk.log")"
  done
  grep -qx "duroraz-desk V.$upstream" "$top/desk.log" || fail "duroraz-desk --version says: $(cat "$top/desk.log")"
  dpkg_in_root -P duroraz-desk && [ -e "$root/usr/bin/duroraz-desk" ] && fail "purge leaves /usr/bin/duroraz-desk"
  ok "the desk installs, answers --help and --version without a display, and purges"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures maintainer-script check(s) failed" >&2
  exit 1
fi
