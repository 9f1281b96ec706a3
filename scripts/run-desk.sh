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
umask 077
mkdir -p "$run"
bash scripts/make-certs.sh "$run/certs"

# Secrets of this local set-up, made once and kept readable by this user only.
[ -s "$run/acs-password" ] || openssl rand -base64 18 | tr -d '/+=\n' > "$run/acs-password"
[ -s "$run/service-password" ] || openssl rand -hex 32 | tr -d '\n' > "$run/service-password"
if [ ! -s "$run/security-string" ]; then
  # 16 different characters of the stored-password alphabet
  printf '%s\n' {A..Z} {a..z} {0..9} | shuf | head -n 16 | tr -d '\n' > "$run/security-string"
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_server NAME COMMAND...: starts it in the background and sets $port from its
# "listening on http[s]://HOST:PORT" line.
start_server() {
  local name=$1
  shift
  : > "$run/$name.out"
  "$@" > "$run/$name.out" 2> "$run/$name.log" &
  pids+=("$!")
  local pid=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's|^listening on https\?://[^:]*:\([0-9]\+\).*|\1|p' "$run/$name.out" | head -n 1)
    [ -n "$port" ] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name did not start; its messages:" >&2
      cat "$run/$name.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "$name did not report its port within 10 seconds (see $run/$name.log)" >&2
  exit 1
}

start_server biostar2-sim "$bin/servers/biostar2-sim/biostar2-sim" --host 127.0.0.1 --port 0 \
  --login-id admin --password-file "$run/acs-password" --state "$run/biostar2-sim.json" \
  --tls-cert "$run/certs/server.pem" --tls-key "$run/certs/server.key"
acs_port=$port

start_server visit-service "$bin/servers/visit-service/visit-service" --host 127.0.0.1 --port 0 \
  --db "$run/visit-service.db" --cert "$run/certs/server.pem" --key "$run/certs/server.key" \
  --user admin --password-file "$run/service-password" --demo --demo-client DEMO
service_port=$port

# The desk and duroraz-admin find their settings under XDG_CONFIG_HOME.
export XDG_CONFIG_HOME="$run/config"
mkdir -p "$XDG_CONFIG_HOME/duroraz"
service_url="https://127.0.0.1:$service_port"
cat > "$XDG_CONFIG_HOME/duroraz/deployment.ini" <<EOF
[visit-service]
url=$service_url/api_services/acs_visitor/src/public
user=admin
password=$(cat "$run/service-password")
ca-file=$run/certs/ca.pem

[app-service]
url=$service_url
user=admin
password=$(cat "$run/service-password")
ca-file=$run/certs/ca.pem

[acs]
ca-file=$run/certs/ca.pem

[security]
pwd-security-string=$(cat "$run/security-string")

[http]
connect-timeout-ms=5000
total-timeout-ms=30000
EOF
chmod 600 "$XDG_CONFIG_HOME/duroraz/deployment.ini"

admin="$bin/src/admin/duroraz-admin"
"$admin" connection set --protocol https --ip 127.0.0.1 --port "$acs_port" \
  --user admin --password-file "$run/acs-password" >/dev/null
# The demo data belongs to client DEMO; the latest version label keeps the start-up's update
# check quiet (it offers nothing newer than the program's own version).
"$admin" settings set Acs_Shared id-license DEMO >/dev/null
"$admin" settings set Acs_Duroraz version V.2.2.1 >/dev/null
# The visit cards are the simulator's "Visit Cards" group (id 4) until another group is chosen on
# the settings page.
if ! "$admin" variable get userGroup_ >/dev/null 2>&1; then
  "$admin" variable set userGroup_ 4 >/dev/null
fi

echo "biostar2-sim on https://127.0.0.1:$acs_port, visit-service on $service_url; settings in $XDG_CONFIG_HOME"
status=0
"$bin/src/duroraz-desk" || status=$?
exit "$status"
