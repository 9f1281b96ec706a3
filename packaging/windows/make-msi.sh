#!/usr/bin/env bash
# Builds the Windows installer from the program folder with msitools' wixl.
#   make-msi.sh DIST VERSION OUT.msi
# A per-machine install under Program Files\Duroraz with a Start-menu shortcut and an entry in
# "Apps & features". The upgrade code is fixed and each build has a new product code, so a
# higher version replaces the installed one in place. The machine's deployment settings,
# %PROGRAMDATA%\duroraz\deployment.ini, are installed from the example only where there is no
# file yet, and neither an upgrade nor an uninstall replaces or removes them.
set -euo pipefail
dist=$(cd "${1:?program folder}" && pwd)
version=${2:?version}
out=${3:?output .msi}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/duroraz-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT

# wixl takes sources by relative paths only: it runs in a folder with the program folder and
# the icon linked in.
ln -s "$dist" "$work/dist"
cp "$here/../../resources/windows/duroraz.ico" "$work/duroraz.ico"
# Every file of the folder but the desk, which carries the shortcut in the main description.
(cd "$dist" && find . -type f ! -path ./duroraz-desk.exe | sed 's|^\./||' | LC_ALL=C sort) |
  sed 's|^|dist/|' |
  wixl-heat -p dist/ --directory-ref INSTALLDIR --component-group ProgramFiles --var var.Dist --win64 \
    >"$work/files.wxs"
sed -e "s|@VERSION@|$version|g" "$here/duroraz.wxs.in" >"$work/duroraz.wxs"
(cd "$work" && wixl -a x64 -D Win64=yes -D Dist=dist -D Icon=duroraz.ico -o duroraz.msi duroraz.wxs files.wxs)

# wixl knows no Permanent or NeverOverwrite: set them in the Component table (16 + 128, with
# 256 for a 64-bit component).
msibuild "$work/duroraz.msi" -q "UPDATE Component SET Attributes = 400 WHERE Component = 'MachineSettings'"
mv "$work/duroraz.msi" "$out"
