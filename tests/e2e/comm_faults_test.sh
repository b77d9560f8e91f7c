#!/usr/bin/env bash
# Faults end to end: a tracker that drops its connection in the middle of an upgrade (the
# manager gets an error at once and a second run resumes), a tracker that stalls (the
# manager gets "timeout"), a tracker that sends garbage, and the database stopped and started
# again while 50 trackers send: afterwards every record of every tracker is stored exactly once.
#   comm_faults_test.sh RAVOKSRV RAVOKCTL TRACKERSIM SANDBOX_DIR
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/e2e/comm_e2e_lib.sh
source "$here/comm_e2e_lib.sh"
e2e_setup "$@"

readonly CMMD_TIMEOUT=5
readonly FLEET=50 RECORDS=40
start_server "$CMMD_TIMEOUT"
db "delete from locdata where device_id in (select id from devices where imei like '35996%')"
db "delete from recentdata where device_id in (select id from devices where imei like '35996%')"

state=$work/state
mkdir -p "$state"
start_fleet --count 1 --imei-base 359960000000001 --interval 0 --drop-in-relay 20 --state-dir "$state"
start_fleet --count 1 --imei-base 359960000000002 --interval 0.2 --stall-after 1 --stall-for 60
start_fleet --count 1 --imei-base 359960000000003 --interval 0.2 --records 20 --garbage-after 5
wait_logged_in 3

# The tracker leaves during the third batch of an upgrade: an error, not a hang.
dropper=359960000000001
make_hex "$work/fw.hex" "$work/fw.bin" $((8192 + 40 * 256))
start=$SECONDS
if ctl upgrade "$dropper" "$work/fw.hex" --yes >/dev/null 2>"$work/upgrade.err"; then
  fail "upgrade through a dropped connection succeeded"
fi
# Two batches of nine lines at 100 ms each go before the drop; no time-out is waited for.
[ $((SECONDS - start)) -lt 15 ] || fail "the error took $((SECONDS - start)) s"
grep -q "Received error answer!" "$work/upgrade.err" || fail "upgrade: $(cat "$work/upgrade.err")"
# It comes back; the second run resumes after the acknowledged batches.
wait_until 20 "ctl list | grep -q '^$dropper,.*,8948000000000000000,'" || fail "no reconnect"
ctl upgrade "$dropper" "$work/fw.hex" --yes >/dev/null || fail "resumed upgrade"
same_image "$state/$dropper.image" "$work/fw.bin" 8192 || fail "resumed image differs"

# The stalled tracker: "timeout" after CMMD_TIMEOUT.
start=$SECONDS
if ctl read 359960000000002 >/dev/null 2>"$work/read.err"; then fail "read of a stalled tracker"; fi
grep -q "Recceived timeout answer!" "$work/read.err" || fail "stalled read: $(cat "$work/read.err")"
[ $((SECONDS - start)) -le $((CMMD_TIMEOUT + 3)) ] || fail "timeout after $((SECONDS - start)) s"

# The database goes away for a while and comes back while the fleet sends.
start_fleet --count "$FLEET" --imei-base 359960000000100 --interval 0.5 --records "$RECORDS"
wait_logged_in $((FLEET + 3))
sleep 3
script=$here/../../scripts/mariadb-sandbox
port=$(sqlv SQL_PORT)
"$script" stop "$sandbox" --keep >/dev/null
sleep 6
"$script" start "$sandbox" "$port" >/dev/null
expected=$((FLEET * RECORDS + 20))
count() {
  db "select count(*) from locdata l join devices d on d.id=l.device_id
      where d.imei like '35996%' and d.imei <> '359960000000002'"
}
wait_until 120 "[ \"\$(count)\" -ge $expected ]" || fail "stored $(count) of $expected records"
sleep 2
[ "$(count)" -eq "$expected" ] || fail "stored $(count) records, expected $expected"
dups=$(db "select count(*) from (select device_id,seqno from locdata group by device_id,seqno
           having count(*) > 1) x")
[ "$dups" = 0 ] || fail "$dups records stored twice"
per=$(db "select count(*) from (select l.device_id from locdata l join devices d on d.id=l.device_id
          where d.imei >= '359960000000100' group by l.device_id
          having count(*) = $RECORDS and min(seqno) = 1 and max(seqno) = $RECORDS) x")
[ "$per" = "$FLEET" ] || fail "$per of $FLEET trackers have records 1 to $RECORDS"

echo "comm faults: dropped upgrade resumed, stalled tracker timed out, garbage survived, database restart lost and doubled nothing"
