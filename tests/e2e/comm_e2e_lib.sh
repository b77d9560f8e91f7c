# Shared parts of the end-to-end tests of the data server with simulated trackers over TCP.
# Sourced; e2e_setup takes RAVOKSRV RAVOKCTL TRACKERSIM SANDBOX_DIR. Everything runs on
# 127.0.0.1; only processes started here are stopped, by their pid.

pids=()
e2e_setup() {
  srv=$(realpath "$1") ctlbin=$(realpath "$2") sim=$(realpath "$3") sandbox=$(realpath "$4")
  work=$(mktemp -d /tmp/ravok-e2e-XXXXXX)
  mkdir -p "$work/scan" "$work/driver" "$work/firmware"
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/server.log" ] && tail -20 "$work/server.log" >&2
  [ -f "$work/sim.err" ] && tail -5 "$work/sim.err" >&2
  exit 1
}

free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  return 1
}

sqlv() { grep "^$1=" "$sandbox/sandbox.cfg" | cut -d= -f2; }
db() {
  mariadb --no-defaults -h127.0.0.1 -P"$(sqlv SQL_PORT)" -u"$(sqlv SQL_USER)" -p"$(sqlv SQL_PASSWD)" \
    "$(sqlv SQL_DATABASE)" -N -e "$1"
}

# How much longer than on a quiet machine a wait may take: the suite runs these scripts beside
# other tests on two cores, where a tracker's login or a database round trip can lag.
readonly WAIT_SLACK=3

# wait_until SECONDS CONDITION: true once the shell condition holds (within SECONDS times the
# slack).
wait_until() {
  local end=$((SECONDS + $1 * WAIT_SLACK))
  while [ $SECONDS -lt "$end" ]; do
    if eval "$2"; then return 0; fi
    sleep 0.2
  done
  eval "$2"
}

# start_server [CMMD_TIMEOUT]: RavokSrv on free ports with its directories in $work.
start_server() {
  device_port=$(free_port)
  telnet_port=$(free_port)
  cat > "$work/Server.cfg" <<CFG
DEVICE_PORT=$device_port
TELNET_PORT=$telnet_port
LOG_FILE=$work/server.log
SQL_DATABASE=$(sqlv SQL_DATABASE)
SQL_HOST=$(sqlv SQL_HOST)
SQL_USER=$(sqlv SQL_USER)
SQL_PASSWD=$(sqlv SQL_PASSWD)
SQL_PORT=$(sqlv SQL_PORT)
TELNET_PASSWD=e2e-pw
RCV_TIMEOUT=30
SND_TIMEOUT=30
CMMD_TIMEOUT=${1:-20}
SQL_TIMEOUT=60
DRIVER_DIR=$work/driver/
SCANNER_DIR=$work/scan/
FIRMWARE_DIR=$work/firmware/
UBLOX_TOKEN=
CFG
  (cd "$work" && exec "$srv" >/dev/null 2>"$work/server.err") &
  pids+=($!)
  wait_until 10 "grep -q 'App: LibVersion=' '$work/server.log' 2>/dev/null" ||
    fail "server did not start: $(cat "$work/server.err")"
}

# start_fleet OPTIONS...: ravok-tracker-sim --tcp against the server.
start_fleet() {
  "$sim" --tcp "127.0.0.1:$device_port" "$@" >/dev/null 2>>"$work/sim.err" &
  pids+=($!)
}

ctl() { QT_QPA_PLATFORM=offscreen "$ctlbin" --server "127.0.0.1:$telnet_port" --password e2e-pw "$@"; }

# wait_logged_in N: N trackers are connected (their list lines carry a CCID).
wait_logged_in() {
  wait_until 20 "[ \$(ctl list 2>/dev/null | grep -c ',8948000000000000000,') -ge $1 ]" ||
    fail "trackers did not log in: $(ctl list 2>&1)"
}

# make_hex HEX BIN SIZE: SIZE random bytes from address 0 as Intel HEX, and as plain bytes.
make_hex() {
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
hexfile, binfile, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(size)
data = bytes(random.randrange(256) for _ in range(size))
def rec(addr, typ, payload):
    b = bytes([len(payload), addr >> 8, addr & 255, typ]) + payload
    return ':' + b.hex().upper() + '%02X' % ((-sum(b)) & 255)
lines = []
for off in range(0, size, 16):
    if off % 65536 == 0:
        lines.append(rec(0, 4, bytes([0, off >> 16])))
    lines.append(rec(off & 0xFFFF, 0, data[off:off + 16]))
lines.append(rec(0, 1, b''))
open(hexfile, 'w').write('\n'.join(lines) + '\n')
open(binfile, 'wb').write(data)
PY
}

# same_image RECEIVED BIN OFFSET: the received blocks are BIN from OFFSET on, then 0xFF.
same_image() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
got = open(sys.argv[1], 'rb').read()
want = open(sys.argv[2], 'rb').read()[int(sys.argv[3]):]
ok = got[:len(want)] == want and got[len(want):] == b'\xff' * (len(got) - len(want))
sys.exit(0 if ok and len(got) % 256 == 0 else 1)
PY
}
