#!/usr/bin/env bash
# Installs what the suite needs, builds it and opens the manager (RavokManager4) on a
# simulated tracker: the tracker on a pseudo-terminal (given with --port) and its USB side on
# a socket (--usb-sim), a throwaway data server on loopback (a sandbox MariaDB and RavokSrv)
# with a few simulated trackers reporting to it over TCP, and a repository (ravok-repo), all
# named in the manager's settings, so Refresh logs in and lists remote trackers. Without a
# display it says so and reads the simulated tracker's configuration with ravokctl instead.
# Everything started here is stopped by pid on exit.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
bin=build/default/bin

# Seconds to wait for the simulated tracker and the data server to come up.
readonly SIM_START_TIMEOUT=10
readonly SERVER_START_TIMEOUT=10
# The command port's password; the manager's default, so the settings need no change.
readonly TELNET_PASSWD=tolmek
# Simulated trackers that report to the throwaway data server over TCP.
readonly FLEET_SIZE=3

work=$(mktemp -d)
sim_pid=""
srv_pid=""
app_pid=""
fleet_pid=""
usb_pid=""
repo_pid=""
sandbox=""
stop_all() {
  for pid in $app_pid $fleet_pid $usb_pid $repo_pid $srv_pid $sim_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$sandbox" ]; then ./scripts/mariadb-sandbox stop "$sandbox" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    if ! port_in_use "$p"; then echo "$p"; return 0; fi
  done
  return 1
}

# --- The simulated tracker ------------------------------------------------------------------
"$bin/ravok-tracker-sim" --serial >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
pty=""
for _ in $(seq $((SIM_START_TIMEOUT * 10))); do
  pty=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
  [ -n "$pty" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$pty" ]; then
  echo "run.sh: the simulated tracker did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
echo "Simulated tracker on $pty"

# --- The same tracker's USB side, and a repository ------------------------------------------
usb_socket="$work/usb.sock"
"$bin/ravok-tracker-sim" --usb "$usb_socket" >"$work/usb.out" 2>&1 &
usb_pid=$!
repo_port=$(free_port)
mkdir -p "$work/repo"
"$bin/ravok-repo" --root "$work/repo" --listen "127.0.0.1:$repo_port" >"$work/repo.out" 2>&1 &
repo_pid=$!
echo "Simulated USB tracker on $usb_socket; repository on 127.0.0.1:$repo_port"

# --- The throwaway data server and a few simulated trackers over TCP -------------------------
telnet_port=$(free_port)
device_port=$(free_port)
start_data_server() {
  sandbox="$work/db"
  ./scripts/mariadb-sandbox start "$sandbox" >"$work/sandbox.out" 2>&1 || return 1
  mkdir -p "$work/srv/files"
  {
    echo "DEVICE_PORT=$device_port"
    echo "TELNET_PORT=$telnet_port"
    echo "LOG_FILE=$work/srv/server.log"
    grep -E '^SQL_(DATABASE|HOST|USER|PASSWD)=' "$sandbox/sandbox.cfg"
    grep -E '^SQL_PORT=' "$sandbox/sandbox.cfg"
    echo "TELNET_PASSWD=$TELNET_PASSWD"
    echo "RCV_TIMEOUT=60"
    echo "SND_TIMEOUT=60"
    echo "CMMD_TIMEOUT=60"
    echo "SQL_TIMEOUT=60"
    echo "DRIVER_DIR=$work/srv/files/"
    echo "SCANNER_DIR=$work/srv/files/"
    echo "FIRMWARE_DIR=$work/srv/files/"
    echo "UBLOX_TOKEN="
  } >"$work/srv/Server.cfg"
  (cd "$work/srv" && exec "$OLDPWD/$bin/RavokSrv" Server.cfg) >"$work/srv.out" 2>&1 &
  srv_pid=$!
  for _ in $(seq $((SERVER_START_TIMEOUT * 10))); do
    port_in_use "$telnet_port" && return 0
    kill -0 "$srv_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
if start_data_server; then
  echo "Data server (RavokSrv) command port on 127.0.0.1:$telnet_port"
  # Three trackers report to it; Refresh lists them under "Remote managment".
  "$bin/ravok-tracker-sim" --tcp "127.0.0.1:$device_port" --count "$FLEET_SIZE" --interval 10 \
    --upload-every 30 >"$work/fleet.out" 2>&1 &
  fleet_pid=$!
else
  echo "run.sh: the data server did not start; Refresh will report it. Details:" >&2
  cat "$work/sandbox.out" "$work/srv.out" 2>/dev/null | tail -n 5 >&2 || true
fi

# The manager's settings: its server fields point at the data server above.
cat >"$work/RavokManager4.ini" <<INI
[Server]
Host=127.0.0.1
Port=$telnet_port
User=user
Passwd=$TELNET_PASSWD
Slow=0
[Repository]
Host=127.0.0.1
Port=$repo_port
User=user
Passwd=tolmek
INI

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  echo "RavokManager4: press Refresh, click $pty under \"Local managment\", then Read."
  # In the background so that a signal to this script reaches the trap at once.
  "$bin/RavokManager4" --port "$pty" --usb-sim "$usb_socket" --settings "$work/RavokManager4.ini" &
  app_pid=$!
  wait "$app_pid"
else
  echo "No display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set): reading the" \
       "simulated tracker with ravokctl instead of opening RavokManager4." >&2
  "$bin/ravokctl" --serial "$pty" read
fi
