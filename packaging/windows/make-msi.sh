#!/usr/bin/env bash
# Builds the Windows installer from the program folder with msitools' wixl.
#   make-msi.sh DIST VERSION OUT.msi
# A per-machine install under Program Files\Duroraz with a Start-menu shortcut and an entry in
# "Apps & features". The upgrade code is fixed and each build has a new product code, so a
# higher version replaces the installed one in place. The machine's deployment settings,
# %PROGRAMDATA%\duroraz\deployment.ini, are installed from the example only where there is no
# file yet, and neither an upgrade nor an uninstall replaces or removes them. The properties
# VISIT_SERVICE_URL and APP_SERVICE_URL set the services' addresses in that file at install time.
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
m=$work/duroraz.msi
msibuild "$m" -q "UPDATE \`Component\` SET \`Attributes\` = 400 WHERE \`Component\` = 'MachineSettings'"
# Nor a component's condition: the address components only when their property is set.
for c in VisitServiceUrl:VISIT_SERVICE_URL AppServiceUrl:APP_SERVICE_URL; do
  msibuild "$m" -q "UPDATE \`Component\` SET \`Attributes\` = 272, \`Condition\` = '${c#*:}' WHERE \`Component\` = '${c%%:*}'"
done
# Nor IniFile: the rows that write the addresses given as properties (action 0: add or replace
# the value), written after the files are installed. The properties pass to the installing
# service as secure ones (a managed install).
msibuild "$m" -q "CREATE TABLE \`IniFile\` (\`IniFile\` CHAR(72) NOT NULL, \`FileName\` CHAR(255) NOT NULL LOCALIZABLE, \`DirProperty\` CHAR(72), \`Section\` CHAR(96) NOT NULL LOCALIZABLE, \`Key\` CHAR(128) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) NOT NULL LOCALIZABLE, \`Action\` SHORT NOT NULL, \`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`IniFile\`)"
msibuild "$m" -q "INSERT INTO \`IniFile\` (\`IniFile\`, \`FileName\`, \`DirProperty\`, \`Section\`, \`Key\`, \`Value\`, \`Action\`, \`Component_\`) VALUES ('VisitServiceUrl', 'deployment.ini', 'SettingsDir', 'visit-service', 'url', '[VISIT_SERVICE_URL]', 0, 'VisitServiceUrl')"
msibuild "$m" -q "INSERT INTO \`IniFile\` (\`IniFile\`, \`FileName\`, \`DirProperty\`, \`Section\`, \`Key\`, \`Value\`, \`Action\`, \`Component_\`) VALUES ('AppServiceUrl', 'deployment.ini', 'SettingsDir', 'app-service', 'url', '[APP_SERVICE_URL]', 0, 'AppServiceUrl')"
msibuild "$m" -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteIniValues', 5100)"
msibuild "$m" -q "UPDATE \`Property\` SET \`Value\` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;VISIT_SERVICE_URL;APP_SERVICE_URL' WHERE \`Property\` = 'SecureCustomProperties'"
mv "$work/duroraz.msi" "$out"
