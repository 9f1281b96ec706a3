#!/usr/bin/env bash
# Runs the desk against the bundled local services on this machine:
#   - installs the dependencies and builds the default preset,
#   - makes a local CA and server certificate in .run/certs,
#   - starts biostar2-sim (HTTPS) and visit-service (HTTPS) in the background on free ports,
#   - writes the deployment settings and the stored Biostar2 connection under .run/config, so the
#     user's own settings are left alone,
#   - opens the desk, which logs in to the simulator and shows its visits page,
#   - stops both servers when the desk closes.
# Everything it keeps (certificates, passwords, databases, settings) lives in .run/, which git ignores.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"${DURORAZ_JOBS:-2}" \
  --target duroraz-desk duroraz-admin biostar2-sim visit-service

bin="$root/build/default"
run="$root/.run"
source scripts/local-services.sh
trap local_services_stop EXIT
trap 'exit 130' INT TERM

local_services_prepare
local_services_start
local_services_configure

echo "biostar2-sim on https://127.0.0.1:$acs_port, visit-service on $service_url; settings in $XDG_CONFIG_HOME"
status=0
"$bin/src/duroraz-desk" || status=$?
exit "$status"
