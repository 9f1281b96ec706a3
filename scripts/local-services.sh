# Shared by scripts/run-desk.sh and the desk's AT-SPI test (source it, do not run it): sets up the
# bundled local services and the desk's settings for them.
#
# The caller sets:
#   bin  the build folder (holding src/, servers/)
#   run  the folder that keeps this set-up's certificates, passwords, databases and settings
# and calls, in order:
#   local_services_prepare    certificates and secrets in $run (made once, then reused)
#   local_services_start      biostar2-sim and visit-service on free ports (sets acs_port, service_url)
#   local_services_configure  deployment settings and the stored connection under $run/config,
#                             exported as XDG_CONFIG_HOME for the desk and duroraz-admin
#   local_services_stop       stops both servers (safe to call more than once; put it in a trap)

local_services_pids=()

local_services_prepare() {
  umask 077
  mkdir -p "$run"
  bash "$(dirname "${BASH_SOURCE[0]}")/make-certs.sh" "$run/certs"
  # Secrets of this local set-up, made once and kept readable by this user only.
  [ -s "$run/acs-password" ] || openssl rand -base64 18 | tr -d '/+=\n' > "$run/acs-password"
  [ -s "$run/service-password" ] || openssl rand -hex 32 | tr -d '\n' > "$run/service-password"
  if [ ! -s "$run/security-string" ]; then
    # 16 different characters of the stored-password alphabet
    printf '%s\n' {A..Z} {a..z} {0..9} | shuf | head -n 16 | tr -d '\n' > "$run/security-string"
  fi
}

local_services_stop() {
  local pid
  for pid in "${local_services_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${local_services_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  local_services_pids=()
}

# local_services_start_one NAME COMMAND...: starts it in the background and sets $port from its
# "listening on http[s]://HOST:PORT" line.
local_services_start_one() {
  local name=$1
  shift
  : > "$run/$name.out"
  "$@" > "$run/$name.out" 2> "$run/$name.log" &
  local pid=$!
  local_services_pids+=("$pid")
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's|^listening on https\?://[^:]*:\([0-9]\+\).*|\1|p' "$run/$name.out" | head -n 1)
    [ -n "$port" ] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name did not start; its messages:" >&2
      cat "$run/$name.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$name did not report its port within 10 seconds (see $run/$name.log)" >&2
  return 1
}

local_services_start() {
  local_services_start_one biostar2-sim "$bin/servers/biostar2-sim/biostar2-sim" --host 127.0.0.1 --port 0 \
    --login-id admin --password-file "$run/acs-password" --state "$run/biostar2-sim.json" \
    --tls-cert "$run/certs/server.pem" --tls-key "$run/certs/server.key" || return 1
  acs_port=$port

  local_services_start_one visit-service "$bin/servers/visit-service/visit-service" --host 127.0.0.1 --port 0 \
    --db "$run/visit-service.db" --tls-cert "$run/certs/server.pem" --tls-key "$run/certs/server.key" \
    --user admin --password-file "$run/service-password" --demo --demo-client DEMO || return 1
  service_url="https://127.0.0.1:$port"
}

local_services_configure() {
  # The desk and duroraz-admin find their settings under XDG_CONFIG_HOME.
  export XDG_CONFIG_HOME="$run/config"
  mkdir -p "$XDG_CONFIG_HOME/duroraz"
  cat > "$XDG_CONFIG_HOME/duroraz/deployment.ini" <<INI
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
INI
  chmod 600 "$XDG_CONFIG_HOME/duroraz/deployment.ini"

  local admin="$bin/src/admin/duroraz-admin"
  "$admin" connection set --protocol https --ip 127.0.0.1 --port "$acs_port" \
    --user admin --password-file "$run/acs-password" >/dev/null || return 1
  # The demo data belongs to client DEMO; the latest version label keeps the start-up's update
  # check quiet (it offers nothing newer than the program's own version).
  "$admin" settings set Acs_Shared id-license DEMO >/dev/null || return 1
  "$admin" settings set Acs_Duroraz version V.2.2.1 >/dev/null || return 1
  # The visit cards are the simulator's "Visit Cards" group (id 4) until another group is chosen
  # on the settings page.
  if ! "$admin" variable get userGroup_ >/dev/null 2>&1; then
    "$admin" variable set userGroup_ 4 >/dev/null || return 1
  fi
}
