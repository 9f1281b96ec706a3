#!/usr/bin/env bash
# Installs every build, test and run dependency from Debian 12 packages. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libcpp-httplib-dev libboost-dev libxlsxwriter-dev libsqlite3-dev
  libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-openpyxl poppler-utils
  curl time
  xvfb xauth x11-apps imagemagick fonts-dejavu-core
  dbus-daemon at-spi2-core python3-pyatspi
  dpkg-dev lintian desktop-file-utils appstream systemd binutils util-linux adduser
  clang-format libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
